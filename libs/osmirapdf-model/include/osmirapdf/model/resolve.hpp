#pragma once

// How the model's readers reach the objects of a document. A reader is handed the
// document as an ObjectResolver and resolves leniently: a broken object reads as
// absent, while strict-mode refusals, data not yet delivered and a failing byte
// source still reach the caller.

#include <expected>
#include <optional>
#include <utility>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model {

class ObjectResolver {
 public:
  virtual ~ObjectResolver() = default;

  // The object at the end of the chain of references that starts at the id, never
  // itself a reference; reference cycles, over-long chains and load failures are
  // returned with their own kinds.
  virtual std::expected<syntax::SharedObject, cos::ReadError> resolve_reference(
      syntax::ObjectId id) = 0;
};

// A value after resolution: a direct value borrowed from its container, or the
// object a reference led to, kept alive by this handle.
class Resolved {
 public:
  static Resolved borrowed(const syntax::Object& value) { return Resolved(nullptr, &value); }
  static Resolved shared(syntax::SharedObject object) {
    const syntax::Object* value = object.get();
    return Resolved(std::move(object), value);
  }

  const syntax::Object& operator*() const { return *value_; }
  const syntax::Object* operator->() const { return value_; }
  const syntax::Object& get() const { return *value_; }

 private:
  Resolved(syntax::SharedObject owner, const syntax::Object* value)
      : owner_(std::move(owner)), value_(value) {}
  syntax::SharedObject owner_;
  const syntax::Object* value_;
};

// Lenient resolution: a direct value is itself; a reference is followed. Of the
// failures only strict, data-pending and source are returned; every other failure
// reads as none. A direct value is borrowed: the result lives no longer than it.
std::expected<std::optional<Resolved>, cos::ReadError> resolve_lenient(
    ObjectResolver& resolver, const syntax::Object& value);

}  // namespace osmirapdf::model
