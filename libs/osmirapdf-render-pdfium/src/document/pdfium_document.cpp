/*
 * Opens a document in PDFium over the engine's byte source, measures its pages and replaces the
 * PDFium document once it has gone stale. An operation such as `page_size` takes the lock, empties
 * the failure record, calls `reopen_if_stale`, does its work through `load_page` and finishes with
 * `end_operation`. The failure record is shared with the reader behind PDFium's file access, which
 * is how a failed read reaches the caller. `stale_` carries the need for a reopen from one
 * operation to the next.
 */
#include "document/pdfium_document.hpp"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::render {
namespace {

// Closes what open_handles opened, form environment first.
void close_handles(const pdfium::Binding& api, PdfiumHandles& handles) {
  // The pointers are cleared afterwards because a failed reopen leaves these handles in place, and
  // the destructor closes them again.
  if (handles.form != nullptr) api.FPDFDOC_ExitFormFillEnvironment(handles.form);
  if (handles.document != nullptr) api.FPDF_CloseDocument(handles.document);
  handles.form = nullptr;
  handles.document = nullptr;
}

// Opens the document in PDFium and counts its pages; the caller holds the lock.
std::expected<PdfiumHandles, RendererError> open_handles(
    const pdfium::Binding& api, std::shared_ptr<const cos::SharedSource> source,
    const std::shared_ptr<FailureRecord>& failures,
    const std::optional<syntax::SecretBytes>& password) {
  // PDFium takes the password as a zero-terminated string: one with a zero byte
  // cannot reach it unchanged, and a shortened one is not what the user typed.
  if (password && std::find(password->view().begin(), password->view().end(), '\0') !=
                      password->view().end()) {
    return std::unexpected(RendererError::WrongPassword{});
  }
  syntax::SecretBytes terminated;
  if (password) {
    terminated.reserve(password->size() + 1);
    terminated.append(password->view());
  }
  terminated.push_back('\0');

  // Drops failures left from earlier work, so that those taken below belong to this opening.
  failures->take();
  const std::uint64_t length = source->source().length();
  PdfiumHandles handles;
  // Every block read seeks first, so where the reader starts does not matter.
  handles.file = std::make_unique<FileAccess>(SourceReader(std::move(source), failures, length));
  handles.document = api.FPDF_LoadCustomDocument(handles.file->access(), terminated.data());
  if (handles.document == nullptr) {
    unsigned long code = api.FPDF_GetLastError();
    if (code < 1 || code > 6) code = pdfium::kErrorUnknown;
    // A read failure goes before PDFium's own code, since missing bytes can look to PDFium like a
    // damaged file.
    if (std::optional<RendererError> failure = take_read_failures(*failures)) {
      return std::unexpected(std::move(*failure));
    }
    if (code == pdfium::kErrorPassword) {
      if (password) return std::unexpected(RendererError::WrongPassword{});
      return std::unexpected(RendererError::PasswordRequired{});
    }
    return std::unexpected(RendererError::backend(static_cast<std::uint32_t>(code), "open"));
  }

  handles.form_info = std::make_unique<pdfium::FormFillInfo>();
  handles.form_info->version = 2;
  handles.form = api.FPDFDOC_InitFormFillEnvironment(handles.document, handles.form_info.get());
  if (handles.form != nullptr && api.FPDF_GetFormType(handles.document) == 0) {
    api.FPDFDOC_ExitFormFillEnvironment(handles.form);
    handles.form = nullptr;
  }
  if (handles.form == nullptr) handles.form_info.reset();

  const int count = api.FPDF_GetPageCount(handles.document);
  // A count below 1 becomes 0, which makes `load_page` refuse every page.
  handles.page_count = count < 1 ? 0 : static_cast<std::uint32_t>(count);

  // PDFium may open a document although some reads failed. `PdfiumHandles` does not close its raw
  // pointers itself, so they are closed here before returning.
  if (std::optional<RendererError> failure = take_read_failures(*failures)) {
    close_handles(api, handles);
    return std::unexpected(std::move(*failure));
  }
  return handles;
}

}  // namespace

