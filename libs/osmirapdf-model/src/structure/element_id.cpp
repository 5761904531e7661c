/*
 * Turns element IDs into text and back. An ID is written as a kind letter, a holder (object number
 * and generation, or t for the trailer) and an optional path of steps, each led by a slash. The
 * parser accepts only the spelling that the formatter would write, so equal IDs have equal text.
 * The parsers for one kind run the general parser first and then compare the kind it found. Both
 * directions take their letters from the same switch.
 */
#include "osmirapdf/model/element_id.hpp"

#include <algorithm>
#include <limits>

#include "osmirapdf/syntax/ascii.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::model {
namespace {

// kind_of_letter searches this list, so a kind left out here could still be written but not parsed
// back.
constexpr IdKind kAllKinds[] = {IdKind::Page, IdKind::OutlineItem, IdKind::Annot, IdKind::Field,
                                IdKind::Attachment};

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// One or more digits, no sign, no leading zero unless the value is 0; none when
// the value does not fit in 64 bits.
std::optional<std::uint64_t> read_canonical_index(std::string_view text) {
  // Without this, "7" and "07" would both read as index 7. A refused "07" is then tried as a name
  // by parse_path_step and fails there too, since the name 07 is written "#307".
  if (text.size() > 1 && text.front() == '0') return std::nullopt;
  return syntax::read_digits(text);
}

int upper_hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lower case is not canonical
}

