/*
 * Builds the list of files attached to a PDF document. collect_attachments visits the
 * EmbeddedFiles name tree, then the catalog's associated files, then the pages with their
 * annotations, and passes the file specifications it finds to add_attachment. These steps share
 * one AttachmentInventory, where by_number maps an object number to its entry, so that a file
 * reached by reference from several places is listed once with several holders. The lookup by id
 * runs the same collection again and searches its result. A read error stops the walk, while a
 * value of an unexpected type is passed over.
 */
#include "osmirapdf/model/attachments.hpp"

#include <algorithm>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/annotations.hpp"
#include "osmirapdf/model/name_tree.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/model/date_entries.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/utf8.hpp"
#include "document/array_items.hpp"
#include "annotations/page_annotations.hpp"

namespace osmirapdf::model {
namespace {

// Indexed by the value of AfRelationship in both directions: af_relationship_name casts the value
// to an index, and parse_af_relationship casts the index back. The order here must therefore match
// the enumeration.
constexpr std::array<std::string_view, 8> kRelationshipNames = {
    "Source", "Data", "Alternative", "Supplement", "EncryptedPayload", "FormData", "Schema",
    "Unspecified"};

using Shared = std::optional<syntax::SharedObject>;

AttachResult<Shared> resolve_entry(const cos::Reader& reader, const syntax::Dictionary& dict,
                                   std::string_view key) {
  const syntax::Object* value = syntax::dict_get(dict, key);
  if (value == nullptr) return Shared{};
  return cos::resolve_owned(reader, *value);
}

// The text of a UF or F entry: a string as a text string, a name as UTF-8.
AttachResult<std::optional<std::string>> filespec_name(const cos::Reader& reader,
                                                       const syntax::Dictionary& dict) {
  // UF is preferred and F is the fallback. The fallback also applies when UF is present but is
  // neither a string nor a name; an empty string in UF still counts and ends the search.
  for (const std::string_view key : {"UF", "F"}) {
    auto value = resolve_entry(reader, dict, key);
    if (!value) return std::unexpected(std::move(value.error()));
    if (!*value) continue;
    if (const syntax::PdfString* text = (**value)->as_string()) {
      return syntax::decode_text_string(text->bytes());
    }
    if (const syntax::Name* name = (**value)->as_name()) {
      return syntax::utf8_decode_lossy(name->bytes());
    }
  }
  return std::optional<std::string>{};
}

AttachResult<std::optional<syntax::PdfDate>> params_date(const cos::Reader& reader,
                                                 const syntax::Dictionary& params,
                                                 std::string_view key) {
  auto value = resolve_entry(reader, params, key);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!*value) return std::optional<syntax::PdfDate>{};
  const syntax::PdfString* text = (**value)->as_string();
  if (text == nullptr) return std::optional<syntax::PdfDate>{};
  return syntax::parse_pdf_date(syntax::decode_text_string(text->bytes()));
}

// Fills in what it finds and leaves the rest of the record as it was. The subtype comes from the
// stream dictionary itself and is stored first, so it is kept even when Params is missing or is
// not a dictionary.
AttachResult<void> read_embedded_params(const cos::Reader& reader, const syntax::Dictionary& file,
                                        AttachmentRecord& record) {
  auto subtype = resolve_name(reader, syntax::dict_get(file, "Subtype"));
  if (!subtype) return std::unexpected(std::move(subtype.error()));
  if (*subtype) record.mime = syntax::utf8_decode_lossy(**subtype);

  auto params_value = resolve_entry(reader, file, "Params");
  if (!params_value) return std::unexpected(std::move(params_value.error()));
  if (!*params_value) return {};
  const syntax::Dictionary* params = dict_of(***params_value);
  if (params == nullptr) return {};

  auto size = resolve_entry(reader, *params, "Size");
  if (!size) return std::unexpected(std::move(size.error()));
  if (*size) {
    // A negative size is ignored, because the cast would turn -1 into the largest 64-bit value.
    if (const std::int64_t* n = (**size)->as_integer(); n != nullptr && *n >= 0) {
      record.size = static_cast<std::uint64_t>(*n);
    }
  }
  auto created = params_date(reader, *params, "CreationDate");
  if (!created) return std::unexpected(std::move(created.error()));
  record.created = *created;
  auto modified = params_date(reader, *params, "ModDate");
  if (!modified) return std::unexpected(std::move(modified.error()));
  record.modified = *modified;

  auto checksum = resolve_entry(reader, *params, "CheckSum");
  if (!checksum) return std::unexpected(std::move(checksum.error()));
  if (*checksum) {
    // Only a digest of exactly 16 bytes is taken; the copy below writes into a fixed array of that
    // size and would run past it with a longer string.
    if (const syntax::PdfString* digest = (**checksum)->as_string();
        digest != nullptr && digest->bytes().size() == 16) {
      std::array<std::uint8_t, 16> bytes{};
      std::transform(digest->bytes().begin(), digest->bytes().end(), bytes.begin(),
                     [](char c) { return static_cast<std::uint8_t>(c); });
      record.checksum = bytes;
    }
  }
  return {};
}

ValuePosition position_of(const ElementId& id) { return ValuePosition{id.holder, id.path}; }

// Where the root of the EmbeddedFiles tree sits when it is written directly.
std::optional<ValuePosition> direct_root_position(const cos::Reader& reader,
                                                  const syntax::Dictionary& catalog_dict) {
  const syntax::Object* names = syntax::dict_get(catalog_dict, "Names");
  if (names == nullptr) return std::nullopt;
  // If the names dictionary is an object of its own, the path starts there and needs one step.
  // Otherwise it starts at the catalog and needs two, Names and then EmbeddedFiles. When neither
  // is reached by a reference there is no object to start from, and the result is empty.
  if (const syntax::ObjectId* ref = names->as_reference()) {
    return ValuePosition{*ref, {PathStep::name("EmbeddedFiles")}};
  }
  const syntax::Object* root = syntax::dict_get(cos::current_trailer(reader), "Root");
  if (names->is_dictionary() && root != nullptr && root->is_reference()) {
    return ValuePosition{*root->as_reference(),
                         {PathStep::name("Names"), PathStep::name("EmbeddedFiles")}};
  }
  return std::nullopt;
}

AttachResult<void> walk_embedded_files(const cos::Reader& reader,
                                       const syntax::Dictionary& catalog_dict,
                                       AttachmentInventory& inventory) {
  auto root = catalog_name_tree(reader, "EmbeddedFiles");
  if (!root) return std::unexpected(std::move(root.error()));
  if (!*root) return {};
  auto slots = walk_name_tree(reader, **root);
  if (!slots) return std::unexpected(std::move(slots.error()));
  // The pairs of one node share its value, so each node is placed once.
  const syntax::Object* placed_node = nullptr;
  std::optional<ValuePosition> node_position;
  for (const NameTreeSlot& slot : *slots) {
    if (slot.node.get() != placed_node) {
      placed_node = slot.node.get();
      // The reset keeps a node that cannot be placed from inheriting the position of the node
      // before it.
      node_position.reset();
      if (slot.node) {
        if (const syntax::ObjectId* ref = slot.node->as_reference()) {
          node_position = ValuePosition{*ref, {}};
        } else if (*slot.node == **root) {
          // A node that is not a reference is placed only if it equals the root. For any other the
          // position stays empty, and add_attachment then accepts only values that are references.
          node_position = direct_root_position(reader, catalog_dict);
        }
      }
    }
    std::optional<ValuePosition> position;
    if (node_position) {
      // With a node in object 12 and slot index 3, the position is object 12 with the path Names,
      // 3.
      position = node_position->then(PathStep::name("Names")).then(PathStep::index(slot.index));
    }
    auto added = add_attachment(reader, inventory, slot.value, position, EmbeddedFilesHolder{},
                                syntax::decode_text_string(slot.key));
    if (!added) return added;
  }
  return {};
}

// Takes the page's own associated files first, then for each annotation its associated files,
// followed by its FS entry if it is a FileAttachment. This sequence sets the order of new entries
// and of the holders within one entry.
AttachResult<void> walk_page(const cos::Reader& reader, const PageEntry& page,
                             const ElementId& page_id, AttachmentInventory& inventory) {
  if (page.object) {
    inventory.inspected.insert(page.object->number);
    auto af = read_associated_files(reader, inventory, page.dict, ValuePosition{*page.object, {}},
                                    PageHolder{page_id});
    if (!af) return af;
  }
  // What has to outlast the visit. PageAnnotation holds references that end with each step of the
  // walk, so the shared object and the id are copied; the shared object keeps the dictionary alive
  // for the loop below.
  struct Kept {
    syntax::SharedObject annot;
    ElementId id;
  };
  std::vector<Kept> kept;
  auto walked = detail::for_each_page_annotation(
      reader, page.dict, page_id,
      [&](const detail::PageAnnotation& annot) -> AttachResult<void> {
        if (const syntax::ObjectId* ref = annot.element.as_reference()) {
          inventory.inspected.insert(ref->number);
        }
        kept.push_back({annot.object, annot.id});
        return {};
      });
  if (!walked) return walked;

  for (const Kept& k : kept) {
    const syntax::Dictionary& dict = *dict_of(*k.annot);
    const ValuePosition position = position_of(k.id);
    auto af = read_associated_files(reader, inventory, dict, position,
                                    AnnotationHolder{page_id, k.id});
    if (!af) return af;
    auto subtype = resolve_name(reader, syntax::dict_get(dict, "Subtype"));
    if (!subtype) return std::unexpected(std::move(subtype.error()));
    if (!*subtype || !parse_annot_kind(**subtype).is(AnnotKindTag::FileAttachment)) continue;
    const syntax::Object* fs = syntax::dict_get(dict, "FS");
    if (fs == nullptr) continue;
    auto added = add_attachment(reader, inventory, *fs, position.then(PathStep::name("FS")),
                                FileAttachmentHolder{page_id, k.id}, std::nullopt);
    if (!added) return added;
  }
  return {};
}

}  // namespace

