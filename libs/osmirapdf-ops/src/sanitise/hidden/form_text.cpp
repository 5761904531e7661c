/*
 * Decides which text can be cut from a form's own stream because it is hidden in every drawing of
 * the form. A run takes one walk record per page, keeps the text states met at each BT and merges
 * the glyphs of the drawings into one state per form. Forms with hidden text that are not found in
 * use elsewhere are then planned. A cut is tried under the recorded states and accepted only if
 * the resulting bytes agree. The document is not written to; the result is a plan.
 */
#include "osmirapdf/ops/sanitise/hidden/form_text.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "osmirapdf/content/edit/glyph_removal.hpp"
#include "osmirapdf/content/graphics_params.hpp"
#include "osmirapdf/content/operators.hpp"
#include "osmirapdf/content/write/scrub.hpp"
#include "osmirapdf/content/walk.hpp"
#include "osmirapdf/content/write_back.hpp"
#include "osmirapdf/model/page_contents.hpp"
#include "osmirapdf/ops/sanitise/hidden/finder.hpp"
#include "osmirapdf/ops/sanitise/hidden/form_use.hpp"
#include "osmirapdf/ops/sanitise/hidden/form_walk.hpp"
#include "osmirapdf/ops/sanitise/hidden/page_facts.hpp"
#include "osmirapdf/ops/sanitise/hidden/streams.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace {
namespace form_text_detail {

// The graphics state met at each (form, BT position), one per distinct text state.
using FormBtStates = std::map<std::pair<std::uint32_t, std::uint64_t>, std::map<TextStateAtBt, content::GraphicsParams>>;

// The labels a glyph was hidden with, as bits; in an item's order: by name.
enum HiddenTextLabel : std::uint8_t { kLabelCovered = 1, kLabelLowContrast = 2, kLabelTiny = 4 };

// One text object of a form, over every invocation.
struct FormTextObjectState {
  // The glyphs it shows, up to the first one whose font is no object of its own.
  std::optional<std::vector<ShownGlyph>> glyphs;
  std::vector<std::uint8_t> labels;         // per glyph, the labels of any invocation
  std::vector<std::uint8_t> always_hidden;  // per glyph, 1 while every invocation labelled it
  // Judged over all glyphs of a drawing, also those after one that cannot be measured, so it can
  // be true while every entry of labels is still 0.
  bool labelled = false;
  // Stays set once set, and makes plan_form keep the object. Causes are drawings that show
  // different glyphs, a glyph that cannot be measured, a BT without a recorded state, or too many
  // text states.
  bool inconsistent = false;
  std::set<TextStateAtBt> text_states;  // at most kMaxFormTextStates
};

// Limits the work in plan_form, where each further text state costs another trial scrub and
// serialisation of the whole form.
inline constexpr std::size_t kMaxFormTextStates = 64;

// One form met on any page.
struct FormTextState {
  // False when the number is no candidate form or its stream gave no parsed content. No drawing is
  // then merged, so hidden_found stays false and the form is not planned.
  bool analysable = false;
  std::optional<content::PageContent> content;
  OpObjects objects;  // content object by operation index
  std::uint64_t operation_count = 0;
  std::map<std::uint32_t, FormTextObjectState> text_objects;  // by content-object id
  bool hidden_found = false;
  // Hidden glyphs were shown by an operation outside every text object. No cut can reach them, so
  // form_text_left reports text left whatever else is removed.
  bool unmatched_hidden = false;
};

constexpr std::uint64_t kMost64 = std::numeric_limits<std::uint64_t>::max();

// Compares before adding, so the sum cannot wrap: kMost64 - 1 plus 3 gives kMost64.
std::uint64_t add_saturated(std::uint64_t a, std::uint64_t b) { return a > kMost64 - b ? kMost64 : a + b; }

// The wide test, which decides whether a form is looked at in the first place. Whether a glyph may
// be cut depends on label_of, which accepts fewer cases.
bool is_hidden_reason(HiddenReason reason) {
  return reason == HiddenReason::OffPage || reason == HiddenReason::Tiny || reason == HiddenReason::LowContrast ||
         reason == HiddenReason::Covered;
}

// Gives the label bit that allows a glyph to be cut, or 0 for none. OffPage has no label although
// is_hidden_reason accepts it, and low contrast counts only in a drawing that is not blended.
std::uint8_t label_of(HiddenReason reason, bool blended) {
  switch (reason) {
    case HiddenReason::Tiny:
      return kLabelTiny;
    case HiddenReason::LowContrast:
      return blended ? 0 : kLabelLowContrast;
    case HiddenReason::Covered:
      return kLabelCovered;
    default:
      return 0;
  }
}

// Makes one item per set bit, in the order of the table: labels of 5, which is 1 + 4, give
// "covered" and then "tiny".
std::vector<SanitiseItem> label_items(std::uint8_t labels, std::uint32_t form) {
  std::vector<SanitiseItem> items;
  const std::pair<std::uint8_t, const char*> names[] = {
      {kLabelCovered, "covered"}, {kLabelLowContrast, "low-contrast"}, {kLabelTiny, "tiny"}};
  for (const auto& [bit, name] : names) {
    if ((labels & bit) != 0)
      items.push_back(SanitiseItem{SanitiseItemKind::HiddenText, std::nullopt, form, std::nullopt, name, std::nullopt});
  }
  return items;
}

// The operation of the form's content at a walked keyword position.
std::optional<std::size_t> op_index_at(const content::PageContent& content, std::uint64_t position) {
  const content::OpPosition found = content::op_at_position(content, position, 0);
  if (!found.found) return std::nullopt;
  return found.index;
}

// Whether any glyph a text showing of this drawing gave is hidden.
bool shows_hidden_text(const FormInvocation& invocation, const std::vector<FormGlyph>& glyphs) {
  return std::ranges::any_of(invocation.text_shows, [&](const FormTextShow& show) {
    // Both ends are clamped to the glyphs recorded, so a range beyond them becomes empty: with 10
    // glyphs, 12 to 15 turns into 10 to 10.
    const std::size_t end = std::min(show.glyph_end, glyphs.size());
    for (std::size_t glyph = std::min(show.glyph_start, end); glyph < end; ++glyph) {
      if (is_hidden_reason(glyphs[glyph].reason)) return true;
    }
    return false;
  });
}

// Tells whether labelled text stays in the form after the planned removals. In an object that is
// not touched, any label counts. In one that is cut, what counts is a glyph labelled in some
// drawing but not in all, because the cut spares it.
bool form_text_left(const FormTextState& state, const HiddenFindings& findings) {
  if (state.unmatched_hidden) return true;
  for (const auto& [id, object] : state.text_objects) {
    const bool taken = findings.removed_objects.contains(id) || findings.text_cuts.contains(id);
    if (!taken) {
      if (object.labelled) return true;
      continue;
    }
    if (object.inconsistent) {
      if (object.labelled) return true;
      continue;
    }
    for (std::size_t i = 0; i < object.labels.size() && i < object.always_hidden.size(); ++i) {
      if (object.labels[i] != 0 && object.always_hidden[i] == 0) return true;
    }
  }
  return false;
}

// Everything one call of the analysis holds.
class FormTextAnalysis {
 public:
  FormTextAnalysis(const Document& document, WorkBudget& budget, text::FontCache& fonts, const FormPageRecords* known)
      : document_(document), store_(document.store()), budget_(budget), fonts_(fonts), known_(known) {}

