/*
 * Cuts a font down to the requested glyphs and tables with HarfBuzz, optionally fixing its
 * variation axes. subset_font refuses unsuitable faces, then gathers glyphs, tables to drop, axis
 * positions and flags in one subset input. A plan is computed from that input, so the input must
 * be complete by then; the plan yields the glyph map and is then executed into the new font's
 * bytes. normalised_coordinates works apart from this and only converts axis settings.
 */
#include "embed/subsetter.hpp"

#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

#include <algorithm>
#include <array>
#include <memory>

namespace osmirapdf::text {

namespace {

using Failure = FontError::SubsetFailure;

// The destroy function is a template argument, so each pointer type releases its own HarfBuzz
// object on any early return.
template <class T, void (*Destroy)(T*)>
struct HbDeleter {
  void operator()(T* p) const { Destroy(p); }
};
using InputPtr = std::unique_ptr<hb_subset_input_t, HbDeleter<hb_subset_input_t, hb_subset_input_destroy>>;
using PlanPtr = std::unique_ptr<hb_subset_plan_t, HbDeleter<hb_subset_plan_t, hb_subset_plan_destroy>>;
using FacePtr = std::unique_ptr<hb_face_t, HbDeleter<hb_face_t, hb_face_destroy>>;
using BlobPtr = std::unique_ptr<hb_blob_t, HbDeleter<hb_blob_t, hb_blob_destroy>>;

// Packs the first character into the highest byte: "wght" becomes 0x77676874.
hb_tag_t tag_of(const std::array<char, 4>& tag) {
  return HB_TAG(tag[0], tag[1], tag[2], tag[3]);
}

// Tables the result never carries: the character map, the OS/2 metrics, and the
// layout and variation tables, which no PDF reader consults.
constexpr std::array<std::string_view, 17> kAlwaysDropped{
    "cmap", "OS/2", "GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH", "fvar",
    "gvar", "avar", "HVAR", "VVAR", "MVAR", "STAT", "cvar", "morx"};

}  // namespace

// Gives one value per axis in the font's own axis order, with 16384 standing for 1.0; a font
// without axes gives an empty vector. Axes not named in the settings stay at their default, 0. On
// a weight axis of 100 to 900 with default 400, 650 is halfway up and gives 8192, unless an 'avar'
// table bends it.
std::vector<int> normalised_coordinates(const OpenTypeFace& face,
                                        std::span<const VariationSetting> settings) {
  hb_face_t* hb = face.hb_face();
  const unsigned int axes = hb_ot_var_get_axis_count(hb);
  std::vector<hb_variation_t> variations;
  for (const VariationSetting& setting : settings)
    variations.push_back({tag_of(setting.tag), setting.value});
  std::vector<int> coords(axes, 0);
  if (axes > 0)
    hb_ot_var_normalize_variations(hb, variations.data(),
                                   static_cast<unsigned int>(variations.size()), coords.data(),
                                   axes);
  return coords;
}

std::expected<SubsetResult, Failure> subset_font(const LoadedFace& face,
                                                 const SubsetRequest& request) {
  if (face.outline() == OutlineKind::None) return std::unexpected(Failure::UnknownFontKind);
  const std::uint64_t glyph_count = face.freetype().glyph_count();
  if (glyph_count == 0) return std::unexpected(Failure::MalformedFont);
  if (glyph_count > 65535) return std::unexpected(Failure::Overflow);
  // The facility copies CFF charstrings unchecked; the rasteriser reads them.
  if (face.outline() == OutlineKind::Cff || face.outline() == OutlineKind::Cff2) {
    // Ids past the glyph count are passed over here, not treated as errors.
    for (const std::uint16_t glyph : request.glyphs)
      if (glyph < glyph_count && !face.freetype().loads_glyph(glyph))
        return std::unexpected(Failure::MalformedCff);
  }

  hb_face_t* source = face.opentype().hb_face();
  InputPtr input(hb_subset_input_create_or_fail());
  if (!input) return std::unexpected(Failure::Internal);
  // The set belongs to the input and must not be destroyed separately.
  hb_set_t* glyphs = hb_subset_input_glyph_set(input.get());
  for (const std::uint16_t glyph : request.glyphs) hb_set_add(glyphs, glyph);

  hb_set_t* dropped = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
  // HarfBuzz starts this set with its own default tables. Clearing it leaves the decision to the
  // request and the fixed list; otherwise a requested table could still vanish.
  hb_set_clear(dropped);
  auto requested = [&](hb_tag_t tag) {
    return std::any_of(request.tables.begin(), request.tables.end(),
                       [&](std::string_view name) { return table_tag(name) == tag; });
  };
  std::array<hb_tag_t, 32> tags{};
  unsigned int offset = 0;
  while (true) {
    // Both capacity and result, so it is reset each round. A font with 40 tables gives 32, then 8,
    // then 0, which ends the loop.
    unsigned int count = tags.size();
    hb_face_get_table_tags(source, offset, &count, tags.data());
    if (count == 0) break;
    for (unsigned int i = 0; i < count; ++i) {
      const hb_tag_t tag = tags[i];
      // 'glyf' cannot be read without 'loca', nor 'hmtx' without the metric count in 'hhea', so
      // these two stay even when not requested.
      if (!requested(tag) && tag != table_tag("hhea") && tag != table_tag("loca"))
        hb_set_add(dropped, tag);
    }
    offset += count;
  }
  // Comes after the request is applied and overrides it: asking for 'cmap' does not keep it.
  for (const std::string_view name : kAlwaysDropped) hb_set_add(dropped, table_tag(name));

  unsigned int flags = HB_SUBSET_FLAGS_DEFAULT;
  if (request.retain_gids) flags |= HB_SUBSET_FLAGS_RETAIN_GIDS;
  // The settings matter only here; without an instance they are ignored.
  if (request.instance) {
    // An instance loses 'cvt ', 'fpgm' and 'prep', so its glyphs must not call them.
    flags |= HB_SUBSET_FLAGS_NO_HINTING;
    const unsigned int axis_count = hb_ot_var_get_axis_count(source);
    std::vector<hb_ot_var_axis_info_t> axes(axis_count);
    unsigned int got = axis_count;
    hb_ot_var_get_axis_infos(source, 0, &got, axes.data());
    for (unsigned int i = 0; i < got; ++i) {
      // Axes without a setting are pinned to their default, so that no axis is left variable. With
      // only the weight set on a weight and width font, the width is fixed at its default.
      const bool set = std::any_of(request.settings.begin(), request.settings.end(),
                                   [&](const VariationSetting& s) { return tag_of(s.tag) == axes[i].tag; });
      if (!set && !hb_subset_input_pin_axis_to_default(input.get(), source, axes[i].tag))
        return std::unexpected(Failure::UnsupportedFeature);
    }
    // Pinning fails for an axis the font does not have, so an unknown tag in the settings ends in
    // UnsupportedFeature.
    for (const VariationSetting& setting : request.settings)
      if (!hb_subset_input_pin_axis_location(input.get(), source, tag_of(setting.tag), setting.value))
        return std::unexpected(Failure::UnsupportedFeature);
  }
  hb_subset_input_set_flags(input.get(), flags);

  PlanPtr plan(hb_subset_plan_create_or_fail(source, input.get()));
  if (!plan) return std::unexpected(Failure::Internal);
  SubsetResult result;
  // The map is owned by the plan and is read while the plan is alive.
  const hb_map_t* mapping = hb_subset_plan_old_to_new_glyph_mapping(plan.get());
  // Walks all old ids rather than the requested ones, because HarfBuzz also keeps glyph 0 and the
  // components of composite glyphs. Keeping 0, 36 and 70 gives 0 to 0, 36 to 1 and 70 to 2, or
  // unchanged ids with retain_gids.
  for (hb_codepoint_t glyph = 0; glyph < glyph_count; ++glyph) {
    const hb_codepoint_t kept = hb_map_get(mapping, glyph);
    if (kept != HB_MAP_VALUE_INVALID) result.glyph_map.emplace(glyph, kept);
  }
  FacePtr built(hb_subset_plan_execute_or_fail(plan.get()));
  if (!built) return std::unexpected(Failure::Internal);
  BlobPtr blob(hb_face_reference_blob(built.get()));
  unsigned int length = 0;
  const char* data = hb_blob_get_data(blob.get(), &length);
  if (data == nullptr || length == 0) return std::unexpected(Failure::Internal);
  // Copies the bytes out, since the data pointer dies with the blob on return.
  result.font.assign(data, length);
  return result;
}

}  // namespace osmirapdf::text
