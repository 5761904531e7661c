/*
 * Adds annotations to a page, with their appearance, popup, group link, attached file and
 * structure tags. Both operations end in add_annot: an AddAnnot goes there directly unless it asks
 * for a redaction mark, and a MarkRedaction is first turned into an AddAnnot. Geometry, page,
 * group and blobs are checked before the appearance is drawn into the store. The dictionary is
 * then filled step by step and stored. If there is a popup, the annotation is stored a second time
 * under the same id, since the two refer to each other.
 */
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <variant>
#include <vector>

#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/build/appearance/stamps.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/catalog.hpp"
#include "osmirapdf/model/conformance.hpp"
#include "osmirapdf/model/embedded_file.hpp"
#include "osmirapdf/model/pdfa_claim.hpp"
#include "osmirapdf/model/xmp_reader.hpp"
#include "osmirapdf/ops/annotations/annot_keys.hpp"
#include "osmirapdf/ops/annotations/annot_spec_checks.hpp"
#include "osmirapdf/ops/annotations/execute.hpp"
#include "osmirapdf/ops/annotations/inventory.hpp"
#include "osmirapdf/ops/annotations/page_annots.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/pages/page_boxes.hpp"
#include "osmirapdf/ops/pages/page_ref.hpp"
#include "osmirapdf/ops/pages/page_transform.hpp"
#include "osmirapdf/ops/structure/added_tags.hpp"
#include "osmirapdf/syntax/overloaded.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

namespace spec = build::annot_spec;
using records::IdKind;
using syntax::Array;
using syntax::Dictionary;
using syntax::Object;
using syntax::ObjectId;

// Printed, and of one size and upright whatever the zoom and rotation, as icons are.
constexpr std::int64_t kIconFlags = 28;
constexpr std::int64_t kPrintFlag = 4;
// Size of the popup that a note gets when the caller gives none, in units of the view. The gap
// between note and popup is multiplied by the view's scale before use, the size is not.
constexpr double kPopupWidth = 180;
constexpr double kPopupHeight = 120;
constexpr double kPopupGap = 20;

Object annot_name(std::string_view name) { return Object(syntax::Name(name)); }
Object annot_text_string(std::string_view text) { return Object(syntax::pdf_text_string(text)); }
Object annot_date_string(const syntax::PdfDate& date) {
  return Object(syntax::PdfString{syntax::Bytes(syntax::fmt_pdf_date(date)), false});
}

std::unexpected<OpError> bad_geometry() {
  return std::unexpected(OpError(OpError::Kind::InvalidOp, std::string(kBadAnnotGeometry)));
}

// A missing popup passes. NaN and infinity are turned down because the corners are written into
// Rect, and a PDF number can't express them.
bool popup_finite(const std::optional<PopupSpec>& popup) {
  if (!popup) return true;
  const build::WireRect& r = popup->rect;
  return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
}

// The return after the switch serves Unavailable and a value outside the enumeration.
std::string_view annot_problem_text(build::AppearanceProblem problem) {
  switch (problem) {
    case build::AppearanceProblem::NeedsText:
      return "the text is drawn only in a font sent with it, which the standard fonts cannot stand in for";
    case build::AppearanceProblem::GlyphMissing:
      return "the standard fonts cannot show a character of the annotation's text";
    case build::AppearanceProblem::ImageInvalid:
      return "the stamp's image can't be read";
    case build::AppearanceProblem::FontInvalid:
    case build::AppearanceProblem::FontNotEmbeddable:
      return "the annotation's font can't be used";
    case build::AppearanceProblem::Unavailable:
      break;
  }
  return "no appearance can be drawn here";
}

