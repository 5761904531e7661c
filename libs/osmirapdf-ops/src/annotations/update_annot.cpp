/*
 * Changes one annotation by editing a copy of its dictionary and storing that copy only when it
 * differs from what was read. The order matters: checks of the lock flags and the annotation's
 * kind come first, then text entries and flags, then regeneration for colour, opacity or a patch,
 * then a replaced file, and the move last. A popup the annotation names moves with it and is
 * stored as an object of its own. Lookup, geometry shift, file replacement and popup state sit in
 * separate functions that the main operation calls in turn.
 */
#include "osmirapdf/ops/annotations/update_annot.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/annotations/delete_annot.hpp"
#include "osmirapdf/ops/annotations/regenerate.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/pages/link_targets.hpp"
#include "osmirapdf/ops/pages/page_boxes.hpp"
#include "osmirapdf/syntax/date.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

namespace patch = build::annot_patch;
using records::IdKind;
using syntax::Array;
using syntax::Dictionary;
using syntax::Object;
using syntax::ObjectId;

std::unexpected<OpError> update_refusal(std::string_view message) {
  return std::unexpected(OpError(OpError::Kind::InvalidOp, std::string(message)));
}

// What a locked annotation still takes: its contents, flags and date.
bool changes_more_than_contents(const UpdateAnnot& args) {
  // A patch counts whatever it holds, so on a locked annotation even a freeText patch that changes
  // only the text is refused.
  return args.translate || !args.author.is_keep() || !args.subject.is_keep() || !args.color.is_keep() ||
         args.opacity || args.spec;
}

// A text box's text is its contents, so a FreeText patch with a text counts here although
// args.contents itself is kept. Patches of other kinds, and a FreeText patch without a text, do
// not.
bool changes_contents(const UpdateAnnot& args) {
  if (!args.contents.is_keep()) return true;
  const auto* box = args.spec ? std::get_if<patch::FreeText>(&*args.spec) : nullptr;
  return box != nullptr && box->text.has_value();
}

// Reads a list of coordinates, x and y in turn. An odd count or a single element that is not a
// number gives none, so a malformed list is never shifted in part. An empty array passes and gives
// an empty list.
std::optional<std::vector<double>> movable_numbers(const Object* value) {
  const Array* array = value != nullptr ? value->as_array() : nullptr;
  if (array == nullptr || array->size() % 2 != 0) return std::nullopt;
  std::vector<double> numbers;
  numbers.reserve(array->size());
  for (const Object& element : *array) {
    const std::optional<double> number = element.number();
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  return numbers;
}

// Even indexes are x and take dx, odd ones are y and take dy: with dx 10 and dy -5, [100 200 150
// 250] becomes [110 195 160 245].
std::optional<Array> moved_array(const Object* value, double dx, double dy) {
  std::optional<std::vector<double>> numbers = movable_numbers(value);
  if (!numbers) return std::nullopt;
  for (std::size_t i = 0; i < numbers->size(); ++i) (*numbers)[i] += i % 2 == 0 ? dx : dy;
  return number_array(*numbers);
}

Object modified_date(const syntax::PdfDate& date) {
  return Object(syntax::PdfString{syntax::Bytes(syntax::fmt_pdf_date(date)), false});
}

// The result of a move not yet stored: the object to write, its new dictionary, and the page to
// report as touched.
struct MovedPopup {
  ObjectId object;
  Dictionary dict;
  ElementId page;
};

// The popup moved with its annotation; none when it is not an editable annotation of
// the document, or when the move leaves it as it was.
std::expected<std::optional<MovedPopup>, OpError> move_popup(const cos::Reader& reader,
                                                             const std::vector<PageAnnotations>& inventory,
                                                             const ElementId& popup, const Move& move) {
  const auto found = find_annotation_record(inventory, popup);
  if (!found) return std::nullopt;
  OSMIRA_TRY(const Dictionary before, found_annotation_dict(reader, *found));
  Dictionary moved = before;
  translate_annot_geometry(moved, move.dx, move.dy);
  // This comparison stands before the lock test, so a locked popup refuses the update only when
  // the move would alter it.
  if (moved == before) return std::nullopt;
  if ((found->record.flags & kAnnotLockedFlag) != 0) return std::unexpected(annotation_locked(popup));
  return MovedPopup{ObjectId{found->number, found->generation}, std::move(moved), found->page};
}

// /AF as a direct array, or an array it refers to; none when it is neither.
std::expected<std::optional<Array>, OpError> associated_files(const cos::Reader& reader, const Dictionary& annot) {
  OSMIRA_TRY(const auto held, model::entry_array(reader, annot, "AF"));
  if (!held) return std::nullopt;
  return **held;
}

}  // namespace

