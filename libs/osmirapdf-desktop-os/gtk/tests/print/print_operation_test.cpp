// Printing through GTK's own dialog and its file printer under Xvfb, from a stand-in
// producer: sheets of each page's size, bands drawn from a thread of their own while
// the main loop goes on, and every bad band or failure ending the print.

#include "osmirapdf/os/print_operation.hpp"

#include <gtk/gtkunixprint.h>
#include <pthread.h>
#include <sys/mman.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/grey_image.hpp"
#include "osmirapdf/testing/pdfinfo.hpp"

namespace osmirapdf::os {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Drawn = std::expected<void, PrintError>;
using Ended = std::expected<PrintOutcome, PrintError>;

// Main-loop ticks, counted by a 10 ms timer while a print runs.
std::atomic<int> ticks{0};

// The person at the dialog: accepts it once GTK's file printer is selected.
gboolean accept_print_dialog(gpointer) {
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    if (!GTK_IS_PRINT_UNIX_DIALOG(item->data) || !gtk_widget_get_mapped(GTK_WIDGET(item->data))) continue;
    GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(GTK_PRINT_UNIX_DIALOG(item->data));
    if (printer != nullptr && g_strcmp0(gtk_printer_get_name(printer), "Print to File") == 0) {
      gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_OK);
      break;
    }
  }
  g_list_free(toplevels);
  return G_SOURCE_CONTINUE;
}

// Turns the main loop until `done`, or fails after `limit`.
bool turn_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A page image of one colour (b, g, r premultiplied by alpha), cut into `bands` bands.
struct PageImage {
  std::uint32_t width = 50;
  std::uint32_t height = 40;
  std::uint8_t blue = 0, green = 0, red = 0;
  std::uint32_t bands = 2;
  std::uint8_t alpha = 0xff;
};

struct Calls {
  std::mutex mutex;
  std::vector<std::uint64_t> pages;
  std::vector<std::string> threads;
  std::optional<std::uint32_t> begun;
  std::vector<Drawn> sink_answers;
};

// Draws each page with `draw`, recording what it was asked and answered.
class StandInPages : public PrintPages {
 public:
  using Draw = std::function<Drawn(std::uint64_t page, const BandSink& sink)>;
  StandInPages(std::vector<PageExtent> sizes, Draw draw, std::shared_ptr<Calls> calls)
      : sizes_(std::move(sizes)), draw_(std::move(draw)), calls_(std::move(calls)) {}

  std::vector<PageExtent> page_sizes() const override { return sizes_; }
  Drawn draw_page(std::uint64_t page, std::uint8_t format, const BandSink& sink) override {
    EXPECT_EQ(format, kBgra8Format);
    {
      char name[16] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      const std::lock_guard held(calls_->mutex);
      calls_->pages.push_back(page);
      calls_->threads.emplace_back(name);
    }
    const BandSink recording = [&](const BandImage& band) {
      Drawn answer = sink(band);
      const std::lock_guard held(calls_->mutex);
      calls_->sink_answers.push_back(answer);
      return answer;
    };
    return draw_(page, recording);
  }
  void begin(std::uint32_t pages) override {
    const std::lock_guard held(calls_->mutex);
    calls_->begun = pages;
  }

 private:
  std::vector<PageExtent> sizes_;
  Draw draw_;
  std::shared_ptr<Calls> calls_;
};

// Hands every band of the image to the sink; the first error ends the page.
Drawn send_image(const PageImage& image, const BandSink& sink) {
  const std::uint32_t per_band = (image.height + image.bands - 1) / image.bands;
  for (std::uint32_t y = 0; y < image.height; y += per_band) {
    const std::uint32_t rows = std::min(per_band, image.height - y);
    std::string pixels;
    for (std::uint32_t i = 0; i < image.width * rows; ++i) {
      pixels += {static_cast<char>(image.blue), static_cast<char>(image.green), static_cast<char>(image.red),
                 static_cast<char>(image.alpha)};
    }
    if (auto drawn = sink({.pixels = pixels, .width = image.width, .height = image.height, .y = y, .rows = rows});
        !drawn) {
      return drawn;
    }
  }
  return {};
}

class PrintOperationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ticks = 0;
    timer_ = g_timeout_add(
        10,
        [](gpointer) -> gboolean {
          ++ticks;
          return G_SOURCE_CONTINUE;
        },
        nullptr);
    responder_ = g_timeout_add(50, accept_print_dialog, nullptr);
  }
  void TearDown() override {
    g_source_remove(timer_);
    g_source_remove(responder_);
  }

  std::string output_uri() const { return "file://" + output().string(); }
  std::filesystem::path output() const { return dir_.path() / "out.pdf"; }

  PrintJob dialog_job() const {
    return PrintJob{.job_name = "test",
                    .preset = PrintPreset{.printer = "Print to File", .output_uri = output_uri(),
                                          .output_format = "pdf"}};
  }

  // Runs the print on the main loop and waits for its end.
  Ended print(PrintJob job, std::vector<PageExtent> sizes, StandInPages::Draw draw) {
    std::optional<Ended> ended;
    run_print_operation(nullptr, std::move(job), std::make_unique<StandInPages>(std::move(sizes), std::move(draw), calls_),
                        [&](Ended outcome) { ended = std::move(outcome); });
    EXPECT_TRUE(turn_until([&] { return ended.has_value(); })) << "the print never ended";
    return ended.value_or(std::unexpected(PrintError::refused("never ended")));
  }

  // The output once GTK has finished writing it (shortly after the print's end).
  std::map<int, testing::PdfinfoPage> printed(std::size_t pages) {
    EXPECT_TRUE(turn_until(
        [&] { return testing::run_command({"pdfinfo", output().string()}).exit_code == 0; }, 10s));
    return testing::pdfinfo_pages(output(), pages);
  }

  testing::TempDir dir_;
  std::shared_ptr<Calls> calls_ = std::make_shared<Calls>();
  guint timer_ = 0;
  guint responder_ = 0;
};

const std::vector<PageExtent> kThreeSizes{{612, 792}, {595.28, 841.89}, {400, 200}};

TEST_F(PrintOperationTest, EachPageIsASheetOfItsSizeDrawnFromTheBandThreadWhileTheLoopTurns) {
  const std::vector<PageImage> images{{.red = 255}, {.green = 255}, {.blue = 255, .bands = 3}};
  const auto outcome = print(dialog_job(), kThreeSizes, [&](std::uint64_t page, const BandSink& sink) {
    // The main loop turns while the page is fetched: had it waited for this thread,
    // these ticks would never come.
    const int seen = ticks.load();
    while (ticks.load() < seen + 3) std::this_thread::sleep_for(1ms);
    return send_image(images.at(page), sink);
  });
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(*outcome, PrintOutcome(print_outcome::Printed{3}));
  EXPECT_EQ(calls_->begun, 3u);
  EXPECT_EQ(calls_->pages, (std::vector<std::uint64_t>{0, 1, 2}));
  EXPECT_EQ(calls_->threads, std::vector<std::string>(3, "print-bands"));

  const auto pages = printed(3);
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    EXPECT_NEAR(pages.at(page).width, kThreeSizes[page - 1].width, 0.01);
    EXPECT_NEAR(pages.at(page).height, kThreeSizes[page - 1].height, 0.01);
  }
  // Every band is where it belongs: page 3 is blue from top to bottom, with no seam.
  ASSERT_EQ(testing::run_command({"pdftoppm", "-r", "20", "-f", "3", "-l", "3", "-singlefile", output().string(),
                                  (dir_.path() / "p3").string()})
                .exit_code,
            0);
  const testing::Grey grey = testing::read_ppm(dir_.path() / "p3.ppm");
  ASSERT_GT(grey.width * grey.height, 0u);
  const double blue = testing::grey_of(0, 0, 255);
  // The sheet's edge pixels are partly outside the page.
  for (std::uint32_t y = 1; y + 1 < grey.height; ++y) {
    for (std::uint32_t x = 1; x + 1 < grey.width; ++x) ASSERT_NEAR(grey.at(x, y), blue, 3) << x << ", " << y;
  }
}

