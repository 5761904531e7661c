#include "osmirapdf/op_error.hpp"

#include <array>
#include <utility>

namespace osmirapdf {

namespace {

constexpr std::array<std::string_view, OpError::kind_count> kOpErrorCodes{
    "",  // 0: the held reader error names itself
    "nested-transaction",
    "no-transaction",
    "unknown-page",
    "direct-page",
    "unsupported-version",
    "invalid-op-log",
    "saved-not-rebased",
    "no-pending-save",
    "malformed-xmp",
    "unknown-source",
    "open-action-not-destination",
    "unknown-outline-item",
    "direct-outline-item",
    "outline-not-a-sibling",
    "outline-move-into-itself",
    "unknown-named-destination",
    "named-destination-exists",
    "empty-destination-name",
    "link-uri-refused",
    "view-not-finite",
    "xmp-claim-read-only",
    "invalid-xmp-packet",
    "invalid-xmp-property",
    "no-pages-left",
    "invalid-op",
    "invalid-label-ranges",
    "content-object-stale",
    "content-not-editable",
    "",  // 29: the held font error names itself
    "unknown-annotation",
    "annotation-locked",
    "annotation-not-editable",
    "not-a-link",
    "link-not-tagged",
    "appearance-unavailable",
    "appearance-needs-text",
    "annotation-glyph-missing",
    "annotation-font-invalid",
    "stamp-image-invalid",
    "unknown-blob",
    "images-unavailable",
    "unknown-attachment",
    "attachment-too-large",
    "flatten-widget",
    "unknown-field",
    "field-is-signature",
    "sign-field-signed",
    "sign-certify-not-first",
    "field-value-invalid",
    "field-name-taken",
    "field-name-invalid",
    "pdfa-field-actions",
    "tab-order-needs-structure",
    "tab-order-invalid",
    "content-id-in-use",
    "unknown-content-object",
    "unknown-page-mark",
    "content-object-invalid",
    "content-needs-alt-text",
    "content-glyph-missing",
    "content-font-invalid",
    "content-font-not-embeddable",
    "encryption-no-password",
    "encryption-pdfa-conflict",
    "secret-missing",
    "owner-password-required",
    "not-encrypted",
    "sanitise-incomplete",
    "sanitise-limit",
    "redaction-mark-missing",
    "redaction-incomplete",
};

}  // namespace

OpError::OpError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

OpError::OpError(cos::ReadError error) : kind_(Kind::Read), held_(std::move(error)) {}

OpError::OpError(FontError error) : kind_(Kind::Font), held_(std::move(error)) {}

std::string_view op_kind_code(OpError::Kind kind) {
  const auto n = static_cast<std::size_t>(kind);
  return n < kOpErrorCodes.size() ? kOpErrorCodes[n] : std::string_view();
}

std::string_view OpError::code() const {
  if (const auto* read = read_error()) return read->code();
  if (const auto* font = font_error()) return font->code();
  const std::string_view own = op_kind_code(kind_);
  // A wrapping kind made without its error has nothing to name it by; the list's
  // catch-all keeps the answer a valid code.
  return own.empty() ? std::string_view("unset-object") : own;
}

std::string OpError::message() const {
  if (const auto* read = read_error()) return read->message();
  if (const auto* font = font_error()) return font->message();
  return message_.empty() ? std::string(code()) : message_;
}

}  // namespace osmirapdf
