#pragma once

// What a print through the system's dialog is made of, free of GTK so that the page
// producers of the program's core can be written against it: the job, the producer
// of page images, the bands it hands over, and how a print ends.
//
// Threads: `page_sizes` and `begin` are asked on the main thread, `draw_page` on the
// print's band thread ("print-bands"), whose sink blocks until the main thread drew
// the band. A producer must therefore never wait for the main thread itself.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace osmirapdf::os {

class PrintError {
 public:
  enum class Kind : std::uint8_t { refused, not_main_thread, cancelled, page };

  // "the OS refused to print: " and the context ("printing with GTK", ...).
  static PrintError refused(std::string context) { return {Kind::refused, std::move(context)}; }
  static PrintError not_main_thread() { return {Kind::not_main_thread, {}}; }
  static PrintError cancelled() { return {Kind::cancelled, {}}; }
  // A page that could not be drawn, with a kebab-case code: "page-out-of-range",
  // "bad-band", or the code of the band request's error.
  static PrintError page(std::string code) { return {Kind::page, std::move(code)}; }

  Kind kind() const { return kind_; }
  // The refusal's context or the page's code; empty for the other kinds.
  const std::string& detail() const { return detail_; }
  std::string message() const;

  friend bool operator==(const PrintError&, const PrintError&) = default;

 private:
  PrintError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

// Refusal contexts.
inline constexpr std::string_view kPrintingWithGtk = "printing with GTK";
inline constexpr std::string_view kCountingPages = "counting the pages";
inline constexpr std::string_view kPageCairoContext = "getting the page's cairo context";
inline constexpr std::string_view kDrawingBand = "drawing a band with cairo";
// Page codes of the operation's own.
inline constexpr std::string_view kPageOutOfRange = "page-out-of-range";
inline constexpr std::string_view kBadBand = "bad-band";

// Settings the dialog opens with instead of the user's last ones.
struct PrintPreset {
  std::string printer{};
  std::string output_uri{};
  std::string output_format{};
  // 0-based, inclusive; empty: every page.
  std::vector<std::pair<int, int>> page_ranges{};
};

struct PrintJob {
  // The name the print system shows for the job.
  std::string job_name{};
  // 0-based; given to the dialog only below 2^31.
  std::optional<std::uint64_t> current_page{};
  std::optional<PrintPreset> preset{};
  // Writes the pages to this PDF file through GTK's export action, with no dialog.
  std::optional<std::string> export_file{};
};

// A page's size in points.
struct PageExtent {
  double width = 0;
  double height = 0;
  friend bool operator==(const PageExtent&, const PageExtent&) = default;
};

// One horizontal strip of a page image: 4 bytes a pixel, rows top to bottom with a
// stride of width × 4. The pixels are the producer's, valid during the sink's call.
struct BandImage {
  std::string_view pixels{};
  std::uint32_t width = 0;   // of the whole page image
  std::uint32_t height = 0;  // of the whole page image
  std::uint32_t y = 0;       // the page image's row where the band starts
  std::uint32_t rows = 0;
};

// Draws one band; an error ends the page.
using BandSink = std::function<std::expected<void, PrintError>(const BandImage&)>;

// The wire format the producer is asked for: bytes blue, green, red, alpha, cairo's
// ARGB32 on a little-endian machine.
inline constexpr std::uint8_t kBgra8Format = 1;

class PrintPages {
 public:
  virtual ~PrintPages() = default;
  // The document's pages in order; the list's length is the print's page count.
  virtual std::vector<PageExtent> page_sizes() const = 0;
  // Produces the page as bands handed to `sink`, on the band thread.
  virtual std::expected<void, PrintError> draw_page(std::uint64_t page, std::uint8_t format,
                                                    const BandSink& sink) = 0;
  // Told once, before the first page is drawn, how many pages will be printed.
  virtual void begin(std::uint32_t pages) = 0;
};

namespace print_outcome {
struct Printed {
  std::uint32_t pages = 0;
  friend bool operator==(const Printed&, const Printed&) = default;
};
struct Cancelled {
  friend bool operator==(const Cancelled&, const Cancelled&) = default;
};
}  // namespace print_outcome
using PrintOutcome = std::variant<print_outcome::Printed, print_outcome::Cancelled>;

// "printed" or "cancelled".
std::string_view print_outcome_name(const PrintOutcome& outcome);

// Told once how a print ended.
using PrintEnded = std::function<void(std::expected<PrintOutcome, PrintError>)>;

// The band checks of the drawing, apart from any cairo context: a band of width and
// rows above 0 that lies within its page image, holds exactly width × rows × 4 bytes,
// and whose stride fits a signed 32-bit integer.
bool band_drawable(const BandImage& band);

}  // namespace osmirapdf::os
