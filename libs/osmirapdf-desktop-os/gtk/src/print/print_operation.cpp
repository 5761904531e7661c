#include "osmirapdf/os/print_operation.hpp"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "main_thread.hpp"
#include "osmirapdf/os/glib_ptr.hpp"

namespace osmirapdf::os {
namespace {

using Drawn = std::expected<void, PrintError>;

struct SurfaceDestroy {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;

// Rows of a band, as narrow as the ink on them, in the band's own pixels.
struct InkBlock {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t rows = 0;
};

// A band's own copy of its pixels, made on the band thread, with the parts of it that
// carry ink and the surfaces the main thread draws them from.
struct CopiedBand {
  // Declared before the surfaces: cairo may read the pixels until they are gone.
  std::unique_ptr<unsigned char[]> pixels;
  std::vector<InkBlock> blocks;
  std::vector<Surface> surfaces;
  cairo_format_t format = CAIRO_FORMAT_ARGB32;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t y = 0;
  std::uint32_t rows = 0;
};

// A page GTK waits for while its bands are fetched. Main thread only, like all below
// but the band thread's own function.
struct DeferredPage {
  int number = 0;
  PageExtent size;
  // Held until the page ends; never touched afterwards.
  GObjectPtr<GtkPrintContext> context;
  // The page's drawn bands, kept until GTK has written the page: cairo reads them
  // then, and copies a surface destroyed before that.
  std::vector<CopiedBand> bands;
  bool ended = false;
};

struct Operation {
  // Held until the print ends.
  GObjectPtr<GtkPrintOperation> op;
  std::vector<PageExtent> sizes;
  std::shared_ptr<PrintPages> pages;
  // The first error; from then on no page is drawn.
  std::optional<PrintError> error;
  std::uint32_t drawn = 0;
  bool begun = false;
  // The user accepted the dialog.
  bool accepted = false;
  bool ended = false;
  std::shared_ptr<DeferredPage> page;
  PrintEnded on_end;
};

// --- reaching the main thread from the band thread ------------------------------------

void post_to_main(std::function<void()> task) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Runs `task` on the main thread and waits for its answer; none when the main loop
// dropped it unrun.
std::optional<Drawn> ask_main_thread(std::function<Drawn()> task) {
  struct Asked {
    std::function<Drawn()> task;
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<Drawn> answer;
    bool done = false;
  };
  auto asked = std::make_shared<Asked>();
  asked->task = std::move(task);
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) {
        auto& asked = **static_cast<std::shared_ptr<Asked>*>(data);
        Drawn answer = asked.task();
        const std::lock_guard held(asked.mutex);
        asked.answer = std::move(answer);
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<Asked>(asked),
      [](gpointer data) {
        auto* shared = static_cast<std::shared_ptr<Asked>*>(data);
        {
          const std::lock_guard held((*shared)->mutex);
          (*shared)->done = true;
        }
        (*shared)->answered.notify_all();
        delete shared;
      });
  std::unique_lock held(asked->mutex);
  asked->answered.wait(held, [&] { return asked->done; });
  return std::move(asked->answer);
}

// --- drawing ----------------------------------------------------------------------------

Drawn cairo_failure() { return std::unexpected(PrintError::refused(std::string(kDrawingBand))); }

// Pixels that leave the sheet as it was: fully transparent, or opaque white on the
// white paper.
bool blank_pixel(std::uint32_t pixel) { return pixel == 0 || pixel == 0xffffffffU; }

// Blank rows that split a band's ink into blocks. Blocks never touch, so no seam
// between two images can show on the sheet.
constexpr std::uint32_t kRowsBetweenBlocks = 16;

// cairo's PDF and PostScript writers compress every image of a page when the page
// ends, in one step on the main thread: a whole 300-dpi sheet kept every window of
// the program waiting for about a tenth of a second a page. Only the parts of a band
// with ink go to cairo, so that step follows the ink rather than the sheet.
std::vector<InkBlock> ink_blocks(const unsigned char* pixels, std::uint32_t width, std::uint32_t rows) {
  std::vector<InkBlock> blocks;
  std::optional<InkBlock> open;
  std::uint32_t last_inked = 0;
  std::uint32_t left = 0;
  std::uint32_t right = 0;
  const auto close = [&] {
    open->x = left;
    open->width = right - left;
    open->rows = last_inked + 1 - open->y;
    blocks.push_back(*open);
    open.reset();
  };
  for (std::uint32_t y = 0; y < rows; ++y) {
    const unsigned char* row = pixels + std::size_t{y} * width * 4;
    const auto pixel = [row](std::uint32_t x) {
      std::uint32_t value = 0;
      std::memcpy(&value, row + std::size_t{x} * 4, sizeof value);
      return value;
    };
    std::uint32_t first = 0;
    while (first < width && blank_pixel(pixel(first))) ++first;
    if (first == width) {
      if (open && y - last_inked >= kRowsBetweenBlocks) close();
      continue;
    }
    std::uint32_t end = width;
    while (blank_pixel(pixel(end - 1))) --end;
    if (!open) {
      open = InkBlock{.x = 0, .y = y, .width = 0, .rows = 0};
      left = first;
      right = end;
    }
    left = std::min(left, first);
    right = std::max(right, end);
    last_inked = y;
  }
  if (open) close();
  return blocks;
}

// The band's checks and its copy, on the band thread, so that the main thread only
// hands the copy to cairo.
//
// cairo's PDF and PostScript writers un-premultiply every ARGB32 pixel, with three
// divisions, both to look for a grey image and to write it: that was most of a
// print's time, on the main thread. An opaque ARGB32 pixel is stored exactly as an
// RGB24 one, so an opaque band is handed over as RGB24: the same pixels, without
// the divisions.
std::expected<CopiedBand, PrintError> copy_band(const BandImage& band) {
  if (!band_drawable(band)) return std::unexpected(PrintError::page(std::string(kBadBand)));
  CopiedBand copied{.pixels = std::make_unique_for_overwrite<unsigned char[]>(band.pixels.size()),
                    .blocks = {},
                    .surfaces = {},
                    .format = CAIRO_FORMAT_ARGB32,
                    .width = band.width,
                    .height = band.height,
                    .y = band.y,
                    .rows = band.rows};
  std::memcpy(copied.pixels.get(), band.pixels.data(), band.pixels.size());
  // Two pixels a step; the byte count is a multiple of 4, so one may be left over.
  constexpr std::uint64_t kOpaque = 0xff000000ff000000U;
  std::uint64_t alpha = kOpaque;
  std::size_t at = 0;
  for (; at + 8 <= band.pixels.size(); at += 8) {
    std::uint64_t pixels = 0;
    std::memcpy(&pixels, copied.pixels.get() + at, sizeof pixels);
    alpha &= pixels;
  }
  if (at < band.pixels.size()) {
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, copied.pixels.get() + at, sizeof pixel);
    alpha &= pixel | 0xffffffff00000000U;
  }
  if (alpha == kOpaque) copied.format = CAIRO_FORMAT_RGB24;
  copied.blocks = ink_blocks(copied.pixels.get(), band.width, band.rows);
  return copied;
}

// One inked block of a band at its place on the page, in the band's pixels.
Drawn draw_block(cairo_t* cairo, CopiedBand& band, const InkBlock& block) {
  const int stride = static_cast<int>(band.width) * 4;
  unsigned char* start = band.pixels.get() + std::size_t{block.y} * static_cast<std::size_t>(stride) +
                         std::size_t{block.x} * 4;
  Surface& surface = band.surfaces.emplace_back(cairo_image_surface_create_for_data(
      start, band.format, static_cast<int>(block.width), static_cast<int>(block.rows), stride));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return cairo_failure();
  const double x = block.x;
  const double y = static_cast<double>(band.y) + block.y;
  cairo_set_source_surface(cairo, surface.get(), x, y);
  if (cairo_status(cairo) != CAIRO_STATUS_SUCCESS) return cairo_failure();
  cairo_rectangle(cairo, x, y, block.width, block.rows);
  cairo_fill(cairo);
  if (cairo_status(cairo) != CAIRO_STATUS_SUCCESS) return cairo_failure();
  return {};
}

// One band onto the page's context, scaled so that the page image fills the page.
Drawn draw_band(cairo_t* cairo, PageExtent size, CopiedBand& band) {
  cairo_save(cairo);
  if (cairo_status(cairo) != CAIRO_STATUS_SUCCESS) return cairo_failure();
  cairo_scale(cairo, size.width / std::max<std::uint32_t>(band.width, 1),
              size.height / std::max<std::uint32_t>(band.height, 1));
  Drawn drawn;
  for (const InkBlock& block : band.blocks) {
    drawn = draw_block(cairo, band, block);
    if (!drawn) break;
  }
  cairo_restore(cairo);
  if (cairo_status(cairo) != CAIRO_STATUS_SUCCESS) drawn = cairo_failure();
  return drawn;
}

// --- the operation's course ------------------------------------------------------------

void store_error(Operation& state, PrintError error) {
  if (state.error) return;
  state.error = std::move(error);
  gtk_print_operation_cancel(state.op.get());
}

void release_page(DeferredPage& page) {
  page.ended = true;
  page.context.reset();
  page.bands.clear();
}

// After the page's last band or its first error. GTK must be told the page is done
// even when the operation was cancelled meanwhile, or the operation never ends.
void end_page(Operation& state, const std::shared_ptr<DeferredPage>& page, const Drawn& drawn) {
  if (page->ended || state.ended) return;
  if (state.page == page) state.page.reset();
  if (drawn) {
    ++state.drawn;
  } else {
    store_error(state, drawn.error());
  }
  // Writes the page out, reading its bands.
  gtk_print_operation_draw_page_finish(state.op.get());
  release_page(*page);
}

// A band from the band thread. One that comes after its page or the operation ended
// is dropped, its print context untouched.
Drawn draw_posted_band(Operation& state, const std::shared_ptr<DeferredPage>& page,
                       std::expected<CopiedBand, PrintError>& band) {
  if (page->ended || state.ended) return std::unexpected(PrintError::cancelled());
  Drawn drawn = band ? draw_band(gtk_print_context_get_cairo_context(page->context.get()), page->size, *band)
                     : std::unexpected(band.error());
  if (band) page->bands.push_back(std::move(*band));
  if (!drawn) end_page(state, page, drawn);
  return drawn;
}

void fetch_bands(const std::shared_ptr<Operation>& operation, const std::shared_ptr<DeferredPage>& page) {
  std::thread([pages = operation->pages, operation, page, number = page->number] {
    pthread_setname_np(pthread_self(), "print-bands");
    const BandSink sink = [&](const BandImage& band) -> Drawn {
      // A bad band too goes to the main thread, which ends the page with it.
      auto copied = copy_band(band);
      auto drawn = ask_main_thread([&] { return draw_posted_band(*operation, page, copied); });
      return drawn ? std::move(*drawn) : std::unexpected(PrintError::cancelled());
    };
    Drawn drawn = pages->draw_page(static_cast<std::uint64_t>(number), kBgra8Format, sink);
    post_to_main([operation, page, drawn = std::move(drawn)] { end_page(*operation, page, drawn); });
  }).detach();
}

void on_draw_page(GtkPrintOperation* op, GtkPrintContext* context, gint number, gpointer data) {
  const auto& operation = *static_cast<std::shared_ptr<Operation>*>(data);
  Operation& state = *operation;
  // GTK goes on asking after a cancel; those pages are skipped, not deferred.
  if (state.error || state.ended) return;
  if (!state.begun) {
    state.begun = true;
    state.pages->begin(static_cast<std::uint32_t>(std::max(0, gtk_print_operation_get_n_pages_to_print(op))));
  }
  if (gtk_print_context_get_cairo_context(context) == nullptr || number < 0) {
    return store_error(state, PrintError::refused(std::string(kPageCairoContext)));
  }
  if (static_cast<std::size_t>(number) >= state.sizes.size()) {
    return store_error(state, PrintError::page(std::string(kPageOutOfRange)));
  }
  gtk_print_operation_set_defer_drawing(op);
  auto page = std::make_shared<DeferredPage>();
  page->number = number;
  page->size = state.sizes[static_cast<std::size_t>(number)];
  page->context = add_ref(context);
  state.page = page;
  try {
    fetch_bands(operation, page);
  } catch (const std::system_error&) {
    end_page(state, page, std::unexpected(PrintError::refused(std::string(kPrintingWithGtk))));
  }
}

void on_request_page_setup(GtkPrintOperation*, GtkPrintContext*, gint number, GtkPageSetup* setup, gpointer data) {
  const auto& sizes = *static_cast<const std::vector<PageExtent>*>(data);
  if (number < 0 || static_cast<std::size_t>(number) >= sizes.size()) return;
  const PageExtent size = sizes[static_cast<std::size_t>(number)];
  const GlibPtr<GtkPaperSize, gtk_paper_size_free> paper(
      gtk_paper_size_new_custom("page", "page", size.width, size.height, GTK_UNIT_POINTS));
  gtk_page_setup_set_paper_size(setup, paper.get());
  gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
  gtk_page_setup_set_top_margin(setup, 0, GTK_UNIT_POINTS);
  gtk_page_setup_set_bottom_margin(setup, 0, GTK_UNIT_POINTS);
  gtk_page_setup_set_left_margin(setup, 0, GTK_UNIT_POINTS);
  gtk_page_setup_set_right_margin(setup, 0, GTK_UNIT_POINTS);
}

std::expected<PrintOutcome, PrintError> outcome_of(Operation& state, GtkPrintOperationResult result, bool gtk_error) {
  if (auto error = std::exchange(state.error, std::nullopt)) {
    if (error->kind() == PrintError::Kind::cancelled) return print_outcome::Cancelled{};
    return std::unexpected(std::move(*error));
  }
  if (gtk_error) return std::unexpected(PrintError::refused(std::string(kPrintingWithGtk)));
  switch (result) {
    case GTK_PRINT_OPERATION_RESULT_APPLY:
    case GTK_PRINT_OPERATION_RESULT_IN_PROGRESS: return print_outcome::Printed{state.drawn};
    case GTK_PRINT_OPERATION_RESULT_CANCEL:
      // GTK cancels an accepted print of no page itself.
      if (state.accepted && state.sizes.empty()) return print_outcome::Printed{0};
      return print_outcome::Cancelled{};
    case GTK_PRINT_OPERATION_RESULT_ERROR: break;
  }
  return std::unexpected(PrintError::refused(std::string(kPrintingWithGtk)));
}

// Once, from "done" or from a run that ended before returning (`run_failed` when
// the run itself reported an error).
void finish(Operation& state, GtkPrintOperationResult result, bool run_failed) {
  if (state.ended) return;
  state.ended = true;
  if (state.page) release_page(*std::exchange(state.page, nullptr));
  GErrorPtr error;
  if (!run_failed && result == GTK_PRINT_OPERATION_RESULT_ERROR) {
    gtk_print_operation_get_error(state.op.get(), ErrorOut(error));
  }
  auto outcome = outcome_of(state, result, run_failed || error != nullptr);
  state.pages.reset();
  // The operation is let go once its signal is over.
  g_idle_add(
      [](gpointer op) {
        const GObjectPtr<GtkPrintOperation> released(static_cast<GtkPrintOperation*>(op));
        return G_SOURCE_REMOVE;
      },
      state.op.release());
  std::exchange(state.on_end, {})(std::move(outcome));
}

void on_done(GtkPrintOperation*, GtkPrintOperationResult result, gpointer data) {
  finish(**static_cast<std::shared_ptr<Operation>*>(data), result, false);
}

void delete_operation(gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Operation>*>(data); }

void apply_preset(GtkPrintOperation* op, const PrintPreset& preset) {
  const auto held = adopt(gtk_print_settings_new());
  GtkPrintSettings* settings = held.get();
  gtk_print_settings_set_printer(settings, preset.printer.c_str());
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, preset.output_uri.c_str());
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, preset.output_format.c_str());
  if (!preset.page_ranges.empty()) {
    std::vector<GtkPageRange> ranges;
    for (const auto& [start, end] : preset.page_ranges) ranges.push_back({start, end});
    gtk_print_settings_set_page_ranges(settings, ranges.data(), static_cast<int>(ranges.size()));
    gtk_print_settings_set_print_pages(settings, GTK_PRINT_PAGES_RANGES);
  }
  gtk_print_operation_set_print_settings(op, settings);
}

}  // namespace

