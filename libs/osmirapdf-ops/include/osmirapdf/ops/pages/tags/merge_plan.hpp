#pragma once

// What a structure carry renames and adds before any element is copied: source
// roles and classes that mean something else in the target get a "#n" name, source
// namespaces the target knows by their NS string stand for the target's, and the
// element IDs the target already uses are collected.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/graph_copy.hpp"
#include "osmirapdf/model/struct_tree.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/change/record.hpp"
#include "osmirapdf/ops/pages/tags/struct_carry.hpp"
#include "osmirapdf/ops/pages/tags/target_tree.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

struct StructMergePlan {
  std::vector<std::pair<syntax::Bytes, syntax::Bytes>> role_additions;  // role, type
  std::vector<std::pair<syntax::Bytes, syntax::Object>> class_additions;  // value already in the target
  std::vector<syntax::Object> namespace_additions;  // references to copied namespaces
  std::map<syntax::Bytes, syntax::Bytes> role_renames;
  std::map<syntax::Bytes, syntax::Bytes> class_renames;
  // A source namespace's object to the value that stands for it in the target.
  std::map<syntax::ObjectId, syntax::Object> namespace_map;
  std::set<syntax::Bytes> existing_ids;
};

// The name with the counter's suffix: "Heading", 2 gives "Heading#2".
syntax::Bytes suffixed_name(syntax::BytesView base, std::uint32_t counter);

// Each answers the candidate of the counter when it is free: no key of either role
// map, of either class map, or not in the ID set.
std::optional<syntax::Bytes> unique_role_name(const model::StructTree& source, const model::StructTree& target,
                                              syntax::BytesView base, std::uint32_t counter);
std::optional<syntax::Bytes> unique_class_name(const model::StructTree& source, const model::StructTree& target,
                                               syntax::BytesView base, std::uint32_t counter);
std::optional<syntax::Bytes> unique_struct_id(const std::set<syntax::Bytes>& ids, syntax::BytesView base,
                                              std::uint32_t counter);

// The first candidate from 2 upward the test accepts; the base itself when every
// counter value is taken.
template <class Test>
syntax::Bytes first_free_name(syntax::BytesView base, Test test) {
  for (std::uint32_t counter = 2;; ++counter) {
    if (auto name = test(base, counter)) return std::move(*name);
    if (counter == UINT32_MAX) return syntax::Bytes(base);
  }
}

// The NS string of a namespace dictionary; none for anything else.
[[nodiscard]] std::expected<std::optional<syntax::Bytes>, cos::ReadError> namespace_uri(
    const cos::Reader& reader, const syntax::Object& value);

// Appends the rename, both names made text (ill-formed UTF-8 as U+FFFD).
void record_rename(StructCarryContext& context, RenameKind kind, syntax::BytesView from, syntax::BytesView to);

// Renames are recorded in the context as they are decided; class values and
// namespaces that the target lacks are copied into it.
[[nodiscard]] std::expected<StructMergePlan, OpError> plan_struct_merge(StructCarryContext& context,
                                                                        cos::ObjectStore& target,
                                                                        model::CopyContext& copy,
                                                                        const TargetStructPrep& prep);

}  // namespace osmirapdf::ops
