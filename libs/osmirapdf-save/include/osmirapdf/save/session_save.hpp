#pragma once

// The saving services of the document session: the analysis and plan of a save, the
// check of its metadata decision, the writer, and the permanent part of the ID.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "osmirapdf/document.hpp"
#include "osmirapdf/records/save.hpp"
#include "osmirapdf/save/encrypt.hpp"
#include "osmirapdf/save/options.hpp"
#include "osmirapdf/save/plan.hpp"
#include "osmirapdf/save/save_analysis.hpp"
#include "osmirapdf/session_services.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/secret_bytes.hpp"

namespace osmirapdf::save {

// The output of a written save. For an incremental save `bytes` holds only the
// section that follows the base.
struct WrittenSave final : osmirapdf::WrittenOutput {
  records::SaveMode mode = records::SaveMode::Incremental;
  std::shared_ptr<const syntax::Bytes> bytes;
  std::uint64_t len = 0;
  bool history_cleared = false;
  bool metadata_not_updated = false;
  // The output completes the signing the document held: adopting it consumes it.
  bool completes_signing = false;
  // The encryption the output was written with; the saved file is read with it.
  std::shared_ptr<const EncryptionContext> encryption;
  std::optional<syntax::SecretBytes> generated_owner_password;

  records::PendingSave pending() const { return {bytes, len, mode, history_cleared}; }
  records::SaveWritten answer() const { return {mode, len, history_cleared, metadata_not_updated}; }
};

// The output of a save these services wrote; null for any other output.
inline std::shared_ptr<const WrittenSave> written_save(std::shared_ptr<const osmirapdf::WrittenOutput> output) {
  return std::dynamic_pointer_cast<const WrittenSave>(std::move(output));
}

// A plan these services made, as the session hands it back to them.
struct SessionPlan final : osmirapdf::PlannedSave {
  explicit SessionPlan(SavePlan made) : plan(std::move(made)) {}
  SavePlan plan;
};
inline const SavePlan& plan_of(const osmirapdf::PlannedSave& planned) {
  return dynamic_cast<const SessionPlan&>(planned).plan;
}

// The engine's options for a save request: a full rewrite asked for gives preference
// 1, else the engine chooses; a pending removal of the protection removes the
// encryption; the entropy is drawn from the operating system now.
SaveOptions save_options_for(const Document& document, const osmirapdf::SaveChoices& request);

// What the analysis reads besides the document. Without a record of changes from the
// edit operations, a store that holds changes counts as changed at document level, so
// that no protected signature is reported safe.
AnalysisInput analysis_input_for(const Document& document);

// The saved file as the document's next base, with the encryption to read it with.
struct AdoptedBase {
  std::shared_ptr<cos::SharedSource> source;
  std::shared_ptr<const EncryptionContext> encryption;
};

// The first steps of adopting a saved file. The document must be able to take it (no
// saved-not-rebased mark, no open transaction) and the new base must be built (the
// output alone after a full rewrite, the old base followed by it after an update)
// before the pending output is taken: a refused adopt keeps it, since the desktop
// program may already have written it to disk.
[[nodiscard]] std::expected<AdoptedBase, SaveError> take_for_adopt(
    const Document& document, std::shared_ptr<const WrittenSave>& pending);

class SessionSaveServices final : public SaveServices {
 public:
  explicit SessionSaveServices(AnalysisServices analysis = default_analysis_services())
      : analysis_(std::move(analysis)) {}

  [[nodiscard]] std::expected<PlanHandle, SaveError> save_document(
      const Document& document, const osmirapdf::SaveChoices& request) const override;
  [[nodiscard]] std::expected<CheckedPlan, SaveError> check_save_plan(
      PlanHandle plan, const osmirapdf::SaveChoices& request) const override;
  [[nodiscard]] std::expected<std::shared_ptr<const osmirapdf::WrittenOutput>, SaveError> write_saved_bytes(
      Document& document, const osmirapdf::PlannedSave& plan, const osmirapdf::SaveChoices& request,
      bool staged, const osmirapdf::StagedSignature* signature) const override;
  [[nodiscard]] std::expected<std::shared_ptr<const osmirapdf::SigningKey>, SaveError> read_signing_key(
      const osmirapdf::SigningIdentityFile& file) const override;
  [[nodiscard]] std::expected<void, SaveError> stage_signature_transforms(
      Document& document, syntax::Dictionary& signature, syntax::ObjectId id,
      const records::PendingSignature& request) const override;
  [[nodiscard]] std::expected<std::optional<syntax::Bytes>, SaveError> permanent_id_bytes(
      const cos::Reader& reader, const syntax::Dictionary& trailer) const override;

 private:
  AnalysisServices analysis_;
};

}  // namespace osmirapdf::save
