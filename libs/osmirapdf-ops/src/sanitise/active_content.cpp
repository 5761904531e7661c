/*
 * Strips active content from a document and reports what it takes out. `strip_active_content`
 * reads the form, removes document scripts and the XFA part, lets an `EntryStripper` loose on the
 * dictionaries, deletes the queued action objects and last clears file keys from streams. The
 * passes share one `ActionScan`, which carries the budgets, the verdicts on chains already walked
 * and the objects to delete. `analyse_action_chain` judges a chain as a whole: one action of an
 * unlisted type, or one that reaches outside, makes all of it active.
 */
#include "osmirapdf/ops/sanitise/active_content.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/catalog.hpp"
#include "osmirapdf/model/name_tree.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::ops {
namespace {

using enum SanitiseItemKind;

std::optional<std::uint32_t> referenced_object(const syntax::Object& value) {
  if (const syntax::ObjectId* reference = value.as_reference()) return reference->number;
  return std::nullopt;
}

// Looks through a stream to its dictionary, so an action stored as a stream is judged like a plain
// one.
const syntax::Dictionary* action_dict_of(const syntax::Object& value) {
  if (const syntax::Stream* stream = value.as_stream()) return &stream->dict();
  return value.as_dictionary();
}

bool is_safe_type(std::string_view type) {
  return std::ranges::find(kSafeActionTypes, type) != kSafeActionTypes.end();
}

// `object` is the number of the reported thing itself and `holder` that of the object it hung
// from; a thing written in place has no number of its own.
SanitiseItem item(SanitiseItemKind kind, std::optional<std::uint32_t> object, std::optional<std::uint32_t> holder,
                  std::optional<std::string> subtype = {}, std::optional<std::string> trigger = {}) {
  return SanitiseItem{kind, object, holder, std::nullopt, std::move(subtype), std::move(trigger)};
}

// The outside-reference test may look at as much as the budget still pays for; what
// it looked at is then charged.
std::expected<std::uint64_t, OpError> inspect(WorkBudget& budget, model::FileWalkBudget& inspection,
                                              const auto& test) {
  // One unit is paid up front, so even a test that visits nothing costs work.
  OSMIRA_TRY_VOID(budget.take());
  const std::uint64_t start = inspection.visits;
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - start;
  inspection.limited = true;
  // `visits` is a running total over many tests, so the limit starts from the present count: 40
  // visits made and 100 units left give 140. `room` keeps the sum from wrapping past the 64-bit
  // maximum.
  inspection.limit = start + std::min(room, budget.remaining());
  auto outside = test();
  if (!outside) return std::unexpected(OpError(std::move(outside.error())));
  const std::uint64_t spent = inspection.visits - start;
  if (spent > 0) OSMIRA_TRY_VOID(budget.take(spent));
  return *outside ? 1 : 0;
}

// Store errors are passed on, while an empty optional or a null pointer inside it means there is
// nothing to look at. Callers must test for both.
std::expected<std::optional<syntax::SharedObject>, OpError> resolve_lenient(const cos::ObjectStore& store,
                                                                            const syntax::Object& value) {
  auto resolved = cos::resolve_owned(store.reader(), value);
  if (!resolved) return std::unexpected(OpError(std::move(resolved.error())));
  return std::move(*resolved);
}

}  // namespace

// The result is 1 if the action reaches outside and 0 if not, so it works as a yes or no as well
// as a count.
std::expected<std::uint64_t, OpError> count_active_action(const cos::ObjectStore& store,
                                                          const syntax::Dictionary& action,
                                                          model::FileWalkBudget& inspection, WorkBudget& budget) {
  return inspect(budget, inspection,
                 [&] { return model::action_reaches_outside(store.reader(), action, inspection); });
}

std::expected<std::uint64_t, OpError> count_active_movie(const cos::ObjectStore& store,
                                                         const syntax::Dictionary& dict,
                                                         model::FileWalkBudget& inspection, WorkBudget& budget) {
  // The key test comes first because it takes nothing from the budget, so dictionaries without
  // `Movie` leave here at no cost.
  if (!syntax::dict_contains(dict, "Movie")) return 0;
  OSMIRA_TRY(const auto subtype, dict_resolved_name(store, dict, "Subtype"));
  if (!subtype || *subtype != "Movie") return 0;
  return inspect(budget, inspection, [&] { return model::movie_reaches_outside(store.reader(), dict, inspection); });
}

