#include "osmirapdf/engine/services.hpp"

#include <memory>

#include "osmirapdf/model/model_services.hpp"

namespace osmirapdf::engine {

namespace {

// Documents stay as they were read: every edit is refused before it runs (no log
// reads), so no transaction ever holds a change.
class ReadOnlyEditServices final : public EditServices {
 public:
  std::expected<cos::ObjectStore, OpError> new_empty_store(const cos::Limits&) const override {
    return std::unexpected(refused());
  }
  std::expected<void, OpError> prepare_session(Document&) const override { return {}; }
  std::expected<std::vector<OpHandle>, OpError> parse_op_log(syntax::BytesView) const override {
    return std::unexpected(refused());
  }
  bool is_set_field_value(const ops::Op&) const override { return false; }
  std::expected<ChangeRecordHandle, OpError> apply_single_op(Document&,
                                                             const ops::Op&) const override {
    return std::unexpected(refused());
  }
  std::expected<void, OpError> recalculate_fields(Document&) const override { return {}; }
  OpHandle save_metadata_op(std::string, std::optional<syntax::PdfDate>) const override { return nullptr; }
  std::expected<OpHandle, OpError> sanitise_op(syntax::BytesView) const override {
    return std::unexpected(refused());
  }
  std::shared_ptr<const ops::SanitiseOutcome> sanitise_outcome(
      const ops::OpChangeRecord&) const override {
    return nullptr;
  }
  std::vector<std::string> touched_elements(const Document&,
                                            std::span<const cos::ObjectChange>) const override {
    return {};
  }

 private:
  static OpError refused() { return OpError(OpError::Kind::InvalidOpLog, "edits are not applied"); }
};

// With no change ever made, every record is empty and nothing is pending.
class NoChangeRecords final : public ChangeRecordServices {
 public:
  ChangeRecordHandle fold_committed(Document&,
                                    const std::shared_ptr<ops::ChangeSets>&) const override {
    return nullptr;
  }
  void fold_replayed(Document&, const ops::OpChangeRecord*, StepDirection) const override {}
  ChangeRecordHandle combine(const ops::OpChangeRecord*,
                             const ops::OpChangeRecord*) const override {
    return nullptr;
  }
  ChangeRecordHandle mirror(const ops::OpChangeRecord*) const override { return nullptr; }
  bool changes_nothing(const ops::OpChangeRecord*) const override { return true; }
  EditReportHandle report(const Document&, const ops::OpChangeRecord*) const override {
    return nullptr;
  }
  void release_transient_state(Document&) const override {}
  bool removes_protection(const ops::ProtectionRequest&) const override { return false; }
  std::shared_ptr<ops::RewriteRequest> merge_rewrite(
      std::shared_ptr<ops::RewriteRequest> pending,
      std::shared_ptr<ops::RewriteRequest>) const override {
    return pending;
  }
  // Nothing changed since the base, and no protection change is pending.
  std::shared_ptr<const save::ChangeState> save_change_state(const Document&) const override {
    return nullptr;
  }
  std::shared_ptr<const save::SecuritySettings> pending_security_settings(
      const Document&) const override {
    return nullptr;
  }
};

}  // namespace

DocumentServices document_services() {
  static const auto edit = std::make_shared<const ReadOnlyEditServices>();
  static const auto changes = std::make_shared<const NoChangeRecords>();
  return DocumentServices{model::model_services(), edit, changes, nullptr};
}

}  // namespace osmirapdf::engine
