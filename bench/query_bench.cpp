// The engine's answer writers: the JSON number forms against bare std::to_chars over
// a million values of each type (goal: within 1.2 times), and the outline answer of
// a document with 10,000 items, opened and answered, against `mutool show FILE
// outline` of the same file in the same run (goal: at most 1.0 of it).

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/engine/queries/queries.hpp"
#include "osmirapdf/engine/services/services.hpp"
#include "osmirapdf/json/writer.hpp"

namespace {

// The number of values converted in each iteration; items per second in the results therefore
// means numbers per second.
constexpr std::size_t kValues = 1'000'000;

// Page coordinates, fractions and a tail of extreme magnitudes, as answers meet them.
template <class T>
std::vector<T> values() {
  // The fixed seed gives BM_ToChars and BM_JsonNumber the same numbers for a type, so their times
  // can be compared directly.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> coordinate(-2000.0, 2000.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  std::vector<T> out;
  out.reserve(kValues);
  for (std::size_t i = 0; i < kValues; ++i) {
    double value = coordinate(random);
    // Every eighth value is scaled by a power of two from 2^-90 to 2^90. The largest result, 2000
    // times 2^90 or about 2.5e30, still fits a float, so the cast below cannot overflow.
    if (i % 8 == 0) value = std::ldexp(value, exponent(random) * 3);
    out.push_back(static_cast<T>(value));
  }
  return out;
}

template <class T>
void BM_ToChars(benchmark::State& state) {
  const auto numbers = values<T>();
  std::string buffer;
  for (auto _ : state) {
    // Clearing keeps the capacity, so after the first iteration the buffer no longer grows and the
    // conversion dominates the time.
    buffer.clear();
    // The shortest form of a double takes at most 24 characters, so to_chars cannot run out of
    // room and its error code needs no test.
    char digits[64];
    for (const T value : numbers) {
      buffer.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * numbers.size()));
}

template <class T>
void BM_JsonNumber(benchmark::State& state) {
  const auto numbers = values<T>();
  std::string buffer;
  for (auto _ : state) {
    buffer.clear();
    // Appends to a reused buffer just as BM_ToChars does, which leaves the number writer as the
    // difference between the two.
    for (const T value : numbers) osmirapdf::json::write_json_number(buffer, value);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * numbers.size()));
}

BENCHMARK(BM_ToChars<double>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonNumber<double>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToChars<float>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonNumber<float>)->Unit(benchmark::kMillisecond);

// 100 top-level items of 99 children each, every one leading to one of 50 pages, each
// linked to its neighbours both ways as a well-made outline is.
std::string outline_document() {
  // Object numbers follow from the order of bodies: entry i becomes object i + 1. The catalog is
  // 1, the page tree 2, the outline root 3, the pages 4 to 53 and the items 54 to 10053. Adding or
  // moving a body means adjusting the references.
  constexpr std::uint32_t kPages = 50, kTop = 100, kKids = 99;
  std::vector<std::string> bodies;
  bodies.push_back("<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R >>");
  std::string kids;
  const std::uint32_t first_page = 4;
  const std::uint32_t first_item = first_page + kPages;
  for (std::uint32_t i = 0; i < kPages; ++i) kids += std::to_string(first_page + i) + " 0 R ";
  bodies.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>");
  const auto ref = [](std::uint32_t n) { return std::to_string(n) + " 0 R"; };
  // Each top-level item takes a block of 100 numbers, itself and its 99 children, so the last one
  // is 54 + 99 * 100 = 9954.
  const std::uint32_t last_top = first_item + (kTop - 1) * (kKids + 1);
  bodies.push_back("<< /First " + ref(first_item) + " /Last " + ref(last_top) + " >>");
  for (std::uint32_t i = 0; i < kPages; ++i) {
    bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  }
  std::uint32_t number = first_item;
  for (std::uint32_t t = 0; t < kTop; ++t) {
    const std::uint32_t top = number;
    // The first item is object 54, its children are 55 to 153, and the next top-level item is 154.
    const std::uint32_t next_top = top + kKids + 1;
    // The negative /Count marks the item as closed with 99 children below it. Destinations go
    // round the pages: item 50 leads to the first page again.
    std::string body = "<< /Title (Chapter " + std::to_string(t) + ") /Parent 3 0 R /First " +
                       ref(top + 1) + " /Last " + ref(top + kKids) + " /Count -" +
                       std::to_string(kKids) + " /Dest [" + ref(first_page + t % kPages) +
                       " /XYZ 72 720 0]";
    // The first top-level item has no /Prev and the last no /Next, which ends the chain at both
    // sides.
    if (t > 0) body += " /Prev " + ref(top - kKids - 1);
    if (t + 1 < kTop) body += " /Next " + ref(next_top);
    bodies.push_back(body + " >>");
    // Counted from 1 so that child k is object top + k. The tests below matter: /Prev of the first
    // child would name its parent, and /Next of the last the following chapter.
    for (std::uint32_t k = 1; k <= kKids; ++k) {
      std::string kid = "<< /Title (Section " + std::to_string(k) + ") /Parent " + ref(top) +
                        " /Dest [" + ref(first_page + k % kPages) + " /FitH 500]";
      if (k > 1) kid += " /Prev " + ref(top + k - 1);
      if (k < kKids) kid += " /Next " + ref(top + k + 1);
      bodies.push_back(kid + " >>");
    }
    number = next_top;
  }
  std::string pdf = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    // Taken before the object is appended, so it is the position of the object's first byte. The
    // first is 9, the length of the header line.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  // One entry more than there are bodies, for object 0, the head of the free list.
  pdf += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    std::string digits = std::to_string(offset);
    // A cross-reference entry is exactly 20 bytes: ten digits of offset, here padded with zeros,
    // and ten more characters including the space before the newline. Offset 9 becomes 0000000009.
    pdf += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
  }
  pdf += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

