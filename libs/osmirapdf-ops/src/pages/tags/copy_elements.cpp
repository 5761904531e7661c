/*
 * Copies the needed structure elements into the target and hangs them below an attach parent. Each
 * element first gets an empty object there, so the map from source to copy is complete before any
 * copy is filled, and links between elements can be rewritten in whatever order they are met.
 * Top-level Document elements are left out and their kids move up. Content on pages that were not
 * copied is dropped, and an id already in use is replaced by a free one. Last, the topmost copies
 * are appended to the attach parent's kids.
 */
#include "osmirapdf/ops/pages/tags/copy_elements.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/role_map.hpp"
#include "osmirapdf/model/struct_tree.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/ops/pages/copy_pages.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace {

// Gives a result only when the entry itself is a reference; a missing entry and a value written in
// place both give none.
std::optional<syntax::ObjectId> reference_in(const syntax::Dictionary& dict, syntax::BytesView key) {
  const syntax::Object* value = syntax::dict_get(dict, key);
  if (value == nullptr || !value->is_reference()) return std::nullopt;
  return *value->as_reference();
}

// A copied reference rewritten to its copy; none when the object was not copied.
std::optional<syntax::Object> copied_ref(const model::CopyContext& copy, const syntax::Object& value) {
  const syntax::ObjectId* id = value.as_reference();
  if (id == nullptr) return std::nullopt;
  const auto target = copied_object(copy, *id);
  if (!target) return std::nullopt;
  return syntax::Object(*target);
}

// Elements in the skip set are top-level elements (their parent is the root or none)
// whose type comes to Document: their kids take their place.
std::expected<std::set<syntax::ObjectId>, cos::ReadError> skipped_elements(const StructCarryContext& context) {
  std::set<syntax::ObjectId> skip;
  for (const syntax::ObjectId element : context.needed) {
    OSMIRA_TRY(const syntax::SharedObject loaded,
               cos::resolve_reference(*context.source, element.number, element.generation));
    const syntax::Dictionary* dict = model::dict_of(*loaded);
    if (dict == nullptr) continue;
    const auto parent = reference_in(*dict, "P");
    // A Document that sits below another element stays, since only a /P that names the root, or
    // none that is a reference, makes an element top-level.
    if (parent && *parent != context.source_root) continue;
    const auto type = syntax::dict_get_name(*dict, "S");
    // The type is followed through the source tree's renames, so a custom type that stands for
    // Document is skipped as well.
    if (model::follow_renames(context.source_tree, type.value_or(syntax::BytesView())) == "Document")
      skip.insert(element);
  }
  return skip;
}

// The Part element under the attach parent, which takes its place.
std::expected<void, cos::ReadError> add_wrapper(cos::ObjectStore& target, TargetStructPrep& prep) {
  // The flag belongs to the caller's prep, and clearing it keeps a later use of the same prep from
  // adding a second wrapper.
  prep.wrap = false;
  syntax::Dictionary part;
  syntax::dict_set_name(part, "Type", "StructElem");
  syntax::dict_set_name(part, "S", "Part");
  syntax::dict_set_object(part, "P", syntax::Object(prep.attach_parent));
  if (prep.title) syntax::dict_set_string(part, "T", syntax::pdf_text_string(*prep.title));
  OSMIRA_TRY(const syntax::ObjectId wrapper, target.add_object(syntax::Object(std::move(part))));
  // The wrapper is appended while attach_parent still names its own parent. The assignment after
  // it then sends the copied elements below the wrapper.
  OSMIRA_TRY_VOID(append_struct_kids(target, prep.attach_parent, {wrapper}));
  prep.attach_parent = wrapper;
  return {};
}

// Fills the reserved objects one at a time. It expects element_map to be complete and
// attach_parent to be final, and it must not outlive the arguments it keeps by reference. Along
// the way it gathers the copies without a copied parent and the ids it gave, which the caller
// collects after the last copy.
class ElementCopier {
 public:
  ElementCopier(StructCarryContext& context, cos::ObjectStore& target, model::CopyContext& copy,
                const TargetStructPrep& prep, const StructMergePlan& plan)
      : context_(context), target_(target), copy_(copy), prep_(prep), plan_(plan), ids_(plan.existing_ids) {}

