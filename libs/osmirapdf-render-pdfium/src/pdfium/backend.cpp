/*
 * Finds the PDFium folder, binds the library found there once per process, and opens documents
 * through it. Binding and opening take the same process-wide mutex. Each backend holds only a
 * reference to the installed binding, which is never released, so several backends can share it.
 */
#include <cstdlib>
#include <mutex>
#include <utility>

#include "document/pdfium_document.hpp"
#include "osmirapdf/render/pdfium.hpp"
#include "pdfium/binding.hpp"

namespace osmirapdf::render {
namespace {

class PdfiumBackend final : public RenderBackend {
 public:
  explicit PdfiumBackend(const pdfium::Binding& api) : api_(api) {}

  std::string_view name() const override { return "pdfium"; }
  std::string_view version() const override { return "chromium/7881"; }

  std::expected<std::unique_ptr<RenderDocument>, RendererError> open(
      std::shared_ptr<const cos::SharedSource> source,
      const RenderOpenOptions& options) const override {
    const std::lock_guard lock(pdfium_lock());
    auto document = PdfiumDocument::open(api_, std::move(source), options);
    if (!document) return std::unexpected(std::move(document.error()));
    return std::unique_ptr<RenderDocument>(std::move(*document));
  }

 private:
  const pdfium::Binding& api_;
};

}  // namespace

std::mutex& pdfium_lock() {
  static std::mutex lock;
  return lock;
}

// The option wins over the environment variable. Either one set to an empty string still counts as
// a folder, and library_path then yields the bare file name.
std::optional<std::filesystem::path> pdfium_folder(const std::optional<std::string>& option) {
  if (option) return std::filesystem::path(*option);
  if (const char* variable = std::getenv("OSMIRA_PDF_PDFIUM_DIR")) {
    return std::filesystem::path(variable);
  }
  return std::nullopt;
}

std::expected<std::shared_ptr<const RenderBackend>, RendererError> bind_pdfium_library(
    const std::optional<std::filesystem::path>& folder) {
  if (!folder) return std::unexpected(RendererError::unavailable());
  // Once a binding is installed, the folder no longer matters: another path still gets the
  // installed library.
  if (const pdfium::Binding* installed = pdfium::installed_binding()) {
    return std::make_shared<const PdfiumBackend>(*installed);
  }
  const std::lock_guard lock(pdfium_lock());
  // Checked again because another thread may have installed a binding while this one waited for
  // the lock.
  if (const pdfium::Binding* installed = pdfium::installed_binding()) {
    return std::make_shared<const PdfiumBackend>(*installed);
  }
  auto loaded = pdfium::load_binding(pdfium::library_path(*folder));
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  return std::make_shared<const PdfiumBackend>(pdfium::install_binding(std::move(*loaded)));
}

}  // namespace osmirapdf::render
