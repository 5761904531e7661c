/*
 * Counts what the requested sanitise categories would still find in a document.
 * leftover_count_from_scan adds up the findings of a finished scan, while
 * count_reachable_removable walks the objects from the trailer itself and tests each dictionary it
 * meets. The walk keeps raw pointers on an explicit stack, so the objects it loads have to stay
 * alive until it ends. The rules overlap on purpose or by nature, so one item can add more than
 * one to a count; the number is a tally of matches and not of distinct objects.
 */
#include "osmirapdf/ops/sanitise/leftover.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <utility>
#include <variant>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/ops/sanitise/active_content.hpp"
#include "osmirapdf/ops/sanitise/metadata.hpp"
#include "osmirapdf/ops/sanitise/report.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace {

constexpr std::array<std::string_view, 4> kAttachmentKeys{"EF", "AF", "Collection", "EmbeddedFiles"};
// Both counts share this table, so an annotation type added here stops counting in the scan and in
// the walk alike, apart from the orphan pop-up case.
constexpr std::array<std::string_view, 4> kUncountedAnnotations{"Link", "Widget", "Popup", "Redact"};
constexpr std::array<std::string_view, 11> kActiveContentKeys{
    "AA",      "JS",  "OnInstantiate",  "Scripts",    "RichMediaContent",    "RichMediaSettings",
    "Renditions", "XFA", "NeedsRendering", "JavaScript", "DestOutputProfileRef"};
constexpr std::array<std::string_view, 7> kActiveActionTypes{"JavaScript", "Launch", "SubmitForm",      "ImportData",
                                                             "GoToR",      "URI",    "RichMediaExecute"};
constexpr std::array<std::string_view, 4> kPageNavigationNames{"FirstPage", "LastPage", "PrevPage", "NextPage"};
// Tested on streams only, where these keys refer to data kept in an external file. F has other
// meanings elsewhere, such as the flags of an annotation.
constexpr std::array<std::string_view, 3> kExternalStreamKeys{"F", "FFilter", "FDecodeParms"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& table, std::string_view name) {
  return std::ranges::find(table, name) != table.end();
}

// What the scan found that still runs or reaches outside whoever clicks it: the open
// action that only moves inside the document is kept on purpose, so an action is
// judged as though the user had started it.
bool leftover_action(const model::ActionFinding& found) {
  // Both of these lead out of the document, so they count without asking action_is_active.
  if (const auto* standard = std::get_if<model::StandardAction>(&found.kind)) {
    if (*standard == model::StandardAction::GoToR || *standard == model::StandardAction::URI) return true;
  }
  model::ActionFinding clicked = found;
  clicked.trigger = model::ActivationTrigger{};
  return model::action_is_active(clicked);
}

bool asked(std::span<const SanitiseCategory> categories, SanitiseCategory category) {
  return std::ranges::find(categories, category) != categories.end();
}

// An absent name matches nothing, so callers need no test of their own.
bool names(const std::optional<syntax::Bytes>& name, std::string_view expected) {
  return name.has_value() && *name == expected;
}

bool is_uncounted_annotation(std::string_view subtype) {
  return std::ranges::find(kUncountedAnnotations, subtype) != kUncountedAnnotations.end();
}

// Counts how many of the listed keys the dictionary has, without looking at their values: a
// dictionary with both AA and JS gives 2.
template <std::size_t N>
std::uint64_t keys_present(const syntax::Dictionary& dict, const std::array<std::string_view, N>& keys) {
  return static_cast<std::uint64_t>(
      std::ranges::count_if(keys, [&](std::string_view key) { return syntax::dict_contains(dict, key); }));
}

}  // namespace

// Each category adds its share independently, and one that was not asked for adds nothing. No
// budget is needed, since the findings are already gathered and only the trailer is looked at
// directly.
std::uint64_t leftover_count_from_scan(std::span<const SanitiseCategory> categories, const cos::ObjectStore& store,
                                       const model::ScanReport& scan) {
  std::uint64_t count = 0;
  if (asked(categories, SanitiseCategory::Metadata)) {
    count += scan.metadata_streams.size() + scan.piece_info.size() + scan.thumbnails.size();
    if (syntax::dict_contains(store.trailer(), "Info")) ++count;
    if (scan.catalog_metadata) ++count;
  }
  if (asked(categories, SanitiseCategory::Attachments)) count += scan.embedded_files.size();
  if (asked(categories, SanitiseCategory::ActiveContent)) {
    count += static_cast<std::uint64_t>(std::ranges::count_if(scan.actions, leftover_action));
    count += scan.external_objects.size();
    if (scan.has_xfa) ++count;
  }
  if (asked(categories, SanitiseCategory::Annotations)) {
    count +=
        static_cast<std::uint64_t>(std::ranges::count_if(scan.annotations, [](const model::AnnotationFinding& found) {
          return !is_uncounted_annotation(found.subtype);
        }));
  }
  return count;
}

