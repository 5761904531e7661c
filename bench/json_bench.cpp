// The JSON layer against nlohmann::json on the two inputs that matter: an operation
// log of about 20 MB made here, and the largest qpdf --json=2 description of the
// corpus. Tree parse and a record table decoded straight from the text, each beside
// nlohmann::json::parse of the same bytes in the same run.

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "nlohmann_baseline.hpp"
#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/json/read.hpp"
#include "support/synthetic_log.hpp"

namespace bench_log {

using namespace osmirapdf::json;

struct RotatePage {
  std::uint32_t page = 0;
  std::uint32_t rotate = 0;
};
// The overload sits in bench_log beside its struct, so an unqualified json_record(Tag<RotatePage>)
// call finds it by argument-dependent lookup. Both keys are required, and operation_log() writes
// both in each rotatePage operation.
constexpr auto json_record(Tag<RotatePage>) {
  return record<RotatePage>("RotatePage", {.refuse_unknown = true}, required("page", &RotatePage::page),
                            required("rotate", &RotatePage::rotate));
}
// The optional fields go with the defaulted keys below, so a setInfo may leave either one out. The
// log made here writes both each time, so both strings are decoded on each such operation.
struct SetInfo {
  std::optional<std::string> title;
  std::optional<std::string> author;
};
constexpr auto json_record(Tag<SetInfo>) {
  return record<SetInfo>("SetInfo", {.refuse_unknown = true, .defaults = true},
                         defaulted("title", &SetInfo::title), defaulted("author", &SetInfo::author));
}
struct MovePages {
  std::vector<std::uint32_t> pages;
  std::uint32_t to = 0;
};
// For i = 2 the log holds "pages":[2,21,22] and "to":7, so the vector grows to three elements for
// each operation of this kind.
constexpr auto json_record(Tag<MovePages>) {
  return record<MovePages>("MovePages", {.refuse_unknown = true}, required("pages", &MovePages::pages),
                           required("to", &MovePages::to));
}
struct AddText {
  std::uint32_t page = 0;
  std::string text;
  // The log writes 72.5,700.25,300,720.125 here: four numbers for four slots, one of them without
  // a fraction, which still has to land in a double.
  std::array<double, 4> rect{};
  double size = 0;
};
constexpr auto json_record(Tag<AddText>) {
  return record<AddText>("AddText", {.refuse_unknown = true}, required("page", &AddText::page),
                         required("text", &AddText::text), required("rect", &AddText::rect),
                         required("size", &AddText::size));
}
using Op = std::variant<RotatePage, SetInfo, MovePages, AddText>;
// The names pair with the alternatives of Op by position, the third name with MovePages for
// example. A new kind must go into the variant and into this list at the same place, or arguments
// would be read as the wrong record.
constexpr auto json_enum(Tag<Op>) {
  return adjacently_tagged<Op>("Op", "op", "args", {"rotatePage", "setInfo", "movePages", "addText"});
}
struct OpLog {
  std::uint32_t v = 0;
  std::vector<Op> ops;
};
constexpr auto json_record(Tag<OpLog>) {
  return record<OpLog>("OpLog", {.refuse_unknown = true}, required("v", &OpLog::v), required("ops", &OpLog::ops));
}

}  // namespace bench_log

namespace {

// An operation log of at least 20 MB, the four operations in turn.
const std::string& operation_log() {
  // Built at the first call and kept, so all the benchmarks on this text share one string. Each of
  // them asks for it ahead of its timed loop, which keeps the building out of the figures.
  static const std::string text = [] {
    std::string log = R"({"v":1,"ops":[)";
    // The bound is 20 × 1,048,576 = 20,971,520 bytes, and it is tested before each operation is
    // added. The text therefore passes it by no more than one operation and the closing brackets.
    for (std::uint32_t i = 0; log.size() < 20u << 20; ++i) {
      if (i > 0) log += ',';
      const std::string n = std::to_string(i);
      switch (i % 4) {
        case 0: log += R"({"op":"rotatePage","args":{"page":)" + n + R"(,"rotate":90}})"; break;
        case 1:
          log += R"({"op":"setInfo","args":{"title":"Quarterly report \u00e9dition )" + n +
                 R"(","author":"Osmira \"QA\" team"}})";
          break;
        case 2: log += R"({"op":"movePages","args":{"pages":[)" + n + "," + n + "1," + n + R"(2],"to":7}})"; break;
        default:
          log += R"({"op":"addText","args":{"page":)" + n +
                 R"(,"text":"Approved for release","rect":[72.5,700.25,300,720.125],"size":11.5}})";
      }
    }
    return log + "]}";
  }();
  return text;
}

