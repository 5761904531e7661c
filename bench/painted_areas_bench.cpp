// The paint inspection where hostile pages make it work hardest: one filled path of
// many rectangles (every rule and box collected, no pair of candidates compared past
// the candidate limit), and the covered-text grid for a page of glyphs under areas far
// larger than the page. Both should grow linearly with the count.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/text/covered_text.hpp"
#include "osmirapdf/text/painted_areas.hpp"

namespace {

namespace cos = osmirapdf::cos;
namespace model = osmirapdf::model;
namespace text = osmirapdf::text;

// The walk needs a reader; an empty document serves, the content is walked alone.
const cos::Reader& reader() {
  static const cos::Reader opened = [] {
    const std::string pdf =
        "%PDF-1.7\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
    auto reader = cos::open_reader(cos::share_source(std::make_shared<cos::MemoryByteSource>(pdf)), {});
    if (!reader) {
      std::fprintf(stderr, "painted_areas_bench: %s\n", reader.error().message().c_str());
      std::exit(1);
    }
    return std::move(*reader);
  }();
  return opened;
}

void BM_OneFillOfManyRectangles(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::string content = "0 g\n";
  for (std::size_t i = 0; i < count; ++i)
    content += std::to_string(i % 500) + " " + std::to_string((i / 500) % 700) + " 0.5 0.5 re\n";
  content += "f\n";
  const model::ViewTransform view{0, 0, 612, 792, 1, 0};
  for (auto _ : state) {
    text::PaintInspector inspector(view);
    inspector.collect_rules = true;
    if (!text::run_paint_inspection(inspector, reader(), content, nullptr)) state.SkipWithError("walk");
    benchmark::DoNotOptimize(text::finish_paint_inspection(std::move(inspector)));
  }
  state.SetComplexityN(static_cast<std::int64_t>(count));
}
BENCHMARK(BM_OneFillOfManyRectangles)->Range(1 << 12, 1 << 18)->Complexity();

void BM_CoverGridOfHugeAreas(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  text::GlyphRecords glyphs;
  text::GlyphContext context;
  context.font_name = std::make_shared<const std::string>("F");
  glyphs.add_context(context);
  for (std::size_t i = 0; i < count; ++i) {
    text::GlyphRecord glyph;
    const double x = static_cast<double>(i % 100) * 6;
    const double y = static_cast<double>(i / 100 % 80) * 10;
    glyph.quad = {model::Point{x, y + 10}, {x + 6, y + 10}, {x + 6, y}, {x, y}};
    glyphs.add(glyph, "a", std::nullopt);
  }
  std::vector<text::CoveringArea> areas;
  for (std::size_t i = 0; i < count / 10; ++i)
    areas.push_back({{-1e12, -1e12, 1e12 + static_cast<double>(i), 1e12}, 1});
  for (auto _ : state) benchmark::DoNotOptimize(text::cover_grid(glyphs, areas));
  state.SetComplexityN(static_cast<std::int64_t>(count));
}
BENCHMARK(BM_CoverGridOfHugeAreas)->Range(1 << 10, 1 << 14)->Complexity();

}  // namespace

BENCHMARK_MAIN();
