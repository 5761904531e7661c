#pragma once

// The fonts a document uses, as declared in its resources: every font reachable from
// the pages, through form XObjects, tiling patterns, soft-mask groups and the
// resources of Type 3 fonts. Each distinct font is listed once per listing. Glyphs
// and text are not decoded here.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model {

// The font's encoding as declared. Custom is a Differences array (simple fonts) or
// an embedded CMap stream (composite fonts); name is set only for Named.
struct FontEncoding {
  enum class Kind : std::uint8_t { None, Custom, Named };
  Kind kind = Kind::None;
  std::string name;

  friend bool operator==(const FontEncoding&, const FontEncoding&) = default;
};

struct FontRecord {
  // Without a subset tag.
  std::optional<std::string> name;
  std::optional<std::string> subtype;
  FontEncoding encoding;
  // Set when the resources name the font dictionary by reference.
  std::optional<syntax::ObjectId> object;
  // The program is in the file; always true for a Type 3 font.
  bool embedded = false;
  bool subset = false;
  // ToUnicode resolves to a stream.
  bool to_unicode = false;

  friend bool operator==(const FontRecord&, const FontRecord&) = default;
};

// A font named by reference is known by its object number; a direct font dictionary
// by its subtype and raw name.
using FontKey = std::variant<std::uint32_t,
                             std::pair<std::optional<std::string>, std::optional<std::string>>>;

// The state of one whole listing, shared by every resources dictionary walked.
struct FontWalk {
  std::vector<FontRecord> fonts;
  std::uint64_t max_depth = 64;
  std::set<FontKey> seen_fonts;
  // Resource holders (forms, patterns, groups, Type 3 fonts) already walked.
  std::set<std::uint32_t> visited;
};

// Adds the fonts of one resources dictionary and of everything nested in it. Only
// strict, data-pending and source failures come back; the fonts found before one
// stay in the walk.
[[nodiscard]] std::expected<void, cos::ReadError> collect_fonts(const cos::Reader& reader, FontWalk& walk,
                                                  const syntax::Dictionary& resources,
                                                  std::uint64_t depth);

// The font's /ToUnicode stream, resolved leniently: none when it is missing or not a
// stream; only the failures that lenient resolution passes on are returned.
[[nodiscard]] std::expected<std::optional<syntax::SharedObject>, cos::ReadError> to_unicode_stream(
    const syntax::Dictionary& font, const cos::Reader& reader);

// The fonts of every page, in page order, nesting bounded by Limits::max_tree_depth.
[[nodiscard]] std::expected<std::vector<FontRecord>, cos::ReadError> document_fonts(const cos::Reader& reader);

// The fonts the document shows: page by page, the page's own, then those of the
// normal appearance of each of its annotations (the state /AS names where there are
// several), as a viewer lists them.
[[nodiscard]] std::expected<std::vector<FontRecord>, cos::ReadError> shown_fonts(const cos::Reader& reader);

}  // namespace osmirapdf::model
