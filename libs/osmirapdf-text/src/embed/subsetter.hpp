#pragma once

// Rebuilding a font program with a set of its glyphs, optionally instanced at a
// variation location, through the OpenType subsetting facility. The facility itself
// reports a failure only as a null, so the failure kinds are told apart here.

#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "embed/loaded_face.hpp"
#include "osmirapdf/font_error.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/text/font_set.hpp"

namespace osmirapdf::text {

struct SubsetRequest {
  std::set<std::uint16_t> glyphs;
  std::span<const VariationSetting> settings;  // pinned when instancing
  bool instance = false;
  bool retain_gids = false;
  std::vector<std::string_view> tables;  // the tables to write, all others dropped
};

struct SubsetResult {
  syntax::Bytes font;
  // Source glyph id to the glyph id in the result.
  std::map<std::uint32_t, std::uint32_t> glyph_map;
};

[[nodiscard]] std::expected<SubsetResult, FontError::SubsetFailure> subset_font(
    const LoadedFace& face, const SubsetRequest& request);

// The normalised coordinates (2.14) of settings on the face's axes; unknown axes are
// left out.
std::vector<int> normalised_coordinates(const OpenTypeFace& face,
                                        std::span<const VariationSetting> settings);

}  // namespace osmirapdf::text
