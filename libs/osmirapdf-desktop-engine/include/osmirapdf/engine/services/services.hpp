#pragma once

// The libraries the engine's documents are opened with: the document model for the
// pages, and an edit side that changes nothing, since this engine does not apply
// edits yet. Saving is not wired in: no document of this engine saves.

#include "osmirapdf/session_services.hpp"

namespace osmirapdf::engine {

[[nodiscard]] DocumentServices document_services();

}  // namespace osmirapdf::engine
