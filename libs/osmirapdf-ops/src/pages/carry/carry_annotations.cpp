/*
 * Adjusts the annotations and additional actions of a page already copied into the target. Each
 * annotation is pointed at its new page, given a distinct name and has its destinations and
 * actions carried; those that cannot come along are dropped from the page's list. Work is done on
 * copies of the dictionaries, and the page object is written last, after its annotations. The
 * carry context is handed through to the destination code, which gathers named destinations in it
 * for a later write.
 */
#include "osmirapdf/ops/pages/carry_annotations.hpp"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/annotations.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/pages/carry_destinations.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace {

using syntax::Object;

// The value as stored in the target: the object a reference leads to, or the value
// itself, read where it lies (the pointer owns nothing, and the callers are done with
// it before they change the dictionary holding it).
std::expected<syntax::SharedObject, OpError> stored_value(const cos::ObjectStore& target, const Object& value) {
  if (const syntax::ObjectId* ref = value.as_reference()) {
    OSMIRA_TRY(syntax::SharedObject loaded, cos::resolve_reference(target.reader(), ref->number, ref->generation));
    return loaded;
  }
  return syntax::SharedObject(syntax::SharedObject{}, &value);
}

// Rewrites one annotation; false when it is left out.
std::expected<bool, OpError> carry_one(CarryContext& context, cos::ObjectStore& target, syntax::ObjectId page,
                                       bool carry, syntax::Dictionary& annotation, std::uint32_t number,
                                       CarryResult& result) {
  // Widgets go on even when annotations are not wanted, since they belong to form fields.
  if (!carry && !model::is_widget(annotation)) return false;
  syntax::dict_set_object(annotation, "P", Object(page));
  rewrite_annotation_name(annotation, number);
  const auto subtype = syntax::dict_get_name(annotation, "Subtype");
  const bool link = subtype && *subtype == syntax::BytesView("Link");
  // These pointers are taken after P and NM are written, because adding an entry may move the
  // others.
  const Object* dest = syntax::dict_get(annotation, "Dest");
  const Object* action = syntax::dict_get(annotation, "A");
  if (link && (dest != nullptr || action != nullptr)) {
    std::optional<Object> carried;
    // Dest decides when a link has both; A is consulted only without it.
    if (dest != nullptr) {
      OSMIRA_TRY(carried, carry_destination(context, target, *dest));
    } else {
      OSMIRA_TRY(carried, carry_action(context, target, *action, 0));
    }
    if (!carried) {
      // A link without a target is dropped whole, and its page is noted once per link, so two lost
      // links give two entries.
      result.pages_with_removed_links.push_back(records::ElementId::of_object(records::IdKind::Page, page));
      return false;
    }
    syntax::dict_set_object(annotation, dest != nullptr ? "Dest" : "A", std::move(*carried));
  } else if (!link && action != nullptr) {
    // Other annotations still have a use without their action, so here only A is removed and the
    // annotation stays.
    OSMIRA_TRY(std::optional<Object> carried, carry_action(context, target, *action, 0));
    if (carried)
      syntax::dict_set_object(annotation, "A", std::move(*carried));
    else
      syntax::dict_remove(annotation, "A");
  }
  OSMIRA_TRY_VOID(carry_additional_actions(context, target, annotation));
  return true;
}

}  // namespace

void rewrite_annotation_name(syntax::Dictionary& annotation, std::uint32_t number) {
  const Object* name = syntax::dict_get(annotation, "NM");
  if (name == nullptr || !name->is_string()) return;
  // The text is decoded first and encoded again after, so the suffix is added to characters and
  // not to raw bytes of another encoding. With number 12, "note" becomes "note-12". An annotation
  // without a string NM gets no name.
  std::string text = syntax::decode_text_string(name->as_string()->bytes());
  text += '-';
  syntax::append_uint64(text, number);
  syntax::dict_set_string(annotation, "NM", syntax::pdf_text_string(text));
}

