/*
 * Decides whether a document's encryption may be set or removed and answers with a change record;
 * nothing is encrypted here. apply_op passes the record's protection to the transaction, where the
 * latest one waits for the commit. Both ops are refused while the document's restrictions are in
 * force.
 */
#include "osmirapdf/ops/document/protection.hpp"

#include <variant>

#include "osmirapdf/cos/security.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/forms/field_actions.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

OpError owner_password_required() {
  return OpError(OpError::Kind::OwnerPasswordRequired,
                 "the document's restrictions are in force: changing its protection needs the owner password");
}

}  // namespace

ExecuteResult execute(EditContext& context, const SetEncryption& args) {
  // Tested first, so that a withheld password is reported as such and not as one that was never
  // given.
  if (args.user.withheld || args.owner.withheld)
    return std::unexpected(
        OpError(OpError::Kind::SecretMissing, "the operation log withholds a password the protection needs"));
  const cos::SecurityHandler* security = context.document.store().security();
  // A document without a security handler has no restrictions to lift, so it passes.
  if (security != nullptr && !cos::permissions_unrestricted(security))
    return std::unexpected(owner_password_required());
  if (args.user.text.empty() && args.owner.text.empty())
    return std::unexpected(
        OpError(OpError::Kind::EncryptionNoPassword, "a protection needs a user or an owner password"));
  OSMIRA_TRY(const bool pdfa, claims_pdfa(context.document.reader()));
  if (pdfa)
    return std::unexpected(OpError(OpError::Kind::EncryptionPdfaConflict,
                                   "the document claims PDF/A, which does not allow encryption"));

  OpChangeRecord record;
  record.protection = records::ProtectionChange{records::SecuritySettings{
      .user = syntax::SecretBytes(args.user.text.view()),
      .owner = syntax::SecretBytes(args.owner.text.view()),
      .permissions = args.permissions,
      .encrypt_metadata = args.encrypt_metadata,
  }};
  return record;
}

ExecuteResult execute(EditContext& context, const RemoveEncryption&) {
  const cos::SecurityHandler* security = context.document.store().security();
  if (security == nullptr)
    return std::unexpected(OpError(OpError::Kind::NotEncrypted, "the document is not encrypted"));
  if (!cos::permissions_unrestricted(security)) return std::unexpected(owner_password_required());
  OpChangeRecord record;
  // A change without settings stands for removal. It still counts as set, so apply_op lets it
  // replace an earlier SetEncryption of the same batch.
  record.protection = records::ProtectionChange{};
  return record;
}

}  // namespace osmirapdf::ops