  // Writes the copy of one element under its reserved number.
  std::expected<void, OpError> copy(syntax::ObjectId source, syntax::ObjectId reserved) {
    OSMIRA_TRY(const syntax::SharedObject loaded,
               cos::resolve_reference(*context_.source, source.number, source.generation));
    const syntax::Dictionary* element = model::dict_of(*loaded);
    if (element == nullptr) return {};
    // A parent may be missing from the map because it is the root, a skipped Document or an
    // element above the point where gathering stopped. The copy then names the attach parent as /P
    // and is noted as an orphan, so that top_level can list it there and the link holds in both
    // directions.
    const auto parent = reference_in(*element, "P");
    const auto copied_parent = parent ? context_.element_map.find(*parent) : context_.element_map.end();
    syntax::ObjectId new_parent = prep_.attach_parent;
    if (copied_parent != context_.element_map.end()) {
      new_parent = copied_parent->second;
    } else {
      orphans_.push_back(reserved);
    }
    const std::optional<syntax::ObjectId> page = reference_in(*element, "Pg");

    syntax::Dictionary copied;
    for (const syntax::DictEntry& entry : *element) {
      const syntax::BytesView key = entry.key.bytes();
      // These three are rebuilt below. Sent through the general import, /K and /P would lead into
      // the rest of the source tree.
      if (key == "K" || key == "P" || key == "ID") continue;
      OSMIRA_TRY(std::optional<syntax::Object> value, entry_value(key, entry.value, page));
      if (value) copied.push_back({entry.key, std::move(*value)});
    }
    if (const syntax::Object* k = syntax::dict_get(*element, "K")) {
      OSMIRA_TRY(syntax::Array kids, copy_kids(*k, page));
      // One kid is written without an array around it, and an element whose kids were all dropped
      // gets no /K.
      if (kids.size() == 1) {
        copied.push_back({syntax::Name("K"), std::move(kids.front())});
      } else if (!kids.empty()) {
        copied.push_back({syntax::Name("K"), syntax::Object(std::move(kids))});
      }
    }
    syntax::dict_set_object(copied, "P", syntax::Object(new_parent));
    if (const syntax::Object* id = syntax::dict_get(*element, "ID")) {
      OSMIRA_TRY(const cos::Resolved resolved, cos::resolve(*context_.source, *id));
      // An ID that does not resolve to a string is left out of the copy.
      if (const syntax::PdfString* string = resolved->as_string()) {
        syntax::Bytes given = give_id(string->to_bytes());
        syntax::dict_set_string(copied, "ID", syntax::PdfString{given});
        // The id is moved into the map only now, after the dictionary has taken its own copy of
        // it.
        id_map_.insert_or_assign(std::move(given), syntax::Object(reserved));
      }
    }
    return target_.put_object(reserved, syntax::Object(std::move(copied)));
  }

  const std::vector<syntax::ObjectId>& orphans() const { return orphans_; }
  // Moves the map out, so it is to be called once, after the last copy.
  StructIdMap take_id_map() { return std::move(id_map_); }

 private:
  // No page counts as not copied, which lets callers pass on a missing /Pg without a test.
  bool page_copied(std::optional<syntax::ObjectId> page) const {
    return page && copied_object(copy_, *page).has_value();
  }

  // The value an entry other than K, P and ID takes in the copy; none drops it.
  std::expected<std::optional<syntax::Object>, OpError> entry_value(syntax::BytesView key,
                                                                   const syntax::Object& value,
                                                                   std::optional<syntax::ObjectId> page) {
    if (key == "Ref") {
      OSMIRA_TRY(const cos::Resolved resolved, cos::resolve(*context_.source, value));
      const syntax::Array* refs = resolved->as_array();
      if (refs == nullptr) return std::nullopt;
      // Links to elements that were not copied fall away, and when none is left the whole entry is
      // dropped.
      syntax::Array mapped = map_element_refs(*refs, context_.element_map);
      if (mapped.empty()) return std::nullopt;
      return syntax::Object(std::move(mapped));
    }
    if (key == "Pg") {
      // The page passed in was read from this same entry, so a /Pg that is no reference is dropped
      // here too.
      if (!page_copied(page)) return std::nullopt;
      return syntax::Object(*copied_object(copy_, *page));
    }
    if (key == "NS") {
      const syntax::ObjectId* id = value.as_reference();
      const auto mapped = id ? plan_.namespace_map.find(*id) : plan_.namespace_map.end();
      // A namespace that the plan does not map is dropped, not imported.
      if (mapped == plan_.namespace_map.end()) return std::nullopt;
      return clone_object(mapped->second);
    }
    // A class the plan renamed must be renamed here as well, or the element would ask for the
    // class by a name that now means another one or none. The value may be a list, a single name
    // or something else, and each form has its own branch.
    if (key == "C") {
      OSMIRA_TRY(const cos::Resolved resolved, cos::resolve(*context_.source, value));
      if (const syntax::Array* classes = resolved->as_array())
        return syntax::Object(rename_class_list(*classes, plan_.class_renames));
      if (const syntax::Name* name = resolved->as_name()) {
        const auto renamed = plan_.class_renames.find(name->to_bytes());
        return renamed == plan_.class_renames.end() ? *resolved : syntax::new_name_object(renamed->second);
      }
      // Whatever else it holds may still point into the source.
      return import_object_graph(copy_, target_, *resolved);
    }
    if (key == "S") {
      const syntax::Name* name = value.as_name();
      // The type must be a name written in place; anything else drops the entry. A name without a
      // rename is taken over unchanged.
      if (name == nullptr) return std::nullopt;
      const auto renamed = plan_.role_renames.find(name->to_bytes());
      return renamed == plan_.role_renames.end() ? value : syntax::new_name_object(renamed->second);
    }
    // Other entries, such as attributes, are brought over together with the objects they refer to.
    return import_object_graph(copy_, target_, value);
  }