// Text for Contents when the caller gives none: that of a standard stamp, the joined lines of a
// dynamic stamp, or the name of an attached file. Other kinds, and other stamps, get no default.
std::optional<std::string> default_contents(const AnnotSpec& annot) {
  if (const auto* stamp = std::get_if<spec::Stamp>(&annot)) {
    if (const auto* standard = std::get_if<build::stamp_kind::Standard>(&stamp->stamp)) {
      return std::string(build::standard_stamp_info(standard->value).contents);
    }
    if (const auto* dynamic = std::get_if<build::stamp_kind::Dynamic>(&stamp->stamp)) {
      std::string joined;
      for (const std::string& line : dynamic->value.lines) {
        // Comparing addresses tells the first line from later ones even while the joined text is
        // still empty. So an empty line followed by A gives a space and A, and the lines A, empty,
        // B give A and B with two spaces between.
        if (!joined.empty() || &line != &dynamic->value.lines.front()) joined += ' ';
        joined += line;
      }
      return joined;
    }
    return std::nullopt;
  }
  if (const auto* attachment = std::get_if<spec::FileAttachment>(&annot)) return attachment->file.name;
  return std::nullopt;
}

// The page's annotation found for a group, by its object.
std::expected<ObjectId, OpError> group_target(const cos::Reader& reader, const ElementId& group, const ElementId& page) {
  OSMIRA_TRY(const auto inventory, collect_annotation_records(reader));
  OSMIRA_TRY(const FoundAnnotation found, find_annotation_record(inventory, group));
  // The lookup by id takes no account of the page, so an annotation of another page can be found
  // and has to be refused here.
  if (found.page != page) return std::unexpected(OpError(OpError::Kind::InvalidOp, "a group's annotations are on one page"));
  return ObjectId{found.number, found.generation};
}

// Writes the entries that don't depend on the kind of annotation; optional ones without a value
// are left out. It must run before new_popup, which copies Contents from this dictionary.
void write_common_entries(const AddAnnot& args, Dictionary& dict, bool pdf2) {
  const AnnotCommon& common = args.common;
  const std::optional<std::string> contents = common.contents ? common.contents : default_contents(args.spec);
  if (contents) syntax::dict_set_object(dict, "Contents", annot_text_string(*contents));
  if (common.author) syntax::dict_set_object(dict, "T", annot_text_string(*common.author));
  if (common.subject) syntax::dict_set_object(dict, "Subj", annot_text_string(*common.subject));
  if (args.nm) syntax::dict_set_object(dict, "NM", annot_text_string(*args.nm));
  if (common.created) syntax::dict_set_object(dict, "CreationDate", annot_date_string(*common.created));
  if (common.modified) syntax::dict_set_object(dict, "M", annot_date_string(*common.modified));
  if (common.color) syntax::dict_set_object(dict, "C", colour_array(*common.color));
  // The opacity also goes to the appearance builder with the request, so the drawn annotation
  // doesn't rest on this entry. It is left out at 1 and in PDF 2.0 files.
  if (!pdf2 && common.opacity != 1) syntax::dict_set_object(dict, "CA", Object(common.opacity));
  const bool icon = std::holds_alternative<spec::Note>(args.spec) || std::holds_alternative<spec::FileAttachment>(args.spec);
  // Flags from the caller win, even when they are 0. Without them notes and file attachments get
  // the icon flags, and other kinds the print flag.
  syntax::dict_set_object(dict, "F", common.flags ? Object(*common.flags) : Object(icon ? kIconFlags : kPrintFlag));
}

// Makes the popup's side of the link, Parent. The caller has to set Popup in the annotation
// afterwards, as the id for it exists only once this returns.
std::expected<ObjectId, OpError> new_popup(cos::ObjectStore& store, const PopupSpec& popup, ObjectId page,
                                           ObjectId parent, const Dictionary& parent_dict) {
  const std::array<double, 4> corners{popup.rect.x0, popup.rect.y0, popup.rect.x1, popup.rect.y1};
  Dictionary dict = dict_from_entries({
      {"Type", annot_name("Annot")},
      {"Subtype", annot_name("Popup")},
      {"Rect", Object(number_array(corners))},
      {"P", Object(page)},
      {"Parent", Object(parent)},
      {"Open", Object(popup.open)},
      {"F", Object(kIconFlags)},
  });
  if (const Object* contents = syntax::dict_get(parent_dict, "Contents")) syntax::dict_set_object(dict, "Contents", *contents);
  OSMIRA_TRY(const ObjectId id, store.add_object(Object(std::move(dict))));
  return id;
}

}  // namespace

Array drawn_rect_array(const build::CanvasBox& box) {
  const std::array<double, 4> corners{box.x0, box.y0, box.x1, box.y1};
  return number_array(corners);
}

