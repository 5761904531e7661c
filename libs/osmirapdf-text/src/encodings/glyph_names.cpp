#include <charconv>
#include <cstddef>
#include <string>

#include "osmirapdf/syntax/utf8.hpp"
#include "osmirapdf/text/encodings.hpp"
#include "osmirapdf/text/glyph_tables.hpp"

namespace osmirapdf::text {
namespace {

bool is_scalar_value(std::uint32_t value) {
  return value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
}

// "uni" followed by groups of four upper-case hex digits: every group one character.
// One bad group rejects the whole reading.
bool append_uni_component(std::string_view digits, std::string& out) {
  if (digits.empty() || digits.size() % 4 != 0) return false;
  std::string scratch;
  for (std::size_t at = 0; at < digits.size(); at += 4) {
    const auto value = parse_upper_hex(digits.substr(at, 4));
    if (!value || !is_scalar_value(*value)) return false;
    syntax::append_utf8(scratch, static_cast<char32_t>(*value));
  }
  out += scratch;
  return true;
}

// "u" followed by four to six upper-case hex digits: one character.
bool append_u_component(std::string_view digits, std::string& out) {
  if (digits.size() < 4 || digits.size() > 6) return false;
  const auto value = parse_upper_hex(digits);
  if (!value || !is_scalar_value(*value)) return false;
  syntax::append_utf8(out, static_cast<char32_t>(*value));
  return true;
}

void append_component(std::string_view component, bool dingbats, std::string& out) {
  if (dingbats) {
    if (const auto text = glyph_list_lookup(zapf_dingbats_glyph_list(), component)) {
      out += *text;
      return;
    }
  }
  if (const auto text = glyph_list_lookup(standard_glyph_list(), component)) {
    out += *text;
    return;
  }
  if (component.starts_with("uni") && append_uni_component(component.substr(3), out)) return;
  if (component.starts_with("u")) append_u_component(component.substr(1), out);
}

}  // namespace

std::optional<std::uint32_t> parse_upper_hex(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<std::string> tex_glyph_name_to_unicode(std::string_view name) {
  const auto text = glyph_list_lookup(tex_glyph_list(), name.substr(0, name.find('.')));
  if (!text) return std::nullopt;
  return std::string(*text);
}

std::optional<std::string> numbered_glyph_text(std::string_view name) {
  // Other letters with a digit name variants of a letter (txfonts' g1 and v1).
  if (name.size() < 2 || name.size() > 4 || (name[0] != 'a' && name[0] != 'x'))
    return std::nullopt;
  const std::string_view digits = name.substr(1);
  const bool hex = name[0] == 'x';
  if (hex && digits.size() != 2) return std::nullopt;
  unsigned code = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
  if (error != std::errc() || end != digits.data() + digits.size() || code > 255)
    return std::nullopt;
  // Control codes are written as the other readers write them (a picture font's
  // pieces, a bullet drawn at 136); only code 0 stays without a character.
  std::string text;
  if (code != 0) syntax::append_utf8(text, static_cast<char32_t>(code));
  return text;
}

std::optional<std::string> glyph_name_to_unicode(std::string_view name, bool dingbats) {
  name = name.substr(0, name.find('.'));
  std::string out;
  while (true) {
    const std::size_t underscore = name.find('_');
    append_component(name.substr(0, underscore), dingbats, out);
    if (underscore == std::string_view::npos) break;
    name.remove_prefix(underscore + 1);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace osmirapdf::text
