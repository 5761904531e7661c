/*
 * Attaches, updates and deletes files of the document. An attachment shows up as a file
 * specification, as an entry of the EmbeddedFiles name tree and in the /AF arrays of its holders,
 * and the operations here keep these in step. Each operation checks its arguments and finds what
 * it works on before its first write to the store. It then reads the name tree into a map where
 * needed, changes it, writes it back, and returns a record of what it created, changed or
 * detached.
 */
#include "osmirapdf/ops/attachments/execute.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/attachments.hpp"
#include "osmirapdf/model/catalog.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/embedded_file.hpp"
#include "osmirapdf/ops/annotations/inventory.hpp"
#include "osmirapdf/ops/attachments/embedded_files.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/pages/page_ref.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

using records::ElementId;
using records::IdKind;
using syntax::Dictionary;
using syntax::Object;

OpError needs_name() { return OpError(OpError::Kind::InvalidOp, "an attachment needs a name"); }

OpError unknown_attachment(const ElementId& id) {
  return OpError(OpError::Kind::UnknownAttachment,
                 fmt::format("no attachment of the document is {}", model::element_id_text(id)), id);
}

Object text_string(std::string_view text) {
  return Object(syntax::pdf_text_string(text));
}

// The target attachTo names; none for the embedded files alone.
struct AttachTargetOf {
  // The visitor is built for a single visit, so a reference to the reader is enough.
  const cos::Reader& reader;

  std::expected<std::optional<AfTarget>, OpError> operator()(const AttachToEmbeddedFiles&) const {
    return std::nullopt;
  }
  std::expected<std::optional<AfTarget>, OpError> operator()(const AttachToDocument&) const {
    return AfTarget(CatalogTarget{});
  }
  // An unknown page fails in this lookup, as an unknown annotation does in the one below, and the
  // error ends the operation.
  std::expected<std::optional<AfTarget>, OpError> operator()(const json::Newtype<PageRef>& page) const {
    OSMIRA_TRY(const syntax::ObjectId object, page_ref_by_id(reader, page.value.id));
    return AfTarget(object);
  }
  std::expected<std::optional<AfTarget>, OpError> operator()(const json::Newtype<AnnotRef>& annotation) const {
    OSMIRA_TRY(const auto inventory, collect_annotation_records(reader));
    OSMIRA_TRY(const FoundAnnotation found, find_annotation_record(inventory, annotation.value.id));
    return AfTarget(syntax::ObjectId{found.number, found.generation});
  }
};

// A file specification goes back where it lives: under its own number, or at its
// place inside its holder.
std::expected<void, cos::ReadError> put_filespec(cos::ObjectStore& store, const model::FilespecLocation& location,
                                                 Dictionary filespec) {
  if (const auto* object = std::get_if<syntax::ObjectId>(&location))
    return store.put_object(*object, Object(std::move(filespec)));
  const auto& place = std::get<model::ValuePosition>(location);
  // The holder and path are put together as an attachment id, the form in which set_at_path takes
  // a place.
  return model::set_at_path(store, ElementId{IdKind::Attachment, place.holder, place.path},
                            Object(std::move(filespec)));
}

// The MIME type on each embedded file stream the file specification names, each once.
std::expected<void, cos::ReadError> set_mime(cos::ObjectStore& store, const Dictionary& filespec,
                                             std::string_view mime) {
  const Object* ef_entry = syntax::dict_get(filespec, "EF");
  // A file specification without /EF, or with one that is no dictionary, has no stream to mark,
  // which counts as success.
  if (ef_entry == nullptr) return {};
  OSMIRA_TRY(const auto ef, cos::resolve_owned(store.reader(), *ef_entry));
  if (!ef || !*ef || !(*ef)->is_dictionary()) return {};
  std::vector<syntax::ObjectId> streams;
  for (const std::string_view key : {"UF", "F"}) {
    const Object* value = syntax::dict_get(*(*ef)->as_dictionary(), key);
    const syntax::ObjectId* ref = value != nullptr ? value->as_reference() : nullptr;
    // UF and F can name the same stream. With two keys, a look at the last one collected is enough
    // to keep it from being written twice.
    if (ref != nullptr && (streams.empty() || streams.back() != *ref)) streams.push_back(*ref);
  }
  for (const syntax::ObjectId& id : streams) {
    OSMIRA_TRY(const auto current, store.get_object(id));
    // A reference that leads to no stream is passed over, and the other one is still handled.
    if (!current || !*current || !(*current)->is_stream()) continue;
    Object changed = **current;
    Dictionary& dict = changed.as_stream()->dict();
    // An empty MIME type takes the entry away instead of writing an empty name.
    if (mime.empty())
      syntax::dict_remove(dict, "Subtype");
    else
      syntax::dict_set_name(dict, "Subtype", mime);
    OSMIRA_TRY_VOID(store.put_object(id, std::move(changed)));
  }
  return {};
}

