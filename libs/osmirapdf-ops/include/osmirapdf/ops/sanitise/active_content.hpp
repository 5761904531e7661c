#pragma once

// Taking out what can run, fetch or reach outside a document when it is opened or
// used: document scripts, actions beyond moving inside the document, additional
// actions, XFA forms, references to outside files and rich-media scripts. Links that
// only move inside the document stay. Every chain of actions is walked once per run,
// however many triggers share it, and every walk is paid from the run's budget.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/model/external_refs.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/sanitise/report.hpp"
#include "osmirapdf/ops/sanitise/walks.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// Action types that are active only when they reach outside the document; every
// other type, an unknown one included, is active.
inline constexpr std::array<std::string_view, 13> kSafeActionTypes{
    "GoTo", "GoToE", "GoToDp", "Thread", "Named", "SetOCGState", "Hide", "ResetForm", "Trans", "GoTo3DView",
    "Sound", "Movie", "Rendition"};

// A chain longer than this is judged active without looking further.
inline constexpr std::size_t kActionChainLimit = 10'000;

// An XFA array is looked at no further than this many elements.
inline constexpr std::size_t kXfaElementLimit = 10'000;

// Shared by every chain analysis of one run, so that an action object several
// triggers use is judged once and deleted once.
struct ActionScan {
  ActionScan(WorkBudget& budget, model::FileWalkBudget& inspection) : budget(budget), inspection(inspection) {}

  WorkBudget& budget;
  // The outside-reference test's own counter, shared with the closing check.
  model::FileWalkBudget& inspection;
  std::size_t chain_limit = kActionChainLimit;
  // Indirect actions already judged, with the verdict of their chain.
  std::map<std::uint32_t, bool> memo;
  // Indirect actions to delete once every trigger is gone, with their type.
  std::map<std::uint32_t, std::string> removed_actions;
  // Fields and widgets that are indirect objects.
  std::set<std::uint32_t> form_objects;
  // Those of them whose additional actions held format or keystroke scripts.
  std::set<std::uint32_t> formatting_lost;
};

struct ActionChainVerdict {
  bool active = false;
  // The first action's type, "?" when it has none.
  std::optional<std::string> first_type;
  // When the first action is an indirect object.
  std::optional<std::uint32_t> first_object;
  // The later direct actions that are active, in visiting order.
  std::vector<std::string> active_types;
  friend bool operator==(const ActionChainVerdict&, const ActionChainVerdict&) = default;
};

// Follows the value's actions through arrays and Next entries, each object once.
[[nodiscard]] std::expected<ActionChainVerdict, OpError> analyse_action_chain(ActionScan& scan,
                                                                            const cos::ObjectStore& store,
                                                                            const syntax::Object& start);

// One trigger item for the chain's first action, then one action item for each of
// its later active ones.
void push_trigger_items(std::vector<SanitiseItem>& items, const ActionChainVerdict& verdict,
                        std::optional<std::uint32_t> holder, const std::string& trigger);

// 0 or 1: whether the action reaches outside the document. Pays one unit, then one
// for every value the test looked at.
[[nodiscard]] std::expected<std::uint64_t, OpError> count_active_action(const cos::ObjectStore& store,
                                                                      const syntax::Dictionary& action,
                                                                      model::FileWalkBudget& inspection,
                                                                      WorkBudget& budget);

// 0 or 1: whether a movie annotation's file lies outside the document.
[[nodiscard]] std::expected<std::uint64_t, OpError> count_active_movie(const cos::ObjectStore& store,
                                                                     const syntax::Dictionary& dict,
                                                                     model::FileWalkBudget& inspection,
                                                                     WorkBudget& budget);

// The object walk's visitor: removes the active entries of one dictionary and
// reports each into the list.
DictVisitor strip_active_entries(ActionScan& scan, const cos::ObjectStore& store, std::vector<SanitiseItem>& items);

// Streams whose data lives in outside files lose those entries and keep the data
// they hold.
[[nodiscard]] std::expected<void, OpError> strip_external_stream_files(cos::ObjectStore& store, WorkBudget& budget,
                                                                     std::vector<SanitiseItem>& items);

// The catalog's form without its XFA part; a form that is no dictionary is left alone.
[[nodiscard]] std::expected<void, OpError> remove_xfa_entry(cos::ObjectStore& store);

// Adds the identifier's object when it names one whole.
void add_form_object(std::set<std::uint32_t>& objects, const model::ElementId& id);

// The whole category, in its fixed order; items go to the report's active-content
// list and its warnings.
[[nodiscard]] std::expected<void, OpError> strip_active_content(cos::ObjectStore& store, WorkBudget& budget,
                                                              model::FileWalkBudget& inspection,
                                                              SanitiseReport& report);

}  // namespace osmirapdf::ops