// Walks the chain depth first on its own stack, so a long run of `Next` links can't exhaust the
// call stack. An active action doesn't end the walk, because the actions after it still have to be
// reported and remembered.
std::expected<ActionChainVerdict, OpError> analyse_action_chain(ActionScan& scan, const cos::ObjectStore& store,
                                                                const syntax::Object& start) {
  ActionChainVerdict verdict;
  std::vector<const syntax::Object*> stack{&start};
  // Keeps resolved objects alive during the walk, because `stack` holds bare pointers into them.
  std::vector<syntax::SharedObject> loaded;
  std::set<std::uint32_t> visited;
  // Indirect actions wait here until the walk ends, since what gets stored for them is the verdict
  // on the whole chain and not on each action.
  std::vector<std::pair<std::uint32_t, std::string>> remembered;
  bool first_seen = false;
  std::size_t followed = 0;
  while (!stack.empty()) {
    const syntax::Object* value = stack.back();
    stack.pop_back();
    OSMIRA_TRY_VOID(scan.budget.take());
    // Arrays and repeated references count as well as actions. With a limit of 3, the fourth value
    // popped ends the walk, and the chain is then taken as active because its rest was not read.
    if (++followed > scan.chain_limit) {
      verdict.active = true;
      break;
    }
    // Stays empty for an action written in place, which has no number to remember or delete. An
    // array's number isn't passed on to its elements.
    std::optional<std::uint32_t> via;
    if (const syntax::ObjectId* reference = value->as_reference()) {
      // Skipping a number already met in this walk is what ends loops, such as an action whose
      // `Next` leads back to itself.
      if (!visited.insert(reference->number).second) continue;
      if (const auto known = scan.memo.find(reference->number); known != scan.memo.end()) {
        // The stored verdict is that of the earlier walk as a whole. An object that would pass
        // alone counts as active if it hung in an active chain, and as it is queued for deletion
        // with that chain, this holder has to drop it too.
        verdict.active = verdict.active || known->second;
        if (!first_seen) {
          first_seen = true;
          // The object isn't read again, so its type can only come from the removal list; if it
          // isn't there, `first_type` stays empty.
          const auto removed = scan.removed_actions.find(reference->number);
          if (removed != scan.removed_actions.end()) verdict.first_type = removed->second;
          verdict.first_object = reference->number;
        }
        continue;
      }
      OSMIRA_TRY(auto resolved, resolve_lenient(store, *value));
      if (!resolved || *resolved == nullptr) continue;
      // Taken before the move below: moving the shared pointer leaves the object itself in place,
      // so `value` stays valid.
      value = resolved->get();
      loaded.push_back(std::move(*resolved));
      via = reference->number;
    }
    if (const syntax::Array* array = value->as_array()) {
      // Pushed in reverse so that the first element is popped first and can become `first_type`:
      // [A, B] is pushed as B, A and read as A, B.
      for (auto element = array->rbegin(); element != array->rend(); ++element) stack.push_back(&*element);
      continue;
    }
    const syntax::Dictionary* dict = action_dict_of(*value);
    if (dict == nullptr || !syntax::dict_contains(*dict, "S")) continue;
    OSMIRA_TRY(const auto type_name, dict_resolved_name(store, *dict, "S"));
    const std::string type = type_name ? syntax::utf8_decode_lossy(*type_name) : "?";
    // Counts as active until shown otherwise. An unlisted type, or an `S` that yields no name and
    // is shown as `?`, stays so; only a listed type gets the outside test.
    bool active = true;
    if (type_name && is_safe_type(type)) {
      OSMIRA_TRY(const std::uint64_t outside, count_active_action(store, *dict, scan.inspection, scan.budget));
      active = outside != 0;
    }
    verdict.active = verdict.active || active;
    if (!first_seen) {
      first_seen = true;
      verdict.first_type = type;
      verdict.first_object = via;
    } else if (!via && active) {
      verdict.active_types.push_back(type);
    }
    if (via) remembered.emplace_back(*via, type);
    // Goes on top of the stack, so an action's followers are read before its siblings in an array.
    if (const syntax::Object* next = syntax::dict_get(*dict, "Next")) stack.push_back(next);
  }
  // The chain stands or falls together: if only the second of three indirect actions is active,
  // all three are stored as active and queued for deletion.
  for (auto& [number, type] : remembered) {
    scan.memo[number] = verdict.active;
    if (verdict.active) scan.removed_actions[number] = std::move(type);
  }
  return verdict;
}