  std::expected<syntax::Array, OpError> copy_kids(const syntax::Object& k, std::optional<syntax::ObjectId> page) {
    OSMIRA_TRY(const std::vector<syntax::Object> kids, normalise_kids(*context_.source, k));
    syntax::Array out;
    for (const syntax::Object& kid : kids) {
      if (const syntax::ObjectId* id = kid.as_reference()) {
        // A kid element with a copy is linked to that copy. One without falls through to the
        // content item test, which accepts only MCR and OBJR and so drops it.
        if (const auto copied = context_.element_map.find(*id); copied != context_.element_map.end()) {
          out.emplace_back(copied->second);
          continue;
        }
        OSMIRA_TRY(const syntax::SharedObject loaded, cos::resolve_reference(*context_.source, id->number, id->generation));
        const syntax::Dictionary* dict = model::dict_of(*loaded);
        const auto item = dict ? rewrite_content_item(copy_, *dict, page) : std::nullopt;
        if (!item) continue;
        // An item that was an object of its own in the source becomes a new object here, while one
        // written in place stays in place.
        OSMIRA_TRY(const syntax::ObjectId added, target_.add_object(syntax::Object(*item)));
        out.emplace_back(added);
      } else if (const syntax::Dictionary* dict = kid.as_dictionary()) {
        if (auto item = rewrite_content_item(copy_, *dict, page)) out.emplace_back(std::move(*item));
      } else if (kid.is_integer() && page_copied(page)) {
        // A bare number identifies marked content on the element's own page, so it is kept
        // unchanged if that page was copied and dropped otherwise.
        out.push_back(kid);
      }
    }
    return out;
  }

  // Returns the id itself while it is free. If two source elements both carry the id "a" and the
  // target has none, the first copied keeps "a" and the second gets the first free name built from
  // it, with the rename recorded in the context.
  syntax::Bytes give_id(const syntax::Bytes& id) {
    if (!ids_.contains(id)) {
      ids_.insert(id);
      return id;
    }
    syntax::Bytes given = first_free_name(id, [&](syntax::BytesView base, std::uint32_t counter) {
      return unique_struct_id(ids_, base, counter);
    });
    record_rename(context_, RenameKind::Id, id, given);
    ids_.insert(given);
    return given;
  }

  StructCarryContext& context_;
  cos::ObjectStore& target_;
  model::CopyContext& copy_;
  const TargetStructPrep& prep_;
  const StructMergePlan& plan_;
  // Starts with the plan's existing ids and grows with each one given, so it catches clashes with
  // the target and among the copies alike.
  std::set<syntax::Bytes> ids_;
  std::vector<syntax::ObjectId> orphans_;
  StructIdMap id_map_;
};

