/*
 * Finds the annotations that cannot be seen and takes them out of the store, noting in the report
 * what was removed and what was kept for a reason. Control starts in strip_hidden_annotations,
 * which reads the records and their placement verdicts, asks annotation_hidden_verdict about each
 * one and gathers the ids to drop. Removal runs only after every record has been judged, and works
 * on a freshly read inventory. A verdict weighs flags first, then placement together with layer
 * state, which comes from evaluate_oc and its cache in the options. A spent budget or a hard read
 * failure ends the work with an error.
 */
#include "osmirapdf/ops/sanitise/hidden/hidden_annotations.hpp"

#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/ops/annotations/inventory.hpp"
#include "osmirapdf/ops/sanitise/annotations.hpp"
#include "osmirapdf/ops/sanitise/hidden/form_use.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace {

using model::AnnotKindTag;

// The result points into the given value, which must outlive it; a value that is neither a stream
// nor a dictionary gives null.
const syntax::Dictionary* annotation_dict_of(const syntax::Object& value) {
  if (const syntax::Stream* stream = value.as_stream()) return &stream->dict();
  return value.as_dictionary();
}

// A value resolved leniently: none when it cannot be read, hard failures aside.
std::expected<syntax::SharedObject, OpError> resolved_or_none(const cos::ObjectStore& store,
                                                              const syntax::Object& value) {
  auto resolved = cos::resolve_owned(store.reader(), value);
  if (!resolved) return std::unexpected(OpError(std::move(resolved.error())));
  // An empty result inside a successful read becomes a null pointer, so callers must test for null
  // before using the object.
  if (!*resolved) return nullptr;
  return std::move(**resolved);
}

std::expected<OcState, OpError> layer_of(const cos::ObjectStore& store, const syntax::Dictionary& dict,
                                         SanitiseOptions& options, WorkBudget& budget) {
  const syntax::Object* oc = syntax::dict_get(dict, "OC");
  if (oc == nullptr) return OcState::Visible;
  // Only a layer given by reference has an object number to pass on. One written in place is
  // judged again each time, since evaluate_oc caches by number.
  const syntax::ObjectId* reference = oc->as_reference();
  return evaluate_oc(store, options, *oc, reference != nullptr ? std::optional(reference->number) : std::nullopt,
                     budget);
}

// Hidden, or not meant for the screen and not printed either: no reader shows it.
bool flags_hide(const model::AnnotRecord& record) {
  // Flags alone never condemn a pop-up, though annotation_hidden_verdict still weighs its
  // placement and layer.
  if (record.kind.is(AnnotKindTag::Popup)) return false;
  if ((record.flags & kAnnotHiddenFlag) != 0) return true;
  return (record.flags & kAnnotNoViewFlag) != 0 && (record.flags & kAnnotPrintFlag) == 0;
}

// Each verdict that would remove an annotation passes through here, so a hidden widget is reported
// as a form field and stays in the store.
HiddenAnnotationVerdict removal_verdict(const model::AnnotRecord& record) {
  return record.kind.is(AnnotKindTag::Widget) ? HiddenAnnotationVerdict::KeepAsFormField
                                              : HiddenAnnotationVerdict::Remove;
}

// The layer state of what the annotation shows: its own layer and its appearances.
std::expected<OcState, OpError> shown_layer_state(const cos::ObjectStore& store, const syntax::Dictionary& dict,
                                                  SanitiseOptions& options, WorkBudget& budget) {
  OSMIRA_TRY(const OcState own, layer_of(store, dict, options, budget));
  OSMIRA_TRY(const std::optional<syntax::Dictionary> appearances, resolve_dict_value(store, dict, "AP"));
  OSMIRA_TRY(const std::optional<syntax::Bytes> state, dict_resolved_name(store, dict, "AS"));
  const syntax::Dictionary* ap = appearances ? &*appearances : nullptr;
  OSMIRA_TRY(const std::optional<OcState> normal, appearance_oc_state(store, ap, state, "N", options, budget));
  OSMIRA_TRY(const std::optional<OcState> rollover, appearance_oc_state(store, ap, state, "R", options, budget));
  OSMIRA_TRY(const std::optional<OcState> down, appearance_oc_state(store, ap, state, "D", options, budget));
  // A missing or unreadable normal appearance counts as Visible, so its absence alone gives no
  // ground for removal.
  OcState shown = normal.value_or(OcState::Visible);
  // A hidden normal appearance beside a rollover or down appearance that is not hidden may still
  // show something on interaction, so the answer softens to Undecided.
  if (shown == OcState::Hidden && any_alternate_appearance_may_show(rollover, down)) shown = OcState::Undecided;
  // Hidden outranks Undecided: an undecided own layer with a hidden normal appearance, and no
  // alternate that may show, still gives Hidden.
  if (own == OcState::Hidden || shown == OcState::Hidden) return OcState::Hidden;
  if (shown == OcState::Undecided) return OcState::Undecided;
  return own;
}

