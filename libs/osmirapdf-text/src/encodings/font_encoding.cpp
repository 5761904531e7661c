/*
 * Works out which glyph name each of the 256 codes of a simple font stands for. The font's
 * Encoding entry is read first, then the encoding to fall back on is chosen, and apply_encoding
 * layers the two with the font program's own names and the Differences. Damage in the file is
 * noted in the shared load context and reading goes on, while read errors that concern the whole
 * load are returned to the caller. The small dictionary helpers here follow the same split.
 */
#include "osmirapdf/text/font_encoding.hpp"

#include <cstdint>
#include <utility>

#include "osmirapdf/syntax/try.hpp"
#include "osmirapdf/syntax/utf8.hpp"

#include "fonts/font_reads.hpp"

namespace osmirapdf::text {
namespace {

using cos::ReadError;

// /FontDescriptor /Flags when it is a whole number that fits 32 bits.
std::expected<std::optional<std::uint32_t>, ReadError> descriptor_flags(
    const syntax::Dictionary& font, FontLoadContext& context) {
  OSMIRA_TRY(const auto descriptor, font_entry(font, "FontDescriptor", context));
  if (!descriptor) return std::optional<std::uint32_t>();
  const syntax::Dictionary* dict = dict_of(**descriptor);
  if (dict == nullptr) return std::optional<std::uint32_t>();
  OSMIRA_TRY(const auto flags, font_entry(*dict, "Flags", context));
  if (!flags) return std::optional<std::uint32_t>();
  const auto number = (*flags)->number();
  if (!number) return std::optional<std::uint32_t>();
  return whole_u32(*number);
}

std::optional<BuiltinEncoding> named_base_encoding(syntax::BytesView name) {
  if (name == "StandardEncoding") return BuiltinEncoding::StandardEncoding;
  if (name == "WinAnsiEncoding") return BuiltinEncoding::WinAnsiEncoding;
  if (name == "MacRomanEncoding") return BuiltinEncoding::MacRomanEncoding;
  return std::nullopt;
}

// Integers set the current code, names fill it and move on; elements are never
// resolved.
void apply_differences(const syntax::Array& differences, GlyphNameTable& names,
                       FontLoadContext& context) {
  // Empty until a valid start code is seen. In [65 /A /B 200 /C] the names land on 65, 66 and 200.
  std::optional<std::int64_t> code;
  for (const syntax::Object& element : differences) {
    if (const std::int64_t* integer = element.as_integer()) {
      // A negative number clears the code, so the names after it count as damage until the next
      // valid number.
      code = *integer >= 0 ? std::optional<std::int64_t>(*integer) : std::nullopt;
    } else if (const syntax::Name* name = element.as_name()) {
      if (!code) {
        context.damaged = true;
        continue;
      }
      // A name that is not valid UTF-8 leaves its slot as it was, but still uses up the code so
      // that the following names stay aligned.
      if (*code < 256 && syntax::is_valid_utf8(name->bytes()))
        names[static_cast<std::size_t>(*code)] = name->to_bytes();
      // Codes past the table only ever skip; counting stops there.
      if (*code < 256) ++*code;
    } else {
      context.damaged = true;
    }
  }
}

}  // namespace

// A missing key, a null value and a value that could not be resolved all come back as an empty
// optional. Callers therefore need one check for absence, and an unexpected result is left for
// errors that must stop the load.
std::expected<std::optional<cos::Resolved>, ReadError> font_entry(const syntax::Dictionary& dict,
                                                                  syntax::BytesView key,
                                                                  FontLoadContext& context) {
  const syntax::Object* value = syntax::dict_get(dict, key);
  if (value == nullptr) return std::optional<cos::Resolved>();
  OSMIRA_TRY(auto resolved, resolve_for_font(*value, context));
  if (resolved && (*resolved)->is_null()) return std::optional<cos::Resolved>();
  return resolved;
}

// The result points into object, so it is valid only as long as the caller keeps that object
// alive.
const syntax::Dictionary* dict_of(const syntax::Object& object) {
  if (const syntax::Dictionary* dict = object.as_dictionary()) return dict;
  if (const syntax::Stream* stream = object.as_stream()) return &stream->dict();
  return nullptr;
}

// Separates errors that must end the load from those that only mean a damaged entry. Kinds not
// listed here are absorbed by resolve_for_font.
bool reaches_font_loader(const ReadError& error) {
  switch (error.kind()) {
    case ReadError::Kind::LimitExceeded:
    case ReadError::Kind::Strict:
    case ReadError::Kind::DataPending:
    case ReadError::Kind::Source:
    case ReadError::Kind::ReferenceCycle:
      return true;
    default:
      return false;
  }
}

std::expected<std::optional<cos::Resolved>, ReadError> resolve_for_font(
    const syntax::Object& value, FontLoadContext& context) {
  auto resolved = cos::resolve(*context.reader, value);
  if (resolved) return std::optional<cos::Resolved>(std::move(*resolved));
  if (reaches_font_loader(resolved.error())) return std::unexpected(std::move(resolved.error()));
  // The entry is treated as absent from here on, and the flag is the only trace of the failure.
  context.damaged = true;
  return std::optional<cos::Resolved>();
}

std::expected<EncodingEntry, ReadError> read_encoding_entry(const syntax::Dictionary& font,
                                                            FontLoadContext& context) {
  EncodingEntry entry;
  OSMIRA_TRY(const auto encoding, font_entry(font, "Encoding", context));
  if (!encoding) return entry;
  if (const syntax::Name* name = (*encoding)->as_name()) {
    entry.base_name = name->to_bytes();
    return entry;
  }
  const syntax::Dictionary* dict = (*encoding)->as_dictionary();
  // Only a plain dictionary is accepted. The mistake is recorded in the entry and becomes damage
  // when apply_encoding runs.
  if (dict == nullptr) {
    entry.wrong_type = true;
    return entry;
  }
  OSMIRA_TRY(const auto base, font_entry(*dict, "BaseEncoding", context));
  if (base) {
    if (const syntax::Name* name = (*base)->as_name()) entry.base_name = name->to_bytes();
  }
  OSMIRA_TRY(const auto differences, font_entry(*dict, "Differences", context));
  // Shares the resolved object so that it outlives this function. Whether it is an array is
  // checked in apply_encoding.
  if (differences) entry.differences = differences->share();
  return entry;
}

std::expected<BuiltinEncoding, ReadError> default_encoding(
    const syntax::Dictionary& font, std::optional<StandardFontIndex> standard,
    FontLoadContext& context) {
  // A standard font settles the question without looking at the dictionary, so its Subtype and
  // Flags have no say.
  if (standard) {
    if (*standard == kSymbolFont) return BuiltinEncoding::SymbolEncoding;
    if (*standard == kZapfDingbatsFont) return BuiltinEncoding::ZapfDingbatsEncoding;
    return BuiltinEncoding::StandardEncoding;
  }
  OSMIRA_TRY(const auto subtype, font_entry(font, "Subtype", context));
  if (subtype) {
    const syntax::Name* name = (*subtype)->as_name();
    if (name != nullptr && *name == "Type3") return BuiltinEncoding::None;
  }
  OSMIRA_TRY(const auto flags, descriptor_flags(font, context));
  // None means there is no default names table: a symbolic font gets its names from its program,
  // the Encoding entry or not at all.
  if (flags && (*flags & kFontFlagSymbolic) != 0) return BuiltinEncoding::None;
  return BuiltinEncoding::StandardEncoding;
}

// Later layers win. The base names come first, then the bullets for WinAnsiEncoding, then the
// Differences. A null program means that the font program offers no names.
GlyphNameTable apply_encoding(const EncodingEntry& entry, BuiltinEncoding default_kind,
                              FontLoadContext& context, const GlyphNameTable* program) {
  BuiltinEncoding kind = default_kind;
  bool named_base = false;
  if (entry.base_name) {
    if (const auto named = named_base_encoding(*entry.base_name)) {
      kind = *named;
      named_base = true;
    } else {
      // An unknown base name keeps the default encoding, and the program's names still come before
      // it.
      context.damaged = true;
    }
  }
  if (entry.wrong_type) context.damaged = true;

  GlyphNameTable names;
  for (std::size_t code = 0; code < names.size(); ++code) {
    // The program's own name wins only while the font names no known base encoding. Codes the
    // program leaves empty fall through to the table.
    if (program != nullptr && !named_base && (*program)[code]) {
      names[code] = (*program)[code];
    } else if (const auto name = encoding_glyph_name(kind, static_cast<std::uint8_t>(code))) {
      names[code] = std::string(*name);
    }
  }
  // The codes WinAnsiEncoding leaves unused draw the bullet in every renderer, so
  // that is what they read as.
  if (kind == BuiltinEncoding::WinAnsiEncoding) {
    // Runs before the Differences so that these can still replace a bullet, and fills only empty
    // slots.
    for (const std::size_t code : {127, 129, 141, 143, 144, 157})
      if (!names[code]) names[code] = "bullet";
  }
  if (entry.differences) {
    if (const syntax::Array* differences = entry.differences->as_array()) {
      apply_differences(*differences, names, context);
    } else {
      context.damaged = true;
    }
  }
  return names;
}

std::expected<GlyphNameTable, ReadError> simple_font_glyph_names(
    const syntax::Dictionary& font, std::optional<StandardFontIndex> standard,
    FontLoadContext& context, const GlyphNameTable* program) {
  OSMIRA_TRY(const EncodingEntry entry, read_encoding_entry(font, context));
  OSMIRA_TRY(const BuiltinEncoding kind, default_encoding(font, standard, context));
  return apply_encoding(entry, kind, context, program);
}

}  // namespace osmirapdf::text
