#include "osmirapdf/testing/render_check.hpp"

#include <charconv>
#include <string_view>
#include <system_error>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"

namespace osmirapdf::testing {

namespace {

// A binary PPM (P6, maxval 255). Read in place: the images of a page run to megabytes,
// and each copy of them costs a test build fresh pages.
std::optional<int> ppm_number(std::string_view bytes, std::size_t& at) {
  while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\n' || bytes[at] == '\r')) ++at;
  int value = 0;
  const auto [end, error] = std::from_chars(bytes.data() + at, bytes.data() + bytes.size(), value);
  if (error != std::errc() || value <= 0) return std::nullopt;
  at = static_cast<std::size_t>(end - bytes.data());
  return value;
}

std::optional<Pixmap> pixmap_of_ppm(std::string_view bytes) {
  if (!bytes.starts_with("P6")) return std::nullopt;
  std::size_t at = 2;
  const auto width = ppm_number(bytes, at);
  const auto height = width ? ppm_number(bytes, at) : std::nullopt;
  const auto maxval = height ? ppm_number(bytes, at) : std::nullopt;
  if (!maxval || *maxval != 255 || at >= bytes.size()) return std::nullopt;
  ++at;  // the one white-space byte before the samples
  const std::size_t size = static_cast<std::size_t>(*width) * static_cast<std::size_t>(*height) * 3;
  if (bytes.size() - at < size) return std::nullopt;
  const auto* samples = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
  return Pixmap{*width, *height, std::vector<std::uint8_t>(samples, samples + size)};
}

}  // namespace

std::optional<Pixmap> render_page(Renderer renderer, const std::filesystem::path& file, int page) {
  const std::string number = std::to_string(page);
  // Both write the image to standard output, so that the drawings of a corpus page
  // that several suites compare against are made once.
  const CommandResult result =
      renderer == Renderer::Pdftoppm
          ? cached_command({"pdftoppm", "-r", "72", "-f", number, "-l", number, "-singlefile",
                            file.string()})
          : cached_command({"mutool", "draw", "-q", "-r", "72", "-c", "rgb", "-F", "ppm", "-o",
                            "-", file.string(), number});
  // mutool reports content-stream syntax errors through its exit code but still
  // draws the page: the image is what counts.
  return pixmap_of_ppm(result.output);
}

std::size_t changed_pixels_outside(const Pixmap& before, const Pixmap& after,
                                   const std::vector<PixelRect>& allowed) {
  if (before.width != after.width || before.height != after.height) {
    return static_cast<std::size_t>(-1);
  }
  std::size_t changed = 0;
  for (int y = 0; y < before.height; ++y) {
    for (int x = 0; x < before.width; ++x) {
      bool inside = false;
      for (const PixelRect& rect : allowed) inside = inside || rect.contains(x, y);
      if (inside) continue;
      const std::uint8_t* a = before.at(x, y);
      const std::uint8_t* b = after.at(x, y);
      if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) ++changed;
    }
  }
  return changed;
}

}  // namespace osmirapdf::testing
