// Placing images for added content, timed against img2pdf in the same run: a
// 24-megapixel JPEG, which both copy whole (this code once), against `img2pdf in.jpg`,
// and a 6000 × 4000 RGB PNG, which this code decodes and deflates again, against
// img2pdf on an Adam7-interlaced copy of it (a plain PNG img2pdf copies by its IDAT;
// an interlaced one it decodes and deflates again, as this code must). The images are
// made at start with Pillow and ImageMagick in the temporary folder.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "bench_support.hpp"
#include "osmirapdf/build/surface/image.hpp"
#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"

namespace {

using namespace osmirapdf;
namespace fs = std::filesystem;

const fs::path kFolder = fs::temp_directory_path() / "osmira-image-bench";

// A photograph's worth of detail: gradients under noise, so that neither deflate nor
// the JPEG coder finds it easy.
constexpr const char* kMakeImages = R"(
import sys
from PIL import Image
folder = sys.argv[1]
size = (6000, 4000)
noise = Image.effect_noise(size, 24)
red = Image.linear_gradient("L").resize(size)
blue = Image.linear_gradient("L").rotate(90).resize(size)
picture = Image.merge("RGB", (Image.blend(red, noise, 0.4), noise, Image.blend(blue, noise, 0.3)))
picture.save(folder + "/photo.png")
picture.save(folder + "/photo.jpg", quality=90)
)";

const fs::path& image_file(const char* name) {
  static const bool made = [] {
    fs::create_directories(kFolder);
    if (fs::exists(kFolder / "photo-adam7.png")) return true;
    return bench::run_quietly({"/usr/bin/python3", "-c", kMakeImages, kFolder.string()}) == 0 &&
           bench::run_quietly({"convert", (kFolder / "photo.png").string(), "-interlace", "PNG",
                               "PNG24:" + (kFolder / "photo-adam7.png").string()}) == 0;
  }();
  static fs::path path;
  path = made ? kFolder / name : fs::path();
  return path;
}

cos::ObjectStore empty_store() {
  static const std::string document = [] {
    osmirapdf::testing::PdfFixture pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>").object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    pdf.table("/Size 3 /Root 1 0 R");
    return pdf.bytes();
  }();
  auto reader = cos::open_reader(cos::share_source(std::make_shared<cos::MemoryByteSource>(document)),
                                 cos::OpenOptions{});
  if (!reader) std::abort();
  return cos::ObjectStore(std::move(*reader));
}

void place_against(benchmark::State& state, const char* ours, const char* theirs) {
  const fs::path file = image_file(ours);
  if (file.empty()) return state.SkipWithError("the images could not be made");
  const std::string bytes = bench::read_file(file);
  for (auto _ : state) {
    state.PauseTiming();
    cos::ObjectStore store = empty_store();
    state.ResumeTiming();
    const ImagePlacement placed = build::place_image(store, bytes);
    if (!std::holds_alternative<PlacedImage>(placed)) return state.SkipWithError("the image was not placed");
    benchmark::DoNotOptimize(store);
  }
  const fs::path out = kFolder / "out.pdf";
  const double peer = bench::median_seconds({"img2pdf", image_file(theirs).string(), "-o", out.string()}, 3);
  fs::remove(out);
  state.counters["bytes"] = static_cast<double>(bytes.size());
  state.counters["img2pdf_s"] = peer;
}

void BM_PlaceJpegAgainstImg2pdf(benchmark::State& state) { place_against(state, "photo.jpg", "photo.jpg"); }
BENCHMARK(BM_PlaceJpegAgainstImg2pdf)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PlacePngAgainstImg2pdfOfItsAdam7Copy(benchmark::State& state) {
  place_against(state, "photo.png", "photo-adam7.png");
}
BENCHMARK(BM_PlacePngAgainstImg2pdfOfItsAdam7Copy)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
