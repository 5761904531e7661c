#pragma once

// Opening a document on the worker: the Hello limits made into the reader's and the
// renderer's, the file read through the desktop program, its pages counted, and one
// of three outcomes for the open and unlock jobs to answer.

#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "osmirapdf/cos/limits.hpp"
#include "osmirapdf/engine/source/remote_source.hpp"
#include "osmirapdf/engine/worker/worker.hpp"
#include "osmirapdf/error_code.hpp"
#include "osmirapdf/protocol/requests.hpp"
#include "osmirapdf/render/records.hpp"
#include "osmirapdf/syntax/secret_bytes.hpp"

namespace osmirapdf::engine {

// The file is encrypted and no password, or none given, opened it.
struct PasswordNeeded {};

// The code whose kind and name the Error event carries; the desktop program turns
// the name into words.
struct OpenFailed {
  ErrorCode code = ErrorCode::Source;
};

using OpenOutcome = std::variant<std::unique_ptr<OpenDocument>, PasswordNeeded, OpenFailed>;

// Absent values take their defaults; the object numbers saturate at 32 bits, and
// reading is never strict.
[[nodiscard]] cos::Limits reader_limits(const protocol::HelloLimits& hello);
// The longest side saturates at 32 bits.
[[nodiscard]] render::RenderLimits render_limits(const protocol::HelloLimits& hello);

// The password is wiped when the caller releases it; only a non-empty one is kept
// with the document.
[[nodiscard]] OpenOutcome open_worker_document(const WorkerContext& context,
                                               std::shared_ptr<RemoteSource> source,
                                               const syntax::SecretBytes* password);

// Opens the document's renderer once, with the password the document was opened
// with; a failure is told on standard error and leaves none. A repaired document
// whose bytes the renderer refuses, or reads as another number of pages, is drawn
// from the engine's repaired rewrite, held in memory.
void open_renderer(const WorkerContext& context, OpenDocument& document);

// Lets go of a renderer open still running or not yet taken, once it has ended, for a
// caller that opens the renderer on other bytes.
void forget_renderer_opening(OpenDocument& document);

}  // namespace osmirapdf::engine
