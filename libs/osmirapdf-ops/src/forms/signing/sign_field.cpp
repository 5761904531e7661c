/*
 * Prepares a signature without writing one: it checks the request, finds or makes the field, and
 * leaves a SignRequest in the change record. An existing field has to be an unsigned signature
 * field whose lock and seed values agree with the request. A new field goes through create_field
 * and skips those checks, since it starts with neither. The request itself is checked first in
 * both cases.
 */
#include "osmirapdf/ops/forms/signing/sign_field.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>

#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/forms/create_field.hpp"
#include "osmirapdf/ops/forms/signature_lock.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace signing_checks {

std::unexpected<OpError> refuse(std::string message) {
  return std::unexpected(OpError(OpError::Kind::InvalidOp, std::move(message)));
}

template <class Range, class Value>
bool holds(const Range& range, const Value& value) {
  return std::ranges::find(range, value) != std::ranges::end(range);
}

// The limit is inclusive: 1u << 20 is 1,048,576, and a reserve of just that size passes.
constexpr std::uint32_t kMaxReserve = 1u << 20;

// The request on its own and against the document, before any field is read.
std::expected<void, OpError> check_request(const cos::ObjectStore& store, const SignParams& params) {
  if (params.reserve && *params.reserve > kMaxReserve) return refuse("a signature's reserve is at most 1 MiB");
  if (params.lock) OSMIRA_TRY_VOID(validate_lock(*params.lock));
  if (params.level) {
    // Level Bb needs the CAdES sub-filter and any other level the PKCS#7 one. With no level given,
    // the pairing isn't checked.
    const SubFilter wanted = *params.level == SignLevel::Bb ? SubFilter::CadesDetached : SubFilter::Pkcs7Detached;
    if (params.subfilter != wanted)
      return refuse("PAdES B-B goes with ETSI.CAdES.detached, and adbe.pkcs7.detached is not PAdES");
  }
  // Only a certification has to be the first signature, so other requests skip reading the form
  // and searching the document.
  if (params.certify) {
    OSMIRA_TRY(const model::FormModel form, model::read_acroform(store.reader()));
    OSMIRA_TRY(const bool already, is_certified_or_signed(store, form.fields));
    if (already) return std::unexpected(OpError(OpError::Kind::SignCertifyNotFirst, ""));
  }
  return {};
}

// A lock the form reader passed over but the field's own object holds: only a field
// addressed by its object can tell.
std::expected<bool, OpError> holds_unreadable_lock(const cos::Reader& reader, const model::FieldRecord& field,
                                                   const ElementId& target) {
  // A lock that did read is compared in full by check_field_lock_and_seed, so it needs no second
  // look here.
  if (field.lock) return false;
  const auto object = target.whole_object();
  if (!object) return false;
  OSMIRA_TRY(const auto dict, resolve_ref(reader, object->number, object->generation));
  return has_lock_entry(dict);
}

// Seed values marked required bind the signature the save writes: its filter, its
// sub-filter and its reason.
std::expected<void, OpError> check_required_seeds(const SignParams& params, const model::SeedValue& seed) {
  const auto requires_entry = [&](model::SeedEntry entry) { return holds(seed.required, entry); };
  // Two things must hold before a seed value binds: it is marked required and it has content. A
  // filter that is listed but not required lets the signature through even if the names differ.
  if (requires_entry(model::SeedEntry::Filter) && seed.filter && *seed.filter != kSignatureFilter)
    return refuse("the field's seed values require another filter");
  if (requires_entry(model::SeedEntry::SubFilter) && !seed.sub_filters.empty() &&
      !holds(seed.sub_filters, sub_filter_name(params.subfilter)))
    return refuse("the field's seed values require another sub-filter");
  if (requires_entry(model::SeedEntry::Reasons) && !seed.reasons.empty()) {
    // A lone "." asks for no reason at all.
    const bool no_reason = seed.reasons.size() == 1 && seed.reasons.front() == ".";
    // With reasons {"."} only a request without a reason fits. With {"Approved", "Checked"} the
    // request has to give one of the two, letter for letter.
    const bool fits = no_reason ? !params.reason.has_value()
                                : params.reason && holds(seed.reasons, *params.reason);
    if (!fits) return refuse("the field's seed values require a reason they list");
  }
  return {};
}

