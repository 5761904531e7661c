/*
 * Carries a save of an open document through its steps: a plan is made, the plan is checked, bytes
 * are written from it, and those bytes are turned into the source of the document's next base.
 * Planning and writing both rebuild their options and analysis from the document, so each works on
 * the state at its own call, while the plan itself passes from one to the other unchanged. The
 * write leaves a WrittenSave, which take_for_adopt later consumes. The remaining functions serve
 * signing: reading a key, staging signature transforms and finding the permanent file ID.
 */
#include <memory>
#include <utility>
#include <variant>

#include "osmirapdf/cos/appended_source.hpp"
#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/save/base_hash.hpp"
#include "osmirapdf/save/document_view.hpp"
#include "osmirapdf/save/plan.hpp"
#include "osmirapdf/save/session_save.hpp"
#include "osmirapdf/save/signature_transforms.hpp"
#include "osmirapdf/save/write_save.hpp"
#include "osmirapdf/syntax/ciphers.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "signing/signed_save.hpp"
#include "xref/first_id.hpp"

namespace osmirapdf::save {

using records::SaveMode;

namespace {

ProtectionChange protection_of(const Document& document) {
  const auto& pending = document.pending_protection();
  if (!pending) return ProtectionChange::None;
  return pending->removes() ? ProtectionChange::RemoveEncryption : ProtectionChange::SetEncryption;
}

// The object a trailer value stands for, references followed once; none when it
// cannot be read leniently.
std::expected<std::optional<syntax::SharedObject>, cos::ReadError> followed_once(
    const cos::Reader& reader, const syntax::Object& value) {
  const syntax::ObjectId* ref = value.as_reference();
  if (ref == nullptr) return std::make_shared<const syntax::Object>(value);
  cos::NestingGuard guard(reader);
  auto loaded = cos::load_object(reader, ref->number, cos::GenerationCheck::On, ref->generation);
  if (!loaded) {
    // Errors that must always reach the caller end the lookup here; any other load failure becomes
    // an empty result, so permanent_id_bytes treats a damaged reference as a missing ID element.
    if (loaded.error().always_reaches_caller()) return std::unexpected(std::move(loaded.error()));
    return std::nullopt;
  }
  return *loaded;
}

}  // namespace

SaveOptions save_options_for(const Document& document, const osmirapdf::SaveChoices& request) {
  SaveOptions options;
  options.metadata_date = date_text(request.metadata_date);
  options.invalidate_signatures = request.invalidate_signatures;
  options.remove_encryption = protection_of(document) == ProtectionChange::RemoveEncryption;
  // With the base not copied, the output of an incremental save holds the appended part alone.
  // Code that needs the whole file has to put the base in front itself, as take_for_adopt does, or
  // pass it along, as the signing step does.
  options.skip_base_copy = true;
  options.instance_id = request.instance_id;
  // The seed is drawn anew on each call, so the options built for the plan and those built for the
  // write do not share it.
  if (const auto generator = syntax::generator_from_os_entropy()) options.entropy = generator->seed;
  options.mode_preference =
      request.full_rewrite ? ModePreference::FullRewrite : ModePreference::Automatic;
  return options;
}

AnalysisInput analysis_input_for(const Document& document) {
  AnalysisInput input;
  input.protection = protection_of(document);
  // The changes service has the first word, and its state is used whole. When it returns none, the
  // state is derived from the store: a single overlay slot or a trailer override is enough to
  // count as a Document change.
  if (const auto state = document.services().changes->save_change_state(document)) {
    input.changes = *state;
    return input;
  }
  const cos::StoreState& store = document.store().state();
  if (store.slot_count() != 0 || store.trailer_override() != nullptr) {
    input.changes.classes.insert(static_cast<std::uint8_t>(ChangeClass::Document));
    // A rewrite is asked for here when a protection change is pending as well. With an untouched
    // store the changes keep their defaults, and the protection change is still passed on through
    // input.protection.
    input.changes.rewrite = input.protection != ProtectionChange::None;
  }
  return input;
}

std::expected<SaveServices::PlanHandle, SaveError> SessionSaveServices::save_document(
    const Document& document, const osmirapdf::SaveChoices& request) const {
  const SaveOptions options = save_options_for(document, request);
  OSMIRA_TRY(const SaveAnalysis analysis,
             analyse_save(view_of(document), analysis_input_for(document), analysis_));
  OSMIRA_TRY(SavePlan plan, make_save_plan(analysis, options));
  // The wrapped plan travels through the caller as an opaque handle; plan_of recovers the SavePlan
  // from it when the plan is checked and written.
  return std::make_shared<const SessionPlan>(std::move(plan));
}

std::expected<SaveServices::CheckedPlan, SaveError> SessionSaveServices::check_save_plan(
    PlanHandle plan, const osmirapdf::SaveChoices&) const {
  // The save goes ahead when the metadata part of the plan is an Apply; any other alternative,
  // Conflicts among them, yields false together with the plan. The flag is read first because the
  // next line moves the handle away.
  const bool goes_ahead = std::holds_alternative<metadata::Apply>(plan_of(*plan).metadata);
  return CheckedPlan{std::move(plan), goes_ahead};
}

std::expected<std::shared_ptr<const osmirapdf::WrittenOutput>, SaveError>
SessionSaveServices::write_saved_bytes(Document& document, const osmirapdf::PlannedSave& planned,
                                       const osmirapdf::SaveChoices& request, bool staged,
                                       const osmirapdf::StagedSignature* signature) const {
  const SavePlan& plan = plan_of(planned);
  SaveOptions options = save_options_for(document, request);
  // The writer learns which object is the signature value, and must report its place in
  // output.signature; signing fails below when it does not.
  if (signature) options.signature_value = signature->value.number;
  // The writer reads the signatures where they stand now, the staged metadata included:
  // the staging is the one transaction open, and it is rolled back after the write.
  DocumentView view = view_of(document);
  if (staged) view.transaction_open = false;
  OSMIRA_TRY(const SaveAnalysis analysis, analyse_save(view, analysis_input_for(document), analysis_));
  const auto& pending = document.pending_protection();
  // The pointer reaches into the document's own pending protection, so that must stay unchanged
  // until write_save returns. It is null when nothing is pending or the pending change carries no
  // encryption settings.
  const SecuritySettings* settings =
      pending && pending->encryption ? &*pending->encryption : nullptr;
  const SaveSubject subject{document.store(), protection_of(document), settings};
  auto bytes = std::make_shared<syntax::Bytes>();
  OSMIRA_TRY(SaveOutput output, write_save(subject, *bytes, options, analysis, plan));
  // Signing comes after the write because it needs the finished bytes and the place of the
  // signature value in them, and before the length is taken and the buffer is handed to the
  // result.
  if (signature) {
    if (!output.signature)
      return std::unexpected(SaveError(SaveError::Signing{SaveError::Signing::Reason::SignerFailed,
                                                          "the signature value was not written"}));
    // An update's buffer lacks the bytes it is appended to, so the base source goes along with it.
    // A full rewrite is complete in itself and passes null.
    const auto base = output.mode == SaveMode::Incremental ? document.reader().source() : nullptr;
    OSMIRA_TRY_VOID(signing::complete_signature(*signature->key, signature->request.params, signature->reserve,
                                                *output.signature, base, *bytes));
  }

  auto written = std::make_shared<WrittenSave>();
  written->mode = output.mode;
  // The length must be read before the buffer is moved on the next line. For an update it counts
  // the appended bytes, not the whole file.
  written->len = bytes->size();
  written->bytes = std::move(bytes);
  // An update keeps every object number, freed ones included, so the steps before it
  // still apply to the file it makes, unless one of them can no longer be given back; a
  // rewrite may renumber and drops what nothing reaches.
  written->history_cleared = output.mode == SaveMode::FullRewrite || output.freed_past_undo;
  written->metadata_not_updated = std::holds_alternative<metadata::Conflicts>(plan.metadata);
  written->completes_signing = signature != nullptr;
  written->encryption = std::move(output.encryption);
  written->generated_owner_password = std::move(output.generated_owner_password);
  return written;
}

std::expected<std::shared_ptr<const osmirapdf::SigningKey>, SaveError> SessionSaveServices::read_signing_key(
    const osmirapdf::SigningIdentityFile& file) const {
  return signing::read_signing_key(file);
}

// Refuses unless there is a saved output, no earlier saved file still awaits adoption and no
// transaction is open. The pending save is cleared on success alone, so after a refusal the caller
// still holds it and can try again.
std::expected<AdoptedBase, SaveError> take_for_adopt(const Document& document,
                                                     std::shared_ptr<const WrittenSave>& pending) {
  if (!pending)
    return std::unexpected(
        SaveError(OpError(OpError::Kind::NoPendingSave, "no saved output awaits adoption")));
  if (document.save_pending())
    return std::unexpected(SaveError(OpError(OpError::Kind::SavedNotRebased,
                                             "a saved file awaits adoption before the next save")));
  if (document.transaction() != nullptr)
    return std::unexpected(
        SaveError(OpError(OpError::Kind::NestedTransaction, "an edit transaction is open")));

  // An update is read after the base it was appended to, which is not copied.
  std::shared_ptr<const cos::ByteSource> whole;
  // With a base of 1000 bytes and an update of 200, the joined source reads as one file of 1200
  // bytes, the update starting at offset 1000. A rewrite is already the whole file and stands
  // alone.
  if (pending->mode == SaveMode::Incremental) {
    whole = std::make_shared<cos::AppendedSource>(document.reader().source()->source_ptr(),
                                                  pending->bytes);
  } else {
    whole = std::make_shared<cos::SharedBytes>(pending->bytes);
  }
  // The encryption is copied out before the reset, which may destroy the WrittenSave. The bytes
  // outlive it because the new source shares their ownership.
  AdoptedBase adopted{cos::share_source(std::move(whole)), pending->encryption};
  pending.reset();
  return adopted;
}

std::expected<void, SaveError> SessionSaveServices::stage_signature_transforms(
    Document& document, syntax::Dictionary& signature, syntax::ObjectId id,
    const records::PendingSignature& request) const {
  OSMIRA_TRY(const auto form, model::read_acroform(document.reader()));
  // The qualifier is needed: without it the name would find this member function, which hides the
  // namespace one.
  return save::stage_signature_transforms(document.store(), signature, id, request, form);
}

std::expected<std::optional<syntax::Bytes>, SaveError> SessionSaveServices::permanent_id_bytes(
    const cos::Reader& reader, const syntax::Dictionary& trailer) const {
  // The lookup resolves references through followed_once. An element that is absent, leniently
  // unreadable or a null handle gives an empty result rather than an error.
  OSMIRA_TRY(auto first,
             first_id_element(trailer,
                              [&](const syntax::Object& value)
                                  -> std::expected<std::optional<syntax::Object>, cos::ReadError> {
                                OSMIRA_TRY(const auto object, followed_once(reader, value));
                                if (!object || !*object) return std::nullopt;
                                return **object;
                              }));
  if (!first) return std::nullopt;
  return first->to_bytes();
}

}  // namespace osmirapdf::save
