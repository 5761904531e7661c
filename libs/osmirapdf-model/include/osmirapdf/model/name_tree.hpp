#pragma once

// Name trees and number trees: the search trees that map string keys (Names) and
// integer keys (Nums) to values. Reading is lenient and iterative: a malformed,
// repeated or over-deep node is skipped with a warning and the rest of the tree is
// read. The writers build a fresh balanced tree and never touch an old one.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model {

// One pair of a name tree as found. The node is the value through which the walk
// reached the node holding the pair (the reference from the parent's /Kids, the
// direct dictionary, or for the root the value the caller passed); it is shared
// between all the pairs of the node.
struct NameTreeSlot {
  syntax::Bytes key;    // a string's undecoded bytes or a name's bytes
  syntax::Object value; // as stored: a reference stays a reference
  syntax::SharedObject node;
  std::size_t index = 0;  // position of the value in the node's /Names: 1, 3, 5, ...
};

struct NameTreeEntry {
  syntax::Bytes key;
  syntax::Object value;
  friend bool operator==(const NameTreeEntry&, const NameTreeEntry&) = default;
};

struct NumberTreeSlot {
  std::int64_t key = 0;
  syntax::Object value;
  syntax::SharedObject node;
  std::size_t index = 0;  // position of the value in the node's /Nums
};

struct NumberTreeEntry {
  std::int64_t key = 0;
  syntax::Object value;
  friend bool operator==(const NumberTreeEntry&, const NumberTreeEntry&) = default;
};

// The root of one tree of the catalog's /Names dictionary ("Dests", "EmbeddedFiles",
// "JavaScript", ...), as stored; none when there is no such tree. A /Names of the
// wrong kind warns invalid-entry and reads as none; a null /Names reads as none.
[[nodiscard]] std::expected<std::optional<syntax::Object>, cos::ReadError> catalog_name_tree(
    const cos::Reader& reader, syntax::BytesView key);

// Every pair in pre-order (a node's own pairs, then its kids' in array order).
// Duplicate keys are all kept; callers decide which wins.
[[nodiscard]] std::expected<std::vector<NameTreeSlot>, cos::ReadError> walk_name_tree(
    const cos::Reader& reader, const syntax::Object& root);
[[nodiscard]] std::expected<std::vector<NameTreeEntry>, cos::ReadError> name_tree_entries(
    const cos::Reader& reader, const syntax::Object& root);

// Without a key: every integer-keyed pair in pre-order. With a key: the first pair
// with that key (zero or one slot); subtrees whose well-formed /Limits exclude the
// key are not entered.
[[nodiscard]] std::expected<std::vector<NumberTreeSlot>, cos::ReadError> walk_number_tree(
    const cos::Reader& reader, const syntax::Object& root, std::optional<std::int64_t> key);
[[nodiscard]] std::expected<std::vector<NumberTreeEntry>, cos::ReadError> number_tree_entries(
    const cos::Reader& reader, const syntax::Object& root);
[[nodiscard]] std::expected<std::optional<NumberTreeSlot>, cos::ReadError> number_tree_lookup(
    const cos::Reader& reader, const syntax::Object& root, std::int64_t key);

// At most this many pairs in a leaf and kids in an intermediate node of a written tree.
inline constexpr std::size_t tree_fan_out = 64;

// Writes a new balanced tree of the pairs, in the given order, under the leaf key
// ("Names" or "Nums"), and answers the number of its root. Keys and values are
// copied; no old object is read or changed.
[[nodiscard]] std::expected<syntax::ObjectId, cos::ReadError> build_tree(
    cos::ObjectStore& store, syntax::BytesView leaf_key,
    std::span<const std::pair<syntax::Object, syntax::Object>> pairs);

// std::map<Bytes, ...> orders keys bytewise unsigned (char_traits<char> compares as
// unsigned char), a prefix first: the order a name tree needs.
[[nodiscard]] std::expected<syntax::ObjectId, cos::ReadError> write_number_tree(
    cos::ObjectStore& store, const std::map<std::int64_t, syntax::Object>& map);
[[nodiscard]] std::expected<syntax::ObjectId, cos::ReadError> write_name_tree(
    cos::ObjectStore& store, const std::map<syntax::Bytes, syntax::Object>& map);

// Sets (a value) or removes (none) the entry `key` of the catalog's /Names
// dictionary. A /Names held by reference is replaced in place; a direct one, or a
// new one, is written into the catalog. Removing the last tree leaves an empty
// /Names; removing from a catalog without /Names writes nothing.
[[nodiscard]] std::expected<void, cos::ReadError> set_names_entry(cos::ObjectStore& store, syntax::BytesView key,
                                                    std::optional<syntax::Object> value);

}  // namespace osmirapdf::model
