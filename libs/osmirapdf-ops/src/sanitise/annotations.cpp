/*
 * Takes annotations out of a document, sparing links, widgets and redaction marks, and reports
 * what went and which marks are left. It works on an inventory read page by page: a selection of
 * ids is built from it, widened by pop-ups, reported, and removed once replies to it have been
 * unlinked. The selection must be complete before removal starts. The inventory does not follow
 * later edits, so it is read again before the marks are listed.
 */
#include "osmirapdf/ops/sanitise/annotations.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "osmirapdf/model/annotations.hpp"
#include "osmirapdf/ops/annotations/removal.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::ops {
namespace {

using records::ElementId;
using model::AnnotKindTag;

std::set<ElementId> every_annotation_id(const std::vector<PageAnnotations>& inventory) {
  std::set<ElementId> ids;
  for (const PageAnnotations& page : inventory)
    for (const model::AnnotRecord& record : page.annotations) ids.insert(record.id);
  return ids;
}

// A pop-up is its annotation's, or nobody's: one whose Parent is missing, given
// directly, itself or no annotation at all shows a note nothing owns.
bool popup_is_orphan(const model::AnnotRecord& popup, const std::set<ElementId>& annotations) {
  return !popup.parent || *popup.parent == popup.id || !annotations.contains(*popup.parent);
}

std::optional<std::string> subtype_text(const model::AnnotKind& kind) {
  const syntax::BytesView name = model::annot_subtype_name(kind);
  // An empty name is reported as no subtype at all, and bytes that are not valid UTF-8 are
  // replaced and not refused.
  if (name.empty()) return std::nullopt;
  return syntax::utf8_decode_lossy(name);
}

// A reply whose thread goes, or never was in the document, would point at nothing.
std::expected<void, OpError> drop_broken_threads(cos::ObjectStore& store,
                                                 const std::vector<PageAnnotations>& inventory,
                                                 const AnnotationSelection& selection) {
  const std::set<ElementId> annotations = every_annotation_id(inventory);
  for (const PageAnnotations& page : inventory) {
    for (const model::AnnotRecord& record : page.annotations) {
      if (selection.contains(record.id) || !record.in_reply_to) continue;
      // The link stays only if its target is both kept and in the inventory. With 5 selected,
      // reply 8 to 5 loses its IRT, while reply 9 to 8 keeps its own because 8 stays.
      if (!selection.contains(*record.in_reply_to) && annotations.contains(*record.in_reply_to)) continue;
      const std::optional<syntax::ObjectId> own = record.id.whole_object();
      if (!own) continue;
      OSMIRA_TRY_VOID(
          edit_dictionary_object(store, *own, [](syntax::Dictionary& dict) { syntax::dict_remove(dict, "IRT"); }));
    }
  }
  return {};
}

}  // namespace

std::expected<std::vector<PageAnnotations>, OpError> read_annotations_for_sanitise(const cos::ObjectStore& store,
                                                                                   WorkBudget& budget) {
  auto inventory = collect_annotation_records(store.reader());
  if (!inventory) return std::unexpected(OpError(std::move(inventory.error())));
  for (const PageAnnotations& page : *inventory) {
    // Charged by listing, so an annotation that two pages list costs two units.
    if (!page.annotations.empty()) OSMIRA_TRY_VOID(budget.take(page.annotations.size()));
  }
  return std::move(*inventory);
}

// Pop-ups are refused here because select_popups decides on them by their owner.
bool is_removable_annotation(const model::AnnotKind& kind) {
  return !kind.is(AnnotKindTag::Link) && !kind.is(AnnotKindTag::Popup) && !kind.is(AnnotKindTag::Widget) &&
         !kind.is(AnnotKindTag::Redact);
}