std::string_view af_relationship_name(AfRelationship relationship) {
  return kRelationshipNames[static_cast<std::size_t>(relationship)];
}

std::optional<AfRelationship> parse_af_relationship(syntax::BytesView name) {
  for (std::size_t i = 0; i < kRelationshipNames.size(); ++i) {
    if (kRelationshipNames[i] == name) return static_cast<AfRelationship>(i);
  }
  return std::nullopt;
}

std::string_view attachment_holder_kind(const AttachmentHolder& holder) {
  // The names must follow the order of the alternatives in AttachmentHolder, since index() selects
  // them.
  constexpr std::array<std::string_view, 6> kinds = {
      "embeddedFiles", "document", "page", "annotation", "fileAttachment", "object"};
  return kinds[holder.index()];
}

AttachResult<std::optional<syntax::SharedObject>> embedded_file_stream(
    const cos::Reader& reader, const syntax::Dictionary& filespec) {
  auto ef = resolve_entry(reader, filespec, "EF");
  if (!ef) return std::unexpected(std::move(ef.error()));
  if (!*ef) return Shared{};
  const syntax::Dictionary* ef_dict = dict_of(***ef);
  if (ef_dict == nullptr) return Shared{};
  const syntax::Object* file = syntax::dict_get(*ef_dict, "UF");
  // F is used only when UF is absent, not when UF resolves to nothing. The result may be something
  // other than a stream, which read_filespec tests.
  if (file == nullptr) file = syntax::dict_get(*ef_dict, "F");
  if (file == nullptr) return Shared{};
  return cos::resolve_owned(reader, *file);
}