// Runs a program found on PATH and returns what it wrote to standard output. The result is empty
// when the pipe can't be made or the program can't be started, since the child then leaves with
// 127 and writes nothing.
std::string command_output(const std::vector<std::string>& argv) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    // execvp wants an array of pointers ended by a null one. The pointers lead into argv's own
    // strings, which stay alive until the new program replaces the child.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string out;
  char buffer[65536];
  // read gives 0 only once no write end is open, which is why the parent closed its own copy
  // first. The pipe is drained before waitpid because a child with more output than the pipe holds
  // would block in its write and never end.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  // waitpid needs a place for the status, but the value is not looked at: a qpdf run that ends
  // with warnings still counts by the JSON it printed.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return out;
}

// The largest qpdf --json=2 description among the corpus documents.
const std::string& largest_qpdf_json() {
  static const std::string text = [] {
    const char* dir = std::getenv("OSMIRA_CORPUS_DIR");
    const std::filesystem::path corpus = dir != nullptr ? dir : OSMIRA_SOURCE_DIR "/build/corpus";
    std::string largest;
    std::error_code ec;
    // With the error code passed in, a folder that can't be opened gives an empty range instead of
    // an exception, and the check after the loop reports it. Subfolders are not entered.
    for (const auto& entry : std::filesystem::directory_iterator(corpus, ec)) {
      if (entry.path().extension() != ".pdf") continue;
      std::string json = command_output({"qpdf", "--json=2", entry.path().string()});
      // Only the longest text so far is kept, and on a tie the earlier one stays. An empty output
      // never replaces anything.
      if (json.size() > largest.size()) largest = std::move(json);
    }
    // Reached when the folder is absent, holds no .pdf entry, or qpdf printed nothing for each of
    // them. Since this runs on first use, a run filtered to other benchmarks needs neither the
    // corpus nor qpdf.
    if (largest.empty()) {
      std::fprintf(stderr, "no qpdf JSON: set OSMIRA_CORPUS_DIR to the corpus folder\n");
      std::exit(1);
    }
    return largest;
  }();
  return text;
}

template <class Input>
void ours_tree(benchmark::State& state, Input input) {
  const std::string& text = input();
  for (auto _ : state) {
    auto value = osmirapdf::json::parse(text);
    if (!value) state.SkipWithError(value.error().message.c_str());
    benchmark::DoNotOptimize(value);
  }
  // Total bytes over all iterations, from which the library reports a throughput that can be
  // compared between texts of different length.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void ours_log_record(benchmark::State& state) {
  const std::string& text = operation_log();
  for (auto _ : state) {
    // Goes from the text to the typed OpLog in one call, so its time includes choosing the
    // alternative of each operation and filling its fields. The bytes are those that ours_tree and
    // nlohmann_tree get under the operation_log label.
    auto log = osmirapdf::json::read_text<bench_log::OpLog>(text);
    if (!log) state.SkipWithError(log.error().message.c_str());
    benchmark::DoNotOptimize(log);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// 10,000 operations of three hundred kinds, as objects and as arrays, read the
// engine's way: straight from the text as the sorted, last-wins tree would be read
// (each operation's arguments on the buffered path in object form, on the value
// path in array form), the tree itself built only where that reading stops.
const std::string& synthetic_objects() {
  static const std::string text = osmirapdf::json::synthetic::log_text(10'000, false);
  return text;
}
const std::string& synthetic_arrays() {
  static const std::string text = osmirapdf::json::synthetic::log_text(10'000, true);
  return text;
}

template <class Input>
void ours_typed_log(benchmark::State& state, Input input) {
  using namespace osmirapdf::json;
  const std::string& text = input();
  for (auto _ : state) {
    auto log = read_sorted_text<synthetic::Log>(text);
    // When the direct reading fails, the whole text is parsed again into a tree and read from
    // that. Both attempts fall inside the timed loop, so an input that takes this path pays for
    // the failed one too.
    if (!log) {
      auto tree = parse(text, {.key_order = KeyOrder::sorted_last_wins});
      if (!tree) state.SkipWithError(tree.error().message.c_str());
      auto read = read_value<synthetic::Log>(std::move(*tree));
      if (!read) state.SkipWithError(read.error().message.c_str());
      log = std::move(*read);
    }
    benchmark::DoNotOptimize(log);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The second argument is only the label; the third is the function that supplies the text. Each
// peer is registered next to our reader of the same input, so the two figures stand together in
// the report.
BENCHMARK_CAPTURE(nlohmann_tree, synthetic_objects, synthetic_objects)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours_typed_log, synthetic_objects, synthetic_objects)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(nlohmann_tree, synthetic_arrays, synthetic_arrays)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours_typed_log, synthetic_arrays, synthetic_arrays)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(nlohmann_tree, operation_log, operation_log)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours_tree, operation_log, operation_log)->Unit(benchmark::kMillisecond);
BENCHMARK(ours_log_record)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(nlohmann_tree, qpdf_json, largest_qpdf_json)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours_tree, qpdf_json, largest_qpdf_json)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