// Looks for pop-ups from both sides, as either link may be missing: the Popup entry of a selected
// annotation and the Parent of the pop-up. With orphans set, those without an owner follow too.
void select_popups(const std::vector<PageAnnotations>& inventory, AnnotationSelection& selection, bool orphans) {
  const std::set<ElementId> annotations = orphans ? every_annotation_id(inventory) : std::set<ElementId>{};
  // Candidates are gathered apart, so the selection does not change during the pass and the result
  // does not depend on page order.
  AnnotationSelection popups;
  for (const PageAnnotations& page : inventory) {
    for (const model::AnnotRecord& record : page.annotations) {
      if (selection.contains(record.id) && record.popup) popups.insert(*record.popup);
      if (!record.kind.is(AnnotKindTag::Popup) || selection.contains(record.id)) continue;
      if ((record.parent && selection.contains(*record.parent)) || (orphans && popup_is_orphan(record, annotations)))
        popups.insert(record.id);
    }
  }
  // A Popup entry may name an annotation of another subtype: only pop-ups follow.
  for (const PageAnnotations& page : inventory) {
    for (const model::AnnotRecord& record : page.annotations) {
      if (record.kind.is(AnnotKindTag::Popup) && popups.contains(record.id)) selection.insert(record.id);
    }
  }
}

// The selection must already include its pop-ups, because none are added here. An empty one leaves
// the store, items and touched as they were.
std::expected<void, OpError> remove_selected_annotations(cos::ObjectStore& store,
                                                         const std::vector<PageAnnotations>& inventory,
                                                         const AnnotationSelection& selection,
                                                         std::vector<SanitiseItem>& items,
                                                         std::set<ElementId>& touched) {
  if (selection.empty()) return {};
  // An annotation that several pages list is one thing removed, reported on the first.
  AnnotationSelection reported;
  for (std::size_t page = 0; page < inventory.size(); ++page) {
    for (const model::AnnotRecord& record : inventory[page].annotations) {
      // For an annotation on pages 0 and 2, the item gets page 0; the second insert fails and that
      // listing is skipped.
      if (!selection.contains(record.id) || !reported.insert(record.id).second) continue;
      const std::optional<syntax::ObjectId> own = record.id.whole_object();
      items.push_back(SanitiseItem{SanitiseItemKind::Annotation,
                                   own ? std::optional<std::uint32_t>(own->number) : std::nullopt, std::nullopt,
                                   static_cast<std::uint32_t>(page), subtype_text(record.kind), std::nullopt});
    }
  }
  // Replies are unlinked before their targets go, while the inventory still matches the store.
  OSMIRA_TRY_VOID(drop_broken_threads(store, inventory, selection));
  const std::vector<ElementId> targets(selection.begin(), selection.end());
  OSMIRA_TRY_VOID(remove_annotations_with_tags(store, inventory, targets));
  // Reached only once removal has succeeded; ids already in the set stay.
  touched.insert(selection.begin(), selection.end());
  return {};
}

// Gives each mark once, in the order first met. Only a mark that is an object of its own has a
// number to give, so others are passed over.
std::vector<std::uint32_t> indirect_redaction_marks(const std::vector<PageAnnotations>& inventory) {
  std::vector<std::uint32_t> marks;
  for (const PageAnnotations& page : inventory) {
    for (const model::AnnotRecord& record : page.annotations) {
      if (!record.kind.is(AnnotKindTag::Redact)) continue;
      const std::optional<syntax::ObjectId> own = record.id.whole_object();
      if (own && std::ranges::find(marks, own->number) == marks.end()) marks.push_back(own->number);
    }
  }
  return marks;
}

std::expected<void, OpError> strip_annotations(cos::ObjectStore& store, WorkBudget& budget, SanitiseReport& report,
                                               std::set<ElementId>& touched) {
  OSMIRA_TRY(const std::vector<PageAnnotations> inventory, read_annotations_for_sanitise(store, budget));
  AnnotationSelection selection;
  for (const PageAnnotations& page : inventory) {
    for (const model::AnnotRecord& record : page.annotations)
      if (is_removable_annotation(record.kind)) selection.insert(record.id);
  }
  // Runs after the other kinds are selected, since a pop-up follows its parent only if that is
  // already in the selection.
  select_popups(inventory, selection, true);
  OSMIRA_TRY_VOID(remove_selected_annotations(store, inventory, selection, report.annotations, touched));

  // Read afresh, so that the marks listed are those in the document after removal; this second
  // read is charged to the budget as well.
  OSMIRA_TRY(const std::vector<PageAnnotations> left, read_annotations_for_sanitise(store, budget));
  std::vector<std::uint32_t> marks = indirect_redaction_marks(left);
  if (!marks.empty()) report.warnings.push_back(RedactionMarksKept{std::move(marks)});
  return {};
}

}  // namespace osmirapdf::ops
