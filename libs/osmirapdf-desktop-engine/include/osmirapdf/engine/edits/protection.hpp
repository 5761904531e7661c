#pragma once

// The bookkeeping around the two protection operations: the rules that admit a log
// holding one, the passwords and logs kept once such a log was applied, and the
// renderer's reopening of a document with the kept passwords. Every text kept here
// holds passwords in clear and lives in wiped storage.

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/engine/edits/op_log_heads.hpp"
#include "osmirapdf/engine/worker/worker.hpp"
#include "osmirapdf/error_code.hpp"
#include "osmirapdf/render/records.hpp"
#include "osmirapdf/render/renderer.hpp"
#include "osmirapdf/syntax/secret_bytes.hpp"

namespace osmirapdf::engine {

// The most protection logs a document keeps: the next protection change is refused.
inline constexpr std::size_t kMostProtectionLogs = 64;

// InvalidOp when a protection operation shares its log with any other operation.
[[nodiscard]] std::optional<ErrorCode> check_protection_ops(std::span<const OpHead> heads);

// LimitExceeded when the log holds a protection operation and `logs` are kept already.
[[nodiscard]] std::optional<ErrorCode> check_protection_log_limit(
    std::size_t logs, std::span<const OpHead> heads);

// The owner, then the user password of each `setEncryption`, each non-empty one kept
// once.
void record_passwords(OpenDocument& document, std::span<const OpHead> heads);

// After every applied log: the redo list emptied and, for a protection change, a copy
// of the log kept.
void record_protection_log(OpenDocument& document, syntax::BytesView log,
                           std::span<const OpHead> heads);

// Opens with the options as given; when that needs a password, each kept password in
// turn, a wrong one moving on to the next. Every other failure is answered at once,
// and when none fits, the first failure.
[[nodiscard]] std::expected<std::unique_ptr<render::RenderDocument>, render::RendererError>
open_renderer_with_kept_passwords(const render::RenderBackend& backend,
                                  std::shared_ptr<const cos::SharedSource> source,
                                  const render::RenderOpenOptions& options,
                                  std::span<const syntax::SecretBytes> kept);

}  // namespace osmirapdf::engine
