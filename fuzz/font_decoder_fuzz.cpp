// Opens arbitrary bytes as a PDF file (repair allowed) and loads, through one font
// cache, every dictionary that is a font: Type Font or a font Subtype, as an object
// of its own or nested directly in one. Each decoder is then asked for the text and
// advance of every one-byte code and of a sample of two-byte codes, and its glyph
// boxes are checked. Besides the sanitizers, it traps when a failure escapes that the
// lenient font reads should have absorbed, or when a decoder breaks its invariants.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/syntax/utf8.hpp"
#include "osmirapdf/text/font_cache.hpp"
#include "osmirapdf/text/font_decoder.hpp"

#include "fuzz_support.hpp"
#include "fuzz_target.hpp"

namespace font_decoder_fuzz {

namespace {

using namespace osmirapdf;

using fuzz::check;


bool is_font(const syntax::Dictionary& dict) {
  const syntax::Object* type = syntax::dict_get(dict, "Type");
  if (type != nullptr && type->as_name() != nullptr && *type->as_name() == "Font") return true;
  const syntax::Object* subtype = syntax::dict_get(dict, "Subtype");
  const syntax::Name* name = subtype != nullptr ? subtype->as_name() : nullptr;
  if (name == nullptr) return false;
  for (const char* font :
       {"Type0", "Type1", "MMType1", "Type3", "TrueType", "CIDFontType0", "CIDFontType2"}) {
    if (*name == font) return true;
  }
  return false;
}

// The failures a font load may end in: the ones the lenient reads pass on.
bool may_end_a_load(const cos::ReadError& error) {
  switch (error.kind()) {
    case cos::ReadError::Kind::LimitExceeded:
    case cos::ReadError::Kind::Strict:
    case cos::ReadError::Kind::DataPending:
    case cos::ReadError::Kind::Source:
    case cos::ReadError::Kind::ReferenceCycle:
      return true;
    default:
      return false;
  }
}

void ask(const text::FontDecoder& decoder) {
  check(decoder.descent <= 0);
  check(decoder.base_font != nullptr);
  for (std::uint32_t code = 0; code < 256; ++code) {
    if (const auto text = text::code_to_text(decoder, code, 1)) check(syntax::is_valid_utf8(*text));
    static_cast<void>(text::glyph_advance(decoder, code, 1));
  }
  for (std::uint32_t code = 0; code < 0x10000; code += 251) {
    if (const auto text = text::code_to_text(decoder, code, 2)) check(syntax::is_valid_utf8(*text));
    static_cast<void>(text::glyph_advance(decoder, code, 2));
    static_cast<void>(text::glyph_vertical_metrics(decoder, code, 2));
  }
  if (const text::SimpleFontData* simple = decoder.simple()) {
    check(simple->glyph_boxes.empty() || simple->glyph_boxes.size() == 256);
    for (const text::GlyphBox& box : simple->glyph_boxes) {
      if (box.present) check(box.x0 <= box.x1 && box.y0 <= box.y1);
    }
  }
}

void visit(const cos::Reader& reader, text::FontCache& cache, const syntax::Object& object,
           std::optional<syntax::ObjectId> id, int depth) {
  const syntax::Dictionary* dict = object.as_dictionary();
  if (dict == nullptr && object.as_stream() != nullptr) dict = &object.as_stream()->dict();
  if (dict != nullptr && is_font(*dict)) {
    const text::FontKey key = id ? text::FontKey::of_object(*id) : text::FontKey::direct();
    const auto decoder = text::cached_font_decoder(cache, reader, key, *dict);
    if (decoder) {
      ask(**decoder);
    } else {
      check(may_end_a_load(decoder.error()));
    }
  }
  if (depth >= 8) return;
  if (dict != nullptr) {
    for (const syntax::DictEntry& entry : *dict) visit(reader, cache, entry.value, {}, depth + 1);
  } else if (const syntax::Array* array = object.as_array()) {
    for (const syntax::Object& element : *array) visit(reader, cache, element, {}, depth + 1);
  }
}

}  // namespace

OSMIRA_FUZZ_TARGET(font_decoder)(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  auto opened = cos::open_reader(cos::share_source(std::make_shared<cos::MemoryByteSource>(bytes)),
                                 fuzz::fuzz_open_options());
  if (!opened) return 0;
  const cos::Reader& reader = *opened;
  const cos::NestingGuard operation(reader);
  text::FontCache cache;
  for (const auto& [number, entry] : reader.entries()) {
    auto loaded = cos::load_object(reader, number, cos::GenerationCheck::Off, 0);
    if (!loaded) continue;
    visit(reader, cache, **loaded, syntax::ObjectId{number, 0}, 0);
  }
  return 0;
}

}  // namespace font_decoder_fuzz