OpError annotation_appearance_refusal(build::AppearanceProblem problem) {
  return OpError(build::annotation_problem_error(problem), std::string(annot_problem_text(problem)));
}

// A read error is passed on as it is; other failures of the builder become AppearanceUnavailable
// with the builder's message.
OpError annotation_drawing_error(const BuildError& error) {
  if (const cos::ReadError* read = error.read_error()) return OpError(*read);
  return OpError(OpError::Kind::AppearanceUnavailable, error.message());
}

std::unexpected<OpError> no_annotation_appearance() {
  return std::unexpected(OpError(OpError::Kind::AppearanceUnavailable, "no appearance can be drawn here"));
}

// True only for a parsed packet that states part 3. A packet that is missing or couldn't be parsed
// gives false, while a failure to read the metadata is returned as an error.
std::expected<bool, OpError> claims_pdfa_part3(const cos::Reader& reader) {
  OSMIRA_TRY(const model::XmpReading reading, model::read_xmp_metadata(reader));
  const auto* packet = std::get_if<model::ParsedPacket>(&reading);
  return packet != nullptr && model::read_pdfa_part(packet->properties) == std::uint8_t{3};
}

std::expected<EmbeddedAttachment, OpError> embed_attachment_file(cos::ObjectStore& store,
                                                                 const build::FileToAttach& file,
                                                                 const build::EditBlobs& blobs) {
  const auto blob = blobs.find(file.file);
  // A null entry in the map counts as an unknown blob, which also makes the dereferences below
  // valid.
  if (blob == blobs.end() || !blob->second)
    return std::unexpected(OpError(OpError::Kind::UnknownBlob, "no blob of this edit is the attached file", file.file));
  // The file is held to the reader's own limit for decoded streams, as a larger one would be
  // written but go over that limit when read back. A file of exactly the limit is accepted.
  const std::uint64_t limit = store.reader().limits().max_decoded_stream_bytes;
  const std::uint64_t length = blob->second->size();
  if (length > limit)
    return std::unexpected(OpError(OpError::Kind::AttachmentTooLarge,
                                   fmt::format("the file is {} bytes long, over the limit of {} bytes", length, limit),
                                   file.file));
  const model::EmbeddedFileSpec embedded{.name = file.name, .data = *blob->second, .mime = file.mime,
                                         .description = file.description, .created = file.created,
                                         .modified = file.modified,
                                         .relationship = model::AfRelationship::Unspecified};
  OSMIRA_TRY(const ObjectId filespec, model::write_embedded_file(store, embedded));
  // The attachment's id is derived from its file specification object, the same one that the
  // annotation's FS entry refers to.
  return EmbeddedAttachment{filespec, ElementId::of_object(IdKind::Attachment, filespec)};
}

// The views returned point to string literals, so they stay valid after the spec is gone.
std::string_view annot_subtype_for_spec(const AnnotSpec& annot) {
  return std::visit(
      syntax::Overloaded{
          [](const spec::TextMarkup& m) -> std::string_view {
            // The names must stand in the order of the markup kinds, whose value is the index. A
            // kind outside the four makes at() throw instead of reading past the table.
            static constexpr std::array<std::string_view, 4> kNames{"Highlight", "Underline", "StrikeOut", "Squiggly"};
            return kNames.at(static_cast<std::size_t>(m.kind));
          },
          [](const spec::Note&) -> std::string_view { return "Text"; },
          [](const spec::Caret&) -> std::string_view { return "Caret"; },
          [](const spec::Ink&) -> std::string_view { return "Ink"; },
          [](const spec::Shape& s) -> std::string_view {
            return s.kind == build::ShapeKind::Circle ? "Circle" : "Square";
          },
          [](const spec::LineMark&) -> std::string_view { return "Line"; },
          [](const spec::Poly& p) -> std::string_view {
            return p.kind == build::PolyKind::PolyLine ? "PolyLine" : "Polygon";
          },
          [](const spec::FreeText&) -> std::string_view { return "FreeText"; },
          [](const spec::Stamp&) -> std::string_view { return "Stamp"; },
          [](const spec::FileAttachment&) -> std::string_view { return "FileAttachment"; },
          [](const spec::Redact&) -> std::string_view { return "Redact"; },
      },
      annot);
}

