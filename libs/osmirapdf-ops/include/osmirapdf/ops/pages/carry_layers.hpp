#pragma once

// The optional content of copied pages: which of the source's groups came along,
// which of them the source shows by default, and the source's layer list rewritten
// to the copies. The source is read only; registering is the caller's.

#include <cstddef>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/graph_copy.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

struct LayerCarry {
  // The copies, in the order of the source's OCGs.
  std::vector<syntax::ObjectId> groups;
  std::vector<syntax::ObjectId> on;
  std::vector<syntax::ObjectId> off;
  // The source's Order over the copies: references, labels and nested arrays.
  std::vector<syntax::Object> order;
  friend bool operator==(const LayerCarry&, const LayerCarry&) = default;
};

// Order arrays nested deeper than this lose their innermost groups.
inline constexpr std::size_t kMaxOrderDepth = 32;

// None when the source has no OCProperties dictionary or none of its groups came.
[[nodiscard]] std::expected<std::optional<LayerCarry>, OpError> source_layers(const cos::Reader& source,
                                                                              const model::CopyContext& copy);

// The copied groups listed in the target's OCProperties with the source's default
// states and order.
[[nodiscard]] std::expected<void, OpError> register_layers(cos::ObjectStore& target, const LayerCarry& layers);

// The references an array (or a reference to one) holds, in order; others skipped.
[[nodiscard]] std::expected<std::vector<syntax::ObjectId>, OpError> refs_in_value(const cos::Reader& document,
                                                                                  const syntax::Object* value);

std::vector<syntax::ObjectId> copied_refs(std::span<const syntax::ObjectId> refs, const model::CopyContext& copy);
std::set<syntax::ObjectId> ref_set(std::span<const syntax::ObjectId> refs);
std::set<syntax::ObjectId> refs_not_in(std::span<const syntax::ObjectId> refs, const std::set<syntax::ObjectId>& set);
std::vector<syntax::Object> refs_to_array(std::span<const syntax::ObjectId> refs);

// The Order entries over the copies: labels stay, uncopied groups go, and a nested
// array stays only while it holds something besides labels.
[[nodiscard]] std::expected<std::vector<syntax::Object>, OpError> convert_order(const cos::Reader& document,
                                                                                const syntax::Object& value,
                                                                                const model::CopyContext& copy,
                                                                                std::size_t depth);

}  // namespace osmirapdf::ops
