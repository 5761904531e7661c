/*
 * Turns annotations into page content and then removes them along with their families. The
 * gathering step checks each named annotation, draws a missing appearance and collects placements
 * in a shared Flattening; the placements are then painted, and one removal takes out the members
 * of all flattened families. Painting has to precede removal, because the appearances come from
 * the annotations. A refusal ends the whole request, while an annotation that is not visible for
 * the intent or cannot be drawn is passed over.
 */
#include "osmirapdf/ops/annotations/flatten/flatten_annots.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "osmirapdf/model/appearance.hpp"
#include "osmirapdf/model/conformance.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/annotations/annot_reading.hpp"
#include "osmirapdf/ops/annotations/delete_annot.hpp"
#include "osmirapdf/ops/annotations/family.hpp"
#include "osmirapdf/ops/annotations/flatten/placement.hpp"
#include "osmirapdf/ops/annotations/inventory.hpp"
#include "osmirapdf/ops/annotations/inventory_index.hpp"
#include "osmirapdf/ops/annotations/regenerate.hpp"
#include "osmirapdf/ops/annotations/removal.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/forms/flattening.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

using records::ElementId;

// The drawing failures that say this one annotation cannot be drawn, not that the
// operation went wrong.
bool cannot_be_drawn(const OpError& error) {
  // An error kind not listed here falls to the default and aborts the whole flattening, so a new
  // drawing failure that should merely skip one annotation has to be added to the list.
  switch (error.kind()) {
    case OpError::Kind::AppearanceUnavailable:
    case OpError::Kind::AppearanceNeedsText:
    case OpError::Kind::AnnotationGlyphMissing:
    case OpError::Kind::AnnotationFontInvalid:
    case OpError::Kind::StampImageInvalid:
      return true;
    default:
      return false;
  }
}

OpError no_such_annotation(const ElementId& id) {
  return OpError(OpError::Kind::UnknownAnnotation,
                 fmt::format("no annotation of the document is {}", model::element_id_text(id)), id);
}

void add_once(std::vector<ElementId>& list, const ElementId& id) {
  if (std::ranges::find(list, id) == list.end()) list.push_back(id);
}

// Filled by gather across all named annotations, then emptied into the change record by
// flatten_annots.
struct Flattening {
  bool drew = false;  // an annotation without an appearance was given one
  std::set<ElementId> handled;  // exactly the members listed below
  std::vector<ElementId> flattened;
  std::vector<ElementId> family_members;  // every member of every flattened family, in order
  // Named annotations that stay in the document, family included, because there was nothing to
  // paint for them.
  std::vector<ElementId> left_without_appearance;
  // Holds the named annotation, not the member whose font it was, and is filled only when the
  // document claims PDF/A.
  std::vector<ElementId> fonts_not_embedded;
  std::vector<Placement> placements;
};

// The refusals that guard one named annotation, in their order.
std::expected<LocatedAnnotation, OpError> checked_target(const AnnotationIndex& annotations, const ElementId& id) {
  const auto located = locate_annotation_record(annotations, id);
  if (!located) return std::unexpected(no_such_annotation(id));
  const model::AnnotRecord& record = *located->record;
  if (record.kind.is(model::AnnotKindTag::Redact))
    return std::unexpected(OpError(OpError::Kind::InvalidOp, "a redaction mark is applied, not flattened"));
  if (record.kind.is(model::AnnotKindTag::Widget))
    return std::unexpected(OpError(OpError::Kind::FlattenWidget,
                                   fmt::format("annotation {} is a form field's widget: flatten the form instead",
                                               model::element_id_text(id)),
                                   id));
  // Requires an annotation that is an object of its own, with no path inside it; gather relies on
  // this when it dereferences holder_object.
  if (!id.holder_object() || !id.path.empty())
    return std::unexpected(OpError(OpError::Kind::AnnotationNotEditable,
                                   fmt::format("annotation {} cannot be edited here", model::element_id_text(id)), id));
  return *located;
}

