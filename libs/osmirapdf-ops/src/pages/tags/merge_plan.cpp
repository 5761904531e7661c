/*
 * Works out how a source structure tree joins the target's. plan_struct_merge goes through roles,
 * classes and namespaces in turn and fills one StructMergePlan with renames and with the additions
 * the root needs. Classes and namespaces are brought into the target store on the way, through one
 * copy context, while roles are plain names and need no copying. Each rename is also reported in
 * the carry context.
 */
#include "osmirapdf/ops/pages/tags/merge_plan.hpp"

#include <string>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/name_tree.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/pages/copy_pages.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::ops {
namespace {

std::optional<syntax::Bytes> free_of(syntax::Bytes candidate, bool taken) {
  if (taken) return std::nullopt;
  return candidate;
}

// Roles the source maps to a type the target gives the same name to otherwise get a
// name free in both maps; a type that is itself a renamed role follows the rename.
void plan_roles(StructCarryContext& context, const model::StructTree& target, StructMergePlan& plan) {
  const model::StructTree& source = context.source_tree;
  for (const auto& [name, type] : source.role_map) {
    const auto existing = target.role_map.find(name);
    if (existing == target.role_map.end() || existing->second == type) continue;
    syntax::Bytes renamed = first_free_name(name, [&](syntax::BytesView base, std::uint32_t counter) {
      return unique_role_name(source, target, base, counter);
    });
    record_rename(context, RenameKind::Role, name, renamed);
    plan.role_renames.emplace(name, std::move(renamed));
  }
  // A second pass is needed because a type may be renamed after the role that maps to it has been
  // visited. With source Aside to Note and Note to P, and a target holding only Note to Span, the
  // first pass renames Note, say to Note#1, and this one adds Aside to Note#1 and Note#1 to P.
  for (const auto& [name, type] : source.role_map) {
    const auto renamed_name = plan.role_renames.find(name);
    const auto renamed_type = plan.role_renames.find(type);
    syntax::Bytes name2 = renamed_name != plan.role_renames.end() ? renamed_name->second : name;
    syntax::Bytes type2 = renamed_type != plan.role_renames.end() ? renamed_type->second : type;
    const auto existing = target.role_map.find(name2);
    // An entry the target already has under its final name and type needs no addition.
    if (existing != target.role_map.end() && existing->second == type2) continue;
    plan.role_additions.emplace_back(std::move(name2), std::move(type2));
  }
}

// A class the target holds with an equal value is the target's; one it holds with
// another value gets a free name; either of the latter two is copied in.
std::expected<void, OpError> plan_classes(StructCarryContext& context, cos::ObjectStore& target,
                                          model::CopyContext& copy, const model::StructTree& target_tree,
                                          StructMergePlan& plan) {
  const model::StructTree& source = context.source_tree;
  for (const auto& [name, value] : source.class_map) {
    syntax::Bytes name2 = name;
    if (const auto existing = target_tree.class_map.find(name); existing != target_tree.class_map.end()) {
      // Both values are resolved first, so a class stored directly and one stored by reference can
      // still compare equal.
      OSMIRA_TRY(const cos::Resolved ours, cos::resolve(*context.source, value));
      OSMIRA_TRY(const cos::Resolved theirs, cos::resolve(target.reader(), existing->second));
      if (*ours == *theirs) continue;
      name2 = first_free_name(name, [&](syntax::BytesView base, std::uint32_t counter) {
        return unique_class_name(source, target_tree, base, counter);
      });
      record_rename(context, RenameKind::Class, name, name2);
      plan.class_renames.emplace(name, name2);
    }
    OSMIRA_TRY(syntax::Object copied, import_object_graph(copy, target, value));
    plan.class_additions.emplace_back(std::move(name2), std::move(copied));
  }
  return {};
}

// Source namespaces stand for the target's item with the same NS string (the later
// of two with one string), else for a copy of their own. Direct source items have no
// identity an element could refer to, and are passed over.
std::expected<void, OpError> plan_namespaces(StructCarryContext& context, cos::ObjectStore& target,
                                             model::CopyContext& copy, const model::StructTree& target_tree,
                                             StructMergePlan& plan) {
  std::map<syntax::Bytes, syntax::Object> by_uri;
  for (const syntax::Object& item : target_tree.namespaces) {
    OSMIRA_TRY(const auto uri, namespace_uri(target.reader(), item));
    if (uri) by_uri.insert_or_assign(*uri, item);
  }
  for (const syntax::Object& item : context.source_tree.namespaces) {
    const syntax::ObjectId* id = item.as_reference();
    if (id == nullptr) continue;
    OSMIRA_TRY(const auto uri, namespace_uri(*context.source, item));
    // A source item without a string never matches and gets a copy. Copies are not put into
    // by_uri, so two source namespaces sharing a string the target lacks are each imported.
    const auto known = uri ? by_uri.find(*uri) : by_uri.end();
    if (known != by_uri.end()) {
      plan.namespace_map.insert_or_assign(*id, known->second);
      continue;
    }
    OSMIRA_TRY(syntax::Object copied, import_object_graph(copy, target, item));
    // The list and the map get the same object, so a lookup by source id reaches the very
    // namespace that is added to the root.
    plan.namespace_additions.push_back(copied);
    plan.namespace_map.insert_or_assign(*id, std::move(copied));
  }
  return {};
}

}  // namespace