std::optional<std::uint32_t> index_of(std::size_t page) {
  // A page index that does not fit 32 bits is left out rather than cut: 0x100000000 would
  // otherwise turn into page 0.
  return page <= 0xFFFFFFFF ? std::optional(static_cast<std::uint32_t>(page)) : std::nullopt;
}

std::optional<std::uint32_t> object_of(const model::AnnotRecord& record) {
  const std::optional<syntax::ObjectId> own = record.id.whole_object();
  return own ? std::optional(own->number) : std::nullopt;
}

}  // namespace

// None and Visible differ here. None means there is no readable appearance under the key, Visible
// that there is one and no layer hides it. In shown_layer_state a missing rollover cannot rescue a
// hidden normal appearance, while a visible one can.
std::expected<std::optional<OcState>, OpError> appearance_oc_state(const cos::ObjectStore& store,
                                                                   const syntax::Dictionary* appearances,
                                                                   const std::optional<syntax::Bytes>& state,
                                                                   syntax::BytesView key, SanitiseOptions& options,
                                                                   WorkBudget& budget) {
  const syntax::Object* entry = appearances != nullptr ? syntax::dict_get(*appearances, key) : nullptr;
  if (entry == nullptr) return std::nullopt;
  OSMIRA_TRY(syntax::SharedObject appearance, resolved_or_none(store, *entry));
  if (appearance == nullptr) return std::nullopt;
  // A plain dictionary here is a table of appearances by state name, from which the annotation's
  // AS name picks one. With the states On and Off and an AS of On, only the layer of the On
  // appearance is looked at.
  if (const syntax::Dictionary* states = appearance->as_dictionary()) {
    const syntax::Object* chosen = state ? syntax::dict_get(*states, *state) : nullptr;
    // Without an AS name, or with one the table lacks, no layer can be held against the
    // annotation.
    if (chosen == nullptr) return OcState::Visible;
    // This replaces the object that states and chosen point into, so neither may be used after it.
    OSMIRA_TRY(appearance, resolved_or_none(store, *chosen));
    if (appearance == nullptr) return std::nullopt;
  }
  const syntax::Dictionary* dict = annotation_dict_of(*appearance);
  if (dict == nullptr) return OcState::Visible;
  return layer_of(store, *dict, options, budget);
}

bool any_alternate_appearance_may_show(std::optional<OcState> rollover, std::optional<OcState> down) {
  // Undecided counts as able to show, a missing appearance does not: none with Undecided gives
  // true, none with Hidden gives false.
  return (rollover && *rollover != OcState::Hidden) || (down && *down != OcState::Hidden);
}

std::expected<HiddenAnnotationVerdict, OpError> annotation_hidden_verdict(const cos::ObjectStore& store,
                                                                         const model::AnnotRecord& record,
                                                                         const AnnotationPlacementVerdicts& placements,
                                                                         SanitiseOptions& options,
                                                                         WorkBudget& budget) {
  using enum HiddenAnnotationVerdict;
  // Redaction marks leave before any test, so neither flags, placement nor layer can remove one.
  if (record.kind.is(AnnotKindTag::Redact)) return Keep;
  if (flags_hide(record)) return removal_verdict(record);
  const auto placed = placements.find(record.id);
  const std::optional<syntax::ObjectId> own = record.id.whole_object();
  // Without an object of its own the annotation cannot be loaded by number below, so placement
  // alone decides and its layer is not consulted.
  if (!own) {
    if (placed == placements.end()) return Keep;
    return placed->second ? KeepAsNearPageEdge : removal_verdict(record);
  }
  OcState shown = OcState::Visible;
  auto loaded = store.load_base_object(own->number);
  // Only a hard failure is passed on. After any other, dict stays null and shown stays Visible, so
  // an unreadable annotation is not removed on account of its layer.
  if (!loaded && is_hard_read_failure(loaded.error())) return std::unexpected(OpError(std::move(loaded.error())));
  const syntax::Dictionary* dict = loaded && *loaded != nullptr ? annotation_dict_of(**loaded) : nullptr;
  if (dict != nullptr) {
    OSMIRA_TRY(shown, shown_layer_state(store, *dict, options, budget));
  }

  if (placed != placements.end()) {
    // A true placement means near the page edge and saves the annotation unless its layer is
    // hidden; a false one leads to removal whatever the layer says. When both the edge and an
    // undecided layer apply, the layer is the reason given.
    if (placed->second && shown != OcState::Hidden)
      return shown == OcState::Undecided ? KeepAsUndecidedLayer : KeepAsNearPageEdge;
    return removal_verdict(record);
  }
  if (shown == OcState::Hidden) return removal_verdict(record);
  return shown == OcState::Undecided ? KeepAsUndecidedLayer : Keep;
}