AttachResult<AttachmentRecord> read_filespec(const cos::Reader& reader, ElementId id,
                                             const syntax::Dictionary& filespec) {
  AttachmentRecord record;
  record.id = std::move(id);
  auto relationship = resolve_name(reader, syntax::dict_get(filespec, "AFRelationship"));
  if (!relationship) return std::unexpected(std::move(relationship.error()));
  if (*relationship) record.relationship = parse_af_relationship(**relationship);

  auto name = filespec_name(reader, filespec);
  if (!name) return std::unexpected(std::move(name.error()));
  record.name = std::move(*name);

  auto description = entry_text(reader, filespec, "Desc");
  if (!description) return std::unexpected(std::move(description.error()));
  record.description = std::move(*description);

  auto file = embedded_file_stream(reader, filespec);
  if (!file) return std::unexpected(std::move(file.error()));
  if (*file && (**file)->is_stream()) {
    record.embedded = true;
    auto params = read_embedded_params(reader, (**file)->as_stream()->dict(), record);
    if (!params) return std::unexpected(std::move(params.error()));
  }
  return record;
}

// Adds one file specification or, for a referenced object already listed, one more holder to its
// entry. position matters only for a value written directly, which has no object number to be
// known by. A value that resolves to nothing or to no dictionary is skipped without an error.
AttachResult<void> add_attachment(const cos::Reader& reader, AttachmentInventory& inventory,
                                  const syntax::Object& value,
                                  const std::optional<ValuePosition>& position,
                                  const AttachmentHolder& holder,
                                  std::optional<std::string> key) {
  const syntax::ObjectId* ref = value.as_reference();
  if (ref != nullptr) {
    if (const auto known = inventory.by_number.find(ref->number);
        known != inventory.by_number.end()) {
      AttachmentRecord& record = inventory.entries[known->second].record;
      record.holders.push_back(holder);
      // The first key seen is kept. A file met first without a key still gets one from a later
      // holder that has it.
      if (!record.key) record.key = std::move(key);
      return {};
    }
  }
  auto resolved = cos::resolve_owned(reader, value);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return {};
  const syntax::Dictionary* dict = dict_of(***resolved);
  if (dict == nullptr) return {};

  ElementId id;
  FilespecLocation location;
  if (ref != nullptr) {
    id = ElementId::of_object(IdKind::Attachment, *ref);
    location = *ref;
  } else if (position) {
    id = ElementId{IdKind::Attachment, position->holder, position->path};
    location = *position;
  } else {
    // A directly written value without a position has nothing to build an id or a location from,
    // so it is left out.
    return {};
  }
  auto record = read_filespec(reader, std::move(id), *dict);
  if (!record) return std::unexpected(std::move(record.error()));
  record->holders.push_back(holder);
  record->key = std::move(key);
  // The dictionary is copied into the entry, because dict points into an object that resolved
  // holds only until this function ends.
  inventory.entries.push_back(AttachmentEntry{std::move(*record), *dict, std::move(location)});
  // The map stores an index rather than a pointer, since the entries may move in memory as the
  // list grows. Direct values are not registered, having no number.
  if (ref != nullptr) inventory.by_number.emplace(ref->number, inventory.entries.size() - 1);
  return {};
}

