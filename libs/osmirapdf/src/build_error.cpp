#include "osmirapdf/build_error.hpp"

#include <array>
#include <utility>


namespace osmirapdf {

namespace {

constexpr std::array<std::string_view, BuildError::kind_count> kBuildErrorCodes{
    "invalid-image",
    "unsupported-image",
    "image-too-large",
    "image-data-length",
    "invalid-icc-profile",
    "color-components",
    "invalid-color",
    "invalid-geometry",
    "text-overflow",
    "page-index-out-of-range",
    "unknown-destination",
    "invalid-page-labels",
    "tag-element-not-open",
    "tag-element-unclosed",
    "profile-version-conflict",
    "missing-title",
    "missing-lang",
    "missing-alt-text",
    "untagged-content",
    "heading-level-skipped",
    "unnumbered-heading-misused",
    "invalid-structure-nesting",
    "link-without-structure",
    "link-without-contents",
    "font-not-embedded",
    "glyph-without-unicode",
    "device-color-without-output-intent",
    "embedded-file-forbidden",
    "embedded-file-without-mime-type",
    "flow-content-too-large",
    "flow-layout-unstable",
    "invalid-document",
    "template-data-missing",
    "template-data-type",
    "template-too-large",
    "",  // the held store error names itself
};

}  // namespace

BuildError::BuildError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

BuildError::BuildError(cos::ReadError error) : kind_(Kind::Store), held_(std::move(error)) {}

BuildError BuildError::invalid_document(std::string message, std::vector<std::string> texts) {
  BuildError e(Kind::InvalidDocument, std::move(message));
  e.texts_ = std::move(texts);
  return e;
}

std::string_view build_kind_code(BuildError::Kind kind) {
  const auto n = static_cast<std::size_t>(kind);
  return n < kBuildErrorCodes.size() ? kBuildErrorCodes[n] : std::string_view();
}

std::string_view BuildError::code() const {
  if (held_) return held_->code();
  const std::string_view own = build_kind_code(kind_);
  return own.empty() ? std::string_view("unset-object") : own;
}

std::string BuildError::message() const {
  if (held_) return held_->message();
  std::string m = message_.empty() ? std::string(code()) : message_;
  for (const auto& text : texts_) m += (&text == &texts_.front() ? ": " : "; ") + text;
  return m;
}

}  // namespace osmirapdf
