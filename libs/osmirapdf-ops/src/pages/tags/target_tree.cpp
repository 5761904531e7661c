/*
 * Gets the target ready to receive copied structure elements. prepare_target_struct_tree reads the
 * existing tree, adds a minimal one when the catalog names no root by reference, and answers the
 * root and the object new content is attached to. mark_tagged sets the document's tagged flag and
 * is called here for a newly added tree.
 */
#include "osmirapdf/ops/pages/tags/target_tree.hpp"

#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/catalog.hpp"
#include "osmirapdf/model/role_map.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace {

// The root's only kid when it is an indirect element standing for Document.
std::optional<syntax::ObjectId> document_kid(const model::StructTree& tree) {
  // With no kid or several there is no single Document to attach to, and the caller falls back to
  // the root.
  if (tree.elements.size() != 1) return std::nullopt;
  const model::StructElement& kid = tree.elements.front();
  // The type is followed through the tree's renames, so a kid of type Book that the tree maps to
  // Document counts as well. A kid without an object id cannot be named as a parent.
  if (!kid.object || model::follow_renames(tree, kid.type) != "Document") return std::nullopt;
  return kid.object;
}

// A null root, its one Document element, the root written over the null, the
// catalog pointed at it and the document marked tagged; answers the root and the
// element.
std::expected<std::pair<syntax::ObjectId, syntax::ObjectId>, cos::ReadError> add_skeleton(
    cos::ObjectStore& target) {
  // Root and element refer to each other through K and P, so the root needs an id before its
  // content can be written.
  OSMIRA_TRY(const syntax::ObjectId root, target.add_object(syntax::Object()));
  syntax::Dictionary document;
  syntax::dict_set_name(document, "Type", "StructElem");
  syntax::dict_set_name(document, "S", "Document");
  syntax::dict_set_object(document, "P", syntax::Object(root));
  OSMIRA_TRY(const syntax::ObjectId element, target.add_object(syntax::Object(std::move(document))));
  syntax::Dictionary root_dict;
  syntax::dict_set_name(root_dict, "Type", "StructTreeRoot");
  syntax::dict_set_object(root_dict, "K", syntax::Object(syntax::Array{syntax::Object(element)}));
  OSMIRA_TRY_VOID(target.put_object(root, syntax::Object(std::move(root_dict))));
  OSMIRA_TRY_VOID(model::set_catalog_entry(target, "StructTreeRoot", syntax::Object(root)));
  OSMIRA_TRY_VOID(mark_tagged(target));
  return std::pair{root, element};
}

}  // namespace

std::expected<TargetStructPrep, cos::ReadError> prepare_target_struct_tree(cos::ObjectStore& target,
                                                                           const StructCarry& carry) {
  OSMIRA_TRY(const auto catalog, cos::catalog(target.reader()));
  const syntax::Object* root_value = syntax::dict_get(*catalog, "StructTreeRoot");
  const std::optional<syntax::ObjectId> root =
      root_value && root_value->is_reference() ? std::optional(*root_value->as_reference()) : std::nullopt;
  OSMIRA_TRY(auto tree, model::read_struct_tree(target.reader()));

  TargetStructPrep prep;
  if (tree) prep.tree = std::move(*tree);
  if (root) {
    prep.root = *root;
    prep.attach_parent = document_kid(prep.tree).value_or(*root);
  } else {
    OSMIRA_TRY(const auto skeleton, add_skeleton(target));
    prep.root = skeleton.first;
    prep.attach_parent = skeleton.second;
  }
  // Any other mode leaves wrap and title at their defaults.
  if (const auto* wrapped = std::get_if<StructCarry::Wrapped>(&carry.mode)) {
    prep.wrap = true;
    prep.title = wrapped->title;
  }
  return prep;
}

std::expected<void, cos::ReadError> mark_tagged(cos::ObjectStore& document) {
  OSMIRA_TRY(const auto catalog, cos::catalog(document.reader()));
  syntax::Dictionary mark_info;
  if (const syntax::Object* stored = syntax::dict_get(*catalog, "MarkInfo")) {
    OSMIRA_TRY(const cos::Resolved resolved, cos::resolve(document.reader(), *stored));
    if (const syntax::Dictionary* dict = model::dict_of(*resolved)) mark_info = *dict;
  }
  // Other entries of an existing MarkInfo survive, while a Marked of false is overwritten.
  syntax::dict_set_object(mark_info, "Marked", syntax::Object(true));
  return model::set_catalog_entry(document, "MarkInfo", syntax::Object(std::move(mark_info)));
}

}  // namespace osmirapdf::ops