// The copies in the source root's order (a skipped element's kids in its place),
// then the orphans not among them.
std::expected<std::vector<syntax::ObjectId>, cos::ReadError> top_level(const StructCarryContext& context,
                                                                       const std::set<syntax::ObjectId>& skip,
                                                                       const std::vector<syntax::ObjectId>& orphans) {
  std::vector<syntax::ObjectId> top;
  // Passes over kids that have no copy and kids that are not references, such as content placed
  // directly under the root.
  const auto add_copied = [&](const syntax::Object& kid) {
    const syntax::ObjectId* id = kid.as_reference();
    const auto copied = id ? context.element_map.find(*id) : context.element_map.end();
    if (copied != context.element_map.end()) top.push_back(copied->second);
  };
  OSMIRA_TRY(const syntax::SharedObject root,
             cos::resolve_reference(*context.source, context.source_root.number, context.source_root.generation));
  const syntax::Dictionary* root_dict = model::dict_of(*root);
  const syntax::Object* root_k = root_dict ? syntax::dict_get(*root_dict, "K") : nullptr;
  if (root_k) {
    OSMIRA_TRY(const std::vector<syntax::Object> kids, normalise_kids(*context.source, *root_k));
    for (const syntax::Object& kid : kids) {
      const syntax::ObjectId* id = kid.as_reference();
      if (id == nullptr || !skip.contains(*id)) {
        add_copied(kid);
        continue;
      }
      // One level down is enough: a Document inside a skipped one names that one as its /P, not
      // the root, so it is copied like other elements.
      OSMIRA_TRY(const syntax::SharedObject skipped, cos::resolve_reference(*context.source, id->number, id->generation));
      const syntax::Dictionary* dict = model::dict_of(*skipped);
      const syntax::Object* k = dict ? syntax::dict_get(*dict, "K") : nullptr;
      if (k == nullptr) continue;
      OSMIRA_TRY(const std::vector<syntax::Object> grandkids, normalise_kids(*context.source, *k));
      for (const syntax::Object& grandkid : grandkids) add_copied(grandkid);
    }
  }
  // A copy can have the attach parent as its /P without being found through the root's kids. Left
  // out here, it would point to a parent that does not list it.
  for (const syntax::ObjectId orphan : orphans)
    if (std::find(top.begin(), top.end(), orphan) == top.end()) top.push_back(orphan);
  return top;
}

}  // namespace

std::expected<StructIdMap, OpError> copy_struct_elements(StructCarryContext& context, cos::ObjectStore& target,
                                                         model::CopyContext& copy, TargetStructPrep& prep,
                                                         const StructMergePlan& plan) {
  OSMIRA_TRY(const std::set<syntax::ObjectId> skip, skipped_elements(context));
  for (const syntax::ObjectId element : context.needed) {
    if (skip.contains(element)) continue;
    // An empty object holds the number until the copy is written. All numbers are handed out in
    // this loop, before the first copy needs one for a link.
    OSMIRA_TRY(const syntax::ObjectId reserved, target.add_object(syntax::Object()));
    context.element_map.emplace(element, reserved);
  }
  // Needed elements may all be skipped Documents. Leaving now avoids a wrapper with nothing in it.
  if (context.element_map.empty()) return StructIdMap();
  // The wrapper must exist before the copying starts, because topmost copies take attach_parent as
  // their /P.
  if (prep.wrap) OSMIRA_TRY_VOID(add_wrapper(target, prep));

  ElementCopier copier(context, target, copy, prep, plan);
  for (const auto& [source, reserved] : context.element_map) OSMIRA_TRY_VOID(copier.copy(source, reserved));
  // The list of orphans is complete only after the last copy, so the top level is put together
  // here and appended in one go.
  OSMIRA_TRY(const std::vector<syntax::ObjectId> top, top_level(context, skip, copier.orphans()));
  OSMIRA_TRY_VOID(append_struct_kids(target, prep.attach_parent, top));
  return copier.take_id_map();
}

// Adds the kids after those the parent already has. A /K that holds the single reference 5 0 R to
// an element, given kids 8 and 9, becomes the array 5 0 R, 8 0 R, 9 0 R.
std::expected<void, cos::ReadError> append_struct_kids(cos::ObjectStore& document, syntax::ObjectId parent,
                                                       const std::vector<syntax::ObjectId>& kids) {
  if (kids.empty()) return {};
  std::vector<syntax::Object> refs(kids.begin(), kids.end());
  OSMIRA_TRY(const auto current, document.get_object(parent));
  // A parent that is missing or no dictionary is passed over without an error, and the kids stay
  // unlisted.
  if (!current || !(*current)->is_dictionary()) return {};
  const syntax::Dictionary& dict = *(*current)->as_dictionary();
  if (const auto k = reference_in(dict, "K")) {
    OSMIRA_TRY(const syntax::SharedObject target, cos::resolve_reference(document.reader(), k->number, k->generation));
    // When /K refers to an array object, that array is extended and the parent itself is not
    // written.
    if (target->is_array()) return append_to_array_object(document, *k, refs);
  }
  syntax::Array merged;
  if (const syntax::Object* k = syntax::dict_get(dict, "K")) {
    if (const syntax::Array* items = k->as_array()) {
      merged = *items;
    } else {
      merged.push_back(*k);
    }
  }
  merged.insert(merged.end(), refs.begin(), refs.end());
  syntax::Object copy = clone_object(**current);
  syntax::dict_set_object(*copy.as_dictionary(), "K", syntax::Object(std::move(merged)));
  if (copy == **current) return {};
  return document.put_object(parent, std::move(copy));
}

