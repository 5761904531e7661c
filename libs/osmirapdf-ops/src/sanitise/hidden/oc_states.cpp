/*
 * Works out whether optional-content layers show, hide or leave undecided the parts of a page's
 * content. The judgements meet in evaluate_oc, which asks the model and remembers the answer in
 * the options by object number. Marked-content sequences reach it through a name looked up in the
 * resources, XObjects through their own OC entry. The options must come from sanitise_options for
 * the same store, because the configuration and the cached numbers mean nothing for another
 * document.
 */
#include "osmirapdf/ops/sanitise/hidden/oc_states.hpp"

#include <algorithm>
#include <utility>

#include "osmirapdf/content/operators.hpp"
#include "osmirapdf/content/resource_lookup.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::ops {
namespace {

using content::OperatorKind;

// The stricter state wins, with Hidden above Undecided above Visible. A visible sequence inside a
// hidden one is Hidden, and a hidden one inside an undecided one is Hidden too.
OcState nested_oc_state(OcState outer, OcState own) {
  if (outer == OcState::Hidden || own == OcState::Hidden) return OcState::Hidden;
  if (outer == OcState::Undecided || own == OcState::Undecided) return OcState::Undecided;
  return OcState::Visible;
}

OcState oc_state_of_verdict(model::OcVerdict verdict) {
  switch (verdict) {
    case model::OcVerdict::Shown:
      return OcState::Visible;
    case model::OcVerdict::Hidden:
      return OcState::Hidden;
    case model::OcVerdict::Undecided:
      // Leaves the switch for the Undecided below, which thus also answers for a value outside the
      // listed cases.
      break;
  }
  return OcState::Undecided;
}

// One EndMarked closes a sequence of either kind, so both have to push a state or the stack in
// marked_content_oc_states would lose its pairing.
bool opens_marked_sequence(OperatorKind kind) {
  return kind == OperatorKind::BeginMarked || kind == OperatorKind::BeginMarkedProperties;
}

bool is_oc_tag_name(const syntax::Object& value, std::string_view name) {
  const syntax::Name* found = value.as_name();
  return found != nullptr && found->bytes() == name;
}

// The state a sequence opened by this operation has of its own.
std::expected<OcState, OpError> own_sequence_state(const cos::ObjectStore& store, const content::ContentOp& op,
                                               const syntax::Object* resources, SanitiseOptions& options,
                                               WorkBudget& budget) {
  // A sequence with another tag hides nothing by itself, but it still takes on the state of the
  // one around it.
  if (op.operands.empty() || !is_oc_tag_name(op.operands.front(), "OC")) return OcState::Visible;
  const syntax::Name* properties = op.operands.size() > 1 ? op.operands[1].as_name() : nullptr;
  // An OC sequence whose second operand is missing or is not a name cannot be looked up. It counts
  // as undecided rather than visible, as does a name the resources lack.
  if (properties == nullptr) return OcState::Undecided;
  OSMIRA_TRY(const auto found, resource_by_name(store, resources, content::category::kProperties, properties->bytes()));
  if (!found) return OcState::Undecided;
  // Groups are known by the references naming them, so the judgement gets the
  // reference when there is one.
  if (found->reference)
    return evaluate_oc(store, options, syntax::Object(*found->reference), found->reference->number, budget);
  return evaluate_oc(store, options, found->value, std::nullopt, budget);
}

}  // namespace

std::expected<SanitiseOptions, OpError> sanitise_options(const cos::ObjectStore& store) {
  auto config = model::read_oc_config(store.reader());
  if (!config) return std::unexpected(OpError(std::move(config.error())));
  SanitiseOptions options;
  // The configuration may be empty, in which case evaluate_oc answers Visible for every group.
  options.config = std::move(*config);
  return options;
}

std::expected<OcState, OpError> evaluate_oc(const cos::ObjectStore& store, SanitiseOptions& options,
                                            const syntax::Object& oc, std::optional<std::uint32_t> number,
                                            WorkBudget& budget) {
  // The number must belong to the object that oc refers to: once an answer is cached, oc itself is
  // no longer looked at. A cached answer costs no budget.
  if (number) {
    if (const auto cached = options.oc_cache.find(*number); cached != options.oc_cache.end()) return cached->second;
  }
  OSMIRA_TRY_VOID(budget.take());
  // Without optional-content properties no group can hide anything.
  OcState state = OcState::Visible;
  if (options.config) {
    auto verdict = model::oc_verdict(*options.config, store.reader(), oc);
    if (!verdict) return std::unexpected(OpError(std::move(verdict.error())));
    state = oc_state_of_verdict(*verdict);
  }
  // Reached only after a successful judgement, so a failure is never remembered. A group without a
  // number is judged anew, and charged, on each call.
  if (number) options.oc_cache.emplace(*number, state);
  return state;
}