std::expected<std::unique_ptr<PdfiumDocument>, RendererError> PdfiumDocument::open(
    const pdfium::Binding& api, std::shared_ptr<const cos::SharedSource> source,
    const RenderOpenOptions& options) {
  auto failures = std::make_shared<FailureRecord>();
  auto handles = open_handles(api, source, failures, options.password);
  if (!handles) return std::unexpected(std::move(handles.error()));
  std::optional<syntax::SecretBytes> password;
  // Kept for `reopen_if_stale`, which has to open the document again without the caller's options.
  if (options.password) password = syntax::SecretBytes(options.password->view());
  return std::unique_ptr<PdfiumDocument>(new PdfiumDocument(api, std::move(source),
                                                            std::move(password),
                                                            std::move(failures),
                                                            std::move(*handles), options.limits));
}

std::expected<void, RendererError> PdfiumDocument::reopen_if_stale() const {
  if (!stale_) return {};
  close_handles(api_, handles_);
  // What the closed document held is free but still resident, scattered among what
  // lives on; handing the free pages back is what keeps a long session's size flat.
  ::malloc_trim(0);
  auto reopened = open_handles(api_, source_, failures_, password_);
  // A failed reopen leaves no document and the count as it was; the next operation
  // tries again.
  if (!reopened) return std::unexpected(std::move(reopened.error()));
  // Replaces the old file access only now, after the document that read through it was closed.
  handles_ = std::move(*reopened);
  paint_masks_.clear();
  translucent_images_.clear();
  loaded_pages_.clear();
  loaded_page_count_ = 0;
  stale_ = false;
  return {};
}

std::optional<RendererError> PdfiumDocument::end_operation() const {
  std::optional<RendererError> failure = take_read_failures(*failures_);
  // Only ever sets the flag: `load_page` may have set it for the page count, and that must survive
  // an operation without failures.
  if (failure) stale_ = true;
  return failure;
}

PdfiumDocument::~PdfiumDocument() {
  // The lock is not recursive, so a thread that already holds it must not destroy a document. The
  // members, file access included, are still alive while the handles close.
  const std::lock_guard lock(pdfium_lock());
  close_handles(api_, handles_);
}

std::expected<std::pair<std::unique_ptr<LoadedPage>, PageSize>, RendererError>
PdfiumDocument::load_page(std::uint32_t page) const {
  // PDFium takes the index as an int, hence the second test. With 10 pages, 9 is the last index
  // accepted.
  if (page >= handles_.page_count ||
      page > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) {
    return std::unexpected(RendererError::PageOutOfRange{page, handles_.page_count});
  }
  pdfium::Page* loaded = api_.FPDF_LoadPage(handles_.document, static_cast<int>(page));
  if (loaded == nullptr) return std::unexpected(RendererError::backend(page, "render"));
  if (loaded_pages_.size() <= page) loaded_pages_.resize(handles_.page_count);
  // Loading the same page again does not count. The 128th distinct page only marks the document
  // stale; it is still loaded here, and the reopen waits for the next operation.
  if (!loaded_pages_[page]) {
    loaded_pages_[page] = true;
    if (++loaded_page_count_ >= kPagesBetweenReopens) stale_ = true;
  }
  auto handle = std::make_unique<LoadedPage>(api_, loaded);
  const int rotation = api_.FPDFPage_GetRotation(loaded);
  const PageSize size{api_.FPDF_GetPageWidthF(loaded), api_.FPDF_GetPageHeightF(loaded),
                      static_cast<std::uint8_t>(rotation >= 0 && rotation <= 3 ? rotation : 0)};
  return std::pair{std::move(handle), size};
}

std::expected<PageSize, RendererError> PdfiumDocument::page_size(std::uint32_t page) const {
  // A cached size is answered without the lock, so it does not wait for a drawing in progress
  // elsewhere.
  if (const auto cached = page_sizes_.find(page); cached != page_sizes_.end()) {
    return cached->second;
  }
  const std::lock_guard lock(pdfium_lock());
  failures_->take();
  std::expected<PageSize, RendererError> result = [&]() -> std::expected<PageSize, RendererError> {
    OSMIRA_TRY_VOID(reopen_if_stale());
    auto loaded = load_page(page);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    return loaded->second;  // the page closes here, before the failures are taken
  }();
  // A read failure overrides even a measured size, which may rest on missing bytes, and keeps it
  // out of the cache.
  if (std::optional<RendererError> failure = end_operation()) {
    return std::unexpected(std::move(*failure));
  }
  if (result) page_sizes_.emplace(page, *result);
  return result;
}

}  // namespace osmirapdf::render