// Opaque bands reach cairo by a faster road than the others: both must print their
// own pixels, the others composited over the white sheet.
TEST_F(PrintOperationTest, OpaqueAndTranslucentBandsPrintTheirOwnColours) {
  struct Case {
    std::string name;
    PageImage image;
    double grey;
  };
  const std::vector<Case> cases{
      {"opaque red", {.red = 255}, testing::grey_of(255, 0, 0)},
      {"opaque black", {}, 0},
      {"transparent", {.alpha = 0}, 255},
      {"half-transparent red", {.red = 128, .alpha = 128}, testing::grey_of(255, 127, 127)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(output());
    const auto outcome = print(PrintJob{.job_name = "colours", .export_file = output().string()}, {{400, 200}},
                               [&](std::uint64_t, const BandSink& sink) { return send_image(c.image, sink); });
    ASSERT_TRUE(outcome) << outcome.error().message();
    printed(1);
    ASSERT_EQ(testing::run_command(
                  {"pdftoppm", "-r", "20", "-singlefile", output().string(), (dir_.path() / "colours").string()})
                  .exit_code,
              0);
    const testing::Grey grey = testing::read_ppm(dir_.path() / "colours.ppm");
    ASSERT_GT(grey.width * grey.height, 4u);
    EXPECT_NEAR(grey.at(grey.width / 2, grey.height / 2), c.grey, 3);
  }
}

// The sizes of the images of the printed file, as pdfimages lists them.
std::vector<std::pair<int, int>> image_sizes(const std::filesystem::path& pdf) {
  const auto listed = testing::run_command({"pdfimages", "-list", pdf.string()});
  EXPECT_EQ(listed.exit_code, 0);
  std::vector<std::pair<int, int>> sizes;
  std::istringstream lines(listed.output);
  std::string line;
  for (int skipped = 0; skipped < 2 && std::getline(lines, line); ++skipped) {
  }
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    int page = 0, number = 0, width = 0, height = 0;
    std::string type;
    if (fields >> page >> number >> type >> width >> height) sizes.emplace_back(width, height);
  }
  std::sort(sizes.begin(), sizes.end());
  return sizes;
}

