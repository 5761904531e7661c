#pragma once

// The engine's address of a page, outline item, annotation, form field or
// attachment: the indirect object that holds the element (or the trailer) and the
// key path from there to the element's dictionary. Operation logs and query answers
// carry identifiers in their text form, so the form is canonical: every identifier
// has exactly one text and every accepted text exactly one identifier.

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model {

// The order is the first key of the identifier order.
enum class IdKind : std::uint8_t {
  Page,
  OutlineItem,
  Annot,
  Field,
  Attachment,
};

// 'p', 'o', 'a', 'f', 'e'.
char id_kind_letter(IdKind kind);
// "Page", "OutlineItem", "Annot", "Field", "Attachment".
std::string_view id_kind_name(IdKind kind);

// One step from a holder towards an element: a dictionary key (UTF-8 text) or an
// array position. Names sort before indexes; names compare bytewise.
class PathStep {
 public:
  static PathStep name(std::string key) { return PathStep(Value(std::in_place_index<0>, std::move(key))); }
  static PathStep index(std::uint64_t position) {
    return PathStep(Value(std::in_place_index<1>, position));
  }

  const std::string* as_name() const { return std::get_if<0>(&value_); }
  const std::uint64_t* as_index() const { return std::get_if<1>(&value_); }

  friend bool operator==(const PathStep&, const PathStep&) = default;
  friend std::strong_ordering operator<=>(const PathStep&, const PathStep&) = default;

 private:
  using Value = std::variant<std::string, std::uint64_t>;
  explicit PathStep(Value value) : value_(std::move(value)) {}
  Value value_;
};

// The trailer as a holder. All trailer holders are equal, and they sort after
// every object holder.
struct TrailerHolder {
  friend bool operator==(TrailerHolder, TrailerHolder) = default;
  friend std::strong_ordering operator<=>(TrailerHolder, TrailerHolder) = default;
};

using IdHolder = std::variant<syntax::ObjectId, TrailerHolder>;

struct ElementId {
  IdKind kind = IdKind::Page;
  IdHolder holder = syntax::ObjectId{};
  std::vector<PathStep> path;

  static ElementId of_object(IdKind kind, syntax::ObjectId object,
                             std::vector<PathStep> path = {}) {
    return ElementId{kind, object, std::move(path)};
  }
  static ElementId of_trailer(IdKind kind, std::vector<PathStep> path = {}) {
    return ElementId{kind, TrailerHolder{}, std::move(path)};
  }

  bool held_by_trailer() const { return std::holds_alternative<TrailerHolder>(holder); }
  // The holding object; none for the trailer.
  std::optional<syntax::ObjectId> holder_object() const {
    if (const auto* id = std::get_if<syntax::ObjectId>(&holder)) return *id;
    return std::nullopt;
  }

  // By kind, then holder (objects by number, then generation, before the trailer),
  // then path step by step, a path before every longer path it starts.
  friend bool operator==(const ElementId&, const ElementId&) = default;
  friend std::strong_ordering operator<=>(const ElementId&, const ElementId&) = default;
};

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
