// Lexing and parsing speed over a large body of typical object syntax (page trees,
// fonts, outlines, annotations), and a check that numbers, keywords and references
// are read without touching the heap.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <variant>

#include "osmirapdf/syntax/lexer.hpp"
#include "osmirapdf/syntax/parser.hpp"

namespace {

// Heap allocations made by this program; read around the code under test only.
std::atomic<std::uint64_t> g_allocations{0};

}  // namespace

// Replaces the global operator new for the whole program, so allocations made inside the lexer,
// the parser and the standard library's containers are counted as well as those of this file.
[[gnu::noinline]] void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would be mistaken for exhausted memory, so a request for zero
  // bytes asks for one.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Forwards to the single-object form, so an array allocation is counted exactly once.
[[gnu::noinline]] void* operator new[](std::size_t size) { return operator new(size); }
// The deletes have to be replaced together with new: the memory comes from malloc, so it must go
// back through free. They leave the counter alone, which therefore counts allocations made, not
// blocks still held.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace osmirapdf::syntax;

// A small deterministic generator, so every run parses the same bytes.
class Numbers {
 public:
  // One step of a linear congruential generator, its product and sum wrapping modulo 2^64. The
  // result lies in 0 to bound - 1; bound must not be zero, since it is the divisor.
  std::uint32_t next(std::uint32_t bound) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    // The low bits of such a generator repeat after short periods, so only the top 31 bits are
    // used.
    return static_cast<std::uint32_t>(state_ >> 33) % bound;
  }

 private:
  // A fixed seed in every instance: each body starts its own generator, so its bytes do not depend
  // on which benchmark runs first.
  std::uint64_t state_ = 42;
};

std::string number(std::int64_t value) { return std::to_string(value); }

// Object numbers run from 1 to 5000; the added one keeps out object 0, which heads the free list
// in PDF.
std::string reference(Numbers& numbers) {
  return number(1 + numbers.next(5000)) + " 0 R";
}

// The fraction is not padded: 12 and 5 give "12.5", 12 and 50 give "12.50".
std::string real(Numbers& numbers) {
  return number(numbers.next(900)) + "." + number(numbers.next(100));
}

// The id picks one of six shapes in turn, so the mix stays even: id 1 gives a font, id 5 a page
// tree node, id 6 a page.
std::string object_body(Numbers& numbers, std::uint32_t id) {
  switch (id % 6) {
    case 0:
      return "<< /Type /Page /Parent " + reference(numbers) +
             " /Resources << /Font << /F1 " + reference(numbers) + " /F2 " +
             reference(numbers) + " >> /ProcSet [/PDF /Text /ImageB] /XObject << /Im1 " +
             reference(numbers) + " >> >>\n/MediaBox [0 0 612 792] /Contents " +
             reference(numbers) + " /Annots [" + reference(numbers) + " " +
             reference(numbers) + "] /Rotate 0 >>";
    case 1: {
      std::string widths;
      // 48 widths, one for each code from /FirstChar 32 to /LastChar 79 (79 - 32 + 1). Keep the
      // three numbers in step.
      for (int i = 0; i < 48; ++i) widths += number(200 + numbers.next(800)) + " ";
      return "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Times-Roman /FirstChar 32 "
             "/LastChar 79 /Widths [" + widths + "] /FontDescriptor " + reference(numbers) +
             " /Encoding /WinAnsiEncoding >>";
    }
    case 2:
      return "<< /Type /FontDescriptor /FontName /ABCDEF+Times-Roman /Flags 34 "
             "/FontBBox [-168 -218 1000 898] /ItalicAngle 0 /Ascent 683 /Descent -217 "
             "/CapHeight 662 /StemV 84 /FontFile3 " + reference(numbers) + " >>";
    case 3:
      return "<< /Title (Chapter " + number(id) + ": Introduction to the system) /Parent " +
             reference(numbers) + " /Next " + reference(numbers) + " /Dest [" +
             reference(numbers) + " /XYZ 72 720 0] /Count -3 >>";
    case 4:
      return "<< /Type /Annot /Subtype /Link /Rect [" + real(numbers) + " " + real(numbers) +
             " " + real(numbers) + " " + real(numbers) +
             "] /Border [0 0 0] /A << /S /URI /URI (https://example.org/docs/page" +
             number(id) + ".html) >> /F 4 /P " + reference(numbers) + " >>";
    // Remainder 5. The /ID pair puts hexadecimal strings into the mix, beside the literal strings
    // of the outline and link shapes.
    default:
      return "<< /Type /Pages /Kids [" + reference(numbers) + " " + reference(numbers) + " " +
             reference(numbers) + " " + reference(numbers) + " " + reference(numbers) +
             "] /Count " + number(numbers.next(300)) +
             " /ID [<8A3F0C22E91B4D7FA0C5D6E7F8091A2B> <8A3F0C22E91B4D7FA0C5D6E7F8091A2B>] >>";
  }
}