// One item stands for the trigger and names the first action; each further active action written
// in place gets its own.
void push_trigger_items(std::vector<SanitiseItem>& items, const ActionChainVerdict& verdict,
                        std::optional<std::uint32_t> holder, const std::string& trigger) {
  items.push_back(item(Trigger, verdict.first_object, holder, verdict.first_type, trigger));
  for (const std::string& type : verdict.active_types) items.push_back(item(Action, std::nullopt, holder, type, trigger));
}

namespace {

constexpr std::array<std::string_view, 5> kScriptKeys{"OnInstantiate", "Scripts", "RichMediaContent",
                                                      "RichMediaSettings", "Renditions"};

// Works on a single dictionary. `dict` must be set before `run`, as the methods dereference it
// without a test, and `changed` becomes the result of `run`.
struct EntryStripper {
  ActionScan& scan;
  const cos::ObjectStore& store;
  std::vector<SanitiseItem>& items;
  std::uint32_t holder = 0;
  syntax::Dictionary* dict = nullptr;
  bool changed = false;

  // Callers look the key up first, because `changed` is set without checking that an entry was
  // really there.
  void remove(std::string_view key) {
    syntax::dict_remove(*dict, key);
    changed = true;
  }

  std::expected<void, OpError> triggers(std::string_view key) {
    const syntax::Object* value = syntax::dict_get(*dict, key);
    if (value == nullptr) return {};
    OSMIRA_TRY(const ActionChainVerdict verdict, analyse_action_chain(scan, store, *value));
    if (!verdict.active) return {};
    push_trigger_items(items, verdict, holder, std::string(key));
    remove(key);
    return {};
  }

  std::expected<void, OpError> open_action() {
    const syntax::Object* value = syntax::dict_get(*dict, "OpenAction");
    if (value == nullptr) return {};
    OSMIRA_TRY(const auto resolved, resolve_lenient(store, *value));
    // A destination array moves inside the document and stays.
    if (!resolved || *resolved == nullptr || (*resolved)->as_dictionary() == nullptr) return {};
    // Passes the key and not the resolved value, so that `triggers` meets the reference itself and
    // its number reaches the memo and the report.
    return triggers("OpenAction");
  }

  void external(std::string_view key, std::optional<std::string> subtype) {
    const syntax::Object* value = syntax::dict_get(*dict, key);
    if (value == nullptr) return;
    // Built before the removal, because `value` points into the dictionary.
    items.push_back(item(ExternalReference, referenced_object(*value), holder, std::move(subtype)));
    remove(key);
  }

  std::expected<void, OpError> additional_actions() {
    const syntax::Object* value = syntax::dict_get(*dict, "AA");
    if (value == nullptr) return {};
    OSMIRA_TRY(const auto resolved, resolve_lenient(store, *value));
    const syntax::SharedObject actions = resolved ? *resolved : nullptr;
    // `AA` goes whatever its actions turn out to be, and each entry is reported below without
    // asking for an active verdict. From here on the entries must be read through `actions`, as
    // `value` pointed into the dictionary.
    remove("AA");
    const syntax::Dictionary* entries = actions != nullptr ? actions->as_dictionary() : nullptr;
    if (entries == nullptr) return {};
    // In a form field's `AA`, `F` and `K` are the format and keystroke actions. The loss is noted
    // only for holders in `form_objects`, so that set must be filled before this pass.
    if ((syntax::dict_contains(*entries, "F") || syntax::dict_contains(*entries, "K")) &&
        scan.form_objects.contains(holder)) {
      scan.formatting_lost.insert(holder);
    }
    for (const syntax::DictEntry& entry : *entries) {
      OSMIRA_TRY(const ActionChainVerdict verdict, analyse_action_chain(scan, store, entry.value));
      push_trigger_items(items, verdict, holder, "AA/" + syntax::utf8_decode_lossy(entry.key.bytes()));
    }
    return {};
  }