std::expected<HiddenAnnotationRemoval, OpError> remove_hidden_annotations(cos::ObjectStore& store,
                                                                         const std::set<records::ElementId>& hidden,
                                                                         WorkBudget& budget) {
  OSMIRA_TRY(const std::vector<PageAnnotations> inventory, read_annotations_for_sanitise(store, budget));
  AnnotationSelection selection;
  std::size_t records = 0;
  for (const PageAnnotations& page : inventory) {
    records += page.annotations.size();
    for (const model::AnnotRecord& record : page.annotations) {
      // Ids are matched against the inventory just read, so an id in hidden that no longer occurs
      // there is ignored.
      if (hidden.contains(record.id)) selection.insert(record.id);
    }
  }
  // The pop-ups, then the report and the replies, each a walk over every record.
  OSMIRA_TRY_VOID(budget.take(records));
  select_popups(inventory, selection, false);
  // Both charges fall before remove_selected_annotations, so a budget that runs out here ends the
  // work before that call. Three pages of four records each charge 12 twice.
  OSMIRA_TRY_VOID(budget.take(records));
  HiddenAnnotationRemoval removal;
  OSMIRA_TRY_VOID(remove_selected_annotations(store, inventory, selection, removal.items, removal.changed));
  return removal;
}

std::expected<void, OpError> strip_hidden_annotations(cos::ObjectStore& store, SanitiseOptions& options,
                                                      SanitiseReport& report, std::set<records::ElementId>& touched,
                                                      WorkBudget& budget) {
  auto inventory = collect_annotation_records(store.reader());
  if (!inventory) return std::unexpected(OpError(std::move(inventory.error())));
  auto placements = model::off_page_annotations(store.reader());
  if (!placements) return std::unexpected(OpError(std::move(placements.error())));
  // Ids are only collected during the loop. Removing at once would change the store while
  // inventory and placements still describe its earlier state.
  std::set<records::ElementId> hidden;
  for (std::size_t page = 0; page < inventory->size(); ++page) {
    for (const model::AnnotRecord& record : (*inventory)[page].annotations) {
      OSMIRA_TRY_VOID(budget.take());
      // Marks are handled ahead of the verdict because annotation_hidden_verdict answers a plain
      // Keep for them, which would leave no entry in the report.
      if (record.kind.is(AnnotKindTag::Redact)) {
        report.hidden_kept.push_back(HiddenKept{HiddenKeptKind::RedactionMark, object_of(record), index_of(page), 1});
        continue;
      }
      OSMIRA_TRY(const HiddenAnnotationVerdict verdict,
                 annotation_hidden_verdict(store, record, *placements, options, budget));
      // Stays empty for Keep and Remove: the first needs no entry, and the second is reported from
      // the removal's own items.
      std::optional<HiddenKeptKind> kept;
      switch (verdict) {
        case HiddenAnnotationVerdict::Keep:
          break;
        case HiddenAnnotationVerdict::Remove:
          hidden.insert(record.id);
          break;
        case HiddenAnnotationVerdict::KeepAsFormField:
          kept = HiddenKeptKind::FormField;
          break;
        case HiddenAnnotationVerdict::KeepAsUndecidedLayer:
          kept = HiddenKeptKind::UndecidedLayer;
          break;
        case HiddenAnnotationVerdict::KeepAsNearPageEdge:
          kept = HiddenKeptKind::NearPageEdge;
          break;
      }
      if (kept) report.hidden_kept.push_back(HiddenKept{*kept, object_of(record), index_of(page), 1});
    }
  }
  if (hidden.empty()) return {};
  OSMIRA_TRY(HiddenAnnotationRemoval removal, remove_hidden_annotations(store, hidden, budget));
  std::ranges::move(removal.items, std::back_inserter(report.hidden_content));
  // The changed ids are added to whatever the caller already had in touched.
  touched.insert(removal.changed.begin(), removal.changed.end());
  return {};
}

}  // namespace osmirapdf::ops
