#pragma once

// The page tree in the form the page operations edit: every Pages node and every
// indirect page becomes a record linked by indices, and whatever a Kids array holds
// that is not taken apart is carried over whole with the number of pages it stands
// for. Nothing in the document changes until the list is written back.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string_view>
#include <variant>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/page_node.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model {

// Resources, MediaBox, CropBox, Rotate, each the raw value as found (a reference
// stays a reference).
struct InheritableValues {
  static constexpr std::array<std::string_view, 4> keys = kInheritablePageKeys;
  std::array<std::optional<syntax::Object>, 4> values;

  const std::optional<syntax::Object>& resources() const { return values[0]; }
  const std::optional<syntax::Object>& media_box() const { return values[1]; }
  const std::optional<syntax::Object>& crop_box() const { return values[2]; }
  const std::optional<syntax::Object>& rotate() const { return values[3]; }
  friend bool operator==(const InheritableValues&, const InheritableValues&) = default;
};

struct PageKid {
  struct Node {
    std::size_t index = 0;
    friend bool operator==(const Node&, const Node&) = default;
  };
  struct Leaf {
    std::size_t index = 0;
    friend bool operator==(const Leaf&, const Leaf&) = default;
  };
  // A Kids element kept exactly as found.
  struct Raw {
    syntax::Object value;
    std::uint64_t count = 0;
    friend bool operator==(const Raw&, const Raw&) = default;
  };
  std::variant<Node, Leaf, Raw> value;

  static PageKid node(std::size_t index) { return PageKid{Node{index}}; }
  static PageKid leaf(std::size_t index) { return PageKid{Leaf{index}}; }
  static PageKid raw(syntax::Object value, std::uint64_t count) {
    return PageKid{Raw{std::move(value), count}};
  }
  const Node* as_node() const { return std::get_if<Node>(&value); }
  const Leaf* as_leaf() const { return std::get_if<Leaf>(&value); }
  const Raw* as_raw() const { return std::get_if<Raw>(&value); }
  friend bool operator==(const PageKid&, const PageKid&) = default;
};

struct PageNode {
  std::optional<std::size_t> parent;
  syntax::Dictionary dict;
  std::vector<PageKid> kids;
  InheritableValues inherited;
  std::optional<syntax::ObjectId> id;  // none for a node that has no object yet
  bool kids_changed = false;
  bool in_tree = true;
};

struct PageLeaf {
  std::optional<std::size_t> parent;
  syntax::Dictionary dict;
  InheritableValues inherited;  // as read: own values, else the nearest ancestor's
  syntax::ObjectId id;
  bool moved = false;
};

struct PageList {
  std::vector<PageNode> nodes;  // node 0 is the root, the catalog's /Pages
  std::vector<PageLeaf> pages;  // in the order the walk met them, not document order
  cos::ObjectStore* store = nullptr;
};

// The catalog's /Pages, which must be an indirect reference to a dictionary, read
// into a PageList. A page object listed twice gives two records; a Pages node met
// twice fails with reference-cycle.
[[nodiscard]] std::expected<PageList, cos::ReadError> page_refs(cos::ObjectStore& store);

// The dictionary's own value for one inheritable key: none when absent, null or a
// reference to null; a reference otherwise stays the reference.
[[nodiscard]] std::expected<std::optional<syntax::Object>, cos::ReadError> own_inheritable_value(
    const cos::Reader& reader, const syntax::Dictionary& dict, std::string_view key);

// The parent's values with each key the dictionary sets replaced by its own.
[[nodiscard]] std::expected<InheritableValues, cos::ReadError> inheritable_values_of(
    const cos::Reader& reader, const InheritableValues& parent, const syntax::Dictionary& dict);

// The pages a kept Kids value stands for, bounded by the page-tree depth limit.
[[nodiscard]] std::expected<std::uint64_t, cos::ReadError> count_pages(const cos::Reader& reader,
                                                         const syntax::Object& value,
                                                         std::uint64_t level,
                                                         std::set<std::uint32_t>& visited);

}  // namespace osmirapdf::model