// The file specification as the tree and the /AF arrays hold it.
Object matching_value(const model::AttachmentEntry& entry) {
  if (const auto* object = std::get_if<syntax::ObjectId>(&entry.location)) return Object(*object);
  return Object(entry.filespec);
}

std::expected<model::AttachmentEntry, OpError> existing_attachment(const cos::Reader& reader, const ElementId& id) {
  OSMIRA_TRY(auto found, model::find_attachment(reader, id));
  if (!found) return std::unexpected(unknown_attachment(id));
  return std::move(*found);
}

}  // namespace

ExecuteResult execute(EditContext& context, const AttachFile& args) {
  if (args.name.empty()) return std::unexpected(needs_name());
  const auto blob = context.blobs.find(args.file);
  // A blob entry that holds a null pointer is treated like an unknown blob.
  if (blob == context.blobs.end() || !blob->second)
    return std::unexpected(OpError(OpError::Kind::UnknownBlob, "no blob of this edit is the attached file", args.file));
  cos::ObjectStore& store = context.document.store();
  // The reader's limit for decoded streams also bounds what can be attached. A file of exactly
  // that size passes; one byte more is refused.
  const std::uint64_t limit = store.reader().limits().max_decoded_stream_bytes;
  const std::uint64_t length = blob->second->size();
  if (length > limit)
    return std::unexpected(OpError(OpError::Kind::AttachmentTooLarge,
                                   fmt::format("the file is {} bytes long, over the limit of {} bytes", length, limit),
                                   args.file));
  // Resolved before the first write, so that an unknown page or annotation leaves the store as it
  // was.
  OSMIRA_TRY(const auto target, std::visit(AttachTargetOf{store.reader()}, args.attach_to));

  const model::EmbeddedFileSpec spec{.name = args.name, .data = *blob->second, .mime = args.mime,
                                     .description = args.description, .created = args.created,
                                     .modified = args.modified, .relationship = args.relationship};
  // Written first, because the name tree and the /AF array both refer to the object number it
  // gets.
  OSMIRA_TRY(const syntax::ObjectId filespec, model::write_embedded_file(store, spec));
  OSMIRA_TRY(EmbeddedFilesMap tree, read_embedded_files(store.reader()));
  // A number is added to the tree key only: a second report.pdf is listed under "report.pdf (2)",
  // while its file specification is given the name as passed in.
  insert_attachment_entry(tree, unique_attachment_key(tree, args.name), Object(filespec));
  OSMIRA_TRY_VOID(write_embedded_files(tree, store));
  if (target) OSMIRA_TRY_VOID(add_af_reference(*target, store, filespec));

  OpChangeRecord record = empty_change_record();
  const ElementId id = ElementId::of_object(IdKind::Attachment, filespec);
  record.created.push_back(id);
  record.attachments_added.push_back(id);
  return record;
}

