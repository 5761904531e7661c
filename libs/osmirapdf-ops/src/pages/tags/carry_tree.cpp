/*
 * Carries the structure tree that belongs to copied pages from a source document into the target.
 * The StructParents and StructParent keys on newly created objects show which source elements are
 * needed. When nothing can or may be carried, these keys are removed, because their numbers have a
 * meaning only in the source's ParentTree. Otherwise the needed elements are planned and copied,
 * and the ParentTree and root entries are merged with the help of what the copying produced. The
 * steps share one context that earlier ones fill for later ones, so their order matters.
 */
#include "osmirapdf/ops/pages/tags/carry_tree.hpp"

#include <set>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/annotations/page_annots.hpp"
#include "osmirapdf/ops/pages/tags/copy_elements.hpp"
#include "osmirapdf/ops/pages/tags/merge_plan.hpp"
#include "osmirapdf/ops/pages/tags/parent_tree_merge.hpp"
#include "osmirapdf/ops/pages/tags/root_entries.hpp"
#include "osmirapdf/ops/pages/tags/target_tree.hpp"
#include "osmirapdf/ops/structure/parent_tree.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace {

using syntax::Object;
using syntax::ObjectId;

// How far up one walk from a named element goes; what lies above is not copied and
// the highest element reached becomes a top-level copy.
constexpr int kMaxWalk = 256;

// The keys on created objects, in object order. An annotation that no copied page
// lists came along only through another object (a Popup, an IRT) and keeps its key.
std::expected<std::vector<StructParentEntry>, cos::ReadError> created_keys(const cos::ObjectStore& target,
                                                                           const ImportSpan& span) {
  // The annotations that the copied pages list; the loop below passes over the others.
  std::set<ObjectId> annotations;
  for (const ObjectId page : span.pages) {
    OSMIRA_TRY(const auto refs, page_annot_refs(target, page.number));
    annotations.insert(refs.begin(), refs.end());
  }
  std::vector<StructParentEntry> entries;
  for (const std::uint32_t number : target.state().slot_numbers()) {
    // Lower numbers were in the target before the import, and their keys already belong to the
    // target's own tree.
    if (number < span.first_new_number) continue;
    OSMIRA_TRY(const syntax::SharedObject object, target.load_base_object(number));
    const syntax::Dictionary* dict = model::dict_of(*object);
    if (dict == nullptr) continue;
    // Rect together with Subtype marks an annotation. The is_dictionary test keeps streams out of
    // this rule.
    if (object->is_dictionary() && syntax::dict_contains(*dict, "Rect") && syntax::dict_contains(*dict, "Subtype") &&
        !annotations.contains(ObjectId{number, 0}))
      continue;
    for (const auto key : {StructParentEntry::Key::StructParents, StructParentEntry::Key::StructParent}) {
      const Object* value =
          syntax::dict_get(*dict, key == StructParentEntry::Key::StructParents ? "StructParents" : "StructParent");
      // Only an integer written in place counts; a reference to one is not followed. An object
      // with both keys gives two entries, StructParents first.
      if (value != nullptr && value->is_integer()) entries.push_back({key, number, *value->as_integer()});
    }
  }
  return entries;
}

// Only a dictionary with a type is an element. weasyprint names a link's OBJR in the
// ParentTree; taken for an element it would be copied as one without a type.
bool is_element(const syntax::Dictionary* dict) { return dict && syntax::dict_get_name(*dict, "S").has_value(); }

// The elements the keys' ParentTree values name, with their ancestors up to the root.
std::expected<std::set<ObjectId>, cos::ReadError> needed_elements(const cos::Reader& source, ObjectId root,
                                                                  const ParentTreeMap& parent_tree,
                                                                  const std::vector<StructParentEntry>& entries) {
  std::set<ObjectId> needed;
  for (const StructParentEntry& entry : entries) {
    const auto found = parent_tree.find(entry.value);
    // A key without a value in the ParentTree leads to no element and adds nothing.
    if (found == parent_tree.end()) continue;
    OSMIRA_TRY(const auto starts, parent_tree_value_refs(source, found->second));
    for (ObjectId at : starts) {
      // Meeting an element already gathered ends the walk, since the walk that added it went on
      // from there. If two paragraphs share a section, the second walk adds just its paragraph. A
      // cycle of /P links ends the same way.
      for (int step = 0; step < kMaxWalk && at != root && !needed.contains(at); ++step) {
        OSMIRA_TRY(const syntax::SharedObject element, cos::resolve_reference(source, at.number, at.generation));
        const syntax::Dictionary* dict = model::dict_of(*element);
        if (!is_element(dict)) break;
        needed.insert(at);
        const Object* parent = syntax::dict_get(*dict, "P");
        // An element whose /P is missing or not a reference has already been gathered; only the
        // way up ends here.
        if (parent == nullptr || !parent->is_reference()) break;
        at = *parent->as_reference();
      }
    }
  }
  return needed;
}

