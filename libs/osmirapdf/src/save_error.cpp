/*
 * Explains why a save failed, with a code and a message chosen by the payload's alternative.
 * Reader and operation errors are forwarded to, while the save's own failures have literal code
 * texts written here instead of an ErrorCode table. Sink and signing failures are split further by
 * the reason they hold.
 */
#include "osmirapdf/save_error.hpp"

#include <string>

#include "family_message.hpp"

namespace osmirapdf {

// Only a reader error is lifted out of the operation error. A font error stays inside the OpError,
// whose code() and message() forward to it, and is unwrapped when the save error becomes a
// DocumentError.
SaveError::SaveError(OpError error)
    : payload_(error.read_error() ? Payload(*error.read_error()) : Payload(std::move(error))) {}

// These texts are an interface: error_code() parses them back into an ErrorCode, and one that the
// parser doesn't know turns into UnsetObject. The views of literals stay valid after the error is
// gone, as string literals have static storage.
std::string_view SaveError::code() const {
  return std::visit(
      detail::Overloaded{
          [](const WouldInvalidateSignatures&) {
            return std::string_view("would-invalidate-signatures");
          },
          [](const RequiresRewrite&) { return std::string_view("requires-rewrite"); },
          [](const EncryptedBase&) { return std::string_view("encrypted-base"); },
          [](const EncryptionIncomplete&) { return std::string_view("encryption-incomplete"); },
          [](const EncryptionNoEntropy&) { return std::string_view("encryption-no-entropy"); },
          [](const cos::ReadError& e) { return e.code(); },
          [](const OpError& e) { return e.code(); },
          [](const SinkError& e) {
            // An output that already had content is told apart from one that failed while taking
            // the bytes; anything other than NotEmpty gets the general "sink" code.
            return std::holds_alternative<SinkError::NotEmpty>(e.reason)
                       ? std::string_view("sink-not-empty")
                       : std::string_view("sink");
          },
          [](const NotRebased&) { return std::string_view("not-rebased"); },
          [](const Signing& e) {
            switch (e.reason) {
              case Signing::Reason::PlaceholderTooSmall:
                return std::string_view("sign-placeholder-too-small");
              case Signing::Reason::KeyUnsupported: return std::string_view("sign-key-unsupported");
              case Signing::Reason::SignerFailed: return std::string_view("sign-signer-failed");
              case Signing::Reason::DocumentChanged:
                return std::string_view("sign-document-changed");
            }
            // Reached only by a reason outside the four cases, which is then named like
            // SignerFailed. A new reason needs its case both here and in message().
            return std::string_view("sign-signer-failed");
          },
      },
      payload_);
}

std::string SaveError::message() const {
  return std::visit(
      detail::Overloaded{
          [](const WouldInvalidateSignatures&) {
            return std::string("the save would invalidate signatures");
          },
          [](const RequiresRewrite&) {
            return std::string("the document must be saved as a full rewrite");
          },
          [](const EncryptedBase&) { return std::string("the base file is encrypted"); },
          [](const EncryptionIncomplete&) {
            return std::string("an object could not be encrypted for output");
          },
          [](const EncryptionNoEntropy&) {
            return std::string("the save needs random values and was given none");
          },
          [](const cos::ReadError& e) { return e.message(); },
          [](const OpError& e) { return e.message(); },
          [](const SinkError& e) {
            // The pointer form of get tests and reads in one step. A length of 12 gives "the
            // output already holds 12 bytes".
            if (const auto* full = std::get_if<SinkError::NotEmpty>(&e.reason)) {
              return "the output already holds " + std::to_string(full->length) + " bytes";
            }
            // std::get throws if Failed is not held, so this relies on NotEmpty and Failed being
            // the only reasons. A failure message of "disk full" is appended after a colon; an
            // empty one leaves the bare sentence.
            return detail::with_detail("the output refused the bytes",
                                       std::get<SinkError::Failed>(e.reason).message);
          },
          [](const NotRebased&) {
            return std::string("the saved file has not been adopted as the document's base");
          },
          [](const Signing& e) {
            // A detail given with the failure replaces the general sentence altogether, whatever
            // the reason. The code is still taken from the reason alone.
            if (!e.detail.empty()) return e.detail;
            switch (e.reason) {
              case Signing::Reason::PlaceholderTooSmall:
                return std::string("the signature is longer than the space reserved for it");
              case Signing::Reason::KeyUnsupported:
                return std::string("the signing key is of a kind or size that cannot sign");
              // Leaves the switch for the sentence after it, which also serves a value outside the
              // enumeration.
              case Signing::Reason::SignerFailed: break;
              case Signing::Reason::DocumentChanged:
                return std::string("the document's file changed since it was opened");
            }
            return std::string("the signature could not be made");
          },
      },
      payload_);
}

SaveError::SaveError(const SaveError&) = default;
// The move operations are noexcept, which lets containers such as std::vector move these errors
// when they grow instead of copying their strings.
SaveError::SaveError(SaveError&&) noexcept = default;
SaveError& SaveError::operator=(const SaveError&) = default;
SaveError& SaveError::operator=(SaveError&&) noexcept = default;
SaveError::~SaveError() = default;

}  // namespace osmirapdf
