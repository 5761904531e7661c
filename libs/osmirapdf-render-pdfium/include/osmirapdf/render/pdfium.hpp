#pragma once

// The renderer over PDFium, loaded at run time from a folder and bound once per
// process. Without it the engine runs with rendering switched off.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "osmirapdf/render/error.hpp"
#include "osmirapdf/render/renderer.hpp"

namespace osmirapdf::render {

// The PDFium folder: the engine's --pdfium value when it was given, else the
// environment variable OSMIRA_PDF_PDFIUM_DIR; absent when neither is set. A given
// value is kept as it is, even when empty.
std::optional<std::filesystem::path> pdfium_folder(const std::optional<std::string>& option);

// Loads "libpdfium.so" from the folder and binds it, once per process: later calls
// answer a backend over the same binding. Every failure, an absent folder included,
// is Unavailable; the engine then prints "rendering is off: " and the code name of
// render_error_code.
[[nodiscard]] std::expected<std::shared_ptr<const RenderBackend>, RendererError>
bind_pdfium_library(const std::optional<std::filesystem::path>& folder);

}  // namespace osmirapdf::render