// About eight megabytes of indirect objects, each followed by "endobj".
const std::string& typical_body() {
  // Built once, on the first call, and shared by the benchmarks. They fetch it before their timed
  // loops, so the building is not measured.
  static const std::string body = [] {
    Numbers numbers;
    std::string out;
    // The size is tested before each object, so the body ends on a whole object and passes the
    // limit by less than one.
    for (std::uint32_t id = 1; out.size() < 8 * 1024 * 1024; ++id) {
      out += number(id) + " 0 obj\n" + object_body(numbers, id) + "\nendobj\n";
    }
    return out;
  }();
  return body;
}

// Only numbers, keywords and references: none of them may allocate.
const std::string& scalar_body() {
  static const std::string body = [] {
    Numbers numbers;
    std::string out;
    while (out.size() < 1024 * 1024) {
      // Covers the edges of number reading: a negative real, the largest signed 64-bit integer, an
      // integer beyond that range, and a real with no digit before the point.
      out += reference(numbers) + " " + number(numbers.next(100000)) + " -" +
             real(numbers) + " true false null obj endobj R " +
             number(9223372036854775807LL) + " 12345678901234567890 .5 ";
    }
    return out;
  }();
  return body;
}

void ParseIndirectObjects(benchmark::State& state) {
  const std::string& body = typical_body();
  std::uint64_t objects = 0;
  for (auto _ : state) {
    Parser parser(body);
    // The parser has no end signal of its own here; the pass is over when the lexer's position
    // reaches the size of the body.
    while (parser.lexer.position < body.size()) {
      auto read = parser.parse_indirect_object();
      if (!read) {
        state.SkipWithError("parse failed");
        return;
      }
      benchmark::DoNotOptimize(read);
      (void)parser.lexer.next_token();  // endobj
      // Steps over the newline after "endobj". Without it the position would stop one byte short
      // after the last object, and the loop would try to parse an object from nothing.
      parser.lexer.skip_white_space();
      ++objects;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  // The count runs over all iterations; kIsRate divides it by the measured time, giving objects
  // per second.
  state.counters["objects"] =
      benchmark::Counter(static_cast<double>(objects), benchmark::Counter::kIsRate);
}
BENCHMARK(ParseIndirectObjects)->Unit(benchmark::kMillisecond);

void LexTokens(benchmark::State& state) {
  const std::string& body = typical_body();
  for (auto _ : state) {
    Lexer lexer(body);
    for (;;) {
      auto token = lexer.next_token();
      // Tokens are dropped as they come, with no values built, so the distance to
      // ParseIndirectObjects on the same body shows what parsing adds to lexing.
      if (!token || std::holds_alternative<token::EndOfInput>(*token)) break;
      benchmark::DoNotOptimize(token);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(LexTokens)->Unit(benchmark::kMillisecond);

// Fails unless lexing and parsing scalars makes no heap allocation at all.
void ScalarsDoNotAllocate(benchmark::State& state) {
  // Fetched before the first counter reading, because building the string allocates.
  const std::string& body = scalar_body();
  std::uint64_t allocations = 0;
  std::uint64_t tokens = 0;
  for (auto _ : state) {
    // The window between the two readings also takes in the construction of the lexer and the
    // parser, so neither may allocate.
    const std::uint64_t before = g_allocations.load(std::memory_order_relaxed);
    Lexer lexer(body);
    for (;;) {
      auto token = lexer.next_token();
      if (!token || std::holds_alternative<token::EndOfInput>(*token)) break;
      benchmark::DoNotOptimize(token);
      // Counted in the lexer pass alone, while the allocations of both passes are divided by it.
      ++tokens;
    }
    Parser parser(body);
    for (;;) {
      auto token = parser.lexer.next_token();
      if (!token || std::holds_alternative<token::EndOfInput>(*token)) break;
      // The keywords obj, endobj and R are not values; step over them.
      if (const auto* keyword = std::get_if<token::Keyword>(&*token);
          keyword != nullptr && keyword->bytes != "true" && keyword->bytes != "false" &&
          keyword->bytes != "null") {
        continue;
      }
      // The first token has already been taken from the lexer, so it is handed over instead of
      // being read again.
      auto value = parser.parse_value(std::move(*token), 0);
      if (!value) {
        state.SkipWithError("parse failed");
        return;
      }
      benchmark::DoNotOptimize(value);
    }
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  state.counters["allocations_per_token"] =
      static_cast<double>(allocations) / static_cast<double>(tokens == 0 ? 1 : tokens);
  // A single allocation in any iteration fails the benchmark; the counter set above shows how
  // frequent they were.
  if (allocations != 0) state.SkipWithError("scalar tokens allocated");
}
BENCHMARK(ScalarsDoNotAllocate)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