// The result holds one state per operation, in the order of content.ops, and one per opened
// sequence in the order of opening. For a hidden OC sequence around a plain one with a single text
// operation inside, ops holds Hidden five times and sequences twice.
std::expected<MarkedContentStates, OpError> marked_content_oc_states(const cos::ObjectStore& store,
                                                                     const content::PageContent& content,
                                                                     const syntax::Object* resources,
                                                                     SanitiseOptions& options, WorkBudget& budget,
                                                                     bool charge_per_op) {
  MarkedContentStates states;
  states.ops.reserve(content.ops.size());
  // Each entry already includes the states of the sequences around it, so the top alone gives the
  // state in force.
  std::vector<OcState> open;
  for (const content::ContentOp& op : content.ops) {
    // When this is off, only layer judgements that miss the cache are charged.
    if (charge_per_op) OSMIRA_TRY_VOID(budget.take());
    const OperatorKind kind = op.op().kind;
    if (opens_marked_sequence(kind)) {
      OSMIRA_TRY(const OcState own, own_sequence_state(store, op, resources, options, budget));
      const OcState pushed = nested_oc_state(open.empty() ? OcState::Visible : open.back(), own);
      open.push_back(pushed);
      states.sequences.push_back(pushed);
    }
    // Recorded after a push and before a pop, so the opening and the closing operation both carry
    // the state of their own sequence.
    states.ops.push_back(open.empty() ? OcState::Visible : open.back());
    // A closing operation with nothing open is passed over, and a sequence left open lasts to the
    // end of the content.
    if (kind == OperatorKind::EndMarked && !open.empty()) open.pop_back();
  }
  return states;
}

std::expected<std::optional<XObjectOcState>, OpError> xobject_oc_state(const cos::ObjectStore& store,
                                                                       std::span<const content::ContentOp> ops,
                                                                       std::size_t op_number,
                                                                       const syntax::Object* resources,
                                                                       SanitiseOptions& options, WorkBudget& budget) {
  // Operations are numbered from 1: with five of them, 1 means ops[0] and 5 means ops[4], while 0
  // and 6 give none. The kind of operation is not checked, so the caller must pick one whose first
  // operand names an XObject.
  if (op_number == 0 || op_number > ops.size()) return std::nullopt;
  const content::ContentOp& op = ops[op_number - 1];
  const syntax::Name* name = op.operands.empty() ? nullptr : op.operands.front().as_name();
  if (name == nullptr) return std::nullopt;
  OSMIRA_TRY(const auto found, resource_by_name(store, resources, content::category::kXObject, name->bytes()));
  if (!found) return std::nullopt;
  const syntax::Dictionary* dict = found->value.as_dictionary();
  if (const syntax::Stream* stream = found->value.as_stream()) dict = &stream->dict();
  if (dict == nullptr) return std::nullopt;
  XObjectOcState state;
  // Stays unset for an XObject that the resources hold without a reference.
  if (found->reference) state.object = found->reference->number;
  if (const syntax::Object* oc = syntax::dict_get(*dict, "OC")) {
    const syntax::ObjectId* group = oc->as_reference();
    OSMIRA_TRY(state.state, evaluate_oc(store, options, *oc,
                                        group != nullptr ? std::optional<std::uint32_t>(group->number) : std::nullopt,
                                        budget));
  }
  return state;
}

std::expected<std::optional<NamedResource>, OpError> resource_by_name(const cos::ObjectStore& store,
                                                                      const syntax::Object* resources,
                                                                      std::string_view category,
                                                                      syntax::BytesView name) {
  auto found = content::lookup_resource(store.reader(), resources, category, name);
  // A failed lookup is an error, while a name that is not there is an empty success; callers treat
  // the two differently.
  if (!found) return std::unexpected(OpError(std::move(found.error())));
  if (!*found) return std::nullopt;
  // The result carries a clone, not the pointer the lookup gave, so it does not depend on how long
  // that pointer stays valid.
  return NamedResource{clone_object(*(*found)->object), (*found)->reference};
}

// Names are appended in content order and repeats are kept: F1, F2, F1 adds three entries. An
// operation whose first operand is not a name adds none.
void collect_tf_font_names(std::vector<std::string>& names, std::span<const content::ContentOp> ops) {
  for (const content::ContentOp& op : ops) {
    if (op.op().kind != OperatorKind::Font || op.operands.empty()) continue;
    if (const syntax::Name* name = op.operands.front().as_name())
      names.push_back(syntax::utf8_decode_lossy(name->bytes()));
  }
}

std::function<bool(const syntax::Dictionary&)> xobject_ref_collector(std::set<std::uint32_t>& objects) {
  // The set is captured by reference and must outlive the returned function. Only an XObject entry
  // that is itself a reference counts: one reading 12 0 R adds 12, a dictionary written in place
  // adds nothing.
  return [&objects](const syntax::Dictionary& dict) {
    if (const syntax::Object* xobject = syntax::dict_get(dict, "XObject")) {
      if (const syntax::ObjectId* reference = xobject->as_reference()) objects.insert(reference->number);
    }
    return true;
  };
}

}  // namespace osmirapdf::ops