AttachResult<void> read_associated_files(const cos::Reader& reader,
                                         AttachmentInventory& inventory,
                                         const syntax::Dictionary& holder_dict,
                                         const ValuePosition& holder_position,
                                         const AttachmentHolder& holder) {
  const syntax::Object* af = syntax::dict_get(holder_dict, "AF");
  if (af == nullptr) return {};
  auto array = cos::resolve_owned(reader, *af);
  if (!array) return std::unexpected(std::move(array.error()));
  if (!*array || !(**array)->is_array()) return {};
  // The path starts at whichever object holds the array. With AF written as a reference to object
  // 9, element 2 is object 9 with the path 2. Written directly in a page that is object 4, it is
  // object 4 with the path AF, 2.
  const ValuePosition base = af->is_reference() ? ValuePosition{*af->as_reference(), {}}
                                                : holder_position.then(PathStep::name("AF"));
  const syntax::SharedObject keep = **array;  // the elements live as long as this
  const syntax::Array& elements = *keep->as_array();
  for (std::size_t i = 0; i < elements.size(); ++i) {
    auto added = add_attachment(reader, inventory, elements[i], base.then(PathStep::index(i)),
                                holder, std::nullopt);
    if (!added) return added;
  }
  return {};
}

// The name tree comes first, so a referenced file that is also an associated file gets its entry
// and key there, and the later places only add holders. After an error the inventory still
// contains what was added before it.
AttachResult<void> collect_attachments(const cos::Reader& reader, AttachmentInventory& inventory) {
  auto root = cos::catalog(reader);
  if (!root) return std::unexpected(std::move(root.error()));
  const syntax::Dictionary& catalog_dict = **root;

  auto embedded = walk_embedded_files(reader, catalog_dict, inventory);
  if (!embedded) return embedded;

  const syntax::Object* root_entry = syntax::dict_get(cos::current_trailer(reader), "Root");
  // A catalog written directly in the trailer has no object of its own, so its position starts at
  // the trailer.
  const ValuePosition catalog_position =
      root_entry != nullptr && root_entry->is_reference()
          ? ValuePosition{*root_entry->as_reference(), {}}
          : ValuePosition{TrailerHolder{}, {PathStep::name("Root")}};
  if (root_entry != nullptr && root_entry->is_reference()) {
    inventory.inspected.insert(root_entry->as_reference()->number);
  }
  auto document = read_associated_files(reader, inventory, catalog_dict, catalog_position,
                                        DocumentHolder{});
  if (!document) return document;

  auto tree = read_page_tree(reader);
  if (!tree) return std::unexpected(std::move(tree.error()));
  // Pages and ids are read side by side by index, and the shorter length keeps both in bounds.
  const std::size_t pages = std::min(tree->pages.size(), tree->ids.size());
  for (std::size_t i = 0; i < pages; ++i) {
    auto page = walk_page(reader, tree->pages[i], tree->ids[i], inventory);
    if (!page) return page;
  }
  return {};
}

