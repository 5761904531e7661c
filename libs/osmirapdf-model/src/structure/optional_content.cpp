/*
 * Decides whether content tagged with an optional content entry is hidden under the document's
 * default configuration. The configuration is read from the catalog into sets of object numbers,
 * and an entry is then judged against it, either as a single group or as a membership dictionary
 * with an expression or a group list and policy. Verdicts have three values: what cannot be
 * settled becomes Undecided, and the final answer treats that as not hidden. Read errors travel
 * apart from verdicts and end the evaluation.
 */
#include "osmirapdf/model/optional_content.hpp"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/values.hpp"

namespace osmirapdf::model {
namespace {

using Error = cos::ReadError;

// Intent names and AS entries past this count are not looked at.
constexpr std::size_t kMaxListElements = 1024;
constexpr int kEvaluationSteps = 1024;
// The outermost expression has depth 0, so levels 0 to 32 are evaluated and a deeper one is
// Undecided. This also ends an array that contains a reference to itself.
constexpr int kMaxExpressionDepth = 32;

// The evaluation steps left to one decision.
struct Budget {
  // Passed by reference, so all branches of an expression draw on one count. The depth limit alone
  // would not bound the work: an array holding two references to itself doubles the evaluations at
  // each level.
  int remaining = kEvaluationSteps;
  bool take() {
    if (remaining <= 0) return false;
    --remaining;
    return true;
  }
};

// The numbers of the references an array holds; its elements are not resolved.
std::expected<OcGroupSet, Error> reference_numbers(const cos::Reader& reader,
                                                   const syntax::Object* value) {
  // Groups are known by object number alone, without the generation, and repeated references
  // collapse in the set. A missing value or one that is no array gives an empty set.
  OcGroupSet numbers;
  if (value == nullptr) return numbers;
  // The result has two layers: an error, which is passed up, and an optional that may be empty.
  // Hence the repeated dereferencing here and in the functions below.
  auto resolved = resolve_lenient(reader, *value);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return numbers;
  if (const syntax::Array* array = (**resolved)->as_array()) {
    for (const syntax::Object& element : *array)
      if (const syntax::ObjectId* id = element.as_reference()) numbers.insert(id->number);
  }
  return numbers;
}

// The intent names of a value; none when it is malformed.
std::expected<std::optional<std::set<syntax::Bytes>>, Error> read_intent(
    const cos::Reader& reader, const syntax::Object& value) {
  using Result = std::optional<std::set<syntax::Bytes>>;
  auto resolved = resolve_lenient(reader, value);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return Result();
  // A single name counts as a list of one.
  if (const syntax::Name* name = (**resolved)->as_name()) return Result({name->to_bytes()});
  const syntax::Array* array = (**resolved)->as_array();
  if (array == nullptr) return Result();
  std::set<syntax::Bytes> names;
  const std::size_t count = std::min(array->size(), kMaxListElements);
  for (std::size_t i = 0; i < count; ++i) {
    auto element = resolve_lenient(reader, (*array)[i]);
    if (!element) return std::unexpected(std::move(element.error()));
    // One unusable element makes the whole value malformed, so no partial set is returned. An
    // empty array is different: it gives an empty set of names.
    if (!*element) return Result();
    const syntax::Name* name = (**element)->as_name();
    if (name == nullptr) return Result();
    names.insert(name->to_bytes());
  }
  return Result(std::move(names));
}

// Undecided stays Undecided, since the opposite of an unknown state is unknown too.
OcVerdict negate(OcVerdict verdict) {
  switch (verdict) {
    case OcVerdict::Shown:
      return OcVerdict::Hidden;
    case OcVerdict::Hidden:
      return OcVerdict::Shown;
    case OcVerdict::Undecided:
      break;
  }
  return OcVerdict::Undecided;
}

// Hidden when any operand is hidden (content shows only when all show).
OcVerdict any_hidden(const std::vector<OcVerdict>& states) {
  // One hidden operand settles the result whatever the undecided ones are, so it is checked first:
  // Shown, Undecided, Hidden gives Hidden, and without the last it gives Undecided.
  if (std::ranges::count(states, OcVerdict::Hidden) > 0) return OcVerdict::Hidden;
  if (std::ranges::count(states, OcVerdict::Undecided) > 0) return OcVerdict::Undecided;
  return OcVerdict::Shown;
}

// Hidden only when every operand is hidden.
OcVerdict all_hidden(const std::vector<OcVerdict>& states) {
  // Mirrors any_hidden: one shown operand settles the result. An empty list would come out Hidden,
  // so callers deal with empty lists before they get here.
  if (std::ranges::count(states, OcVerdict::Shown) > 0) return OcVerdict::Shown;
  if (std::ranges::count(states, OcVerdict::Undecided) > 0) return OcVerdict::Undecided;
  return OcVerdict::Hidden;
}

std::vector<OcVerdict> negated(std::vector<OcVerdict> states) {
  for (OcVerdict& state : states) state = negate(state);
  return states;
}

std::expected<OcVerdict, Error> group_verdict(const OcConfig& config, const cos::Reader& reader,
                                              const syntax::Object& naming,
                                              const syntax::Dictionary& group) {
  const syntax::ObjectId* id = naming.as_reference();
  // The configuration names groups by object number, so a dictionary written in place cannot be
  // matched to any state.
  if (id == nullptr) return OcVerdict::Undecided;
  const std::uint32_t g = id->number;
  if (!config.groups.contains(g)) return OcVerdict::Undecided;
  // A group listed as both on and off has no clear state. hidden_groups counts the same conflict
  // as hidden instead.
  if (config.on.contains(g) && config.off.contains(g)) return OcVerdict::Undecided;
  // Usage entries can change the state of these groups, so the ON and OFF lists alone do not
  // settle it.
  if (config.auto_state.contains(g)) return OcVerdict::Undecided;
  if (const auto* wanted = std::get_if<OcIntentNames>(&config.intent)) {
    // A group without an Intent entry has the intent View. When the configuration accepts all
    // intents, this whole check is skipped.
    std::set<syntax::Bytes> intents = {"View"};
    if (const syntax::Object* value = syntax::dict_get(group, "Intent")) {
      auto read = read_intent(reader, *value);
      if (!read) return std::unexpected(std::move(read.error()));
      if (!*read) return OcVerdict::Undecided;
      intents = std::move(**read);
    }
    const bool shared = std::ranges::any_of(
        intents, [&](const syntax::Bytes& name) { return wanted->names.contains(name); });
    // The configuration does not apply to a group that shares no intent with it, so its lists say
    // nothing about that group.
    if (!shared) return OcVerdict::Undecided;
  }
  return group_is_on(config, g) ? OcVerdict::Shown : OcVerdict::Hidden;
}

// The group verdict of a value that resolves to a dictionary of Type OCG; Undecided
// for anything else.
std::expected<OcVerdict, Error> named_group_verdict(const OcConfig& config,
                                                    const cos::Reader& reader,
                                                    const syntax::Object& value,
                                                    bool stream_serves) {
  auto resolved = resolve_lenient(reader, value);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return OcVerdict::Undecided;
  // Members of an OCGs list pass true and go through dict_of; expression operands pass false and
  // must be plain dictionaries.
  const syntax::Dictionary* dict =
      stream_serves ? dict_of(***resolved) : (**resolved)->as_dictionary();
  if (dict == nullptr) return OcVerdict::Undecided;
  auto type = entry_name(reader, *dict, "Type");
  if (!type) return std::unexpected(std::move(type.error()));
  if (*type != "OCG") return OcVerdict::Undecided;
  // Passes the value as written, not the resolved object, because group_verdict needs the
  // reference to get the object number.
  return group_verdict(config, reader, value, *dict);
}

// Evaluates a group or an operator array by recursion. For [And A [Not B]] with A shown and B
// hidden, Not B gives Shown, so And sees two shown operands and gives Shown; this takes four steps
// of the budget.
std::expected<OcVerdict, Error> expression_verdict(const OcConfig& config,
                                                   const cos::Reader& reader,
                                                   const syntax::Object& expression, int depth,
                                                   Budget& budget) {
  if (depth > kMaxExpressionDepth) return OcVerdict::Undecided;
  if (!budget.take()) return OcVerdict::Undecided;
  auto resolved = resolve_lenient(reader, expression);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return OcVerdict::Undecided;
  const syntax::Object& value = ***resolved;
  if (value.is_dictionary()) return named_group_verdict(config, reader, expression, false);
  const syntax::Array* array = value.as_array();
  if (array == nullptr || array->empty()) return OcVerdict::Undecided;

  auto head = resolve_lenient(reader, array->front());
  if (!head) return std::unexpected(std::move(head.error()));
  // The first element must be the operator name; the remaining elements are its operands.
  if (!*head || !(**head)->is_name()) return OcVerdict::Undecided;
  const syntax::Bytes op = (**head)->as_name()->to_bytes();

  // All operands are evaluated even when an early one would settle the result, so a read error in
  // a later one is still reported.
  std::vector<OcVerdict> operands;
  for (std::size_t i = 1; i < array->size(); ++i) {
    auto operand = expression_verdict(config, reader, (*array)[i], depth + 1, budget);
    if (!operand) return operand;
    operands.push_back(*operand);
  }
  // Not takes exactly one operand; with none or several the expression is Undecided.
  if (op == "Not") return operands.size() == 1 ? negate(operands[0]) : OcVerdict::Undecided;
  if (operands.empty()) return OcVerdict::Undecided;
  if (op == "And") return any_hidden(operands);
  if (op == "Or") return all_hidden(operands);
  return OcVerdict::Undecided;
}

std::expected<OcVerdict, Error> membership_verdict(const OcConfig& config,
                                                   const cos::Reader& reader,
                                                   const syntax::Dictionary& membership,
                                                   Budget& budget) {
  // An expression takes precedence: when VE is present, OCGs and P are not read, even if the
  // expression turns out Undecided.
  if (const syntax::Object* expression = syntax::dict_get(membership, "VE"))
    return expression_verdict(config, reader, *expression, 0, budget);

  // The listed groups: an array's elements, or a single dictionary as written.
  std::optional<cos::Resolved> held;
  // These pointers may lead into the array that held keeps alive, so held is declared outside the
  // branch and must outlive the loop below.
  std::vector<const syntax::Object*> elements;
  if (const syntax::Object* ocgs = syntax::dict_get(membership, "OCGs")) {
    auto resolved = resolve_lenient(reader, *ocgs);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    if (*resolved && !(**resolved)->is_null()) {
      held = std::move(**resolved);
      if (const syntax::Array* array = (*held)->as_array()) {
        for (const syntax::Object& element : *array) elements.push_back(&element);
      } else if ((*held)->is_dictionary()) {
        // The entry as written is kept, not the resolved dictionary, so that its reference still
        // identifies the group.
        elements.push_back(ocgs);
      } else {
        return OcVerdict::Undecided;
      }
    }
  }

  std::vector<OcVerdict> states;
  for (const syntax::Object* element : elements) {
    if (element->is_null()) continue;
    // Each listed group costs one step, so a list with more than 1024 elements that are not null
    // ends Undecided.
    if (!budget.take()) return OcVerdict::Undecided;
    auto state = named_group_verdict(config, reader, *element, true);
    if (!state) return state;
    states.push_back(*state);
  }
  // A membership that names no group does not hide its content. This also keeps empty lists away
  // from all_hidden below.
  if (states.empty()) return OcVerdict::Shown;

  auto policy = entry_name(reader, membership, "P");
  if (!policy) return std::unexpected(std::move(policy.error()));
  // A missing policy means AnyOn.
  const syntax::Bytes p = policy->value_or("AnyOn");
  if (p == "AllOn") return any_hidden(states);
  if (p == "AnyOn") return all_hidden(states);
  // The Off policies are the On policies with each state flipped. For one shown and one hidden
  // group, AllOn and AllOff give Hidden, while AnyOn and AnyOff give Shown.
  if (p == "AllOff") return any_hidden(negated(states));
  if (p == "AnyOff") return all_hidden(negated(states));
  return OcVerdict::Undecided;
}

}  // namespace

bool group_is_on(const OcConfig& config, std::uint32_t group) {
  // Only the list of exceptions to the base state counts. With base OFF and ON holding 4, group 4
  // is on and group 7 is off, and the OFF list is not consulted.
  if (config.base_state_off) return config.on.contains(group);
  return !config.off.contains(group);
}

// Works from the state lists alone; usage entries and intents play no part. A group in both ON and
// OFF counts as hidden whatever the base state.
OcGroupSet hidden_groups(const OcConfig& config) {
  OcGroupSet hidden;
  for (const std::uint32_t g : config.groups)
    if (!group_is_on(config, g) || (config.on.contains(g) && config.off.contains(g)))
      hidden.insert(g);
  return hidden;
}

// Gives an empty result when OCProperties or its D entry yields no dictionary; oc_hides_content
// then hides nothing.
std::expected<std::optional<OcConfig>, Error> read_oc_config(const cos::Reader& reader) {
  using Result = std::optional<OcConfig>;
  auto root = cos::catalog(reader);
  if (!root) return std::unexpected(std::move(root.error()));
  auto properties = entry_dict(reader, **root, "OCProperties");
  if (!properties) return std::unexpected(std::move(properties.error()));
  if (!*properties) return Result();
  auto defaults = entry_dict(reader, *(*properties)->dict, "D");
  if (!defaults) return std::unexpected(std::move(defaults.error()));
  if (!*defaults) return Result();
  // Refers to the dictionary that defaults gave, so defaults must stay in scope until the last
  // entry is read.
  const syntax::Dictionary& d = *(*defaults)->dict;

  OcConfig config;
  if (const syntax::Object* intent = syntax::dict_get(d, "Intent")) {
    auto names = read_intent(reader, *intent);
    if (!names) return std::unexpected(std::move(names.error()));
    // A malformed Intent becomes an empty name set, which no group can share, so each group
    // verdict is Undecided. The name All outweighs any other names beside it.
    if (!*names)
      config.intent = OcIntentNames{};
    else if ((*names)->contains("All"))
      config.intent = OcIntentAll{};
    else
      config.intent = OcIntentNames{std::move(**names)};
  }

  if (const syntax::Object* as = syntax::dict_get(d, "AS")) {
    auto resolved = resolve_lenient(reader, *as);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    const syntax::Array* usages = *resolved ? (**resolved)->as_array() : nullptr;
    const std::size_t count = usages ? std::min(usages->size(), kMaxListElements) : 0;
    for (std::size_t i = 0; i < count; ++i) {
      auto usage = resolve_dict(reader, (*usages)[i]);
      if (!usage) return std::unexpected(std::move(usage.error()));
      // An entry that gives no dictionary is skipped, and the rest still count.
      if (!*usage) continue;
      auto numbers = reference_numbers(reader, syntax::dict_get(*(*usage)->dict, "OCGs"));
      if (!numbers) return std::unexpected(std::move(numbers.error()));
      // Gathers the groups of all usage entries in one set; which event or category an entry is
      // for is not read.
      config.auto_state.insert(numbers->begin(), numbers->end());
    }
  }

  auto groups = reference_numbers(reader, syntax::dict_get(*(*properties)->dict, "OCGs"));
  if (!groups) return std::unexpected(std::move(groups.error()));
  config.groups = std::move(*groups);

  auto base = entry_name(reader, d, "BaseState");
  if (!base) return std::unexpected(std::move(base.error()));
  // Any other name, or none, counts as a base state of on.
  config.base_state_off = *base == "OFF";

  auto on = reference_numbers(reader, syntax::dict_get(d, "ON"));
  if (!on) return std::unexpected(std::move(on.error()));
  config.on = std::move(*on);
  auto off = reference_numbers(reader, syntax::dict_get(d, "OFF"));
  if (!off) return std::unexpected(std::move(off.error()));
  config.off = std::move(*off);
  return Result(std::move(config));
}

std::expected<OcVerdict, Error> oc_verdict(const OcConfig& config, const cos::Reader& reader,
                                           const syntax::Object& oc) {
  auto resolved = resolve_dict(reader, oc);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return OcVerdict::Undecided;
  const syntax::Dictionary& dict = *(*resolved)->dict;
  auto type = entry_name(reader, dict, "Type");
  if (!type) return std::unexpected(std::move(type.error()));
  if (*type == "OCMD") {
    // Each decision starts with a full budget, so one costly membership does not affect the next.
    Budget budget;
    return membership_verdict(config, reader, dict, budget);
  }
  // A single group is judged directly, with the entry as written so that its reference is
  // available.
  if (*type == "OCG") return group_verdict(config, reader, oc, dict);
  return OcVerdict::Undecided;
}

// Reads the configuration anew on each call, whereas oc_verdict works from one already read.
std::expected<bool, Error> oc_hides_content(const cos::Reader& reader, const syntax::Object& oc) {
  auto config = read_oc_config(reader);
  if (!config) return std::unexpected(std::move(config.error()));
  if (!*config) return false;
  auto verdict = oc_verdict(**config, reader, oc);
  if (!verdict) return std::unexpected(std::move(verdict.error()));
  // Undecided counts as not hidden, so content is reported as hidden only when the configuration
  // clearly says so.
  return *verdict == OcVerdict::Hidden;
}

}  // namespace osmirapdf::model