// Base Note with counter 2 gives Note#2; the bytes of the base are kept as they are.
syntax::Bytes suffixed_name(syntax::BytesView base, std::uint32_t counter) {
  syntax::Bytes name(base);
  name += '#';
  name += std::to_string(counter);
  return name;
}

// Both maps are checked: a name free only in the target could be another source role's own name,
// and the two would then become one entry.
std::optional<syntax::Bytes> unique_role_name(const model::StructTree& source, const model::StructTree& target,
                                              syntax::BytesView base, std::uint32_t counter) {
  syntax::Bytes candidate = suffixed_name(base, counter);
  const bool taken = source.role_map.contains(candidate) || target.role_map.contains(candidate);
  return free_of(std::move(candidate), taken);
}

std::optional<syntax::Bytes> unique_class_name(const model::StructTree& source, const model::StructTree& target,
                                               syntax::BytesView base, std::uint32_t counter) {
  syntax::Bytes candidate = suffixed_name(base, counter);
  const bool taken = source.class_map.contains(candidate) || target.class_map.contains(candidate);
  return free_of(std::move(candidate), taken);
}

// Checks just the set it is given, so a name handed out earlier counts as taken only once the
// caller has inserted it.
std::optional<syntax::Bytes> unique_struct_id(const std::set<syntax::Bytes>& ids, syntax::BytesView base,
                                              std::uint32_t counter) {
  syntax::Bytes candidate = suffixed_name(base, counter);
  const bool taken = ids.contains(candidate);
  return free_of(std::move(candidate), taken);
}

// An empty result covers a value that is no dictionary, one without NS and an NS that is no
// string; an error means an object could not be read.
std::expected<std::optional<syntax::Bytes>, cos::ReadError> namespace_uri(const cos::Reader& reader,
                                                                         const syntax::Object& value) {
  OSMIRA_TRY(const cos::Resolved resolved, cos::resolve(reader, value));
  const syntax::Dictionary* dict = model::dict_of(*resolved);
  const syntax::Object* ns = dict ? syntax::dict_get(*dict, "NS") : nullptr;
  if (ns == nullptr) return std::nullopt;
  OSMIRA_TRY(const cos::Resolved uri, cos::resolve(reader, *ns));
  if (const syntax::PdfString* string = uri->as_string()) return string->to_bytes();
  return std::nullopt;
}

// Lossy decoding makes these strings fit for reporting only: two names that differ in invalid
// bytes can come out alike. The plan's rename maps keep the raw bytes.
void record_rename(StructCarryContext& context, RenameKind kind, syntax::BytesView from, syntax::BytesView to) {
  context.renames.push_back(StructRename{syntax::utf8_decode_lossy(from), syntax::utf8_decode_lossy(to), kind});
}

std::expected<StructMergePlan, OpError> plan_struct_merge(StructCarryContext& context, cos::ObjectStore& target,
                                                          model::CopyContext& copy, const TargetStructPrep& prep) {
  StructMergePlan plan;
  plan_roles(context, prep.tree, plan);
  OSMIRA_TRY_VOID(plan_classes(context, target, copy, prep.tree, plan));
  OSMIRA_TRY_VOID(plan_namespaces(context, target, copy, prep.tree, plan));
  // Collects the IDs already used in the target, so that new ones can be checked against them; the
  // set stays empty when the target has no ID tree.
  if (prep.tree.id_tree) {
    OSMIRA_TRY(const auto entries, model::name_tree_entries(target.reader(), *prep.tree.id_tree));
    for (const model::NameTreeEntry& entry : entries) plan.existing_ids.insert(entry.key);
  }
  return plan;
}

}  // namespace osmirapdf::ops
