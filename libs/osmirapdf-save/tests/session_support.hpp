/*
 * Opens documents from bytes in memory and wires one SavingEdit object in as both the edit and the
 * change-record services, next to a SessionSaveServices that does the saving. A test sets a public
 * field on the stub, and the stub hands that value out when it is asked. The remaining methods
 * return an error, a null handle or an empty success and leave the document alone. The stub is
 * shared by the documents that one session opens, so a field set for one of them holds for the
 * others too.
 */
#pragma once

// Documents with the real saving services, and edit and change-record services that
// answer only what saving asks of them: the change state and the pending encryption
// settings.

#include <memory>
#include <string>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/save/change_state.hpp"
#include "osmirapdf/save/options.hpp"
#include "osmirapdf/save/session_save.hpp"

namespace osmirapdf::save::testing {

// Methods that would have to build a store, an operation or a record return the unsupported error.
// Hooks where doing nothing is a valid answer succeed, so they don't stop a session.
struct SavingEdit final : EditServices, ChangeRecordServices {
  // Null by default, which makes a save count its changes against every protection. An empty
  // ChangeState instead says that no change matters to a signature.
  std::shared_ptr<const ChangeState> changes;
  // Null by default, so no new security settings are pending unless a test sets them.
  std::shared_ptr<const SecuritySettings> security;
  // The answer to removes_protection, whatever the request holds.
  bool removes = false;

  std::expected<cos::ObjectStore, OpError> new_empty_store(const cos::Limits&) const override {
    return std::unexpected(unsupported());
  }
  std::expected<void, OpError> prepare_session(Document&) const override { return {}; }
  std::expected<std::vector<OpHandle>, OpError> parse_op_log(syntax::BytesView) const override {
    return std::unexpected(unsupported());
  }
  bool is_set_field_value(const ops::Op&) const override { return false; }
  std::expected<ChangeRecordHandle, OpError> apply_single_op(Document&,
                                                             const ops::Op&) const override {
    return std::unexpected(unsupported());
  }
  std::expected<void, OpError> recalculate_fields(Document&) const override { return {}; }
  OpHandle save_metadata_op(std::string, std::optional<syntax::PdfDate>) const override { return nullptr; }
  std::expected<OpHandle, OpError> sanitise_op(syntax::BytesView) const override {
    return std::unexpected(unsupported());
  }
  std::shared_ptr<const ops::SanitiseOutcome> sanitise_outcome(
      const ops::OpChangeRecord&) const override {
    return nullptr;
  }
  ChangeRecordHandle fold_committed(Document&,
                                    const std::shared_ptr<ops::ChangeSets>&) const override {
    return nullptr;
  }
  void fold_replayed(Document&, const ops::OpChangeRecord*, StepDirection) const override {}
  ChangeRecordHandle combine(const ops::OpChangeRecord*, const ops::OpChangeRecord*) const override {
    return nullptr;
  }
  ChangeRecordHandle mirror(const ops::OpChangeRecord*) const override { return nullptr; }
  // Answers without reading the record, so a null pointer is fine here.
  bool changes_nothing(const ops::OpChangeRecord*) const override { return true; }
  EditReportHandle report(const Document&, const ops::OpChangeRecord*) const override {
    return nullptr;
  }
  void release_transient_state(Document&) const override {}
  std::vector<std::string> touched_elements(const Document&,
                                            std::span<const cos::ObjectChange>) const override {
    return {};
  }
  bool removes_protection(const ops::ProtectionRequest&) const override { return removes; }
  // Keeps the pending request and drops the newer one; a null pending request therefore stays
  // null.
  std::shared_ptr<ops::RewriteRequest> merge_rewrite(
      std::shared_ptr<ops::RewriteRequest> pending,
      std::shared_ptr<ops::RewriteRequest>) const override {
    return pending;
  }
  // Hands out the pointer held at the time of the call. The state behind it is const, so a test
  // swaps in a new object to change the answer.
  std::shared_ptr<const ChangeState> save_change_state(const Document&) const override {
    return changes;
  }
  std::shared_ptr<const SecuritySettings> pending_security_settings(
      const Document&) const override {
    return security;
  }

 private:
  static OpError unsupported() { return OpError(OpError::Kind::InvalidOp, "not in saving tests"); }
};

// A const session makes only the pointers const, not what they point to, so tests can still set
// fields through edit.
struct SavingSession {
  std::shared_ptr<SavingEdit> edit = std::make_shared<SavingEdit>();
  std::shared_ptr<SessionSaveServices> save = std::make_shared<SessionSaveServices>();

  std::expected<Document, DocumentError> open(std::string bytes, std::string password = "") const {
    cos::OpenOptions options;
    // An empty password leaves the option unset, so this helper can't open a document with an
    // explicitly empty password.
    if (!password.empty()) options.password = syntax::SecretBytes(password);
    // The bytes are moved into the source, so a test that compares against them later must keep
    // its own copy. The edit object is passed twice, once for each interface it implements.
    return open_document(cos::share_source(std::make_shared<cos::MemoryByteSource>(std::move(bytes))),
                         std::move(options), DocumentServices{nullptr, edit, edit, save});
  }
};

}  // namespace osmirapdf::save::testing
