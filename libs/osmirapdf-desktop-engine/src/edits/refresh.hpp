#pragma once

// Keeping the renderer's copy of a document in step with its edits: the renderer only
// knows bytes, so after an edit the document is saved in memory and the renderer
// reopened on the result. When that fails, the edit is taken back so that both views
// agree again; a document whose step cannot be taken back has diverged.

#include <cstdint>
#include <expected>

#include "osmirapdf/engine/worker/failure.hpp"
#include "osmirapdf/engine/worker/worker.hpp"

namespace osmirapdf::engine {

// Reopens the renderer's copy on the document as it stands; nothing to do when the
// engine does not render. The old copy stays on failure, whose code is the save's or
// the renderer's.
[[nodiscard]] std::expected<void, ErrorCode> refresh_rendering(const WorkerContext& context,
                                                               OpenDocument& document);

enum class ReverseBy : std::uint8_t { Undo, Redo };

// One undo or redo that takes back a change which could not be completed. A step that
// fails, finds nothing to take back or applies only in part marks the document
// diverged, and gives Diverged.
[[nodiscard]] std::expected<void, EngineFailure> reverse_history_step(OpenDocument& document,
                                                                      ReverseBy direction);

}  // namespace osmirapdf::engine