// Returns a copy of the dictionary, which callers change and compare with a second copy. An object
// that is absent or no dictionary gives UnknownAnnotation with the record's id.
std::expected<Dictionary, OpError> found_annotation_dict(const cos::Reader& reader, const FoundAnnotation& found) {
  OSMIRA_TRY(const syntax::SharedObject value, cos::resolve_reference(reader, found.number, found.generation));
  const Dictionary* dict = value ? value->as_dictionary() : nullptr;
  if (dict == nullptr)
    return std::unexpected(OpError(OpError::Kind::UnknownAnnotation,
                                   fmt::format("no annotation of the document is {}",
                                               model::element_id_text(found.record.id)),
                                   found.record.id));
  return *dict;
}

// Each key is handled by itself: one that is absent or malformed stays as it was while the others
// still move.
void translate_annot_geometry(Dictionary& annot, double dx, double dy) {
  for (const std::string_view key : {"Rect", "QuadPoints", "Vertices", "L", "CL"}) {
    if (auto moved = moved_array(syntax::dict_get(annot, key), dx, dy))
      syntax::dict_set_object(annot, key, Object(std::move(*moved)));
  }
  // InkList nests one coordinate list per stroke, so the flat shift used above is applied to each
  // stroke in turn.
  const Object* ink = syntax::dict_get(annot, "InkList");
  const Array* strokes = ink != nullptr ? ink->as_array() : nullptr;
  if (strokes == nullptr) return;
  Array moved_strokes;
  moved_strokes.reserve(strokes->size());
  for (const Object& stroke : *strokes) {
    auto moved = moved_array(&stroke, dx, dy);
    // One stroke that cannot be shifted leaves the whole InkList as it was, so strokes never move
    // apart from each other.
    if (!moved) return;
    moved_strokes.emplace_back(std::move(*moved));
  }
  syntax::dict_set_object(annot, "InkList", Object(std::move(moved_strokes)));
}