AttachResult<std::vector<AttachmentEntry>> attachment_entries(const cos::Reader& reader) {
  AttachmentInventory inventory;
  auto collected = collect_attachments(reader, inventory);
  if (!collected) return std::unexpected(std::move(collected.error()));
  // A member of a local variable is not moved implicitly on return, so without std::move the whole
  // vector would be copied.
  return std::move(inventory.entries);
}

AttachResult<std::vector<AttachmentRecord>> list_attachments(const cos::Reader& reader) {
  auto entries = attachment_entries(reader);
  if (!entries) return std::unexpected(std::move(entries.error()));
  std::vector<AttachmentRecord> records;
  records.reserve(entries->size());
  for (AttachmentEntry& entry : *entries) records.push_back(std::move(entry.record));
  return records;
}

// Each call with an attachment id collects all attachments anew, so looking up many ids one by one
// repeats the full walk. An id of another kind is answered without that work.
AttachResult<std::optional<AttachmentEntry>> find_attachment(const cos::Reader& reader,
                                                             const ElementId& id) {
  if (id.kind != IdKind::Attachment) return std::optional<AttachmentEntry>{};
  auto entries = attachment_entries(reader);
  if (!entries) return std::unexpected(std::move(entries.error()));
  for (AttachmentEntry& entry : *entries) {
    if (entry.record.id == id) return std::optional<AttachmentEntry>(std::move(entry));
  }
  return std::optional<AttachmentEntry>{};
}

AttachResult<std::optional<AttachmentLocation>> attachment_by_id(const cos::Reader& reader,
                                                                 const ElementId& id) {
  auto entry = find_attachment(reader, id);
  if (!entry) return std::unexpected(std::move(entry.error()));
  if (!*entry) return std::optional<AttachmentLocation>{};
  return std::optional<AttachmentLocation>(
      AttachmentLocation{std::move((*entry)->location), std::move((*entry)->filespec)});
}

// Follows the steps of an id from its holder object, or from the trailer when it has none, to the
// value. References met on the way are not resolved here, so the path has to stay inside that one
// object. An empty path gives the holder itself, and a step that leads nowhere gives no value.
AttachResult<std::optional<syntax::Object>> element_value(const cos::Reader& reader,
                                                          const ElementId& id) {
  syntax::Object current;
  if (const auto object = id.holder_object()) {
    auto loaded = cos::resolve_reference(reader, object->number, object->generation);
    if (!loaded) {
      // Some errors have to be passed on; any other failure to load the object is treated as if
      // the object were not there.
      if (loaded.error().always_reaches_caller()) return std::unexpected(loaded.error());
      return std::optional<syntax::Object>{};
    }
    if (!*loaded || (*loaded)->is_null()) return std::optional<syntax::Object>{};
    current = **loaded;
  } else {
    current = syntax::Object(cos::current_trailer(reader));
  }
  for (const PathStep& step : id.path) {
    const syntax::Object* next = nullptr;
    if (const std::string* key = step.as_name()) {
      if (const syntax::Dictionary* dict = dict_of(current)) next = syntax::dict_get(*dict, *key);
    } else if (const syntax::Array* array = current.as_array()) {
      if (*step.as_index() < array->size()) next = &(*array)[*step.as_index()];
    }
    if (next == nullptr) return std::optional<syntax::Object>{};
    // next points into current, so assigning from it directly would overwrite the value being
    // read. The copy is therefore made first.
    syntax::Object copy = *next;
    current = std::move(copy);
  }
  return std::optional<syntax::Object>(std::move(current));
}

}  // namespace osmirapdf::model