// Works on a copy of the file specification, which is stored last. The name tree is rewritten only
// when a new name is given; /AF arrays are not touched.
ExecuteResult execute(EditContext& context, const UpdateAttachment& args) {
  cos::ObjectStore& store = context.document.store();
  OSMIRA_TRY(const model::AttachmentEntry entry, existing_attachment(store.reader(), args.attachment));
  if (args.name && args.name->empty()) return std::unexpected(needs_name());

  Dictionary filespec = entry.filespec;
  if (args.name) {
    // Both name entries are written, so that F and UF agree after a rename.
    syntax::dict_set_object(filespec, "F", text_string(*args.name));
    syntax::dict_set_object(filespec, "UF", text_string(*args.name));
  }
  // A description has three states: clear removes it, set replaces it, and keep passes both tests
  // untouched.
  if (args.description.is_clear()) syntax::dict_remove(filespec, "Desc");
  if (args.description.is_set()) syntax::dict_set_object(filespec, "Desc", text_string(args.description.value()));
  if (args.relationship)
    syntax::dict_set_name(filespec, "AFRelationship", model::af_relationship_name(*args.relationship));
  // The MIME type belongs to the embedded streams rather than to the file specification, so it
  // goes to the store at once.
  if (args.mime) OSMIRA_TRY_VOID(set_mime(store, filespec, *args.mime));

  if (args.name) {
    OSMIRA_TRY(EmbeddedFilesMap tree, read_embedded_files(store.reader()));
    OSMIRA_TRY(const auto key, find_attachment_key(tree, store.reader(), args.attachment));
    // An attachment the name tree does not list has no key to change, and the rename then stays
    // within the file specification.
    if (key) {
      // The old key goes first, so that its name is free again: renaming a.txt to a.txt keeps
      // "a.txt" instead of giving "a.txt (2)".
      erase_attachment_entry(tree, *key);
      const bool indirect = std::holds_alternative<syntax::ObjectId>(entry.location);
      // An attachment with its own object stays a reference in the tree. One held in place is
      // entered as a copy of the changed dictionary, which must be taken before the dictionary is
      // moved into put_filespec below.
      Object value = indirect ? Object(std::get<syntax::ObjectId>(entry.location)) : Object(filespec);
      insert_attachment_entry(tree, unique_attachment_key(tree, *args.name), std::move(value));
      OSMIRA_TRY_VOID(write_embedded_files(tree, store));
    }
  }
  OSMIRA_TRY_VOID(put_filespec(store, entry.location, std::move(filespec)));

  OpChangeRecord record = empty_change_record();
  record.changed.push_back(args.attachment);
  record.attachments_updated.push_back(args.attachment);
  return record;
}

// Takes the attachment out of the name tree and out of the /AF arrays of its holders. The file
// specification object itself is not erased here; the record reports that data is removed.
ExecuteResult execute(EditContext& context, const DeleteAttachment& args) {
  cos::ObjectStore& store = context.document.store();
  OSMIRA_TRY(const model::AttachmentEntry entry, existing_attachment(store.reader(), args.attachment));
  const Object value = matching_value(entry);

  OSMIRA_TRY(EmbeddedFilesMap tree, read_embedded_files(store.reader()));
  OSMIRA_TRY(const auto key, find_attachment_key(tree, store.reader(), args.attachment));
  if (key) {
    erase_attachment_entry(tree, *key);
    OSMIRA_TRY_VOID(write_embedded_files(tree, store));
  }

  OpChangeRecord record = empty_change_record();
  std::vector<AfTarget> targets;
  const auto add_target = [&targets](AfTarget target) {
    // Several holders can lead to the same target, which is then handled only once.
    if (std::ranges::find(targets, target) == targets.end()) targets.push_back(std::move(target));
  };
  for (const model::AttachmentHolder& holder : entry.record.holders) {
    if (std::holds_alternative<model::DocumentHolder>(holder)) {
      add_target(CatalogTarget{});
    } else if (const auto* page = std::get_if<model::PageHolder>(&holder)) {
      OSMIRA_TRY(const syntax::ObjectId object, page_ref_by_id(store.reader(), page->page));
      add_target(object);
      record.held_by_page = true;
    } else if (const auto* annotation = std::get_if<model::AnnotationHolder>(&holder)) {
      const ElementId& id = annotation->annotation;
      const auto object = id.holder_object();
      // An annotation with its own object is addressed by number. One written inside another
      // object has no number, so its id, with the path, serves as the target.
      if (object && id.path.empty())
        add_target(*object);
      else
        add_target(id);
      record.annotations_updated = true;
    } else if (const auto* held = std::get_if<model::FileAttachmentHolder>(&holder)) {
      // This holder is only recorded and adds no target, so its annotation is not changed here.
      record.attachment_holders.push_back(AttachmentHolding{args.attachment, held->annotation});
    }
  }
  // Runs after the holders have all been resolved, so a page that cannot be found fails before the
  // first /AF array changes.
  for (const AfTarget& target : targets) OSMIRA_TRY_VOID(remove_af_value(target, store, value));
  record.removes_data = true;
  return record;
}

}  // namespace osmirapdf::ops
