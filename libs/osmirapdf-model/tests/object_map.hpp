/*
 * Lets tests of code that takes an ObjectResolver run without a PDF file. Tests fill the map with
 * put and fail, and resolve_reference then follows chains of references until it reaches a value,
 * an error or a cycle.
 */
#pragma once

// An in-memory document for the model's tests: objects by number, with chosen
// numbers failing with a chosen error.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "osmirapdf/model/resolve.hpp"

namespace osmirapdf::model::testing {

class ObjectMap : public ObjectResolver {
 public:
  void put(std::uint32_t number, syntax::Object value) {
    objects_[number] = std::make_shared<const syntax::Object>(std::move(value));
  }
  void fail(std::uint32_t number, cos::ReadError error) { errors_.insert_or_assign(number, error); }

  std::expected<syntax::SharedObject, cos::ReadError> resolve_reference(
      syntax::ObjectId id) override {
    // Numbers already visited; 1 -> 2 -> 1 ends in a cycle error for 1 instead of looping.
    // Generations are ignored.
    std::vector<std::uint32_t> seen;
    while (true) {
      for (const auto n : seen) {
        if (n == id.number) return std::unexpected(cos::ReadError::reference_cycle(n));
      }
      seen.push_back(id.number);
      // Checked before the objects, so a number given to both put and fail fails.
      if (const auto e = errors_.find(id.number); e != errors_.end()) {
        return std::unexpected(e->second);
      }
      const auto found = objects_.find(id.number);
      // An unknown number is no error: it gives a default object.
      if (found == objects_.end()) return std::make_shared<const syntax::Object>();
      const auto* next = found->second->as_reference();
      if (next == nullptr) return found->second;
      id = *next;
    }
  }

 private:
  std::map<std::uint32_t, syntax::SharedObject> objects_;
  std::map<std::uint32_t, cos::ReadError> errors_;
};

inline syntax::Object ref(std::uint32_t number) { return syntax::Object(syntax::ObjectId{number, 0}); }

}  // namespace osmirapdf::model::testing