void BM_OutlineAnswer(benchmark::State& state) {
  const std::string bytes = outline_document();
  // The process id keeps two runs at the same time from sharing a file.
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("osmira-outline-bench." + std::to_string(::getpid()) + ".pdf");
  // The temporary stream closes at the end of the statement, so the file is complete before mutool
  // reads it.
  std::ofstream(file, std::ios::binary) << bytes;
  const double mutool = osmirapdf::bench::median_seconds({"mutool", "show", file.string(), "outline"}, 11);
  // Only mutool needs the file; the loop below opens the document from the bytes in memory.
  std::filesystem::remove(file);
  using Clock = std::chrono::steady_clock;
  std::vector<double> answers, opened_and_answered;
  for (auto _ : state) {
    // Opened each time, as the engine reads a document's outline once per query.
    state.PauseTiming();
    // The library's timer is paused during the open, so its own figure covers the answer; these
    // clock readings also capture the open, for the second counter.
    const auto start = Clock::now();
    auto document = osmirapdf::open_document(
        osmirapdf::cos::share_source(std::make_shared<osmirapdf::cos::MemoryByteSource>(bytes)),
        {}, osmirapdf::engine::document_services());
    const auto open = Clock::now();
    state.ResumeTiming();
    auto answer = osmirapdf::engine::answer_query(*document, osmirapdf::protocol::query::Outline{},
                                                  0);
    const auto done = Clock::now();
    // The outline has 100 + 9,900 = 10,000 items, so an answer of a smaller size cannot hold them
    // all.
    if (!answer || answer->size() < 10'000) state.SkipWithError("no outline");
    benchmark::DoNotOptimize(answer);
    answers.push_back(std::chrono::duration<double>(done - open).count());
    opened_and_answered.push_back(std::chrono::duration<double>(done - start).count());
  }
  // Takes its values by copy, so sorting leaves the caller's order alone. With an even count it
  // picks the upper of the middle two, and with none it gives 0.
  const auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
  };
  state.counters["answer_ms"] = median(answers) * 1e3;
  state.counters["open_and_answer_ms"] = median(opened_and_answered) * 1e3;
  state.counters["mutool_ms"] = mutool * 1e3;
  // Open and answer together are compared, because mutool has to open the file too. The ratio is 0
  // when mutool gave no time.
  state.counters["ratio_to_mutool"] = mutool > 0 ? median(opened_and_answered) / mutool : 0;
}
BENCHMARK(BM_OutlineAnswer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