// One printed widget, unrotated and undecorated, of a field with no lock, seed values,
// value or look of its own: what a signature's field needs and nothing more.
CreateField signature_field_args(const sign_target::NewField& target) {
  CreateField args;
  args.name = target.name;
  args.kind = field_spec::Signature{};
  WidgetSpec widget;
  widget.page = target.page;
  widget.rect = target.rect;
  args.widgets.push_back(std::move(widget));
  return args;
}

}  // namespace signing_checks

// Asks only whether the key is there, not whether its value reads as a lock.
bool has_lock_entry(const std::optional<syntax::Dictionary>& dict) {
  return dict && syntax::dict_contains(*dict, "Lock");
}

std::expected<void, OpError> check_field_lock_and_seed(const SignParams& params, const model::FieldRecord& field,
                                                       bool unreadable_lock) {
  using signing_checks::refuse;
  // Refused whether or not the request brings a lock of its own.
  if (!field.lock && unreadable_lock) return refuse("the field holds a /Lock that can't be read, and it is not replaced");
  // A held lock clashes only with a different one: a request with no lock, or with the same
  // action, fields and permission, passes.
  if (field.lock && params.lock) {
    const model::LockSpec& held = *field.lock;
    const LockSpec& asked = *params.lock;
    if (held.action != asked.action || held.fields != asked.fields || held.permission != asked.permission)
      return refuse("the field already holds a different lock");
  }
  // An mdp of 0 rules certify out, and a higher one demands certify at that very level. With mdp
  // 2, leaving certify out is refused, and so is a certify whose docmdp_level is 1 or 3. Without
  // mdp, either kind of signature passes.
  if (field.seed && field.seed->mdp) {
    const std::uint8_t mdp = *field.seed->mdp;
    if (mdp == 0) {
      if (params.certify) return refuse("the field's seed values ask for an approval signature, not a certification");
    } else if (!params.certify) {
      return refuse("the field's seed values ask for a certification: give certify");
    } else if (records::docmdp_level(*params.certify) != mdp) {
      return refuse("the field's seed values (/SV /MDP) ask for another certification level than certify");
    }
  }
  if (field.seed) OSMIRA_TRY_VOID(signing_checks::check_required_seeds(params, *field.seed));
  return {};
}

ExecuteResult execute(EditContext& context, const Sign& args) {
  const cos::ObjectStore& store = context.document.store();
  // Runs before create_field, so a request refused here leaves no new field behind.
  OSMIRA_TRY_VOID(signing_checks::check_request(store, args.params));

  OpChangeRecord record;
  ElementId signed_field;
  if (const auto* made = std::get_if<sign_target::NewField>(&args.target)) {
    // The new field's change record becomes the signing's: the field, its widget, its
    // page and the form.
    OSMIRA_TRY(record, create_field(context, signing_checks::signature_field_args(*made)));
    // The created list can hold IDs of several kinds, so the search compares each ID's kind and
    // takes the first field.
    const auto field = std::ranges::find(record.created, model::IdKind::Field, &ElementId::kind);
    if (field == record.created.end()) return signing_checks::refuse("the new signature field was not made");
    signed_field = *field;
  } else {
    const ElementId& target = std::get<sign_target::Field>(args.target).field;
    OSMIRA_TRY(const model::FormModel form, model::read_acroform(store.reader()));
    // The record belongs to form, so form has to stay alive through the checks below.
    const model::FieldRecord* field = model::find_field(form.fields, target);
    // Has to come before the tests that read through the pointer. An unknown field, one of another
    // kind and one already signed each give a different error.
    if (field == nullptr) return std::unexpected(OpError(OpError::Kind::UnknownField, "", target));
    if (field->kind != model::FieldKind::Signature) return signing_checks::refuse("a signature goes into a signature field");
    if (field->is_signed) return std::unexpected(OpError(OpError::Kind::SignFieldSigned, "", target));
    OSMIRA_TRY(const bool unreadable, signing_checks::holds_unreadable_lock(store.reader(), *field, target));
    OSMIRA_TRY_VOID(check_field_lock_and_seed(args.params, *field, unreadable));
    signed_field = target;
  }
  // For an existing field the record was empty until now, so it holds the request alone. For a new
  // field the request joins the changes that create_field reported.
  record.signing = SignRequest{.field = std::move(signed_field), .params = args.params};
  return record;
}

}  // namespace osmirapdf::ops
