/*
 * Loads the PDFium library, fills a table of its functions by name, and publishes one such table
 * for the whole process through an atomic pointer. A table is complete before it can be installed,
 * and one that is not installed closes its library when destroyed.
 */
#include "pdfium/binding.hpp"

#include <dlfcn.h>

#include <atomic>
#include <utility>

namespace osmirapdf::render::pdfium {
namespace {

std::atomic<const Binding*>& binding_cell() {
  // Set once and never released: PDFium lives until the process exits.
  static std::atomic<const Binding*> cell{nullptr};
  return cell;
}

template <class F>
bool resolve(void* library, const char* name, F*& function) {
  void* symbol = ::dlsym(library, name);
  if (symbol == nullptr) return false;
  function = reinterpret_cast<F*>(symbol);
  return true;
}

}  // namespace

Binding::~Binding() {
  if (library_ != nullptr) ::dlclose(library_);
}

std::expected<std::unique_ptr<Binding>, RendererError> load_binding(
    const std::filesystem::path& library) {
  // RTLD_NOW makes undefined symbols fail the load here instead of at a later call.
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return std::unexpected(RendererError::unavailable());
  // The binding owns the handle from here, so the early return below closes it.
  std::unique_ptr<Binding> binding(new Binding(handle));
  bool complete = true;
#define OSMIRA_PDFIUM_RESOLVE(name) complete = resolve(handle, #name, binding->name) && complete;
  OSMIRA_PDFIUM_FUNCTIONS(OSMIRA_PDFIUM_RESOLVE)
#undef OSMIRA_PDFIUM_RESOLVE
  if (!complete) return std::unexpected(RendererError::unavailable());
  return binding;
}

std::filesystem::path library_path(const std::filesystem::path& folder) {
  if (folder.empty()) return "libpdfium.so";
  return folder / "libpdfium.so";
}

const Binding* installed_binding() { return binding_cell().load(std::memory_order_acquire); }

const Binding& install_binding(std::unique_ptr<Binding> binding) {
  std::atomic<const Binding*>& cell = binding_cell();
  if (const Binding* installed = cell.load(std::memory_order_acquire)) return *installed;
  const Binding* ours = binding.release();
  // Initialisation precedes the release store, so a thread that sees the pointer without the lock
  // also sees an initialised library.
  ours->FPDF_InitLibrary();
  cell.store(ours, std::memory_order_release);
  return *ours;
}

}  // namespace osmirapdf::render::pdfium