// Lays out the popup as the reader sees the page, turned and scaled, so that it appears beside the
// note whatever the page's rotation. The corners are then taken back to page coordinates.
build::WireRect default_popup_rect(const model::PageGeometry& geometry, const build::WirePoint& at) {
  const model::ViewTransform view = geometry;
  const double s = view.scale;
  // An odd number of quarter turns swaps the sides: a box of 612 by 792 is seen as 792 wide and
  // 612 high.
  const bool turned = (view.rotation & 1U) != 0;
  const double box_width = std::fabs(view.x1 - view.x0);
  const double box_height = std::fabs(view.y1 - view.y0);
  const double width = (turned ? box_height : box_width) * s;
  const double height = (turned ? box_width : box_height) * s;
  const model::Point p = model::point_to_view(view, model::Point{at.x, at.y});
  // Goes to the right of the note if the popup fits there, else to its left, but not below 0. In a
  // view 612 wide at scale 1, a note at 100 gives 120, since 120 + 180 = 300 fits. A note at 500
  // gives 500 - 180 = 320, since 700 doesn't.
  const double left = p.x + kPopupGap * s + kPopupWidth <= width ? p.x + kPopupGap * s : std::max(p.x - kPopupWidth, 0.0);
  // Keeps the popup within the height: at 792 the highest bottom is 792 - 120 = 672, so a note at
  // 700 gives 672 and one at 300 gives 300. In a view lower than the popup the bottom is 0.
  const double bottom = std::min(std::max(height - kPopupHeight, 0.0), std::max(p.y, 0.0));
  const model::Point a = rotated_box_point(view, {left, bottom});
  const model::Point b = rotated_box_point(view, {left + kPopupWidth, bottom + kPopupHeight});
  // Rotation can exchange the lower left and upper right corners, so the smaller and larger
  // coordinates are sorted out again.
  return build::WireRect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// Expresses a redaction mark as an ordinary annotation request, so that add_annot has one path for
// both operations. The colour is fixed to red; area, look, author and name come from the caller.
AddAnnot redaction_mark_record(const MarkRedaction& args) {
  AddAnnot record{.page = args.page, .spec = spec::Redact{args.area, args.look}};
  record.common.color = content::colour::Rgb{1, 0, 0};
  record.common.author = args.author;
  record.nm = args.nm;
  return record;
}

// Shared by both execute overloads. It accepts a redaction spec, which the AddAnnot overload
// refuses, because MarkRedaction relies on it.
ExecuteResult add_annot(EditContext& context, const AddAnnot& args) {
  if (!popup_finite(args.common.popup) || !annot_geometry_ok(args.spec)) return bad_geometry();
  if (context.appearance == nullptr) return no_annotation_appearance();
  cos::ObjectStore& store = context.document.store();
  OSMIRA_TRY(const ObjectId page, page_ref_by_id(store.reader(), args.page));
  std::optional<ObjectId> group;
  // The group is resolved ahead of any drawing, so a wrong group id is refused before the store
  // has changed.
  if (args.common.group_with) {
    OSMIRA_TRY(group, group_target(store.reader(), *args.common.group_with, args.page));
  }

  // Checks, drawing and the kind's own entries all use the normalised spec, so that the dictionary
  // and its appearance describe the same geometry.
  const AnnotSpec normalised = normalise_annot_spec(args.spec);
  OSMIRA_TRY_VOID(check_spec_blobs(normalised, context.blobs));
  OSMIRA_TRY(const model::ContentColourTarget target, model::read_conformance_context(store.reader()));
  if (const auto problem = context.appearance->check_annotation_appearance(normalised, &context.blobs))
    return std::unexpected(annotation_appearance_refusal(*problem));
  // The cast of the colour target goes by number, so build::ColourModel and
  // model::ContentColourTarget must keep matching values.
  const build::AnnotationAppearanceRequest request{.colour = args.common.color,
                                                   .spec = normalised,
                                                   .opacity = args.common.opacity,
                                                   .blobs = &context.blobs,
                                                   .colour_model = static_cast<build::ColourModel>(target)};
  auto drawn = context.appearance->annotation_appearance(store, request);
  if (!drawn) return std::unexpected(annotation_drawing_error(drawn.error()));

  // Rect is the box reported by the drawing, not one worked out from the spec. A viewer fits the
  // form's box to Rect, so another rectangle would shift or stretch the appearance.
  Dictionary dict = dict_from_entries({
      {"Type", annot_name("Annot")},
      {"Subtype", annot_name(annot_subtype_for_spec(normalised))},
      {"Rect", Object(drawn_rect_array(drawn->box))},
      {"P", Object(page)},
      {"AP", Object(dict_from_entries({{"N", Object(drawn->id)}}))},
  });
  OSMIRA_TRY(const bool pdf2, model::is_pdf2(store.reader()));
  write_common_entries(args, dict, pdf2);
  write_annot_spec(dict, normalised, args.common.color);

  std::optional<EmbeddedAttachment> attachment;
  if (const auto* file = std::get_if<spec::FileAttachment>(&normalised)) {
    OSMIRA_TRY(attachment, embed_attachment_file(store, file->file, context.blobs));
    syntax::dict_set_object(dict, "FS", Object(attachment->filespec));
    // PDF/A-3 asks for embedded files to be associated with a part of the document, hence the AF
    // array in files that claim part 3. Elsewhere FS alone links the file.
    OSMIRA_TRY(const bool pdfa3, claims_pdfa_part3(store.reader()));
    if (pdfa3) syntax::dict_set_object(dict, "AF", Object(Array{Object(attachment->filespec)}));
  }
  // RT is needed beside IRT: without it a viewer takes the annotation for a reply, not for a
  // member of the group.
  if (group) {
    syntax::dict_set_object(dict, "IRT", Object(*group));
    syntax::dict_set_object(dict, "RT", annot_name("Group"));
  }

  // The dictionary is copied here, not moved, since the popup still needs its Contents and the
  // second write needs the whole of it.
  OSMIRA_TRY(const ObjectId annot, store.add_object(Object(dict)));
  OSMIRA_TRY_VOID(append_to_page_annots(store, page, annot));

  std::optional<PopupSpec> popup = args.common.popup;
  // Only a note gets a popup unasked, placed by its point and opened if the note is. Another kind
  // without a popup from the caller stays without one.
  if (!popup) {
    if (const auto* note = std::get_if<spec::Note>(&normalised)) {
      OSMIRA_TRY(const PageGeometryEntry geometry, page_geometry_by_id(context.document, args.page));
      popup = PopupSpec{default_popup_rect(geometry.geometry, note->at), note->open};
    }
  }
  std::vector<ObjectId> tagged{annot};
  if (popup) {
    // The order matters: the popup needs the annotation's id for Parent, and the annotation needs
    // the popup's id for Popup. So the annotation is written again under the id that the page's
    // list already holds.
    OSMIRA_TRY(const ObjectId popup_id, new_popup(store, *popup, page, annot, dict));
    syntax::dict_set_object(dict, "Popup", Object(popup_id));
    OSMIRA_TRY_VOID(store.put_object(annot, Object(std::move(dict))));
    OSMIRA_TRY_VOID(append_to_page_annots(store, page, popup_id));
    tagged.push_back(popup_id);
  }
  // Tagging waits until both ids are known, so that annotation and popup are handed over together.
  OSMIRA_TRY_VOID(tag_annotation(store, page, tagged, args.marked, StructureType::Annot));

  OpChangeRecord record = empty_change_record();
  record.touched.push_back(args.page);
  // Only the annotation is reported as created; its popup isn't listed.
  record.created_annotations.push_back(ElementId::of_object(IdKind::Annot, annot));
  if (attachment) record.attachments_added.push_back(attachment->id);
  return record;
}

ExecuteResult execute(EditContext& context, const AddAnnot& args) {
  // Redaction marks are kept to MarkRedaction, which sets their colour itself and takes no popup,
  // group or flags from the caller.
  if (std::holds_alternative<spec::Redact>(args.spec))
    return std::unexpected(OpError(OpError::Kind::InvalidOp, "a redaction mark is made with markRedaction"));
  return add_annot(context, args);
}

ExecuteResult execute(EditContext& context, const MarkRedaction& args) {
  return add_annot(context, redaction_mark_record(args));
}

}  // namespace osmirapdf::ops
