#include "osmirapdf/model/element_id.hpp"

#include <algorithm>
#include <limits>

#include "osmirapdf/syntax/ascii.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::model {
namespace {

constexpr IdKind kAllKinds[] = {IdKind::Page, IdKind::OutlineItem, IdKind::Annot, IdKind::Field,
                                IdKind::Attachment};

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// One or more digits, no sign, no leading zero unless the value is 0; none when
// the value does not fit in T.
template <typename T>
std::optional<T> read_canonical_decimal(std::string_view text) {
  if (text.size() > 1 && text.front() == '0') return std::nullopt;
  // An object's number and generation, read for every ID of a log: digits enough
  // for any value of T, and never an overflow, so one plain loop.
  if constexpr (std::numeric_limits<T>::digits <= 32) {
    if (text.empty() || text.size() > std::numeric_limits<T>::digits10 + 1) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > std::numeric_limits<T>::max()) return std::nullopt;
    return static_cast<T>(value);
  }
  const auto value = syntax::read_digits(text);
  if (!value || *value > std::numeric_limits<T>::max()) return std::nullopt;
  return static_cast<T>(*value);
}

int upper_hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lower case is not canonical
}

std::optional<PathStep> parse_path_step(std::string_view segment) {
  if (const auto index = read_canonical_decimal<std::uint64_t>(segment)) {
    return PathStep::index(*index);
  }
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

std::optional<IdKind> kind_of_letter(char letter) {
  for (const IdKind kind : kAllKinds) {
    if (id_kind_letter(kind) == letter) return kind;
  }
  return std::nullopt;
}

std::optional<ElementId> parse_canonical(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto kind = kind_of_letter(text.front());
  if (!kind) return std::nullopt;
  text.remove_prefix(1);

  const std::size_t slash = text.find('/');
  const std::string_view holder_text = text.substr(0, slash);
  ElementId id;
  id.kind = *kind;
  if (holder_text == "t") {
    id.holder = TrailerHolder{};
  } else {
    const std::size_t dot = holder_text.find('.');
    if (dot == 0 || dot == std::string_view::npos) return std::nullopt;
    const auto number = read_canonical_decimal<std::uint32_t>(holder_text.substr(0, dot));
    const auto generation = read_canonical_decimal<std::uint16_t>(holder_text.substr(dot + 1));
    if (!number || !generation) return std::nullopt;
    id.holder = syntax::ObjectId{*number, *generation};
  }
  if (slash == std::string_view::npos) return id;

  std::string_view rest = text.substr(slash + 1);
  while (true) {
    const std::size_t next = rest.find('/');
    auto step = parse_path_step(rest.substr(0, next));
    if (!step) return std::nullopt;
    id.path.push_back(std::move(*step));
    if (next == std::string_view::npos) break;
    rest.remove_prefix(next + 1);
  }
  return id;
}

std::expected<ElementId, IdError> parse_of_kind(std::string_view text, IdKind expected) {
  auto id = parse_element_id(text);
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
      const auto byte = static_cast<unsigned char>(c);
      out.push_back('#');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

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
  if (auto id = parse_canonical(text)) return std::move(*id);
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
