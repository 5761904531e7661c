#pragma once

// What the carry of a source's structure tree into the target passes between its
// steps: the mode the caller chose, what the import created, the keys found on it,
// the carry's working state and its result.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/struct_tree.hpp"
#include "osmirapdf/ops/change/record.hpp"
#include "osmirapdf/records/element_id.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

struct StructCarry {
  // The tree is not carried: the keys of the copies are removed.
  struct Skip {
    friend bool operator==(const Skip&, const Skip&) = default;
  };
  // The copied elements hang where the target's tree has room for them.
  struct Plain {
    friend bool operator==(const Plain&, const Plain&) = default;
  };
  // The copied elements hang under one new Part element.
  struct Wrapped {
    std::optional<std::string> title;
    friend bool operator==(const Wrapped&, const Wrapped&) = default;
  };
  std::variant<Skip, Plain, Wrapped> mode;
  friend bool operator==(const StructCarry&, const StructCarry&) = default;
};

// What an import created: every target object numbered from the first new number
// on (all of generation 0), and the new page objects in page order.
struct ImportSpan {
  std::uint64_t first_new_number = 0;
  std::vector<syntax::ObjectId> pages;
};

// One StructParents or StructParent key on a created object. A list of them runs by
// ascending object number, StructParents before StructParent within one object.
struct StructParentEntry {
  enum class Key : std::uint8_t { StructParents, StructParent };
  Key key = Key::StructParents;
  std::uint32_t number = 0;
  std::int64_t value = 0;
  friend bool operator==(const StructParentEntry&, const StructParentEntry&) = default;
};

// The working state of one carry. The source reader outlives it.
struct StructCarryContext {
  std::vector<StructRename> renames;
  const cos::Reader* source = nullptr;
  model::StructTree source_tree;
  syntax::ObjectId source_root;
  // The source elements to copy.
  std::set<syntax::ObjectId> needed;
  // Source element to the number reserved for its copy.
  std::map<syntax::ObjectId, syntax::ObjectId> element_map;
};

struct StructCarryResult {
  // The pages whose keys were removed because the tree was not carried.
  std::vector<records::ElementId> touched_pages;
  std::vector<StructRename> renames;
};

}  // namespace osmirapdf::ops
