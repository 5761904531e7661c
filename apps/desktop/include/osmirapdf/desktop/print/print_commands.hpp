#pragma once

// Printing a window's document through the system's print dialog:
// - print_document {doc, currentPage}: asks the engine for the pages, then has the
//   main thread run the dialog and print every page from the engine's bands at 300
//   dpi on paper of the page's own size; answers "printed" or "cancelled". A page the
//   engine could not give fails with its code and "a page couldn't be drawn for
//   printing"; a refusal of the print system fails with print-refused; a window that
//   prints already, with already-printing. The window hears "print://progress"
//   {done, total}: 0 of the pages to print first, then one event per page.
// - cancel_print: cancels the window's print, if any, and its band in flight.
//
// Threads: print_document waits on the blocking pool; the dialog and every drawing
// run on the main thread, which never waits for the engine: the bands are fetched on
// the print's band thread (EnginePrintPages::draw_page).

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/desktop/client/engine_client.hpp"
#include "osmirapdf/desktop/commands/bridge.hpp"
#include "osmirapdf/desktop/commands/engine_answers.hpp"
#include "osmirapdf/desktop/commands/events.hpp"
#include "osmirapdf/desktop/commands/state_registry.hpp"
#include "osmirapdf/desktop/error/error.hpp"
#include "osmirapdf/desktop/print/printing.hpp"
#include "osmirapdf/desktop/system/main_thread.hpp"
#include "osmirapdf/os/print_pages.hpp"

namespace osmirapdf::desktop {

inline constexpr std::string_view kPrintProgressEvent = "print://progress";

// The engine's error behind a page that could not be drawn, kept for the command's
// answer: the print layer knows only its code.
class PageFailure {
 public:
  void keep(DesktopError error);
  std::optional<DesktopError> take();

 private:
  std::mutex mutex_;
  std::optional<DesktopError> error_;
};

// The pages of one window's document, drawn from the window's engine.
class EnginePrintPages final : public os::PrintPages {
 public:
  struct Source {
    protocol::DocId doc = 0;
    std::string window{};
    std::shared_ptr<EngineClient> engines{};
    std::shared_ptr<PrintCancel> cancel{};
    // Outlives the print.
    EventSink* events = nullptr;
    std::shared_ptr<PageFailure> failure{};
  };
  EnginePrintPages(Source source, std::vector<os::PageExtent> sizes)
      : source_(std::move(source)), sizes_(std::move(sizes)) {}

  std::vector<os::PageExtent> page_sizes() const override { return sizes_; }
  // Each band in turn, the cancel flag read before each; one band is held at a time.
  std::expected<void, os::PrintError> draw_page(std::uint64_t page, std::uint8_t format,
                                                const os::BandSink& sink) override;
  void begin(std::uint32_t pages) override;

 private:
  void emit_progress();

  Source source_;
  std::vector<os::PageExtent> sizes_;
  std::atomic<std::uint32_t> done_{0};
  std::atomic<std::uint32_t> total_{0};
};

// Runs a print on the main thread over the window of this label.
using RunPrint = std::function<void(std::string_view window, os::PrintJob job, std::unique_ptr<os::PrintPages> pages,
                                    os::PrintEnded ended)>;

struct PrintServices {
  MainThreadPost post{};
  SpawnFn spawn{};
  RunPrint run{};
  // Outlives the table.
  EventSink* events = nullptr;
};

// The sheets of the engine's pages, in order: each page's size as the engine gives it,
// its rotation applied, as its bands are drawn.
std::vector<os::PageExtent> print_sheets(const std::vector<PageSize>& pages);

void register_print_commands(CommandTable& table, StateRegistry& registry, PrintServices services);

}  // namespace osmirapdf::desktop