// The family includes the start, so its own lock refuses too. A member that cannot be located has
// no flags to check and is passed over.
std::expected<void, OpError> check_family(const AnnotationIndex& annotations, const model::AnnotRecord& start,
                                          const std::vector<ElementId>& family) {
  if (family_has_other_redaction(start, family, annotations))
    return std::unexpected(OpError(OpError::Kind::InvalidOp,
                                   "flattening this annotation would drop a redaction mark grouped with or "
                                   "answering it"));
  for (const ElementId& member : family) {
    const auto located = locate_annotation_record(annotations, member);
    if (located && (located->record->flags & kAnnotLockedFlag) != 0)
      return std::unexpected(annotation_locked(member));
  }
  return {};
}

// Had and Drawn both lead on to placing; Drawn also makes the inventory stale, and None leaves the
// annotation in the document.
enum class Appearance : std::uint8_t { Had, Drawn, None };

// None when the annotation has no appearance and none could be drawn.
std::expected<Appearance, OpError> ensure_appearance(cos::ObjectStore& store, syntax::Dictionary& annot,
                                                     const build::AppearanceBuilder* builder,
                                                     const build::EditBlobs& blobs) {
  // An existing appearance is used as it is; nothing is written to the store in that case.
  OSMIRA_TRY(const auto appearance, model::annot_appearance(store.reader(), annot));
  if (appearance) return Appearance::Had;
  OSMIRA_TRY(const auto reading, read_annot_spec(store.reader(), annot));
  if (!reading) return Appearance::None;
  auto drawn = regenerate_annotation(store, builder, blobs, annot, RegenerateRequest{});
  if (!drawn) {
    // Only failures peculiar to this annotation become None; anything else is passed up and stops
    // the operation.
    if (cannot_be_drawn(drawn.error())) return Appearance::None;
    return std::unexpected(std::move(drawn.error()));
  }
  return Appearance::Drawn;
}

// The placements of the family's drawn members, the named annotation by the
// dictionary in hand.
std::expected<void, OpError> place_family(cos::ObjectStore& store, const AnnotationIndex& annotations,
                                          const model::PageTree& tree, const std::vector<ElementId>& family,
                                          const ElementId& target,
                                          const syntax::Dictionary& target_dict, FlattenIntent intent, bool pdfa,
                                          Flattening& work) {
  const cos::Reader& reader = store.reader();
  for (const ElementId& member : family) {
    const auto located = locate_annotation_record(annotations, member);
    if (!located) continue;
    std::optional<syntax::Dictionary> dict;
    // The target's visibility was checked in gather, and its dictionary was in hand when a look
    // was drawn. Other members are read from the store and must pass the visibility check
    // themselves.
    if (member == target) {
      dict = target_dict;
    } else {
      OSMIRA_TRY(dict, annotation_dict_of_record(reader, *located->record));
      if (!dict) continue;
      OSMIRA_TRY(const bool drawn, annotation_visible_for_intent(reader, *dict, located->record->flags, intent));
      // Skipping a member affects painting only: gather still puts it on the removal list, so a
      // hidden reply disappears with its family without being drawn.
      if (!drawn) continue;
    }
    OSMIRA_TRY(const std::uint16_t rotation, page_rotation_degrees(tree, located->page->page));
    OSMIRA_TRY(auto placement, build_placement(store, *dict, located->record->flags, rotation));
    if (!placement) continue;
    // A family is placed once, all together: if the target is listed, it is last.
    if (pdfa && !placement->fonts_embedded &&
        (work.fonts_not_embedded.empty() || work.fonts_not_embedded.back() != target))
      work.fonts_not_embedded.push_back(target);
    // Page and position come from the inventory record, since build_placement is given neither.
    placement->page = located->page->page;
    placement->page_index = located->page_index;
    placement->annot_index = located->record->index;
    work.placements.push_back(std::move(*placement));
  }
  return {};
}