std::uint64_t count_extra_trailer_entries(const syntax::Dictionary& trailer) {
  return removable_trailer_entries(trailer).size();
}

// The pointers lead into the trailer, so it must outlive the result and must not be changed
// meanwhile.
std::vector<const syntax::DictEntry*> trailer_walk_entries(const syntax::Dictionary& trailer) {
  std::vector<const syntax::DictEntry*> entries;
  for (const syntax::DictEntry& entry : trailer) {
    if (std::ranges::find(kWalkStartSkippedKeys, entry.key.bytes()) == kWalkStartSkippedKeys.end())
      entries.push_back(&entry);
  }
  return entries;
}

// Plain values are included here, unlike in the push functions below; the walk pops them and drops
// them because they have no dictionary.
WalkStack trailer_root_values(const syntax::Dictionary& trailer) {
  WalkStack values;
  for (const syntax::DictEntry* entry : trailer_walk_entries(trailer)) values.push_back(&entry->value);
  return values;
}

namespace {
// Numbers, strings and names cannot lead to other objects. Leaving them off the stack saves the
// walk one budget unit for each.
bool leads_further(const syntax::Object& value) {
  return value.is_array() || value.is_dictionary() || value.is_stream() || value.is_reference();
}
}  // namespace

void push_array_items(WalkStack& stack, const syntax::Array& array) {
  for (const syntax::Object& item : array) {
    if (leads_further(item)) stack.push_back(&item);
  }
}

void push_dict_values(WalkStack& stack, const syntax::Dictionary& dict) {
  for (const syntax::DictEntry& entry : dict) {
    if (leads_further(entry.value)) stack.push_back(&entry.value);
  }
}

bool is_dict_or_stream(const syntax::Object& value) { return value.is_dictionary() || value.is_stream(); }

namespace {

// An open action is left only when its chain is active: one that moves to a page
// stays on purpose.
std::expected<std::uint64_t, OpError> count_open_action(const cos::ObjectStore& store, const syntax::Dictionary& dict,
                                                        model::FileWalkBudget& inspection, WorkBudget& budget) {
  const syntax::Object* value = syntax::dict_get(dict, "OpenAction");
  if (value == nullptr) return 0;
  auto resolved = cos::resolve_owned(store.reader(), *value);
  if (!resolved) return std::unexpected(OpError(std::move(resolved.error())));
  // An OpenAction may also be an array, which is a destination inside the document and not an
  // action, so it counts as 0.
  if (!*resolved || **resolved == nullptr || !is_dict_or_stream(***resolved)) return 0;
  ActionScan scan{budget, inspection};
  OSMIRA_TRY(const ActionChainVerdict verdict, analyse_action_chain(scan, store, *value));
  return verdict.active ? 1 : 0;
}

// Adds up separate tests on one dictionary. A script action with S of JavaScript and a JS entry
// gives one for the key and one for the type, before count_active_action adds its own result.
std::expected<std::uint64_t, OpError> count_active_in_dict(const cos::ObjectStore& store,
                                                           const syntax::Dictionary& dict,
                                                           const std::optional<syntax::Bytes>& subtype,
                                                           model::FileWalkBudget& inspection, WorkBudget& budget) {
  std::uint64_t count = keys_present(dict, kActiveContentKeys);
  // Ref and OPI are tied to the subtype because they point outside the file only on these
  // XObjects: Ref on a form, OPI on a form or an image.
  if (names(subtype, "Form")) count += (syntax::dict_contains(dict, "Ref") ? 1 : 0);
  if (names(subtype, "Form") || names(subtype, "Image")) count += (syntax::dict_contains(dict, "OPI") ? 1 : 0);
  OSMIRA_TRY(const std::uint64_t open, count_open_action(store, dict, inspection, budget));
  count += open;
  OSMIRA_TRY(const auto type, dict_resolved_name(store, dict, "S"));
  // S is not peculiar to actions. A transparency group has it too, with the value Transparency,
  // which the table does not list.
  if (type) {
    if (listed(kActiveActionTypes, *type)) ++count;
    if (*type == "Named") {
      // The same table the outside test reads: page navigation alone is inactive.
      OSMIRA_TRY(const auto name, dict_resolved_name(store, dict, "N"));
      // A Named action without a readable name counts as well. Print adds one, while NextPage adds
      // nothing.
      if (!name || !listed(kPageNavigationNames, *name)) ++count;
    } else {
      OSMIRA_TRY(const std::uint64_t outside, count_active_action(store, dict, inspection, budget));
      count += outside;
    }
  }
  // Runs for every dictionary, whether or not it has an S entry.
  OSMIRA_TRY(const std::uint64_t movie, count_active_movie(store, dict, inspection, budget));
  return count + movie;
}

}  // namespace

