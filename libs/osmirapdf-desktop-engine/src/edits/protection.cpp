/*
 * Decides when protection operations may run and keeps what they leave behind. The checks look
 * only at the operation heads and change nothing, while the record functions update the document's
 * passwords, history and redo list. Passwords gathered there are later handed to the reopening
 * function, which tries them when the renderer's copy cannot be opened with the options as given.
 */
#include "osmirapdf/engine/edits/protection.hpp"

#include <algorithm>
#include <utility>

#include "osmirapdf/render/error.hpp"

namespace osmirapdf::engine {

namespace {

bool holds_protection_op(std::span<const OpHead> heads) {
  return std::ranges::any_of(heads, is_protection_op);
}

// An absent or empty text is skipped, and a password already kept is not added again, so repeated
// edits with the same one leave a single entry.
void keep_password(std::vector<syntax::SecretBytes>& kept, const std::optional<json::Text>& text) {
  if (!text || text->empty()) return;
  const syntax::BytesView bytes(text->view().data(), text->size());
  const bool known = std::ranges::any_of(kept, [&](const syntax::SecretBytes& password) {
    return syntax::secure_equal(password.view(), bytes);
  });
  if (!known) kept.emplace_back(bytes);
}

bool asks_for_password(const render::RendererError& error) {
  const ErrorCode code = render::render_error_code(error);
  return code == ErrorCode::WrongPassword || code == ErrorCode::PasswordRequired;
}

}  // namespace

std::optional<ErrorCode> check_protection_ops(std::span<const OpHead> heads) {
  // A protection operation must be alone in its batch: one head passes, two heads with one of them
  // a protection operation give InvalidOp. An empty batch passes.
  if (heads.size() != 1 && holds_protection_op(heads)) return ErrorCode::InvalidOp;
  return std::nullopt;
}

std::optional<ErrorCode> check_protection_log_limit(std::size_t logs,
                                                    std::span<const OpHead> heads) {
  if (logs >= kMostProtectionLogs && holds_protection_op(heads)) return ErrorCode::LimitExceeded;
  return std::nullopt;
}

void record_passwords(OpenDocument& document, std::span<const OpHead> heads) {
  for (const OpHead& head : heads) {
    if (head.op != kSetEncryption) continue;
    keep_password(document.kept_passwords, head.args.owner);
    keep_password(document.kept_passwords, head.args.user);
  }
}

void record_protection_log(OpenDocument& document, syntax::BytesView log,
                           std::span<const OpHead> heads) {
  // Each entry's storage wipes itself as it goes.
  document.protection_redo.clear();
  // The redo list is dropped for any edit, but only a protection edit adds its log to the history.
  if (holds_protection_op(heads)) document.protection_history.emplace_back(log);
}

std::expected<std::unique_ptr<render::RenderDocument>, render::RendererError>
open_renderer_with_kept_passwords(const render::RenderBackend& backend,
                                  std::shared_ptr<const cos::SharedSource> source,
                                  const render::RenderOpenOptions& options,
                                  std::span<const syntax::SecretBytes> kept) {
  auto first = backend.open(source, options);
  // Only a password failure is worth retrying; any other error would come back the same for each
  // kept password.
  if (first || !asks_for_password(first.error())) return first;
  for (const syntax::SecretBytes& password : kept) {
    render::RenderOpenOptions with = options;
    with.password.emplace(password.view());
    auto opened = backend.open(source, with);
    if (opened) return opened;
    // WrongPassword moves on to the next password; any other failure ends the search and is
    // returned.
    if (render::render_error_code(opened.error()) != ErrorCode::WrongPassword) return opened;
  }
  // With no kept password that fits, the caller gets the error of the first attempt.
  return first;
}

}  // namespace osmirapdf::engine