std::expected<void, OpError> gather(cos::ObjectStore& store, const AnnotationIndex& annotations,
                                    const model::PageTree& tree, const FlattenAnnots& args, const build::AppearanceBuilder* builder,
                                    const build::EditBlobs& blobs, bool pdfa, Flattening& work) {
  for (const ElementId& id : args.annots) {
    // Already taken along by an earlier family. With annots [A, B] and A's family {A, B}, B is not
    // flattened a second time; `flattened` holds A alone and B is later reported among
    // further_elements.
    if (work.handled.contains(id)) continue;
    OSMIRA_TRY(const LocatedAnnotation located, checked_target(annotations, id));
    OSMIRA_TRY(auto loaded, model::load_object_dict(store.reader(), *id.holder_object()));
    if (!loaded) return std::unexpected(no_such_annotation(id));
    syntax::Dictionary annot = std::move(*loaded);
    OSMIRA_TRY(const bool drawn,
               annotation_visible_for_intent(store.reader(), annot, located.record->flags, args.intent));
    // Passed over before the family is examined, so a lock or redaction mark in the family of an
    // annotation that is not visible does not refuse the request.
    if (!drawn) continue;
    const std::vector<ElementId> family = annotation_family(*located.record, annotations);
    // Has to precede ensure_appearance, which may write to the store: a family about to be refused
    // should not get a new look first.
    OSMIRA_TRY_VOID(check_family(annotations, *located.record, family));
    OSMIRA_TRY(const Appearance appearance, ensure_appearance(store, annot, builder, blobs));
    if (appearance == Appearance::Drawn) work.drew = true;
    if (appearance == Appearance::None) {
      work.left_without_appearance.push_back(id);
      continue;
    }
    OSMIRA_TRY_VOID(place_family(store, annotations, tree, family, id, annot, args.intent, pdfa, work));
    // Families can overlap; the set lets each member onto the removal list once. Members are
    // recorded only after placing has succeeded, and whether or not they were painted.
    for (const ElementId& member : family)
      if (work.handled.insert(member).second) work.family_members.push_back(member);
    work.flattened.push_back(id);
  }
  return {};
}

}  // namespace

std::expected<OpChangeRecord, OpError> flatten_annots(cos::ObjectStore& store, const FlattenAnnots& args,
                                                      const build::AppearanceBuilder* builder,
                                                      const build::EditBlobs& blobs) {
  OSMIRA_TRY(const auto inventory, collect_annotation_records(store.reader()));
  const AnnotationIndex annotations(inventory);
  OSMIRA_TRY(const model::MetadataClaims claims, model::read_conformance_claims(store.reader()));
  // Read once for every member's page rotation: drawing missing looks changes no page.
  OSMIRA_TRY(const model::PageTree tree, model::read_page_tree(store.reader()));
  Flattening work;
  // The PDF/A claim affects only which unembedded fonts are reported, not what is painted.
  OSMIRA_TRY_VOID(gather(store, annotations, tree, args, builder, blobs, claims.pdfa.has_value(), work));

  OpChangeRecord record = empty_change_record();
  // Painted pages come first in `touched`; pages from the removal are added below if new. Painted
  // [P1] and removal [P1, P2] give [P1, P2].
  OSMIRA_TRY(record.touched, place_appearances(store, std::move(work.placements)));
  if (!work.flattened.empty()) {
    // One removal over every family: a deletion per family would read every page
    // again for each. Painting changes only the pages' content and resources, so the
    // inventory stands unless a look was drawn, which rewrote an annotation.
    std::optional<std::vector<PageAnnotations>> painted;
    if (work.drew) {
      OSMIRA_TRY(painted, collect_annotation_records(store.reader()));
    }
    OSMIRA_TRY(const auto pages,
               remove_annotations_with_tags(store, painted ? *painted : inventory, work.family_members));
    for (const ElementId& page : pages) add_once(record.touched, page);
    // A member of one family may also have been flattened under its own name, so the whole list of
    // named ones is consulted, not just the family's target.
    const std::set<ElementId> named(work.flattened.begin(), work.flattened.end());
    for (const ElementId& member : work.family_members)
      if (!named.contains(member)) record.further_elements.push_back(member);
    record.removes_data = true;
  }
  // Moved out last, because the set of named annotations above is built from this list.
  record.flattened_untagged = std::move(work.flattened);
  record.elements_with_unembedded_fonts = std::move(work.fonts_not_embedded);
  record.left_without_appearance = std::move(work.left_without_appearance);
  return record;
}

ExecuteResult execute(EditContext& context, const FlattenAnnots& args) {
  return flatten_annots(context.document.store(), args, context.appearance, context.blobs);
}

}  // namespace osmirapdf::ops