std::expected<void, cos::ReadError> append_to_array_object(cos::ObjectStore& document, syntax::ObjectId array,
                                                           const std::vector<syntax::Object>& values) {
  OSMIRA_TRY(const auto current, document.get_object(array));
  // A missing object, one that is no array, or an empty list of values leaves the document as it
  // is and counts as success.
  if (!current || !(*current)->is_array() || values.empty()) return {};
  // The values are added to a clone that goes back through put_object, so the stored object is not
  // edited in place.
  syntax::Object copy = clone_object(**current);
  copy.as_array()->insert(copy.as_array()->end(), values.begin(), values.end());
  return document.put_object(array, std::move(copy));
}

// Brings /K into one list, so that callers need not tell a single kid from an array of kids.
std::expected<std::vector<syntax::Object>, cos::ReadError> normalise_kids(const cos::Reader& reader,
                                                                          const syntax::Object& k) {
  return model::kid_values(reader, k);
}

// Returns the item with its references turned to the target, or none if it has to be dropped. It
// is dropped when it has no page, when its page or the object it refers to was not copied, or when
// its type is neither OBJR nor MCR.
std::optional<syntax::Dictionary> rewrite_content_item(const model::CopyContext& copy, const syntax::Dictionary& kid,
                                                       std::optional<syntax::ObjectId> element_page) {
  // The item's own /Pg goes before the element's: an item naming page 7 under an element on page 3
  // depends on page 7 alone.
  const std::optional<syntax::ObjectId> page = reference_in(kid, "Pg").or_else([&] { return element_page; });
  if (!page) return std::nullopt;
  const auto copied_page = copied_object(copy, *page);
  if (!copied_page) return std::nullopt;
  syntax::Dictionary out = kid;
  // An item without /Pg stays without one, as it goes on taking the page from the element, whose
  // own /Pg is rewritten too.
  if (syntax::dict_contains(out, "Pg")) syntax::dict_set_object(out, "Pg", syntax::Object(*copied_page));
  const auto type = syntax::dict_get_name(kid, "Type");
  if (type == "OBJR") {
    const syntax::Object* obj = syntax::dict_get(kid, "Obj");
    auto rewritten = obj ? copied_ref(copy, *obj) : std::nullopt;
    if (!rewritten) return std::nullopt;
    syntax::dict_set_object(out, "Obj", std::move(*rewritten));
    return out;
  }
  if (type == "MCR") {
    for (const syntax::BytesView key : {syntax::BytesView("Stm"), syntax::BytesView("StmOwn")}) {
      const syntax::Object* value = syntax::dict_get(kid, key);
      // Both entries are optional, so a missing one is no reason to drop the item. One that refers
      // to an uncopied object is, because the marked content number counts within that stream.
      if (value == nullptr || !value->is_reference()) continue;
      auto rewritten = copied_ref(copy, *value);
      if (!rewritten) return std::nullopt;
      syntax::dict_set_object(out, key, std::move(*rewritten));
    }
    return out;
  }
  return std::nullopt;
}

// Items that are not names, such as the revision numbers that may follow a class, keep their
// place. With "a" renamed to "a1", the list a, 0, b becomes a1, 0, b.
syntax::Array rename_class_list(const syntax::Array& classes, const std::map<syntax::Bytes, syntax::Bytes>& renames) {
  syntax::Array out = classes;
  for (syntax::Object& item : out) {
    const syntax::Name* name = item.as_name();
    if (name == nullptr) continue;
    if (const auto renamed = renames.find(name->to_bytes()); renamed != renames.end())
      item = syntax::new_name_object(renamed->second);
  }
  return out;
}

// Keeps the order and leaves out what has no copy: references to 4, 7 and 9, with 4 copied as 20
// and 9 as 22, give 20 and 22.
syntax::Array map_element_refs(const syntax::Array& refs,
                               const std::map<syntax::ObjectId, syntax::ObjectId>& element_map) {
  syntax::Array out;
  for (const syntax::Object& ref : refs) {
    const syntax::ObjectId* id = ref.as_reference();
    const auto copied = id ? element_map.find(*id) : element_map.end();
    if (copied != element_map.end()) out.emplace_back(copied->second);
  }
  return out;
}

}  // namespace osmirapdf::ops