std::expected<void, OpError> carry_additional_actions(CarryContext& context, cos::ObjectStore& target,
                                                      syntax::Dictionary& dict) {
  const Object* aa = syntax::dict_get(dict, "AA");
  if (aa == nullptr) return {};
  OSMIRA_TRY(const syntax::SharedObject actions, stored_value(target, *aa));
  const syntax::Dictionary* entries = model::dict_of(*actions);
  if (entries == nullptr) return {};
  // The kept actions are gathered apart because the entries being read may lie inside dict itself,
  // which must not change until the loop is done.
  syntax::Dictionary kept;
  for (const syntax::DictEntry& entry : *entries) {
    OSMIRA_TRY(std::optional<Object> carried, carry_action(context, target, entry.value, 0));
    if (carried) kept.push_back({entry.key, std::move(*carried)});
  }
  // An AA whose actions were all dropped is removed. Otherwise it becomes a direct dictionary in
  // dict, even if it was a reference before.
  if (kept.empty())
    syntax::dict_remove(dict, "AA");
  else
    syntax::dict_set_dict(dict, "AA", std::move(kept));
  return {};
}

std::expected<void, OpError> carry_annotations(cos::ObjectStore& target, syntax::ObjectId page, bool carry,
                                               const std::set<syntax::ObjectId>& left_out, CarryContext& context,
                                               CarryResult& result) {
  OSMIRA_TRY(const std::optional<syntax::SharedObject> stored, target.get_object(page));
  if (!stored) return {};
  const syntax::Dictionary* original = model::dict_of(**stored);
  if (original == nullptr) return {};
  // A page with none of these stays as it was copied.
  if (!syntax::dict_contains(*original, "B") && !syntax::dict_contains(*original, "AA") &&
      !syntax::dict_contains(*original, "Annots"))
    return {};
  syntax::Dictionary dict = *original;
  // B is dropped and not carried, so a page with B alone is still rewritten.
  syntax::dict_remove(dict, "B");
  OSMIRA_TRY_VOID(carry_additional_actions(context, target, dict));

  syntax::SharedObject list;
  if (const Object* annots = syntax::dict_get(dict, "Annots")) {
    OSMIRA_TRY(list, stored_value(target, *annots));
  }
  // A missing Annots, or one that is no array, gives an empty span; the loop is skipped and the
  // entry is removed below.
  const std::span<const Object> entries =
      list && list->as_array() != nullptr ? std::span<const Object>(*list->as_array()) : std::span<const Object>();
  // The entries may lie inside dict, so the new list is built beside them and dict is left alone
  // until the loop ends.
  syntax::Array kept;
  for (const Object& entry : entries) {
    if (const syntax::ObjectId* ref = entry.as_reference()) {
      // Checked before loading: a left out annotation loses its place in the list, but its object
      // is not touched.
      if (left_out.contains(*ref)) continue;
      OSMIRA_TRY(const syntax::SharedObject loaded, cos::resolve_reference(target.reader(), ref->number, ref->generation));
      const syntax::Dictionary* found = model::dict_of(*loaded);
      if (found == nullptr) continue;
      syntax::Dictionary annotation = *found;
      OSMIRA_TRY(const bool keep, carry_one(context, target, page, carry, annotation, ref->number, result));
      if (!keep) continue;
      // The annotation is stored under its old id, so the reference pushed next still leads to it.
      OSMIRA_TRY_VOID(target.put_object(*ref, Object(std::move(annotation))));
      kept.push_back(entry);
    } else if (const syntax::Dictionary* direct = entry.as_dictionary()) {
      syntax::Dictionary annotation = *direct;
      // A direct annotation has no object number, so the page's is used for its name: "a" on page
      // object 7 becomes "a-7".
      OSMIRA_TRY(const bool keep, carry_one(context, target, page, carry, annotation, page.number, result));
      if (keep) kept.push_back(Object(std::move(annotation)));
    }
  }
  if (kept.empty())
    syntax::dict_remove(dict, "Annots");
  else
    syntax::dict_set_object(dict, "Annots", Object(std::move(kept)));
  // If the page object is stored as a stream, its data is kept and only the dictionary is
  // replaced.
  Object written = (*stored)->is_stream() ? Object(syntax::Stream(std::move(dict), (*stored)->as_stream()->data()))
                                          : Object(std::move(dict));
  OSMIRA_TRY_VOID(target.put_object(page, std::move(written)));
  return {};
}

}  // namespace osmirapdf::ops