// Only the inked parts of a band reach the printed file, each as narrow as its ink,
// and the sheet shows every pixel where it was.
TEST_F(PrintOperationTest, OnlyTheInkedPartsOfABandArePrinted) {
  constexpr std::uint32_t kWidth = 200, kHeight = 100;
  struct Spot {
    std::uint32_t x, y, width, rows;
    std::uint8_t blue, green, red;
  };
  struct Case {
    std::string name;
    std::vector<Spot> spots;
    std::uint32_t bands;
    std::vector<std::pair<int, int>> images;
  };
  const std::vector<Case> cases{
      {"two spots far apart", {{10, 5, 30, 20, 0, 0, 0}, {150, 60, 40, 35, 0, 0, 255}}, 1, {{30, 20}, {40, 35}}},
      // Rows closer than the split keep one image, as wide as both.
      {"two spots close above each other", {{10, 5, 30, 20, 0, 0, 0}, {150, 30, 40, 20, 0, 0, 255}}, 1, {{180, 45}}},
      {"a spot across two bands", {{20, 40, 50, 20, 0, 0, 0}}, 2, {{50, 10}, {50, 10}}},
      {"a white page", {}, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string pixels(std::size_t{kWidth} * kHeight * 4, '\xff');
    for (const Spot& spot : c.spots) {
      for (std::uint32_t y = spot.y; y < spot.y + spot.rows; ++y) {
        for (std::uint32_t x = spot.x; x < spot.x + spot.width; ++x) {
          char* at = pixels.data() + (std::size_t{y} * kWidth + x) * 4;
          at[0] = static_cast<char>(spot.blue);
          at[1] = static_cast<char>(spot.green);
          at[2] = static_cast<char>(spot.red);
        }
      }
    }
    std::filesystem::remove(output());
    const auto outcome = print(PrintJob{.job_name = "ink", .export_file = output().string()}, {{400, 200}},
                               [&](std::uint64_t, const BandSink& sink) -> Drawn {
                                 const std::uint32_t per_band = kHeight / c.bands;
                                 for (std::uint32_t y = 0; y < kHeight; y += per_band) {
                                   const std::string_view band =
                                       std::string_view(pixels).substr(std::size_t{y} * kWidth * 4,
                                                                       std::size_t{per_band} * kWidth * 4);
                                   if (auto drawn = sink({.pixels = band, .width = kWidth, .height = kHeight,
                                                          .y = y, .rows = per_band});
                                       !drawn) {
                                     return drawn;
                                   }
                                 }
                                 return {};
                               });
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_EQ(printed(1).size(), 1u);
    EXPECT_EQ(image_sizes(output()), c.images);
    // At 36 dpi a pixel of the sheet is a pixel of the page image.
    ASSERT_EQ(testing::run_command(
                  {"pdftoppm", "-r", "36", "-singlefile", output().string(), (dir_.path() / "ink").string()})
                  .exit_code,
              0);
    const testing::Grey grey = testing::read_ppm(dir_.path() / "ink.ppm");
    ASSERT_EQ(grey.width, kWidth);
    ASSERT_EQ(grey.height, kHeight);
    for (std::uint32_t y = 1; y + 1 < kHeight; ++y) {
      for (std::uint32_t x = 1; x + 1 < kWidth; ++x) {
        double expected = 255;
        bool edge = false;
        for (const Spot& spot : c.spots) {
          const bool inside = x >= spot.x && x < spot.x + spot.width && y >= spot.y && y < spot.y + spot.rows;
          const bool near = x + 1 >= spot.x && x <= spot.x + spot.width && y + 1 >= spot.y && y <= spot.y + spot.rows;
          if (inside) expected = testing::grey_of(spot.red, spot.green, spot.blue);
          edge = edge || (near && !inside) ||
                 (inside && (x == spot.x || y == spot.y || x + 1 == spot.x + spot.width || y + 1 == spot.y + spot.rows));
        }
        if (!edge) {
          ASSERT_NEAR(grey.at(x, y), expected, 3) << x << ", " << y;
        }
      }
    }
  }
}

TEST_F(PrintOperationTest, AnyFailureOfAPageEndsThePrintAndNoLaterPageIsDrawn) {
  // Reserved, never touched: a band too wide to draw is refused before its pixels are read.
  constexpr std::size_t kWideBytes = std::size_t{536'870'912} * 4;
  void* wide = ::mmap(nullptr, kWideBytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(wide, MAP_FAILED);
  struct Case {
    std::string name;
    std::function<Drawn(const BandSink&)> page_one;
    std::optional<PrintError> error;  // none: the outcome Cancelled
  };
  const std::string pixels(50 * 20 * 4, '\x7f');
  const auto band = [&](std::uint32_t width, std::uint32_t y, std::uint32_t rows, std::string_view bytes) {
    return [=](const BandSink& sink) { return sink({.pixels = bytes, .width = width, .height = 40, .y = y, .rows = rows}); };
  };
  const std::vector<Case> cases{
      {"past the page's height", band(50, 21, 20, pixels), PrintError::page("bad-band")},
      {"one byte short", band(50, 0, 20, std::string_view(pixels).substr(1)), PrintError::page("bad-band")},
      {"width 0", band(0, 0, 20, {}), PrintError::page("bad-band")},
      {"width 536,870,912", band(536'870'912, 0, 1, std::string_view(static_cast<const char*>(wide), kWideBytes)),
       PrintError::page("bad-band")},
      // The producer goes on after the sink's error: its later band is refused, not drawn.
      {"a band after the sink's error",
       [&](const BandSink& sink) {
         (void)band(50, 30, 20, pixels)(sink);
         return band(50, 0, 20, pixels)(sink);
       },
       PrintError::page("bad-band")},
      {"engine-timeout", [](const BandSink&) -> Drawn { return std::unexpected(PrintError::page("engine-timeout")); },
       PrintError::page("engine-timeout")},
      {"cancelled", [](const BandSink&) -> Drawn { return std::unexpected(PrintError::cancelled()); }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls_ = std::make_shared<Calls>();
    std::filesystem::remove(output());
    const auto outcome = print(dialog_job(), kThreeSizes, [&](std::uint64_t page, const BandSink& sink) {
      return page == 1 ? c.page_one(sink) : send_image({}, sink);
    });
    if (c.error) {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error(), *c.error);
    } else {
      ASSERT_TRUE(outcome) << outcome.error().message();
      EXPECT_EQ(*outcome, PrintOutcome(print_outcome::Cancelled{}));
    }
    EXPECT_EQ(calls_->pages, (std::vector<std::uint64_t>{0, 1}));
    if (c.name == "a band after the sink's error") {
      // The print may end before the producer's thread has handed over its last band,
      // whose answer then comes from the main loop: the loop turns while it is awaited.
      EXPECT_TRUE(turn_until([&] {
        const std::lock_guard held(calls_->mutex);
        return calls_->sink_answers.size() >= 4;
      }, 10s));
      const std::lock_guard held(calls_->mutex);
      ASSERT_EQ(calls_->sink_answers.size(), 4u);
      EXPECT_TRUE(calls_->sink_answers[0] && calls_->sink_answers[1]);
      EXPECT_EQ(calls_->sink_answers[2], Drawn(std::unexpected(PrintError::page("bad-band"))));
      EXPECT_EQ(calls_->sink_answers[3], Drawn(std::unexpected(PrintError::cancelled())));
    }
  }
  ::munmap(wide, kWideBytes);
}

TEST_F(PrintOperationTest, ABandArrivingAfterThePrintEndedIsDropped) {
  std::atomic<bool> ended{false};
  std::atomic<bool> late_answered{false};
  std::optional<Drawn> late;
  std::optional<Ended> outcome;
  const std::string pixels(50 * 20 * 4, '\x10');
  run_print_operation(
      nullptr, dialog_job(),
      std::make_unique<StandInPages>(
          kThreeSizes,
          [&](std::uint64_t, const BandSink& sink) -> Drawn {
            // The first band is bad, which ends the page and the print at once; this
            // thread sends its next band only once the print is over.
            (void)sink({.pixels = pixels, .width = 50, .height = 40, .y = 30, .rows = 20});
            while (!ended) std::this_thread::sleep_for(1ms);
            late = sink({.pixels = pixels, .width = 50, .height = 40, .y = 0, .rows = 20});
            late_answered = true;
            return {};
          },
          calls_),
      [&](Ended done) {
        outcome = std::move(done);
        ended = true;
      });
  ASSERT_TRUE(turn_until([&] { return late_answered.load(); }));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, Ended(std::unexpected(PrintError::page("bad-band"))));
  EXPECT_EQ(late, Drawn(std::unexpected(PrintError::cancelled())));
  // The band thread's own end is dropped too.
  turn_until([] { return false; }, 100ms);
  EXPECT_EQ(calls_->pages, std::vector<std::uint64_t>{0});
}

TEST_F(PrintOperationTest, ARangeOfPagesIsCountedAndDrawnAlone) {
  PrintJob job = dialog_job();
  job.preset->page_ranges = {{1, 2}};
  const auto outcome = print(job, kThreeSizes, [](std::uint64_t, const BandSink& sink) { return send_image({}, sink); });
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(*outcome, PrintOutcome(print_outcome::Printed{2}));
  EXPECT_EQ(calls_->begun, 2u);
  EXPECT_EQ(calls_->pages, (std::vector<std::uint64_t>{1, 2}));
  const auto pages = printed(2);
  EXPECT_NEAR(pages.at(2).width, 400, 0.01);
}

TEST_F(PrintOperationTest, AnEmptyDocumentPrintsNoPage) {
  const auto outcome = print(dialog_job(), {}, [](std::uint64_t, const BandSink&) -> Drawn {
    ADD_FAILURE() << "a page was drawn";
    return {};
  });
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(*outcome, PrintOutcome(print_outcome::Printed{0}));
  EXPECT_TRUE(calls_->pages.empty());
}

TEST_F(PrintOperationTest, TheExportActionWritesThePagesWithoutADialog) {
  PrintJob job{.job_name = "export", .export_file = output().string()};
  const auto outcome = print(job, kThreeSizes, [](std::uint64_t, const BandSink& sink) { return send_image({}, sink); });
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(*outcome, PrintOutcome(print_outcome::Printed{3}));
  EXPECT_NEAR(printed(3).at(3).height, 200, 0.01);
}

TEST_F(PrintOperationTest, APrintStartedOffTheMainThreadLeavesGtkAlone) {
  std::optional<Ended> outcome;
  bool asked = false;
  struct Watched : StandInPages {
    using StandInPages::StandInPages;
    bool* asked;
    std::vector<PageExtent> page_sizes() const override {
      *asked = true;
      return {};
    }
  };
  auto pages = std::make_unique<Watched>(kThreeSizes, nullptr, calls_);
  pages->asked = &asked;
  std::thread([&] {
    run_print_operation(nullptr, dialog_job(), std::move(pages), [&](Ended done) { outcome = std::move(done); });
  }).join();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, Ended(std::unexpected(PrintError::not_main_thread())));
  EXPECT_EQ(outcome->error().message(), "printing must start on the main thread");
  EXPECT_FALSE(asked);
  turn_until([] { return false; }, 200ms);
  GList* toplevels = gtk_window_list_toplevels();
  EXPECT_EQ(toplevels, nullptr);
  g_list_free(toplevels);
}

TEST(PrintErrorTest, EachErrorSaysWhatFailed) {
  EXPECT_EQ(PrintError::refused(std::string(kDrawingBand)).message(),
            "the OS refused to print: drawing a band with cairo");
  EXPECT_EQ(PrintError::cancelled().message(), "the print job was cancelled");
  EXPECT_EQ(PrintError::page("engine-restarted").message(), "a page couldn't be drawn (engine-restarted)");
  EXPECT_EQ(print_outcome_name(print_outcome::Printed{2}), "printed");
  EXPECT_EQ(print_outcome_name(print_outcome::Cancelled{}), "cancelled");
}

}  // namespace
}  // namespace osmirapdf::os

// GTK's file printer alone, from a configuration folder of the test's own, and the
// test's thread as GTK's main thread.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const osmirapdf::testing::TempDir config;
  std::filesystem::create_directories(config.path() / "gtk-3.0");
  osmirapdf::testing::write_file(config.path() / "gtk-3.0" / "settings.ini", "[Settings]\ngtk-print-backends=file\n");
  ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("no display: run under xvfb-run\n", stderr);
    return 1;
  }
  g_main_context_acquire(nullptr);
  const int status = RUN_ALL_TESTS();
  g_main_context_release(nullptr);
  return status;
}