  std::expected<bool, OpError> run() {
    OSMIRA_TRY_VOID(triggers("A"));
    OSMIRA_TRY_VOID(triggers("PA"));
    OSMIRA_TRY_VOID(open_action());
    OSMIRA_TRY(const auto subtype, dict_resolved_name(store, *dict, "Subtype"));
    const bool form = subtype && *subtype == "Form";
    const bool image = subtype && *subtype == "Image";
    // The subtype tests leave entries of the same name in other dictionaries alone, whereas
    // `DestOutputProfileRef` is taken out wherever it occurs.
    if (form) external("Ref", std::nullopt);
    external("DestOutputProfileRef", "DestOutputProfileRef");
    if (form || image) external("OPI", "OPI");
    OSMIRA_TRY(const std::uint64_t movie, count_active_movie(store, *dict, scan.inspection, scan.budget));
    if (movie != 0) external("Movie", "Movie");
    // These keys go whenever they are present, with no look at what they hold. A referenced value
    // is also queued for deletion, with the key standing in for its action type.
    for (const std::string_view key : kScriptKeys) {
      const syntax::Object* value = syntax::dict_get(*dict, key);
      if (value == nullptr) continue;
      const auto object = referenced_object(*value);
      if (object) scan.removed_actions[*object] = std::string(key);
      items.push_back(item(Script, object, holder, std::string(key)));
      remove(key);
    }
    OSMIRA_TRY_VOID(additional_actions());
    return changed;
  }
};

}  // namespace

DictVisitor strip_active_entries(ActionScan& scan, const cos::ObjectStore& store, std::vector<SanitiseItem>& items) {
  // The visitor captures references, so it must not outlive `scan`, `store` or `items`. Each call
  // gets a new stripper with `changed` false, while the verdicts in `scan` carry over from
  // dictionary to dictionary.
  return [&scan, &store, &items](std::uint32_t holder, syntax::Dictionary& dict) -> std::expected<bool, OpError> {
    return EntryStripper{scan, store, items, holder, &dict}.run();
  };
}

std::expected<void, OpError> strip_external_stream_files(cos::ObjectStore& store, WorkBudget& budget,
                                                         std::vector<SanitiseItem>& items) {
  static constexpr std::array<std::string_view, 3> kKeys{"F", "FFilter", "FDecodeParms"};
  OSMIRA_TRY(const auto objects, load_all_objects(store, budget));
  for (const auto& [number, object] : objects) {
    if (object == nullptr || !object->is_stream()) continue;
    const syntax::Dictionary& dict = object->as_stream()->dict();
    // One key is enough to have all three removed: the filter and its parameters describe the
    // outside file and have no use without `F`.
    if (std::ranges::none_of(kKeys, [&](std::string_view key) { return syntax::dict_contains(dict, key); })) continue;
    // Edits a clone, as the loaded object is read-only here. Writing it back under the same number
    // and generation keeps references to the stream valid.
    syntax::Object copy = clone_object(*object);
    for (const std::string_view key : kKeys) syntax::dict_remove(copy.as_stream()->dict(), key);
    // The item says `F` even if only `FFilter` or `FDecodeParms` was present.
    items.push_back(item(ExternalReference, number, std::nullopt, "F"));
    auto written = store.put_object({number, current_generation(store, number)}, std::move(copy));
    if (!written) return std::unexpected(OpError(std::move(written.error())));
  }
  return {};
}

