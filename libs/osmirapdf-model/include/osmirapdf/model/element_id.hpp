#pragma once

// The engine's address of a page, outline item, annotation, form field or
// attachment: the indirect object that holds the element (or the trailer) and the
// key path from there to the element's dictionary. The value and its order are
// records::ElementId; this is its text form. Operation logs and query answers carry
// identifiers as text, so the form is canonical: every identifier has exactly one text
// and every accepted text exactly one identifier.

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "osmirapdf/records/element_id.hpp"

namespace osmirapdf::model {

using records::ElementId;
using records::IdHolder;
using records::IdKind;
using records::PathStep;
using records::TrailerHolder;

// A place inside an object (or the trailer): the holder and the steps to the value.
struct ValuePosition {
  IdHolder holder = syntax::ObjectId{};
  std::vector<PathStep> path;

  ValuePosition then(PathStep step) const {
    ValuePosition next = *this;
    next.path.push_back(std::move(step));
    return next;
  }
  friend bool operator==(const ValuePosition&, const ValuePosition&) = default;
};

// 'p', 'o', 'a', 'f', 'e'.
char id_kind_letter(IdKind kind);
// "Page", "OutlineItem", "Annot", "Field", "Attachment".
std::string_view id_kind_name(IdKind kind);

// Why a text is not an identifier of the kind asked for.
class IdError {
 public:
  struct NotAnId {
    std::string text;  // the text that failed to parse
    friend bool operator==(const NotAnId&, const NotAnId&) = default;
  };
  struct WrongKind {
    IdKind expected = IdKind::Page;
    IdKind found = IdKind::Page;
    friend bool operator==(const WrongKind&, const WrongKind&) = default;
  };
  using Payload = std::variant<NotAnId, WrongKind>;

  IdError(NotAnId payload) : payload_(std::move(payload)) {}     // NOLINT: implicit by design
  IdError(WrongKind payload) : payload_(payload) {}              // NOLINT: implicit by design

  const Payload& payload() const { return payload_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&payload_);
  }

  // The same text as fmt_id_error.
  std::string message() const;

  friend bool operator==(const IdError&, const IdError&) = default;

 private:
  Payload payload_;
};

// Appends the canonical text form, such as "p12.0" or "p5.0/Kids/2".
void fmt_element_id(std::string& out, const ElementId& id);
std::string element_id_text(const ElementId& id);

// The text of one name step: "#" for the empty name; ASCII letters, and digits
// other than a first one, as themselves; every other byte as "#" and two
// upper-case hexadecimal digits.
std::string escape_name_step(std::string_view name);

// Accepts exactly the canonical text form; anything else is NotAnId.
[[nodiscard]] std::expected<ElementId, IdError> parse_element_id(std::string_view text);
// The same, into an identifier already in place (such as a list's element); on a
// refusal `out` holds no particular value.
[[nodiscard]] std::expected<void, IdError> parse_element_id(std::string_view text, ElementId& out);

// parse_element_id, then a check of the kind (WrongKind names this parser's kind
// as expected).
[[nodiscard]] std::expected<ElementId, IdError> parse_page_id(std::string_view text);
[[nodiscard]] std::expected<ElementId, IdError> parse_outline_item_id(std::string_view text);
[[nodiscard]] std::expected<ElementId, IdError> parse_annot_id(std::string_view text);
[[nodiscard]] std::expected<ElementId, IdError> parse_field_id(std::string_view text);
[[nodiscard]] std::expected<ElementId, IdError> parse_attachment_id(std::string_view text);

// "not a osmira ID", or "expected a Page ID, found a Annot ID".
std::string fmt_id_error(const IdError& error);

bool id_in_list(const ElementId& id, std::span<const ElementId> list);

}  // namespace osmirapdf::model