// Embeds the new file, then points /FS at it and brings /AF into line in the caller's dictionary,
// which the caller must store. The old reference and relationship are read first, because
// overwriting /FS loses them.
std::expected<EmbeddedAttachment, OpError> replace_attached_file(cos::ObjectStore& store, Dictionary& annot,
                                                                 const build::FileToAttach& file,
                                                                 const build::EditBlobs& blobs) {
  // Both refusals come before the first write to the store.
  if (syntax::dict_get_name(annot, "Subtype") != syntax::BytesView("FileAttachment"))
    return update_refusal("a file can only replace a file attachment's");
  if (file.name.empty()) return update_refusal("a file attachment's file needs a name");

  std::optional<Object> relationship;
  std::optional<ObjectId> old_filespec;
  // /FS can be a reference or a direct dictionary. Only a reference sets old_filespec, by which
  // the old file is later taken out of /AF; a direct dictionary can still pass on its
  // relationship.
  if (const Object* fs = syntax::dict_get(annot, "FS")) {
    if (const ObjectId* ref = fs->as_reference()) {
      old_filespec = *ref;
      OSMIRA_TRY(const auto value, store.get_object(*ref));
      const Dictionary* dict = value && *value ? (**value).as_dictionary() : nullptr;
      if (const Object* stated = dict != nullptr ? syntax::dict_get(*dict, "AFRelationship") : nullptr)
        relationship = *stated;
    } else if (const Dictionary* dict = fs->as_dictionary()) {
      if (const Object* stated = syntax::dict_get(*dict, "AFRelationship")) relationship = *stated;
    }
  }

  OSMIRA_TRY(const EmbeddedAttachment embedded, embed_attachment_file(store, file, blobs));
  // The relationship stated for the old file carries over to the new one. The new file
  // specification is rewritten only when it states another relationship or none; with no old
  // value, what embedding wrote stands.
  if (relationship) {
    OSMIRA_TRY(const auto written, store.get_object(embedded.filespec));
    if (const Dictionary* dict = written && *written ? (**written).as_dictionary() : nullptr) {
      const Object* current = syntax::dict_get(*dict, "AFRelationship");
      if (current == nullptr || *current != *relationship) {
        Dictionary kept = *dict;
        syntax::dict_set_object(kept, "AFRelationship", *relationship);
        OSMIRA_TRY_VOID(store.put_object(embedded.filespec, Object(std::move(kept))));
      }
    }
  }
  syntax::dict_set_object(annot, "FS", Object(embedded.filespec));

  OSMIRA_TRY(const std::optional<Array> listed, associated_files(store.reader(), annot));
  OSMIRA_TRY(const bool pdfa3, claims_pdfa_part3(store.reader()));
  // /AF is written when the document claims PDF/A part 3 or the annotation already has a list. If
  // object 12 is replaced by object 40, [12 0 R 15 0 R] becomes [15 0 R 40 0 R].
  if (pdfa3 || listed) {
    Array files;
    for (const Object& entry : listed.value_or(Array{})) {
      const ObjectId* ref = entry.as_reference();
      // Only references to the replaced file are left out. When the old /FS was no reference, each
      // entry is kept.
      if (ref == nullptr || !old_filespec || *ref != *old_filespec) files.push_back(entry);
    }
    files.emplace_back(embedded.filespec);
    // The list goes in as a direct array even where /AF was a reference, so the array object it
    // referred to is left unchanged.
    syntax::dict_set_object(annot, "AF", Object(std::move(files)));
  }
  return embedded;
}

// A popup that is absent or no dictionary is no error and nothing is written, as when the wanted
// value already stands. An absent Open entry is not taken as false: it is written out in both
// cases.
std::expected<void, cos::ReadError> set_popup_open(cos::ObjectStore& store, ObjectId popup, bool open) {
  OSMIRA_TRY(const auto value, store.get_object(popup));
  const Dictionary* dict = value && *value ? (**value).as_dictionary() : nullptr;
  if (dict == nullptr) return {};
  const Object* current = syntax::dict_get(*dict, "Open");
  if (current != nullptr && *current == Object(open)) return {};
  Dictionary changed = *dict;
  syntax::dict_set_object(changed, "Open", Object(open));
  return store.put_object(popup, Object(std::move(changed)));
}

