#pragma once

// The engine's address of a page, outline item, annotation, form field or
// attachment: the indirect object that holds the element (or the trailer) and the
// key path from there to the element's dictionary. A plain value with its order; the
// canonical text form that operation logs and query answers carry is the document
// model's.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::records {

// The order is the first key of the identifier order.
enum class IdKind : std::uint8_t {
  Page,
  OutlineItem,
  Annot,
  Field,
  Attachment,
};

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

}  // namespace osmirapdf::records
