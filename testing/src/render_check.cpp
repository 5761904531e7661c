#include "osmirapdf/testing/render_check.hpp"

#include <sstream>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"

namespace osmirapdf::testing {

namespace {

// A binary PPM (P6, maxval 255).
std::optional<Pixmap> read_ppm(const std::string& bytes) {
  std::istringstream in(bytes);
  std::string magic;
  int width = 0;
  int height = 0;
  int maxval = 0;
  if (!(in >> magic >> width >> height >> maxval) || magic != "P6" || maxval != 255) {
    return std::nullopt;
  }
  in.get();
  Pixmap pixmap{width, height, {}};
  pixmap.rgb.resize(static_cast<std::size_t>(width) * height * 3);
  in.read(reinterpret_cast<char*>(pixmap.rgb.data()), static_cast<std::streamsize>(pixmap.rgb.size()));
  if (in.gcount() != static_cast<std::streamsize>(pixmap.rgb.size())) return std::nullopt;
  return pixmap;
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
  return read_ppm(result.output);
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