ExecuteResult execute(EditContext& context, const UpdateAnnot& args) {
  cos::ObjectStore& store = context.document.store();
  OSMIRA_TRY(const auto inventory, collect_annotation_records(store.reader()));
  OSMIRA_TRY(const FoundAnnotation found, find_annotation_record(inventory, args.id));
  const model::AnnotRecord& record = found.record;
  // The flags tested are those stored before this update, so one that clears the lock and also
  // moves the annotation is still refused.
  if ((record.flags & kAnnotLockedFlag) != 0 && changes_more_than_contents(args))
    return std::unexpected(annotation_locked(args.id));
  // The two locks are tested apart: under the contents lock alone, the annotation can still be
  // moved or recoloured.
  if ((record.flags & kAnnotLockedContentsFlag) != 0 && changes_contents(args))
    return std::unexpected(annotation_locked(args.id));
  // Only setting a value is refused here; clearing contents or subject passes. The text box test
  // below refuses clearing too.
  if (record.kind.is(model::AnnotKindTag::Redact) && (args.contents.is_set() || args.subject.is_set()))
    return update_refusal("a redaction mark holds no contents or subject");
  if (record.kind.is(model::AnnotKindTag::FreeText) && !args.contents.is_keep())
    return update_refusal("a text box's contents are its text: change them with a freeText patch's text");

  OSMIRA_TRY(const Dictionary before, found_annotation_dict(store.reader(), found));
  Dictionary annot = before;
  set_optional_text(annot, "Contents", args.contents);
  set_optional_text(annot, "T", args.author);
  set_optional_text(annot, "Subj", args.subject);
  if (args.flags) syntax::dict_set_object(annot, "F", Object(*args.flags));

  Regenerated regenerated;
  // Text entries, flags and a move do not by themselves lead to regeneration. The dictionary
  // handed over already holds the new texts and flags.
  if (!args.color.is_keep() || args.opacity || args.spec) {
    const RegenerateRequest request{.opacity = args.opacity, .color = args.color, .patch = args.spec};
    OSMIRA_TRY(regenerated, regenerate_annotation(store, context.appearance, context.blobs, annot, request));
  }
  std::optional<EmbeddedAttachment> attachment;
  if (const auto* file = args.spec ? std::get_if<patch::FileAttachment>(&*args.spec) : nullptr; file && file->file) {
    OSMIRA_TRY(attachment, replace_attached_file(store, annot, *file->file, context.blobs));
  }
  std::optional<MovedPopup> popup;
  if (args.translate) {
    // A popup that names the annotation itself would store the annotation twice, the
    // second time without this update's other changes.
    if (record.popup && *record.popup != args.id) {
      OSMIRA_TRY(popup, move_popup(store.reader(), inventory, *record.popup, *args.translate));
    }
    // The move comes after regeneration and file replacement, so it shifts the geometry the
    // dictionary holds by then.
    translate_annot_geometry(annot, args.translate->dx, args.translate->dy);
  }

  // Compared before the date is set; otherwise a new date alone would count as a change and the
  // annotation would be written for nothing.
  const bool annot_changed = annot != before;
  if (!annot_changed && !popup) return empty_change_record();
  const ObjectId object{found.number, found.generation};
  if (annot_changed) {
    if (args.modified) syntax::dict_set_object(annot, "M", modified_date(*args.modified));
    OSMIRA_TRY_VOID(store.put_object(object, Object(std::move(annot))));
  }
  OpChangeRecord change = empty_change_record();
  change.touched.push_back(found.page);
  if (popup) {
    OSMIRA_TRY_VOID(store.put_object(popup->object, Object(std::move(popup->dict))));
    // A popup on the annotation's own page adds nothing, so that page is not listed twice.
    if (popup->page != found.page) change.touched.push_back(popup->page);
  }
  const auto* note = args.spec ? std::get_if<patch::Note>(&*args.spec) : nullptr;
  // This must follow the storing of the moved popup: set_popup_open reads the popup back from the
  // store and adds to it. The other way round, the moved dictionary, copied earlier, would
  // overwrite the new Open value. Only a popup that is an object of its own, with an empty path,
  // is handled.
  if (note != nullptr && note->open && record.popup && record.popup->path.empty()) {
    if (const auto popup_object = record.popup->holder_object()) {
      OSMIRA_TRY_VOID(set_popup_open(store, *popup_object, *note->open));
    }
  }
  if (regenerated.lossy) change.simplified_annotations.push_back(args.id);
  if (attachment) change.attachments_updated.push_back(attachment->id);
  return change;
}

}  // namespace osmirapdf::ops
