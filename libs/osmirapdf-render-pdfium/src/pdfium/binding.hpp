#pragma once

// The PDFium library loaded into the process, with every function the renderer calls
// bound by name. The process installs one binding, once, and keeps it until it
// exits; loading itself works on any path, so that tests can load stand-in libraries
// without touching the process's binding.

#include <expected>
#include <filesystem>
#include <memory>

#include "osmirapdf/render/error.hpp"
#include "pdfium/api.hpp"

namespace osmirapdf::render::pdfium {

// Every function of the binding, in one list, so that declaring and binding cannot
// drift apart.
#define OSMIRA_PDFIUM_FUNCTIONS(X)     \
  X(FPDF_InitLibrary)                  \
  X(FPDF_SetSystemFontInfo)            \
  X(FPDF_LoadCustomDocument)           \
  X(FPDF_GetLastError)                 \
  X(FPDF_GetPageCount)                 \
  X(FPDF_CloseDocument)                \
  X(FPDFDOC_InitFormFillEnvironment)   \
  X(FPDF_GetFormType)                  \
  X(FPDFDOC_ExitFormFillEnvironment)   \
  X(FPDF_LoadPage)                     \
  X(FPDF_ClosePage)                    \
  X(FPDF_GetPageWidthF)                \
  X(FPDF_GetPageHeightF)               \
  X(FPDFPage_GetRotation)              \
  X(FPDFBitmap_CreateEx)               \
  X(FPDFBitmap_FillRect)               \
  X(FPDFBitmap_Destroy)                \
  X(FPDF_RenderPageBitmapWithMatrix)   \
  X(FPDF_RenderPageBitmap)             \
  X(FPDF_RenderPageBitmap_Start)       \
  X(FPDF_RenderPage_Continue)          \
  X(FPDF_RenderPage_Close)             \
  X(FPDF_FFLDraw)                      \
  X(FPDFPage_GetAnnot)                 \
  X(FPDFPage_GetAnnotCount)            \
  X(FPDFPage_CloseAnnot)               \
  X(FPDFAnnot_GetFlags)                \
  X(FPDFAnnot_SetFlags)                \
  X(FPDFPage_GetCropBox)               \
  X(FPDFPage_GetMediaBox)              \
  X(FPDFAnnot_GetRect)                 \
  X(FPDFPage_CountObjects)             \
  X(FPDFPage_GetObject)                \
  X(FPDFPageObj_GetType)               \
  X(FPDFPageObj_GetRotatedBounds)      \
  X(FPDFPageObj_GetBounds)             \
  X(FPDFPageObj_GetMatrix)             \
  X(FPDFPageObj_HasTransparency)       \
  X(FPDFFormObj_CountObjects)          \
  X(FPDFFormObj_GetObject)             \
  X(FPDFImageObj_GetImageMetadata)     \
  X(FPDFImageObj_GetRenderedBitmap)    \
  X(FPDFBitmap_GetFormat)              \
  X(FPDFBitmap_GetWidth)               \
  X(FPDFBitmap_GetHeight)              \
  X(FPDFBitmap_GetBuffer)              \
  X(FPDFBitmap_GetStride)

class Binding {
 public:
  ~Binding();
  Binding(const Binding&) = delete;
  Binding& operator=(const Binding&) = delete;

#define OSMIRA_PDFIUM_MEMBER(name) name##_t* name = nullptr;
  OSMIRA_PDFIUM_FUNCTIONS(OSMIRA_PDFIUM_MEMBER)
#undef OSMIRA_PDFIUM_MEMBER

 private:
  friend std::expected<std::unique_ptr<Binding>, RendererError> load_binding(
      const std::filesystem::path& library);
  explicit Binding(void* library) : library_(library) {}

  void* library_;  // the loader's handle, closed with the binding
};

// Loads the library at that path and binds every function. Any failure (no such
// file, not loadable, a function missing) is Unavailable; the loader's own reason
// is dropped. Initialises nothing.
[[nodiscard]] std::expected<std::unique_ptr<Binding>, RendererError> load_binding(
    const std::filesystem::path& library);

// The library path of a PDFium folder: the folder joined with "libpdfium.so"; an
// empty folder leaves the bare file name, which the loader looks up on its own path.
std::filesystem::path library_path(const std::filesystem::path& folder);

// The process's binding, or null before one is installed. Reads without the lock.
const Binding* installed_binding();

// Installs a loaded binding unless one is installed already, and calls
// FPDF_InitLibrary the one time a binding is installed. Answers the installed
// binding; a binding that lost the race is released. Called under the PDFium lock.
const Binding& install_binding(std::unique_ptr<Binding> binding);

}  // namespace osmirapdf::render::pdfium