  std::expected<FormTextPlan, OpError> run();

 private:
  // None when the page could not be examined: then nothing is planned at all.
  std::expected<std::optional<FormPageRecord>, OpError> walk_page(const model::PageTree& tree, std::size_t index);
  // Charges the walk and keeps its text states.
  std::expected<void, OpError> take_walk(const FormPageRecord& record);
  std::expected<void, OpError> take_invocation(const FormInvocation& invocation, const std::vector<FormGlyph>& glyphs);
  std::expected<FormTextState*, OpError> state_of(std::uint32_t form);
  std::expected<FormRewritePlan, OpError> plan_form(std::uint32_t form, const FormTextState& state, bool& left);
  std::optional<content::PageContent> working_content(std::uint32_t form, const FormTextState& state,
                                                      std::size_t pass) const;

  const Document& document_;
  const cos::ObjectStore& store_;
  WorkBudget& budget_;
  text::FontCache& fonts_;
  // Form streams by object number. Only forms in this map can be parsed or planned.
  FormCandidates candidates_;
  std::vector<ContentStreamEntry> other_streams_;
  // May be null. Pages without a record in it are walked during the run.
  const FormPageRecords* known_;
  // Filled from all page records before any form is planned; working_content takes its start
  // states from here.
  FormBtStates bt_states_;
  // Map nodes do not move, so a pointer from state_of stays valid while other forms are added.
  std::map<std::uint32_t, FormTextState> states_;
};

// The stages build on one another: sort the streams, record all pages, pick the forms that hide
// text, merge their drawings, look for other uses, then plan. All drawings of a form must be
// merged before it is planned, as a single one that shows a glyph visibly rules out its removal.
std::expected<FormTextPlan, OpError> FormTextAnalysis::run() {
  OSMIRA_TRY(std::vector<ContentStreamEntry> streams, collect_content_streams(store_, budget_));
  for (ContentStreamEntry& entry : streams) {
    if (entry.kind == ContentStreamKind::Form) {
      const std::uint32_t number = entry.number;
      candidates_.emplace(number, std::move(entry));
    } else {
      other_streams_.push_back(std::move(entry));
    }
  }
  OSMIRA_TRY(const model::PageTree tree, sanitise_page_list(store_));
  // A deque keeps its elements in place when it grows at the end, which the pointers in records
  // rely on; a vector would move them.
  std::deque<FormPageRecord> walked;
  std::vector<const FormPageRecord*> records;  // by page
  for (std::size_t index = 0; index < tree.pages.size() && index < tree.ids.size(); ++index) {
    const FormPageRecord* record = nullptr;
    if (known_ != nullptr) {
      if (const auto found = known_->find(index); found != known_->end()) record = &found->second;
    }
    if (record == nullptr) {
      OSMIRA_TRY(std::optional<FormPageRecord> fresh, walk_page(tree, index));
      // The missing page might draw a form with its text visible, so nothing could be said to be
      // hidden in every drawing.
      if (!fresh) return FormTextPlan{};
      record = &walked.emplace_back(std::move(*fresh));
    }
    OSMIRA_TRY_VOID(take_walk(*record));
    records.push_back(record);
  }
  // Only a form some drawing of which hides text can be planned, so only those forms
  // are parsed and followed through their drawings; most documents have none.
  std::set<std::uint32_t> hiding;
  for (const FormPageRecord* record : records) {
    for (const FormInvocation& invocation : record->invocations) {
      if (invocation.form && shows_hidden_text(invocation, record->glyphs)) hiding.insert(*invocation.form);
    }
  }
  for (const FormPageRecord* record : records) {
    for (const FormInvocation& invocation : record->invocations) {
      // Drawings that hide nothing are merged as well, since they are the ones that clear
      // always_hidden for glyphs another drawing hides.
      OSMIRA_TRY_VOID(budget_.take());
      if (invocation.form && hiding.contains(*invocation.form))
        OSMIRA_TRY_VOID(take_invocation(invocation, record->glyphs));
    }
  }
  if (std::ranges::none_of(states_, [](const auto& entry) { return entry.second.hidden_found; })) return FormTextPlan{};

  OSMIRA_TRY(const FormUse use, find_forms_used_elsewhere(store_, candidates_, other_streams_, tree, budget_));
  FormTextPlan plan;
  for (const auto& [form, state] : states_) {
    if (!state.hidden_found || !candidates_.contains(form)) continue;
    // A search that did not complete is treated like a use found: some place outside the recorded
    // drawings might show the text.
    if (!use.complete || use.used.contains(form)) {
      plan.left_forms.insert(form);
      continue;
    }
    bool left = false;
    OSMIRA_TRY(FormRewritePlan planned, plan_form(form, state, left));
    plan.plans.push_back(std::move(planned));
    // A form can be both planned and left, when only a part of its labelled text can go.
    if (left) plan.left_forms.insert(form);
  }
  return plan;
}

// Separates two kinds of failure: a hard read failure is passed on as an error, while any other
// failure to get the content or its facts gives no record.
std::expected<std::optional<FormPageRecord>, OpError> FormTextAnalysis::walk_page(const model::PageTree& tree,
                                                                                 std::size_t index) {
  FormWalkRecorder recorder;
  const cos::Reader& reader = document_.reader();
  auto bytes = model::page_content_bytes(reader, tree.pages[index].dict);
  if (!bytes) {
    if (is_hard_read_failure(bytes.error())) return std::unexpected(OpError(std::move(bytes.error())));
    return std::nullopt;
  }
  auto facts = collect_document_facts(document_, model::page_at(tree, index), *bytes, &recorder, fonts_);
  if (!facts) {
    if (is_hard_read_failure(facts.error())) return std::unexpected(OpError(std::move(facts.error())));
    // Without a record take_walk has nothing to charge, so the operations walked before the
    // failure are charged here.
    OSMIRA_TRY_VOID(budget_.take(recorder.operations()));
    return std::nullopt;
  }
  return std::move(recorder).finish(*facts);
}

std::expected<void, OpError> FormTextAnalysis::take_walk(const FormPageRecord& record) {
  OSMIRA_TRY_VOID(budget_.take(record.charge));
  // The first parameters met for a text state are kept; a later entry with an equal state at the
  // same BT changes nothing.
  for (const FormBtState& entry : record.bt_states)
    bt_states_[{entry.form, entry.position}].try_emplace(entry.text, entry.params);
  return {};
}

// Parses a form the first time it is asked for and stores the outcome, also when the form cannot
// be analysed, so that no form is parsed twice in a run.
std::expected<FormTextState*, OpError> FormTextAnalysis::state_of(std::uint32_t form) {
  if (const auto found = states_.find(form); found != states_.end()) return &found->second;
  FormTextState state;
  if (const auto candidate = candidates_.find(form); candidate != candidates_.end()) {
    OSMIRA_TRY(std::optional<content::PageContent> parsed, parse_for_sanitise(store_, candidate->second, budget_));
    if (parsed) {
      OSMIRA_TRY_VOID(budget_.take(parsed->ops.size()));
      state.analysable = true;
      state.operation_count = parsed->ops.size();
      state.objects = op_object_map(*parsed);
      for (const content::ContentObject& object : parsed->objects) {
        if (object.kind == content::ContentObjectKind::Text) state.text_objects.emplace(object.id, FormTextObjectState{});
      }
      state.content = std::move(parsed);
    }
  }
  return &states_.emplace(form, std::move(state)).first->second;
}

// Merges one drawing into the state of its form. Glyphs are first gathered by text object, through
// the position of the operation that showed them; each object then takes in their labels and the
// text state at its BT.
std::expected<void, OpError> FormTextAnalysis::take_invocation(const FormInvocation& invocation,
                                                             const std::vector<FormGlyph>& glyphs_shown) {
  if (!invocation.form) return {};
  OSMIRA_TRY(FormTextState* const state, state_of(*invocation.form));
  if (!state->analysable) return {};
  OSMIRA_TRY_VOID(budget_.take(add_saturated(state->text_objects.size(), invocation.text_shows.size())));

  const content::PageContent& content = *state->content;
  std::map<std::uint32_t, std::vector<std::size_t>> received;  // glyph indexes by text object
  for (const FormTextShow& show : invocation.text_shows) {
    const std::size_t end = std::min(show.glyph_end, glyphs_shown.size());
    const std::size_t start = std::min(show.glyph_start, end);
    bool hidden = false;
    for (std::size_t glyph = start; glyph < end; ++glyph)
      hidden = hidden || is_hidden_reason(glyphs_shown[glyph].reason);
    state->hidden_found = state->hidden_found || hidden;
    const std::optional<std::size_t> op = op_index_at(content, show.position);
    const std::optional<std::uint32_t> object = op && *op < state->objects.size() ? state->objects[*op] : std::nullopt;
    // These glyphs cannot be assigned to an object. They are remembered only if some were hidden,
    // because visible ones need no action.
    if (!object || !state->text_objects.contains(*object)) {
      state->unmatched_hidden = state->unmatched_hidden || hidden;
      continue;
    }
    std::vector<std::size_t>& glyphs = received[*object];
    // Several showings in one object are joined in drawing order, so that index i can be compared
    // from one drawing to the next.
    for (std::size_t glyph = start; glyph < end; ++glyph) glyphs.push_back(glyph);
  }

  for (const auto& [id, glyphs] : received) {
    FormTextObjectState& object = state->text_objects[id];
    std::vector<ShownGlyph> list;
    std::vector<std::uint8_t> labels;
    object.labelled = object.labelled || std::ranges::any_of(glyphs, [&](std::size_t glyph) {
      return label_of(glyphs_shown[glyph].reason, invocation.blended) != 0;
    });
    for (const std::size_t glyph : glyphs) {
      const FormGlyph& shown = glyphs_shown[glyph];
      if (!shown.glyph) {
        // What follows cannot be measured, so the object could never be cut or taken
        // whole without losing glyphs no one judged.
        object.inconsistent = true;
        break;
      }
      list.push_back(*shown.glyph);
      labels.push_back(label_of(shown.reason, invocation.blended));
    }
    if (!object.glyphs) {
      // The first drawing sets the glyph list that later ones must equal. Labels start at 0 and
      // always_hidden at 1, so the merge below starts from values that change nothing.
      object.glyphs = list;
      object.labels.assign(list.size(), 0);
      object.always_hidden.assign(list.size(), 1);
    } else if (*object.glyphs != list) {
      object.inconsistent = true;
    }
    const std::size_t shortest = std::min(object.glyphs->size(), list.size());
    // Labels gather over the drawings, while one drawing without a label clears always_hidden.
    // Labels {4, 0, 1} and then {4, 2, 0} give labels {4, 2, 1} and always_hidden {1, 0, 0}, so
    // only the first glyph may be cut.
    for (std::size_t i = 0; i < shortest; ++i) {
      if (labels[i] == 0) object.always_hidden[i] = 0;
      object.labels[i] |= labels[i];
    }

    const content::ContentObject* found = content::find_content_object(content, id);
    const std::optional<std::uint64_t> bt_position =
        found != nullptr && found->first_op < content.ops.size() ? content::keyword_position(content.ops[found->first_op])
                                                                  : std::nullopt;
    // Ties the object to the text state of this drawing by the position of its first operation.
    // Without a match there is no state to try the cut under, so the object has to be kept.
    const auto bt = std::ranges::find_if(invocation.text_objects, [&](const auto& entry) {
      return bt_position && entry.first == *bt_position;
    });
    if (bt == invocation.text_objects.end()) {
      object.inconsistent = true;
    } else if (!object.text_states.contains(bt->second)) {
      if (object.text_states.size() >= kMaxFormTextStates) {
        object.inconsistent = true;
      } else {
        object.text_states.insert(bt->second);
      }
    }
  }
  return {};
}

// Copies the form's content and gives its text objects the start states chosen for this pass.
// Returns nothing when a recorded BT has no operation in the content or the chosen state has no
// parameters; plan_form then gives the form up.
std::optional<content::PageContent> FormTextAnalysis::working_content(std::uint32_t form, const FormTextState& state,
                                                                      std::size_t pass) const {
  content::PageContent copy = *state.content;
  const FormBtStates& recorded = bt_states_;
  // Keys sort by form and then by position, so starting at {form, 0} and stopping at the next form
  // visits exactly this form's entries.
  for (auto at = recorded.lower_bound({form, 0}); at != recorded.end() && at->first.first == form; ++at) {
    const std::optional<std::size_t> op = op_index_at(copy, at->first.second);
    if (!op) return std::nullopt;
    const std::optional<std::uint32_t> id = *op < state.objects.size() ? state.objects[*op] : std::nullopt;
    if (!id) continue;
    const auto object_state = state.text_objects.find(*id);
    if (object_state == state.text_objects.end()) continue;
    const auto object = std::ranges::find_if(copy.objects, [&](const content::ContentObject& o) { return o.id == *id; });
    if (object == copy.objects.end() || object->first_op != *op) continue;
    // An object no invocation gave glyphs has nothing to cut, so no state to agree on.
    const std::set<TextStateAtBt>& states = object_state->second.text_states;
    if (states.empty()) continue;
    auto chosen = states.begin();
    // An object with fewer states than there are passes repeats its last one: with 2 states,
    // passes 0, 1, 2 and 3 use states 0, 1, 1 and 1.
    std::advance(chosen, static_cast<std::ptrdiff_t>(std::min(pass, states.size() - 1)));
    const auto params = at->second.find(*chosen);
    if (params == at->second.end()) return std::nullopt;
    object->start_state = params->second;
  }
  return copy;
}

// Turns the merged glyph labels of one form into removals and cuts, then checks them by trial.
// left is set when labelled text will remain. The plan carries content only if there is something
// to write and each trial succeeded.
std::expected<FormRewritePlan, OpError> FormTextAnalysis::plan_form(std::uint32_t form, const FormTextState& state,
                                                                    bool& left) {
  FormRewritePlan plan;
  plan.form = form;
  HiddenFindings& findings = plan.findings;
  std::uint64_t entries = 0;
  for (const auto& [id, object] : state.text_objects) entries = add_saturated(entries, object.glyphs ? object.glyphs->size() : 0);
  OSMIRA_TRY_VOID(budget_.take(entries));

  std::optional<content::PageContent> first = working_content(form, state, 0);
  if (!first) {
    left = true;
    return plan;
  }
  std::size_t passes = 1;
  for (const content::ContentObject& object : first->objects) {
    OSMIRA_TRY_VOID(budget_.take());
    const auto found = state.text_objects.find(object.id);
    const FormTextObjectState* text = found != state.text_objects.end() ? &found->second : nullptr;
    // Also holds for objects that are not text, that no drawing gave glyphs, or whose glyph list
    // is empty, since none_of is true for an empty range.
    if (text == nullptr || text->inconsistent || !text->glyphs ||
        std::ranges::none_of(text->always_hidden, [](std::uint8_t hidden) { return hidden != 0; })) {
      findings.kept_objects.push_back(object.id);
      continue;
    }
    std::uint8_t labels = 0;
    std::vector<std::uint8_t> mask(text->glyphs->size(), 0);
    for (std::size_t i = 0; i < mask.size(); ++i) {
      // Only glyphs labelled in every drawing are masked and lend their labels to the items. With
      // labels {4, 2, 1} and always_hidden {1, 0, 0}, the mask is {1, 0, 0} and the single item is
      // "tiny".
      if (text->always_hidden[i] == 0) continue;
      labels |= text->labels[i];
      mask[i] = 1;
    }
    std::vector<SanitiseItem> items = label_items(labels, form);
    // An object whose glyphs all go is removed whole and needs no measuring. A partial cut needs
    // the glyph advances, and the object is kept if they cannot be had or the cut is not possible.
    if (std::ranges::all_of(mask, [](std::uint8_t cut) { return cut != 0; })) {
      if (!plan_content_object_removal(findings, *first, object.id, std::move(items))) {
        findings.kept_objects.push_back(object.id);
        findings.hidden_kept.push_back(HiddenKept{HiddenKeptKind::NotRemovable, form, std::nullopt, 1});
        continue;
      }
    } else {
      OSMIRA_TRY(auto table, measure_glyph_advances(document_.reader(), fonts_, *text->glyphs));
      if (!table || !content::can_remove_glyphs(*first, object.id, *table, mask)) {
        findings.kept_objects.push_back(object.id);
        continue;
      }
      findings.text_cuts.emplace(object.id, content::GlyphCut{std::move(*table), std::move(mask)});
      findings.items[object.id] = std::move(items);
    }
    // Reached only for objects that are removed or cut, so kept objects add no passes. The number
    // stays within kMaxFormTextStates.
    passes = std::max(passes, text->text_states.size());
  }

  if (findings.removed_objects.empty() && findings.text_cuts.empty() && findings.removed_ops.empty()) {
    left = form_text_left(state, findings);
    return plan;
  }
  const PageLocation location{form, std::nullopt};
  // Has to follow the loop above, as it reads the removed and cut objects from the findings. No
  // sequence states are passed, so no span is treated as hidden here.
  const PropertyListUses uses = alternate_text_of_removed_content(findings, *first, {}, state.objects, location);
  const ContentStreamEntry& entry = candidates_.at(form);
  const std::optional<syntax::Object> resources =
      entry.resources != nullptr ? std::optional(syntax::Object(*entry.resources)) : std::nullopt;
  // The resources may not change for a form, so a named list that keeps its alternate text is
  // reported, not rewritten.
  OSMIRA_TRY_VOID(strip_alternate_text_properties(store_, *first, resources ? &*resources : nullptr, findings, uses,
                                                  location, false));

  // The cut must come out the same whatever state the form is entered with, or some
  // place that draws it would see its text move.
  std::optional<syntax::Bytes> agreed;
  for (std::size_t pass = 0; pass < passes; ++pass) {
    OSMIRA_TRY_VOID(budget_.take(state.operation_count));
    // Each pass starts from a fresh copy, so one trial does not affect the next. A scrub that
    // returns anything but an empty result also gives the form up.
    std::optional<content::PageContent> working = working_content(form, state, pass);
    if (!working || !content::scrub_page_content(*working, removal_request(findings)).empty()) {
      left = true;
      return plan;
    }
    syntax::Bytes bytes;
    for (const content::SegmentOutput& output : content::serialize_page_content(*working, false)) {
      if (output.bytes) bytes += *output.bytes;
    }
    if (agreed && *agreed != bytes) {
      left = true;
      return plan;
    }
    agreed = std::move(bytes);
  }
  // Hands on the copy made for pass 0, still unscrubbed, for the writer to use with the findings;
  // the copies scrubbed above served for comparison alone.
  plan.content = std::move(first);
  left = form_text_left(state, findings);
  return plan;
}

}  // namespace form_text_detail
}  // namespace

std::expected<FormTextPlan, OpError> plan_form_text_removal(const Document& document, WorkBudget& budget,
                                                            text::FontCache& fonts, const FormPageRecords* known) {
  form_text_detail::FormTextAnalysis analysis(document, budget, fonts, known);
  return analysis.run();
}

// Runs the full planning and adds up the objects, cuts and loose operations it would remove,
// without writing. Forms in skip are left out, and the sum stops at the largest value instead of
// wrapping.
std::expected<std::uint64_t, OpError> count_form_text_removals(const Document& document,
                                                               const std::set<std::uint32_t>& skip,
                                                               WorkBudget& budget, text::FontCache& fonts,
                                                               const FormPageRecords* known) {
  OSMIRA_TRY(const FormTextPlan plan, plan_form_text_removal(document, budget, fonts, known));
  std::uint64_t count = 0;
  for (const FormRewritePlan& form : plan.plans) {
    if (skip.contains(form.form)) continue;
    const HiddenFindings& findings = form.findings;
    count = form_text_detail::add_saturated(
        count, findings.removed_objects.size() + findings.text_cuts.size() + findings.removed_ops.size());
  }
  return count;
}

}  // namespace osmirapdf::ops