// The index reading comes first, so "12" is index 12, while a name spelled 12 is written "#312"
// and decodes here to a name.
std::optional<PathStep> parse_path_step(std::string_view segment) {
  if (const auto index = read_canonical_index(segment)) {
    return PathStep::index(*index);
  }
  // A lone "#" stands for the empty name; the loop below would refuse it for lack of two hex
  // digits.
  if (segment == "#") return PathStep::name({});
  std::string name;
  name.reserve(segment.size());
  for (std::size_t i = 0; i < segment.size();) {
    const char c = segment[i];
    if (is_ascii_letter(c) || syntax::is_digit(c)) {
      name.push_back(c);
      ++i;
      continue;
    }
    // Any byte other than a letter or digit must arrive as "#" and two hex digits, so "a.b" is
    // refused and "a#2Eb" gives a.b (2 * 16 + 14 = 46).
    if (c != '#' || segment.size() - i < 3) return std::nullopt;
    const int high = upper_hex_value(segment[i + 1]);
    const int low = upper_hex_value(segment[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    name.push_back(static_cast<char>(high * 16 + low));
    i += 3;
  }
  // Escaping again must give the segment back: this rejects a raw leading digit,
  // an escaped letter or digit, and an empty segment.
  if (!syntax::is_valid_utf8(name) || escape_name_step(name) != segment) return std::nullopt;
  return PathStep::name(std::move(name));
}

// Inverts id_kind_letter by search, so the mapping is kept in one switch. The letters must differ,
// or the first match would win.
std::optional<IdKind> kind_of_letter(char letter) {
  for (const IdKind kind : kAllKinds) {
    if (id_kind_letter(kind) == letter) return kind;
  }
  return std::nullopt;
}

// A canonical decimal (as read_canonical_index) from text[at] up to the first byte
// that is no digit, moving at past it; none when it does not fit in T.
template <typename T>
std::optional<T> read_decimal_run(std::string_view text, std::size_t& at) {
  // Ten digits for 32 bits and five for 16 bits. The cap keeps the running 64-bit value from
  // wrapping before the range check below.
  constexpr std::size_t kMaxDigits = std::numeric_limits<T>::digits10 + 1;
  const std::size_t start = at;
  std::uint64_t value = 0;
  for (; at < text.size() && syntax::is_digit(text[at]); ++at) {
    if (at - start == kMaxDigits) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
  }
  const std::size_t length = at - start;
  // The digit cap alone is not enough: 4294967296 has ten digits but is one more than 32 bits can
  // hold.
  if (length == 0 || (length > 1 && text[start] == '0') || value > std::numeric_limits<T>::max()) {
    return std::nullopt;
  }
  return static_cast<T>(value);
}

// Every log names pages by the plain form, such as "p12.0", so the holder is read
// in one pass, and only a path takes the text apart by its slashes.
bool parse_canonical(std::string_view text, ElementId& id) {
  if (text.empty()) return false;
  const auto kind = kind_of_letter(text.front());
  if (!kind) return false;
  id.kind = *kind;
  // The caller may pass an ID that was used before, and its old steps must not stay in front of
  // the new ones.
  id.path.clear();
  std::size_t at = 1;
  // No number starts with t, so this one byte tells the two holder forms apart.
  if (at < text.size() && text[at] == 't') {
    id.holder = TrailerHolder{};
    ++at;
  } else {
    const auto number = read_decimal_run<std::uint32_t>(text, at);
    if (!number || at == text.size() || text[at] != '.') return false;
    ++at;
    const auto generation = read_decimal_run<std::uint16_t>(text, at);
    if (!generation) return false;
    id.holder = syntax::ObjectId{*number, *generation};
  }
  if (at == text.size()) return true;
  // Only a path may follow the holder. In "p12.0/3/#2E" the holder ends at the first slash, and
  // the steps are index 3 and the name ".".
  if (text[at] != '/') return false;

  // A slash promises a step: "p12.0/" leaves an empty segment, which parse_path_step refuses. A
  // slash inside a name is written "#2F", so splitting at slashes cannot cut a name.
  std::string_view rest = text.substr(at + 1);
  while (true) {
    const std::size_t next = rest.find('/');
    auto step = parse_path_step(rest.substr(0, next));
    if (!step) return false;
    id.path.push_back(std::move(*step));
    // Must come before the prefix is removed, because npos + 1 wraps to 0 and the loop would read
    // the same segment again.
    if (next == std::string_view::npos) break;
    rest.remove_prefix(next + 1);
  }
  return true;
}

std::expected<ElementId, IdError> parse_of_kind(std::string_view text, IdKind expected) {
  auto id = parse_element_id(text);
  // WrongKind is reported only for text that is a well-formed ID; other text keeps its NotAnId
  // error.
  if (id && id->kind != expected) return std::unexpected(IdError::WrongKind{expected, id->kind});
  return id;
}

}  // namespace

char id_kind_letter(IdKind kind) {
  switch (kind) {
    case IdKind::Page: return 'p';
    case IdKind::OutlineItem: return 'o';
    case IdKind::Annot: return 'a';
    case IdKind::Field: return 'f';
    case IdKind::Attachment: return 'e';
  }
  return 'p';
}

std::string_view id_kind_name(IdKind kind) {
  switch (kind) {
    case IdKind::Page: return "Page";
    case IdKind::OutlineItem: return "OutlineItem";
    case IdKind::Annot: return "Annot";
    case IdKind::Field: return "Field";
    case IdKind::Attachment: return "Attachment";
  }
  return "Page";
}

// Letters pass through, as do digits after the first byte; every other byte becomes "#" and two
// upper-case hex digits. A leading digit is escaped to keep names apart from indexes, so "1a"
// becomes "#31a". The empty name becomes "#", since an empty segment is not accepted back.
std::string escape_name_step(std::string_view name) {
  if (name.empty()) return "#";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (is_ascii_letter(c) || (syntax::is_digit(c) && i != 0)) {
      out.push_back(c);
    } else {
      // Plain char may be signed, and a negative value shifted right would index outside kHex.
      const auto byte = static_cast<unsigned char>(c);
      out.push_back('#');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

// Appends to out without clearing it, so an ID can be added to text already begun.
void fmt_element_id(std::string& out, const ElementId& id) {
  out.push_back(id_kind_letter(id.kind));
  if (const auto object = id.holder_object()) {
    syntax::append_uint64(out, object->number);
    out.push_back('.');
    syntax::append_uint64(out, object->generation);
  } else {
    out.push_back('t');
  }
  for (const PathStep& step : id.path) {
    out.push_back('/');
    if (const auto* index = step.as_index()) {
      syntax::append_uint64(out, *index);
    } else {
      out += escape_name_step(*step.as_name());
    }
  }
}

std::string element_id_text(const ElementId& id) {
  std::string out;
  fmt_element_id(out, id);
  return out;
}

std::expected<ElementId, IdError> parse_element_id(std::string_view text) {
  ElementId id;
  OSMIRA_TRY_VOID(parse_element_id(text, id));
  return id;
}

// Fills out while it reads, so after an error out may hold a partly read ID and must not be used.
// The error carries its own copy of the text.
std::expected<void, IdError> parse_element_id(std::string_view text, ElementId& out) {
  if (parse_canonical(text, out)) return {};
  return std::unexpected(IdError::NotAnId{std::string(text)});
}

std::expected<ElementId, IdError> parse_page_id(std::string_view text) {
  return parse_of_kind(text, IdKind::Page);
}
std::expected<ElementId, IdError> parse_outline_item_id(std::string_view text) {
  return parse_of_kind(text, IdKind::OutlineItem);
}
std::expected<ElementId, IdError> parse_annot_id(std::string_view text) {
  return parse_of_kind(text, IdKind::Annot);
}
std::expected<ElementId, IdError> parse_field_id(std::string_view text) {
  return parse_of_kind(text, IdKind::Field);
}
std::expected<ElementId, IdError> parse_attachment_id(std::string_view text) {
  return parse_of_kind(text, IdKind::Attachment);
}

std::string fmt_id_error(const IdError& error) {
  if (const auto* wrong = error.get_if<IdError::WrongKind>()) {
    std::string out = "expected a ";
    out += id_kind_name(wrong->expected);
    out += " ID, found a ";
    out += id_kind_name(wrong->found);
    out += " ID";
    return out;
  }
  return "not a osmira ID";
}

std::string IdError::message() const { return fmt_id_error(*this); }

bool id_in_list(const ElementId& id, std::span<const ElementId> list) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

}  // namespace osmirapdf::model
