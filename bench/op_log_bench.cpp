// The operation log reader against nlohmann::json::parse of the same text, in the
// same run: parse_op_log goes from the text to typed operations, nlohmann only to a
// tree. Two logs, made here: about 20 MB of 200,000 operations of many kinds in
// both forms, and the log of one large edit from the page organiser.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "nlohmann_baseline.hpp"
#include "osmirapdf/ops/log.hpp"

namespace {

// 200,000 operations (about 20 MB) in turn of twelve kinds with records, a third of them in array
// form, with the arguments the front end writes for each.
const std::string& mixed_log() {
  static const std::string text = [] {
    std::string log = R"({"v":1,"ops":[)";
    for (std::uint32_t i = 0; i < 200'000; ++i) {
      if (i > 0) log += ',';
      const std::string n = std::to_string(i);
      // Gives a quoted page ID, ready to be put into the JSON: for i = 5 and k = 1 it is "p6.0"
      // with its quotes.
      const auto page_id = [&](std::uint32_t k) { return "\"p" + std::to_string(i + k) + ".0\""; };
      const std::string page = page_id(1);
      const std::string pages = page + "," + page_id(2) + "," + page_id(3) + "," + page_id(4);
      // As 12 is a multiple of 3, the form goes with the kind: i = 2, 14 and 26 are all movePages
      // in array form, and rotatePages comes out as an object each time.
      const bool array = i % 3 == 2;
      // Appends one operation in the form chosen above. Both argument texts bring their own outer
      // brackets, so for i = 2 the result is ["movePages",[["p3.0"],"end"]].
      const auto op = [&](std::string_view name, const std::string& object, const std::string& positional) {
        log += array ? "[\"" + std::string(name) + "\"," + positional + "]"
                     : R"({"op":")" + std::string(name) + R"(","args":)" + object + "}";
      };
      switch (i % 12) {
        case 0: op("rotatePages", R"({"pages":[)" + pages + R"(],"angle":90,"mode":"turn"})", "[[" + page + "],90]"); break;
        case 1:
          op("setInfo",
             R"({"patch":{"title":"Quarterly report \u00e9dition )" + n + R"(","author":"Osmira \"QA\" team","subject":"Figures of the fourth quarter, as approved by the board","keywords":"finance, quarterly, approved"},"at":"D:20240101120000Z"})",
             R"([["Quarterly report )" + n + R"(","Osmira team"],null])");
          break;
        case 2: op("movePages", R"({"pages":[)" + pages + R"(],"to":{"after":"p7.0"}})", "[[" + page + R"(],"end"])");
          break;
        case 3:
          op("addLink", R"({"page":)" + page + R"(,"rect":[72.5,700.25,300,720.125],"target":{"uri":"https://example.org/report/)" + n + R"("}})",
             "[" + page + R"(,[72.5,700.25,300,720.125],[],{"named":"c)" + n + R"("}])");
          break;
        // A kind without arguments still passes an empty object or array, so "args" or the second
        // element is there for each operation.
        case 4: op("removeEncryption", "{}", "[]"); break;
        case 5: op("stripMetadata", "{}", "[]"); break;
        case 6:
          op("setMetadata", R"({"patch":{"title":"Report )" + n + R"(","authors":["A. Writer","B. Editor"]},"at":"D:20240101120000+01'00'"})",
             R"([{"title":"Report"},"D:20240101120000Z"])");
          break;
        case 7: op("deletePages", R"({"pages":[)" + pages + "]}", "[[" + pages + "]]"); break;
        // The array form is the one written here, and in it the size is a bare pair, [612,792],
        // where the object form names width and height.
        case 8:
          op("insertBlankPages", R"({"at":{"before":)" + page + R"(},"count":2,"size":{"width":595.28,"height":841.89},"rotate":0})",
             R"(["end",1,[612,792],90])");
          break;
        case 9:
          op("setPageBoxes", R"({"pages":[)" + pages + R"(],"boxes":{"crop":[0,0,595.28,841.89],"trim":[9,9,586.28,832.89]}})",
             "[[" + page + "],[null,[0,0,595.28,841.89]]]");
          break;
        case 10: op("removeXfa", "{}", "[]"); break;
        default:
          // Positional arguments can't be left out, so a null holds the first place; the object
          // form simply has no key for it.
          op("addOutlineItem",
             R"({"at":"last","title":"Chapter )" + n + R"(: results of the year and the outlook for the next","target":{"named":"c)" + n + R"("}})",
             R"([null,"last","Chapter )" + n + R"(",{"named":"c)" + n + R"("}])");
      }
    }
    return log + "]}";
  }();
  return text;
}

// Reordering, rotating and trimming a document of 20,000 pages in one edit.
const std::string& organiser_edit() {
  static const std::string text = [] {
    std::string pages;
    // Testing before decrementing lets the unsigned counter reach 0 without wrapping inside the
    // body. The IDs run from p20002.0 down to p3.0, which gives the move a descending order to
    // read.
    for (std::uint32_t i = 20'000; i-- > 0;) {
      if (!pages.empty()) pages += ',';
      pages += "\"p" + std::to_string(i + 3) + ".0\"";
    }
    // The list of 20,000 IDs is written three times, so the text has 60,000 IDs in just four
    // operations. This weighs the reading of long arrays, where mixed_log weighs the choice among
    // many kinds.
    return R"({"v":1,"ops":[{"op":"movePages","args":{"pages":[)" + pages + R"(],"to":"start"}},)" +
           R"({"op":"rotatePages","args":{"pages":[)" + pages + R"(],"angle":270}},)" +
           R"({"op":"setPageBoxes","args":{"pages":[)" + pages + R"(],"boxes":{"crop":[18,18,577,824]}}},)" +
           R"({"op":"setInfo","args":{"patch":{"title":"Reordered"}}}]})";
  }();
  return text;
}

template <class Input>
void ours(benchmark::State& state, Input input) {
  // Fetched ahead of the loop, so that building the text on first use isn't timed.
  const std::string& text = input();
  for (auto _ : state) {
    auto log = osmirapdf::ops::parse_op_log(text);
    if (!log) state.SkipWithError(log.error().message().c_str());
    benchmark::DoNotOptimize(log);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

// Not a timing of interest: it puts the length of the mixed log into the report as a counter, for
// reading the other figures against.
void log_size(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(mixed_log().size());
  state.counters["bytes"] = static_cast<double>(mixed_log().size());
}

// One iteration is enough, as the length doesn't change. Being registered first, it also builds
// the mixed log before the readers run, unless a filter leaves it out.
BENCHMARK(log_size)->Iterations(1);
BENCHMARK_CAPTURE(ours, mixed_log, mixed_log)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(nlohmann_tree, mixed_log, mixed_log)->Unit(benchmark::kMillisecond);
// The same pair on the organiser's edit, our reader and then the peer, each given the function
// that returns the text.
BENCHMARK_CAPTURE(ours, organiser_edit, organiser_edit)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(nlohmann_tree, organiser_edit, organiser_edit)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