// Judges one dictionary by its keys, type and subtype under each requested category. The
// dictionaries below it get their turn when the walk reaches them.
std::expected<std::uint64_t, OpError> count_removable_in_dict(const cos::ObjectStore& store,
                                                              const syntax::Dictionary& dict,
                                                              std::span<const SanitiseCategory> categories,
                                                              model::FileWalkBudget& inspection, WorkBudget& budget) {
  OSMIRA_TRY(const auto type, dict_resolved_name(store, dict, "Type"));
  OSMIRA_TRY(const auto subtype, dict_resolved_name(store, dict, "Subtype"));
  std::uint64_t count = 0;
  if (asked(categories, SanitiseCategory::Metadata)) {
    for (const MetadataEntryKey& entry : kMetadataEntryKeys) count += syntax::dict_contains(dict, entry.key) ? 1 : 0;
    if (names(type, "Metadata")) ++count;
  }
  if (asked(categories, SanitiseCategory::Attachments)) {
    // The key and the stream behind it are counted apart: a file specification with EF adds one,
    // and the EmbeddedFile stream it leads to adds another.
    count += keys_present(dict, kAttachmentKeys);
    if (names(type, "EmbeddedFile")) ++count;
    if (names(subtype, "FileAttachment")) ++count;
  }
  if (asked(categories, SanitiseCategory::ActiveContent)) {
    OSMIRA_TRY(const std::uint64_t active, count_active_in_dict(store, dict, subtype, inspection, budget));
    count += active;
  }
  // Subtype alone would also match fonts and images. An annotation is required to have a Rect, so
  // asking for both tells them apart.
  if (asked(categories, SanitiseCategory::Annotations) && subtype && syntax::dict_contains(dict, "Rect")) {
    const syntax::Object* parent = syntax::dict_get(dict, "Parent");
    // A pop-up goes with its annotation, so one without a parent is the leftover.
    const bool orphan_popup = *subtype == "Popup" && (parent == nullptr || !parent->is_reference());
    if (!is_uncounted_annotation(*subtype) || orphan_popup) ++count;
  }
  return count;
}

std::expected<std::uint64_t, OpError> count_reachable_removable(const cos::ObjectStore& store,
                                                                std::span<const SanitiseCategory> categories,
                                                                model::FileWalkBudget& inspection,
                                                                WorkBudget& budget) {
  const bool active_content = asked(categories, SanitiseCategory::ActiveContent);
  WalkStack stack = trailer_root_values(store.trailer());
  // Owns every object loaded during the walk, because the stack holds bare pointers into them.
  // Letting one go early would leave those pointers dangling.
  std::vector<syntax::SharedObject> loaded_objects;
  std::set<std::uint32_t> met;
  std::uint64_t count = 0;
  while (!stack.empty()) {
    const syntax::Object* value = stack.back();
    stack.pop_back();
    OSMIRA_TRY_VOID(budget.take());
    if (const syntax::ObjectId* reference = value->as_reference()) {
      // Each object number is followed once, so reference cycles end and an object used in several
      // places is counted a single time.
      if (!met.insert(reference->number).second) continue;
      auto loaded = store.load_base_object(reference->number);
      if (!loaded) {
        // A hard failure ends the count with an error, since a total without that object could not
        // be relied on. Other failures skip just that object.
        if (is_hard_read_failure(loaded.error())) return std::unexpected(OpError(std::move(loaded.error())));
        continue;
      }
      if (*loaded == nullptr) continue;
      // The address has to be taken before the move, which empties the loaded pointer. The object
      // itself does not move, so the address stays valid.
      value = loaded->get();
      loaded_objects.push_back(std::move(*loaded));
    }
    if (const syntax::Array* array = value->as_array()) {
      push_array_items(stack, *array);
      continue;
    }
    const syntax::Dictionary* dict = value->as_dictionary();
    if (const syntax::Stream* stream = value->as_stream()) {
      dict = &stream->dict();
      // Adds one for the stream however many of the external keys it has, and comes on top of the
      // dictionary count below.
      if (active_content && keys_present(*dict, kExternalStreamKeys) > 0) ++count;
    }
    if (dict == nullptr) continue;
    OSMIRA_TRY(const std::uint64_t found, count_removable_in_dict(store, *dict, categories, inspection, budget));
    count += found;
    push_dict_values(stack, *dict);
  }
  return count;
}

// Stops at the largest value instead of wrapping round to 0, which would read as nothing counted.
void count_operation(std::uint64_t& counter) {
  if (counter != std::numeric_limits<std::uint64_t>::max()) ++counter;
}

}  // namespace osmirapdf::ops