std::expected<void, OpError> remove_xfa_entry(cos::ObjectStore& store) {
  OSMIRA_TRY(const auto catalog, cos::catalog(store.reader()));
  const syntax::Object* entry = syntax::dict_get(*catalog, "AcroForm");
  if (entry == nullptr) return {};
  // A form written in place is part of the catalog, so the catalog entry is replaced; a referenced
  // form is rewritten below under its own number. Nothing is written if there was no `XFA` key.
  if (const syntax::Dictionary* direct = entry->as_dictionary()) {
    syntax::Dictionary without = *direct;
    if (syntax::dict_remove(without, "XFA"))
      OSMIRA_TRY_VOID(model::set_catalog_entry(store, "AcroForm", syntax::Object(std::move(without))));
    return {};
  }
  const syntax::ObjectId* reference = entry->as_reference();
  if (reference == nullptr) return {};
  OSMIRA_TRY(const auto stored, store.get_object(*reference));
  if (!stored || *stored == nullptr || (*stored)->as_dictionary() == nullptr) return {};
  syntax::Dictionary without = *(*stored)->as_dictionary();
  if (!syntax::dict_remove(without, "XFA")) return {};
  OSMIRA_TRY_VOID(store.put_object(*reference, syntax::Object(std::move(without))));
  return {};
}

void add_form_object(std::set<std::uint32_t>& objects, const model::ElementId& id) {
  // An ID that doesn't stand for a whole object has no number to match a holder against and is
  // left out.
  if (const auto object = id.whole_object()) objects.insert(object->number);
}

namespace {

// Takes in orphan widgets and fields outside the regular tree as well. The set absorbs repeats,
// such as a field and its widget sharing one object.
void collect_form_objects(const model::FormModel& form, std::set<std::uint32_t>& objects) {
  for (const model::FieldRecord& field : form.fields) {
    add_form_object(objects, field.id);
    for (const model::ElementId& merged : field.merged_ids) add_form_object(objects, merged);
    for (const model::WidgetRecord& widget : field.widgets) add_form_object(objects, widget.id);
  }
  for (const model::OrphanWidget& orphan : form.orphan_widgets) {
    if (orphan.field) add_form_object(objects, *orphan.field);
    add_form_object(objects, orphan.widget);
  }
  for (const auto* ids : {&form.unplaced_fields, &form.stray_kids, &form.untyped_fields}) {
    for (const model::ElementId& id : *ids) add_form_object(objects, id);
  }
}

std::optional<std::uint32_t> catalog_number(const cos::ObjectStore& store) {
  const syntax::Object* root = syntax::dict_get(store.trailer(), "Root");
  return root != nullptr ? referenced_object(*root) : std::nullopt;
}

std::expected<void, OpError> strip_document_scripts(ActionScan& scan, cos::ObjectStore& store,
                                                    std::vector<SanitiseItem>& items) {
  OSMIRA_TRY(const auto tree, model::catalog_name_tree(store.reader(), "JavaScript"));
  if (!tree) return {};
  OSMIRA_TRY(const auto entries, model::name_tree_entries(store.reader(), *tree));
  const auto holder = catalog_number(store);
  for (const model::NameTreeEntry& entry : entries) {
    OSMIRA_TRY(const ActionChainVerdict verdict, analyse_action_chain(scan, store, entry.value));
    // Queues the entry's first object even if its chain was judged inactive, since the whole tree
    // goes; `analyse_action_chain` by itself queues active chains only.
    if (verdict.first_object && verdict.first_type)
      scan.removed_actions[*verdict.first_object] = *verdict.first_type;
    push_trigger_items(items, verdict, holder, "JavaScript");
  }
  OSMIRA_TRY_VOID(model::set_names_entry(store, "JavaScript", std::nullopt));
  return {};
}

// The form's XFA part and its packet streams; the fields the form also holds stay.
std::expected<void, OpError> strip_xfa(cos::ObjectStore& store, WorkBudget& budget, bool has_fields,
                                       SanitiseReport& report) {
  OSMIRA_TRY(const auto catalog, cos::catalog(store.reader()));
  const syntax::Object* form_entry = syntax::dict_get(*catalog, "AcroForm");
  if (form_entry == nullptr) return {};
  const auto form_number = referenced_object(*form_entry);
  OSMIRA_TRY(const auto form, resolve_lenient(store, *form_entry));
  const syntax::Dictionary* form_dict = form && *form != nullptr ? (*form)->as_dictionary() : nullptr;
  const syntax::Object* xfa = form_dict != nullptr ? syntax::dict_get(*form_dict, "XFA") : nullptr;
  if (xfa == nullptr) return {};
  const auto xfa_number = referenced_object(*xfa);
  report.active_content.push_back(item(Xfa, xfa_number, form_number));

  // Packet numbers are gathered before `remove_xfa_entry` runs, because afterwards the form no
  // longer leads to them.
  std::set<std::uint32_t> packets;
  OSMIRA_TRY(const auto resolved, resolve_lenient(store, *xfa));
  const syntax::Array* array = resolved && *resolved != nullptr ? (*resolved)->as_array() : nullptr;
  if (array != nullptr) {
    // Each element looked at costs one unit, and `kXfaElementLimit` caps how many are looked at.
    const std::size_t looked_at = std::min(array->size(), kXfaElementLimit);
    for (std::size_t index = 0; index < looked_at; ++index) {
      OSMIRA_TRY_VOID(budget.take());
      // The array alternates packet names with streams; only references are collected, so the
      // names drop out.
      if (const auto packet = referenced_object((*array)[index])) packets.insert(*packet);
    }
    // An array that lists itself is no packet of its own.
    if (xfa_number) packets.erase(*xfa_number);
  } else if (xfa_number) {
    packets.insert(*xfa_number);  // the one stream that holds the whole form
  }

  OSMIRA_TRY_VOID(remove_xfa_entry(store));
  // Fetched again because `remove_xfa_entry` may have replaced the catalog, which leaves `catalog`
  // out of date.
  OSMIRA_TRY(const auto current, cos::catalog(store.reader()));
  if (syntax::dict_contains(*current, "NeedsRendering"))
    OSMIRA_TRY_VOID(model::set_catalog_entry(store, "NeedsRendering", std::nullopt));
  // Packets count as held by the array if that is an object of its own, else by the form: array 12
  // in form 5 gives 12, an array written in place gives 5.
  const auto packet_holder = array != nullptr && xfa_number ? xfa_number : form_number;
  for (const std::uint32_t packet : packets) {
    report.active_content.push_back(item(XfaPacket, packet, packet_holder));
    OSMIRA_TRY_VOID(delete_if_present(store, packet));
  }
  // Removes the array object after its packets. A single stream needs no such step, as it was in
  // `packets` itself.
  if (array != nullptr && xfa_number) OSMIRA_TRY_VOID(delete_if_present(store, *xfa_number));
  // With no fields, the XFA part was the only form content, so its loss gets a warning.
  if (!has_fields) report.warnings.push_back(XfaOnlyContentRemoved{});
  return {};
}

}  // namespace

