#pragma once

// The libraries the engine's documents are opened with: the document model, the
// operations with their change records, saving, images and the appearance builder.

#include "osmirapdf/save/save_analysis.hpp"
#include "osmirapdf/session_services.hpp"

namespace osmirapdf::engine {

[[nodiscard]] DocumentServices document_services();

// What the save analysis asks of the operations: the form, and the review of the
// document's conformance claims against its edits.
[[nodiscard]] save::AnalysisServices analysis_services();

}  // namespace osmirapdf::engine
