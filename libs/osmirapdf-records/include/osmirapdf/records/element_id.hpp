#pragma once

// The engine's address of a page, outline item, annotation, form field or
// attachment: the indirect object that holds the element (or the trailer) and the
// key path from there to the element's dictionary. A plain value with its order; the
// canonical text form that operation logs and query answers carry is the document
// model's.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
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

// The steps of a path, held as a std::vector<PathStep> behind one pointer: most IDs
// (every page's) have no path, and a log names tens of thousands of them, so an ID
// takes three words instead of five. Reads as the vector; grows at its end.
class PathSteps {
 public:
  PathSteps() = default;
  PathSteps(std::vector<PathStep> steps)  // NOLINT: implicit by design, as the vector it holds
      : steps_(steps.empty() ? nullptr : std::make_unique<std::vector<PathStep>>(std::move(steps))) {}
  PathSteps(std::initializer_list<PathStep> steps) : PathSteps(std::vector<PathStep>(steps)) {}
  PathSteps(const PathSteps& other) : PathSteps(other.vector()) {}
  PathSteps(PathSteps&&) noexcept = default;
  PathSteps& operator=(const PathSteps& other) {
    if (this != &other) *this = PathSteps(other);
    return *this;
  }
  PathSteps& operator=(PathSteps&&) noexcept = default;
  ~PathSteps() = default;

  const std::vector<PathStep>& vector() const {
    static const std::vector<PathStep> kNone;
    return steps_ ? *steps_ : kNone;
  }
  operator const std::vector<PathStep>&() const { return vector(); }  // NOLINT: implicit by design

  bool empty() const { return !steps_ || steps_->empty(); }
  std::size_t size() const { return steps_ ? steps_->size() : 0; }
  const PathStep* data() const { return vector().data(); }
  const PathStep* begin() const { return data(); }
  const PathStep* end() const { return data() + size(); }
  const PathStep& operator[](std::size_t i) const { return (*steps_)[i]; }
  const PathStep& front() const { return steps_->front(); }
  const PathStep& back() const { return steps_->back(); }

  void push_back(PathStep step) { grown().push_back(std::move(step)); }
  void pop_back() { steps_->pop_back(); }
  void clear() {
    if (steps_) steps_->clear();
  }

  friend bool operator==(const PathSteps& a, const PathSteps& b) { return a.vector() == b.vector(); }
  friend std::strong_ordering operator<=>(const PathSteps& a, const PathSteps& b) {
    return a.vector() <=> b.vector();
  }

 private:
  std::vector<PathStep>& grown() {
    if (!steps_) steps_ = std::make_unique<std::vector<PathStep>>();
    return *steps_;
  }

  std::unique_ptr<std::vector<PathStep>> steps_;
};

struct ElementId {
  IdKind kind = IdKind::Page;
  IdHolder holder = syntax::ObjectId{};
  PathSteps path;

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
  // The object named as a whole; none for the trailer or a key path.
  std::optional<syntax::ObjectId> whole_object() const {
    if (!path.empty()) return std::nullopt;
    return holder_object();
  }

  // By kind, then holder (objects by number, then generation, before the trailer),
  // then path step by step, a path before every longer path it starts.
  friend bool operator==(const ElementId&, const ElementId&) = default;
  friend std::strong_ordering operator<=>(const ElementId&, const ElementId&) = default;
};

}  // namespace osmirapdf::records