// The copied pages that held a key themselves or listed an annotation that did.
std::expected<std::vector<records::ElementId>, cos::ReadError> touched_pages(
    const cos::ObjectStore& target, const ImportSpan& span, const std::vector<StructParentEntry>& entries) {
  std::set<ObjectId> holders;
  // Entries carry an object number alone, and generation 0 completes it. A reference with another
  // generation therefore does not match.
  for (const StructParentEntry& entry : entries) holders.insert(ObjectId{entry.number, 0});
  std::vector<records::ElementId> touched;
  for (const ObjectId page : span.pages) {
    bool held = holders.contains(page);
    // The annotations are read only when the page has no key of its own, as one holder is enough.
    if (!held) {
      OSMIRA_TRY(const auto refs, page_annot_refs(target, page.number));
      for (const ObjectId annotation : refs) held = held || holders.contains(annotation);
    }
    if (held) touched.push_back(records::ElementId::of_object(records::IdKind::Page, page));
  }
  return touched;
}

}  // namespace

// Follows /Annots whether it is an array in place or a reference to one. A page without the entry,
// or with something else in it, gives an empty list and no error.
std::expected<std::vector<ObjectId>, cos::ReadError> page_annot_refs(const cos::ObjectStore& document,
                                                                     std::uint32_t page) {
  OSMIRA_TRY(const syntax::SharedObject object, document.load_base_object(page));
  const syntax::Dictionary* dict = model::dict_of(*object);
  const Object* annots = dict ? syntax::dict_get(*dict, "Annots") : nullptr;
  if (annots == nullptr) return std::vector<ObjectId>();
  OSMIRA_TRY(const cos::Resolved resolved, cos::resolve(document.reader(), *annots));
  if (const syntax::Array* items = resolved->as_array()) return references_in_array(*items);
  return std::vector<ObjectId>();
}

// A page's value is an array of elements, one for each piece of marked content, while a single
// object's value is one element. That element is returned as the reference it was reached by, so a
// dictionary written in place, which has no object number, gives nothing.
std::expected<std::vector<ObjectId>, cos::ReadError> parent_tree_value_refs(const cos::Reader& source,
                                                                            const Object& value) {
  OSMIRA_TRY(const cos::Resolved resolved, cos::resolve(source, value));
  if (const syntax::Array* items = resolved->as_array()) return references_in_array(*items);
  if (resolved->is_dictionary() && value.is_reference()) return std::vector<ObjectId>{*value.as_reference()};
  return std::vector<ObjectId>();
}

std::expected<void, cos::ReadError> strip_struct_parent_keys(cos::ObjectStore& target,
                                                             const std::vector<StructParentEntry>& entries) {
  for (const StructParentEntry& entry : entries) OSMIRA_TRY_VOID(set_struct_parent_key(target, entry, std::nullopt));
  return {};
}

std::expected<StructCarryResult, OpError> carry_struct_tree(cos::ObjectStore& target, const cos::Reader& source,
                                                            model::CopyContext& copy, const ImportSpan& span,
                                                            const StructCarry& carry) {
  OSMIRA_TRY(const auto entries, created_keys(target, span));
  // With no keys there is nothing to link or remove, so the source's tree is not even read.
  if (entries.empty()) return StructCarryResult{};

  OSMIRA_TRY(auto tree, model::read_struct_tree(source));
  OSMIRA_TRY(const auto catalog, cos::catalog(source));
  const Object* root_value = syntax::dict_get(*catalog, "StructTreeRoot");
  // The root must be held by reference because its object id is what ends the walks up the /P
  // links. A source tree without a ParentTree cannot be carried, as the keys would lead nowhere.
  const bool carried = root_value && root_value->is_reference() && tree && tree->parent_tree &&
                       !std::holds_alternative<StructCarry::Skip>(carry.mode);
  if (!carried) {
    OSMIRA_TRY(auto touched, touched_pages(target, span, entries));
    OSMIRA_TRY_VOID(strip_struct_parent_keys(target, entries));
    return StructCarryResult{std::move(touched), {}};
  }

  StructCarryContext context;
  context.source = &source;
  context.source_root = *root_value->as_reference();
  // The ParentTree has to be read before the next line moves the tree into the context.
  OSMIRA_TRY(const ParentTreeMap source_parent_tree, parent_tree_entries(source, *tree->parent_tree));
  context.source_tree = std::move(*tree);
  OSMIRA_TRY(context.needed, needed_elements(source, context.source_root, source_parent_tree, entries));
  // Returning before the target's tree is prepared keeps the target from getting a structure that
  // would hold no copied element.
  if (context.needed.empty()) {
    OSMIRA_TRY_VOID(strip_struct_parent_keys(target, entries));
    return StructCarryResult{};
  }

  // Each step needs the one before: the plan uses the prepared target, the copying uses the plan
  // and fills element_map, and the ParentTree merge reads that map to point at the copies.
  OSMIRA_TRY(TargetStructPrep prep, prepare_target_struct_tree(target, carry));
  OSMIRA_TRY(const StructMergePlan plan, plan_struct_merge(context, target, copy, prep));
  OSMIRA_TRY(const StructIdMap ids, copy_struct_elements(context, target, copy, prep, plan));
  OSMIRA_TRY_VOID(merge_parent_tree(target, prep.root, entries, source_parent_tree, context.element_map, source));
  OSMIRA_TRY_VOID(merge_struct_root_entries(plan, target, prep.root, ids));
  return StructCarryResult{{}, std::move(context.renames)};
}

}  // namespace osmirapdf::ops
