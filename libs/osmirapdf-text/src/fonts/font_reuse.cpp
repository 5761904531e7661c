/*
 * Prepares an existing font for setting text again: it resolves the font object, fetches its
 * decoder from the cache, inverts code-to-text into a text-to-code map and sorts the font into a
 * reuse class. The codes passed in are entered before the wider sweep of simple fonts, and the
 * first code entered for a text stays.
 */
#include "osmirapdf/text/font_reuse.hpp"

#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::text {
namespace {

// ABCDEF+Name: six capital letters and a plus sign before at least one more byte.
bool has_subset_tag(std::string_view name) {
  // Eight bytes is the shortest match, so "ABCDEF+" alone is not a tag.
  if (name.size() < 8 || name[6] != '+') return false;
  for (std::size_t i = 0; i < 6; ++i) {
    if (name[i] < 'A' || name[i] > 'Z') return false;
  }
  return true;
}

void add_code(const FontDecoder& decoder, ShownCode shown,
              std::map<std::string, ShownCode>& text_to_code) {
  auto text = code_to_text(decoder, shown.code, shown.length);
  if (!text || text->empty()) return;
  const std::size_t characters = syntax::utf8_to_code_points(*text).size();
  // Counts code points, not bytes; a code that stands for more than four characters is left out of
  // the map.
  if (characters > 4) return;
  text_to_code.emplace(std::move(*text), shown);
}

bool name_entry_is(const syntax::Dictionary& dict, syntax::BytesView key, syntax::BytesView name) {
  const syntax::Object* value = syntax::dict_get(dict, key);
  const syntax::Name* as_name = value != nullptr ? value->as_name() : nullptr;
  return as_name != nullptr && *as_name == name;
}

}  // namespace

std::expected<FontReusePlan, cos::ReadError> font_dict_kind(FontCache& cache,
                                                            const cos::Reader& reader,
                                                            syntax::ObjectId font,
                                                            std::span<const ShownCode> codes) {
  OSMIRA_TRY(const syntax::SharedObject object,
             cos::resolve_reference(reader, font.number, font.generation));
  // Static so that dict can point at it safely past this block. An object that is neither
  // dictionary nor stream is loaded as an empty font dictionary.
  static const syntax::Dictionary kEmpty;
  const syntax::Dictionary* dict = object->as_dictionary();
  if (dict == nullptr && object->as_stream() != nullptr) dict = &object->as_stream()->dict();
  if (dict == nullptr) dict = &kEmpty;

  FontReusePlan plan;
  OSMIRA_TRY(plan.decoder, cached_font_decoder(cache, reader, FontKey::of_object(font), *dict));
  const FontDecoder& decoder = *plan.decoder;
  const bool composite = decoder.composite() != nullptr;
  // A subset may lack the glyphs of codes that were not shown, so the sweep over all 256 codes is
  // kept to untagged simple fonts.
  const bool full = !composite && !has_subset_tag(*decoder.base_font);

  for (const ShownCode& shown : codes) add_code(decoder, shown, plan.text_to_code);
  if (full) {
    for (std::uint32_t code = 0; code < 256; ++code) {
      // A code without a positive advance gives no sign of a usable glyph and is passed over.
      if (glyph_advance(decoder, code, 1) > 0) add_code(decoder, {code, 1}, plan.text_to_code);
    }
  }

  const CompositeFontData* composite_data = decoder.composite();
  // The order decides overlaps: a Type 3 font whose codes have no text is still Type3Font, not
  // NoMappedText.
  if (name_entry_is(*dict, "Subtype", "Type3")) {
    plan.font_class = FontReuseClass::Type3Font;
  } else if (composite_data != nullptr && composite_data->vertical) {
    plan.font_class = FontReuseClass::VerticalFont;
  } else if (plan.text_to_code.empty()) {
    plan.font_class = FontReuseClass::NoMappedText;
  } else {
    plan.font_class = FontReuseClass::Reusable;
  }
  return plan;
}

}  // namespace osmirapdf::text
