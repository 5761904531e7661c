/*
 * Answers the commands that print a document and cancel a print. A print claims its window, asks
 * the engine for the page sizes, then sends a job and a page producer to the main thread and
 * blocks the calling thread until the result is in. While the print layer runs, it calls back into
 * draw_page, which fetches a page band by band from the engine and hands each band to the sink. An
 * engine error met on the way is set aside in a shared PageFailure, because the print layer
 * carries only a short code, and is picked up again when the print ends.
 */
#include "osmirapdf/desktop/print/print_commands.hpp"

#include <limits>
#include <utility>

#include "osmirapdf/desktop/client/engine_requests.hpp"
#include "osmirapdf/desktop/commands/command_binding.hpp"
#include "osmirapdf/desktop/commands/front_records.hpp"
#include "osmirapdf/desktop/print/print_bands.hpp"
#include "osmirapdf/desktop/store/json_text.hpp"

namespace osmirapdf::desktop {
namespace {

using protocol::DocId;
using Answer = std::expected<std::string, DesktopError>;

// How the print layer's end becomes the command's.
PrintResult print_result_of(std::expected<os::PrintOutcome, os::PrintError> ended, PageFailure& failure) {
  if (ended) {
    if (std::holds_alternative<os::print_outcome::Cancelled>(*ended)) return print_result::Cancelled{};
    return print_result::Finished{};
  }
  const os::PrintError& error = ended.error();
  switch (error.kind()) {
    case os::PrintError::Kind::cancelled: return print_result::Cancelled{};
    case os::PrintError::Kind::page:
      // draw_page keeps the engine's full error before it reports a page error, so a filled slot
      // means the engine failed. If the slot is empty, the page was stopped by something else and
      // the print layer's own code is used.
      if (auto engine = failure.take()) return print_result::BandFailed{std::move(*engine)};
      // The print layer's own codes.
      return print_result::BandFailed{desktop_error::Engine{
          error.detail() == os::kBadBand ? os::kBadBand : os::kPageOutOfRange, error.message()}};
    // Neither has a page to blame, so both end as Failed with the layer's message.
    case os::PrintError::Kind::refused:
    case os::PrintError::Kind::not_main_thread: break;
  }
  return print_result::Failed{error.message()};
}

Answer print_document(std::string_view window, EngineClient& engines, Printing& printing, const PrintServices& services,
                      DocId doc, std::optional<std::uint32_t> current_page) {
  // Checked before the window's print is taken, so another window's document never
  // blocks a print nor reads as one running.
  const OpenedFiles& opened = engines.opened();
  std::string job_name = opened.name_of(doc);
  if (!opened.belongs_to(doc, window) || job_name.empty()) return std::unexpected(desktop_error::UnknownDocument{});
  // Claims the window's entry in the running table; a second print of the same window gets
  // AlreadyPrinting while the entry stands.
  auto ticket = begin_print(printing, window);
  if (!ticket) return std::unexpected(std::move(ticket).error());
  auto pages = request_page_info(engines, window, doc);
  if (!pages) return std::unexpected(std::move(pages).error());

  os::PrintJob job{.job_name = std::move(job_name), .current_page = current_page};
  // Written by draw_page and read by the end callback, so both share ownership.
  auto failure = std::make_shared<PageFailure>();
  // The job is copied into the main loop's task: what it moves out is shared.
  auto producer = std::make_shared<std::unique_ptr<os::PrintPages>>(std::make_unique<EnginePrintPages>(
      EnginePrintPages::Source{.doc = doc,
                               .window = std::string(window),
                               .engines = engines.shared_from_this(),
                               .cancel = ticket->cancel(),
                               .events = services.events,
                               .failure = failure},
      print_sheets(*pages)));
  auto outcome = print_on_main_thread(
      services.post, [run = services.run, label = std::string(window), job = std::move(job), producer,
                      failure](PrintSender sender) mutable {
        // PrintSender can only be moved; behind a shared pointer, the callback that holds it stays
        // copyable.
        auto held = std::make_shared<PrintSender>(std::move(sender));
        run(label, std::move(job), std::move(*producer),
            [held, failure](std::expected<os::PrintOutcome, os::PrintError> ended) {
              held->send(print_result_of(std::move(ended), *failure));
            });
      });
  if (!outcome) return std::unexpected(std::move(outcome).error());
  // A cancelled print is an answer with its own name, not an error.
  return print_outcome_name(*outcome);
}

}  // namespace

// The first error wins: if one page fails and another fails after it, the later error is dropped.
void PageFailure::keep(DesktopError error) {
  const std::lock_guard held(mutex_);
  if (!error_) error_ = std::move(error);
}

// Empties the slot, so a second take returns nothing.
std::optional<DesktopError> PageFailure::take() {
  const std::lock_guard held(mutex_);
  return std::exchange(error_, std::nullopt);
}

std::expected<void, os::PrintError> EnginePrintPages::draw_page(std::uint64_t page, std::uint8_t format,
                                                               const os::BandSink& sink) {
  // The engine's request holds a 32-bit page number; without this check page 4294967296 would wrap
  // to page 0 and the wrong sheet would be drawn.
  if (page > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(os::PrintError::page(std::string(os::kPageOutOfRange)));
  }
  // Any format other than kBgra8Format is asked for as Rgba8.
  const auto pixel_format =
      format == os::kBgra8Format ? protocol::PixelFormat::Bgra8 : protocol::PixelFormat::Rgba8;
  // The band count is known only from an answer, so the loop has no limit of its own. With 3 bands
  // it asks for 0, 1 and 2 and ends when 2 + 1 reaches 3; a count of 0 or 1 ends it after the
  // first band.
  for (std::uint32_t band = 0;; ++band) {
    // Released before the next band is asked for.
    auto fetched = request_job_band(*source_.engines, source_.window, *source_.cancel,
                                    PrintBandRequest{.doc = source_.doc,
                                                     .page = static_cast<std::uint32_t>(page),
                                                     .dpi = kPrintDpi,
                                                     .band = band,
                                                     .format = pixel_format});
    if (!fetched) {
      const std::string_view code = command_error_kind(fetched.error());
      // Passed on as a cancellation, not as a page failure, so the command ends with the cancelled
      // outcome.
      if (code == "cancelled") return std::unexpected(os::PrintError::cancelled());
      // Copied before the error is moved away, since the view may point into it.
      std::string kept(code);
      if (source_.failure) source_.failure->keep(std::move(fetched).error());
      return std::unexpected(os::PrintError::page(std::move(kept)));
    }
    const auto& info = fetched->band;
    // A sink error goes back unchanged, with nothing put into PageFailure, and the page is not
    // counted as done.
    if (auto drawn = sink(os::BandImage{
            .pixels = fetched->pixels, .width = info.width, .height = info.height, .y = info.y, .rows = info.rows});
        !drawn) {
      return drawn;
    }
    if (band + 1 >= info.bands) {
      ++done_;
      emit_progress();
      return {};
    }
  }
}

void EnginePrintPages::begin(std::uint32_t pages) {
  // Stored first, because emit_progress reads the total from here.
  total_ = pages;
  emit_progress();
}

void EnginePrintPages::emit_progress() {
  if (source_.events == nullptr) return;
  // A window that is gone hears nothing; the print goes on.
  (void)source_.events->emit_to(source_.window, kPrintProgressEvent,
                                json::compact_text(PrintProgress{.done = done_.load(), .total = total_.load()}));
}

// One sheet for each page, in page order, with the numbers only converted to double: 595 by 842
// stays 595.0 by 842.0.
std::vector<os::PageExtent> print_sheets(const std::vector<PageSize>& pages) {
  std::vector<os::PageExtent> sheets;
  sheets.reserve(pages.size());
  for (const PageSize& page : pages)
    sheets.push_back({static_cast<double>(page.width), static_cast<double>(page.height)});
  return sheets;
}

void register_print_commands(CommandTable& table, StateRegistry& registry, PrintServices services) {
  // Both handlers hold this pointer, so the services live as long as either handler does, and
  // copying a handler does not copy them.
  const auto shared = std::make_shared<const PrintServices>(std::move(services));
  // The binders at the end follow the order of the lambda's parameters, so a new parameter needs
  // its binder in the same place.
  table.add("print_document", bind_command(
                                  registry,
                                  [shared](std::string_view window, EngineClient& engines, Printing& printing,
                                           DocId doc, std::optional<std::uint32_t> current_page) {
                                    return print_document(window, engines, printing, *shared, doc, current_page);
                                  },
                                  calling_window, injected<EngineClient>, injected<Printing>, arg<DocId>("doc"),
                                  arg<std::optional<std::uint32_t>>("currentPage")));
  table.add("cancel_print", bind_command(
                                registry,
                                [shared](std::string_view window, EngineClient& engines, Printing& printing) -> Answer {
                                  cancel_print(printing, engines, window, shared->spawn);
                                  // The answer is the same whether or not a print was running; the
                                  // outcome itself goes to the caller of print_document.
                                  return std::string("null");
                                },
                                calling_window, injected<EngineClient>, injected<Printing>));
}

}  // namespace osmirapdf::desktop