void run_print_operation(GtkWindow* parent, PrintJob job, std::unique_ptr<PrintPages> pages, PrintEnded ended) {
  if (!on_main_thread()) {
    pages.reset();
    return ended(std::unexpected(PrintError::not_main_thread()));
  }
  auto state = std::make_shared<Operation>();
  state->sizes = pages->page_sizes();
  if (state->sizes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    pages.reset();
    return ended(std::unexpected(PrintError::refused(std::string(kCountingPages))));
  }
  state->pages = std::move(pages);
  state->on_end = std::move(ended);

  state->op = adopt(gtk_print_operation_new());
  GtkPrintOperation* op = state->op.get();
  gtk_print_operation_set_job_name(op, job.job_name.c_str());
  // GTK takes no count of 0; left unset, it prints no page.
  if (!state->sizes.empty()) gtk_print_operation_set_n_pages(op, static_cast<int>(state->sizes.size()));
  gtk_print_operation_set_use_full_page(op, TRUE);
  gtk_print_operation_set_unit(op, GTK_UNIT_POINTS);
  gtk_print_operation_set_show_progress(op, TRUE);
  gtk_print_operation_set_allow_async(op, TRUE);
  if (job.current_page && *job.current_page <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    gtk_print_operation_set_current_page(op, static_cast<int>(*job.current_page));
  }
  if (job.preset) apply_preset(op, *job.preset);
  if (job.export_file) gtk_print_operation_set_export_filename(op, job.export_file->c_str());

  g_signal_connect_data(
      op, "request-page-setup", G_CALLBACK(on_request_page_setup), new std::vector<PageExtent>(state->sizes),
      [](gpointer data, GClosure*) { delete static_cast<std::vector<PageExtent>*>(data); }, GConnectFlags{});
  g_signal_connect_data(op, "draw-page", G_CALLBACK(on_draw_page), new std::shared_ptr<Operation>(state),
                        delete_operation, GConnectFlags{});
  g_signal_connect_data(
      op, "begin-print", G_CALLBACK(+[](GtkPrintOperation*, GtkPrintContext*, gpointer data) {
        (*static_cast<std::shared_ptr<Operation>*>(data))->accepted = true;
      }),
      new std::shared_ptr<Operation>(state), delete_operation, GConnectFlags{});
  g_signal_connect_data(op, "done", G_CALLBACK(on_done), new std::shared_ptr<Operation>(state), delete_operation,
                        GConnectFlags{});

  GErrorPtr error;
  const auto action = job.export_file ? GTK_PRINT_OPERATION_ACTION_EXPORT : GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG;
  const GtkPrintOperationResult result = gtk_print_operation_run(op, action, parent, ErrorOut(error));
  if (result != GTK_PRINT_OPERATION_RESULT_IN_PROGRESS) finish(*state, result, error != nullptr);
}

}  // namespace osmirapdf::os