std::expected<void, OpError> strip_active_content(cos::ObjectStore& store, WorkBudget& budget,
                                                  model::FileWalkBudget& inspection, SanitiseReport& report) {
  ActionScan scan{budget, inspection};
  // Read before a pass changes the store, because the field count and `has_xfa` must describe the
  // form as it came in.
  OSMIRA_TRY(const model::FormModel form, model::read_acroform(store.reader()));
  collect_form_objects(form, scan.form_objects);
  OSMIRA_TRY_VOID(strip_document_scripts(scan, store, report.active_content));
  if (form.has_xfa) OSMIRA_TRY_VOID(strip_xfa(store, budget, !form.fields.empty(), report));
  // Runs after the scripts pass, so a chain that a document script shares with a trigger already
  // has its verdict.
  OSMIRA_TRY_VOID(rewrite_all_objects(store, budget, strip_active_entries(scan, store, report.active_content)));
  // The list holds each number once, so an action reached from five triggers gets one item here
  // and one deletion.
  for (const auto& [number, type] : scan.removed_actions) report.active_content.push_back(item(Action, number, {}, type));
  // Deletion waits until the dictionaries have been visited, so that no chain walk looks for an
  // action this loop has already taken away.
  for (const auto& [number, type] : scan.removed_actions) OSMIRA_TRY_VOID(delete_if_present(store, number));
  OSMIRA_TRY_VOID(strip_external_stream_files(store, budget, report.active_content));
  if (!scan.formatting_lost.empty()) {
    report.warnings.push_back(
        FieldFormattingRemoved{std::vector<std::uint32_t>(scan.formatting_lost.begin(), scan.formatting_lost.end())});
  }
  return {};
}

}  // namespace osmirapdf::ops
