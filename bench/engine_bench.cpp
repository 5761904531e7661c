// The engine's round trip: a small request that the worker answers (the page list of
// a document that is not open) against a child that only echoes the frame back,
// both over the same kind of pipes, in the same run. A fresh engine's start to its
// handshake, against qpdf's own start. And the open of the ~10,000-page
// file of the reader benchmark to its page count, its bytes served range by range,
// against `mutool show big.pdf trailer` and `pdfinfo big.pdf` in the same run. And
// an edit of how that file opens, applied and undone, and that file's description.
// And one run of text on a middle page of that file edited and saved as an update.
// And a window's first open, from a fresh engine's start to a page's first tile,
// against `mutool draw` of that page. And a fresh engine's start to the page sizes of
// object-stream documents, against `qpdf --show-npages`, and 1024 x 1024 tiles at
// 150 dpi, after the open and from the start, against `mutool draw -r 150`. And the
// engine's memory over one long session of page texts and tiles, and its peak memory
// over an open and a reopen, against qpdf's.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "bench_support.hpp"

#include "osmirapdf/protocol/events.hpp"
#include "osmirapdf/protocol/fd_stream.hpp"
#include "osmirapdf/protocol/frame.hpp"
#include "osmirapdf/protocol/requests.hpp"
#include "osmirapdf/render/pdfium.hpp"

namespace {

using namespace osmirapdf::protocol;

// A child on pipes, holding only its standard streams (the engine's sandbox
// refuses any other descriptor).
class Child {
 public:
  explicit Child(std::string program) {
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(input[0], 0);
      ::dup2(output[1], 1);
      ::close_range(3, ~0U, 0);
      char* argv[] = {program.data(), nullptr};
      ::execv(argv[0], argv);
      ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    input_ = input[1];
    output_ = output[0];
    writer_.emplace(input_);
    reader_.emplace(output_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    ::close(input_);
    ::close(output_);
    ::waitpid(pid_, nullptr, 0);
  }

  ByteWriter& to() { return *writer_; }
  ByteReader& from() { return *reader_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::optional<FdWriter> writer_;
  std::optional<FdReader> reader_;
};

// The engine the build made, or another one named by OSMIRA_BENCH_ENGINE (to time
// two builds against each other in one run).
std::string engine_program() {
  const char* program = std::getenv("OSMIRA_BENCH_ENGINE");
  return program != nullptr ? program : OSMIRA_ENGINE_PROGRAM;
}

const EngineRequest kDescribe = request::DescribePages{1, 7};

void BM_EngineRoundTrip(benchmark::State& state) {
  Child engine(engine_program());
  if (!write_frame(engine.to(), EngineRequest(request::Hello{}), {})) std::abort();
  if (!read_frame<EngineEvent>(engine.from(), kMaxFrameLen)) std::abort();
  for (auto _ : state) {
    if (!write_frame(engine.to(), kDescribe, {})) std::abort();
    for (;;) {
      auto answer = read_frame<EngineEvent>(engine.from(), kMaxFrameLen);
      if (!answer) std::abort();
      if (!std::holds_alternative<event::Heartbeat>(answer->message)) break;
    }
  }
}
BENCHMARK(BM_EngineRoundTrip)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_EchoRoundTrip(benchmark::State& state) {
  Child echo(OSMIRA_FRAME_ECHO);
  for (auto _ : state) {
    if (!write_frame(echo.to(), kDescribe, {})) std::abort();
    if (!read_raw_frame(echo.from(), kMaxFrameLen)) std::abort();
  }
}
BENCHMARK(BM_EchoRoundTrip)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

// Answers the engine's ReadRange from the file until another event arrives, which it
// gives with its body; heartbeats are passed over. Frames are read from `from` when
// given, else straight from the engine.
Frame<EngineEvent> serve_until_answer(Child& engine, int fd, std::string& chunk,
                                      ByteReader* from = nullptr) {
  for (;;) {
    auto frame = read_frame<EngineEvent>(from != nullptr ? *from : engine.from(), kMaxFrameLen);
    if (!frame) std::abort();
    if (const auto* range = std::get_if<event::ReadRange>(&frame->message)) {
      chunk.resize(range->len);
      if (::pread(fd, chunk.data(), chunk.size(), static_cast<off_t>(range->offset)) !=
          static_cast<ssize_t>(chunk.size()))
        std::abort();
      if (!write_frame(engine.to(), EngineRequest(request::RangeData{range->req, range->offset}),
                       chunk))
        std::abort();
    } else if (!std::holds_alternative<event::Heartbeat>(frame->message)) {
      return std::move(*frame);
    }
  }
}

const std::filesystem::path& big_file() {
  return osmirapdf::bench::big_file(
      osmirapdf::bench::source_document("OSMIRA_READER_BENCH_PDF"), 10000,
      "osmira-reader-bench-big.pdf");
}

// The engine, past its handshake, with the big file open for serving its reads.
struct EngineOverFile {
  explicit EngineOverFile(const std::filesystem::path& file)
      : fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC)), size(std::filesystem::file_size(file)),
        engine(engine_program()) {
    if (fd < 0) std::abort();
    if (!write_frame(engine.to(), EngineRequest(request::Hello{}), {})) std::abort();
    if (!read_frame<EngineEvent>(engine.from(), kMaxFrameLen)) std::abort();
  }
  EngineOverFile(const EngineOverFile&) = delete;
  EngineOverFile& operator=(const EngineOverFile&) = delete;
  ~EngineOverFile() { ::close(fd); }

  Frame<EngineEvent> serve_until_answer() { return ::serve_until_answer(engine, fd, chunk); }

  int fd;
  std::uint64_t size;
  Child engine;
  std::string chunk;
};

void BM_EngineOpenToPageCount(benchmark::State& state) {
  const std::filesystem::path& file = big_file();
  const double mutool = osmirapdf::bench::median_seconds({"mutool", "show", file.string(), "trailer"}, 21);
  const double pdfinfo = osmirapdf::bench::median_seconds({"pdfinfo", file.string()}, 21);
  EngineOverFile over(file);
  Child& engine = over.engine;
  DocId doc = 0;
  std::uint32_t pages = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    ++doc;
    if (!write_frame(engine.to(), EngineRequest(request::Open{doc, doc, over.size}), {})) std::abort();
    const auto answer = over.serve_until_answer();
    if (const auto* opened = std::get_if<event::Opened>(&answer.message)) {
      pages = opened->page_count;
    } else {
      state.SkipWithError("the engine did not open the file");
      break;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!write_frame(engine.to(), EngineRequest(request::Close{doc}), {})) std::abort();
  }
  const double per_open = state.iterations() > 0 ? seconds / static_cast<double>(state.iterations()) : 0;
  state.counters["ratio_to_mutool"] = mutool > 0 ? per_open / mutool : 0;
  state.counters["pages"] = pages;
  state.counters["mutool_ms"] = mutool * 1e3;
  state.counters["pdfinfo_ms"] = pdfinfo * 1e3;
}
BENCHMARK(BM_EngineOpenToPageCount)->Unit(benchmark::kMillisecond)->UseRealTime();

// One setInitialView applied to the ~10,000-page file up to its Edited event (every
// page in it), and its undo, against `pdfinfo -f 1 -l 10000 -box big.pdf` in the same
// run (goal: each at most 0.05 of it).
void BM_EngineInitialViewApplyAndUndo(benchmark::State& state) {
  const std::filesystem::path& file = big_file();
  const double pdfinfo =
      osmirapdf::bench::median_seconds({"pdfinfo", "-f", "1", "-l", "10000", "-box", file.string()}, 5);
  EngineOverFile over(file);
  Child& engine = over.engine;
  if (!write_frame(engine.to(), EngineRequest(request::Open{1, 1, over.size}), {})) std::abort();
  if (!std::holds_alternative<event::Opened>(over.serve_until_answer().message)) {
    return state.SkipWithError("the engine did not open the file");
  }
  ReqId req = 1;
  // Nothing to undo yet: the answer lists the pages.
  const auto edit = [&](EditRequest request) {
    if (!write_frame(engine.to(), EngineRequest(request::Edit{++req, 1, std::move(request)}), {})) std::abort();
    return over.serve_until_answer();
  };
  const auto listed = edit(edit::Undo{});
  const auto* pages = std::get_if<event::Edited>(&listed.message);
  if (pages == nullptr || pages->report.pages.size() < 5) {
    return state.SkipWithError("the engine listed no pages");
  }
  const std::string log = R"({"v":1,"ops":[["setInitialView",{"open":{"page":")" + pages->report.pages[4].id +
                          R"(","zoom":150},"pageMode":"attachments","preferences":{"fitWindow":true}}]]})";
  double apply_seconds = 0;
  double undo_seconds = 0;
  std::size_t edited_pages = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    const auto applied = edit(edit::Apply{osmirapdf::syntax::SecretBytes(log)});
    apply_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto* report = std::get_if<event::Edited>(&applied.message);
    if (report == nullptr || !report->report.changed) {
      return state.SkipWithError("the edit was not applied");
    }
    edited_pages = report->report.pages.size();
    start = std::chrono::steady_clock::now();
    const auto undone = edit(edit::Undo{});
    undo_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!std::holds_alternative<event::Edited>(undone.message)) {
      return state.SkipWithError("the edit was not undone");
    }
  }
  const double runs = state.iterations() > 0 ? static_cast<double>(state.iterations()) : 1;
  state.counters["pages"] = static_cast<double>(edited_pages);
  state.counters["pdfinfo_ms"] = pdfinfo * 1e3;
  state.counters["apply_ms"] = apply_seconds / runs * 1e3;
  state.counters["undo_ms"] = undo_seconds / runs * 1e3;
  state.counters["apply_ratio_to_pdfinfo"] = pdfinfo > 0 ? apply_seconds / runs / pdfinfo : 0;
  state.counters["undo_ratio_to_pdfinfo"] = pdfinfo > 0 ? undo_seconds / runs / pdfinfo : 0;
}
BENCHMARK(BM_EngineInitialViewApplyAndUndo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The description of the ~10,000-page file, the first time (the whole file scanned)
// and the second (the kept record), against `mutool info -F big.pdf` in the same run
// (goals: the first at most 0.8 of it, the second under 5 ms). Each run opens the
// file afresh, so that the first description scans it.
void BM_EngineDescribeDocument(benchmark::State& state) {
  const std::filesystem::path& file = big_file();
  // One run: mutool lists every page's fonts, for most of a minute here.
  const double mutool = osmirapdf::bench::median_seconds({"mutool", "info", "-F", file.string()}, 1);
  EngineOverFile over(file);
  Child& engine = over.engine;
  ReqId req = 0;
  DocId doc = 0;
  const auto describe = [&] {
    const auto start = std::chrono::steady_clock::now();
    if (!write_frame(engine.to(), EngineRequest(request::DescribeDocument{++req, doc}), {})) std::abort();
    const auto answer = over.serve_until_answer();
    if (!std::holds_alternative<event::Properties>(answer.message)) return -1.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  double first = 0;
  double second = 0;
  for (auto _ : state) {
    ++doc;
    if (!write_frame(engine.to(), EngineRequest(request::Open{++req, doc, over.size}), {})) std::abort();
    if (!std::holds_alternative<event::Opened>(over.serve_until_answer().message)) {
      return state.SkipWithError("the engine did not open the file");
    }
    const double scanned = describe();
    const double kept = describe();
    if (scanned < 0 || kept < 0) {
      return state.SkipWithError("the engine did not describe the file");
    }
    first += scanned;
    second += kept;
    if (!write_frame(engine.to(), EngineRequest(request::Close{doc}), {})) std::abort();
  }
  const double runs = state.iterations() > 0 ? static_cast<double>(state.iterations()) : 1;
  state.counters["mutool_ms"] = mutool * 1e3;
  state.counters["first_ms"] = first / runs * 1e3;
  state.counters["second_ms"] = second / runs * 1e3;
  state.counters["first_ratio_to_mutool"] = mutool > 0 ? first / runs / mutool : 0;
}
BENCHMARK(BM_EngineDescribeDocument)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The ordinal and hash of a text object as a log names it, [ordinal,"hash"], by
// content_objects.py over the page of the file; empty when the script fails.
std::string text_object_ref(const std::filesystem::path& file, int page, int ordinal) {
  const auto listed = osmirapdf::bench::command_output(
      {"/usr/bin/python3", "-c",
       "import json, subprocess, sys\n"
       "listed = subprocess.run([sys.executable, sys.argv[1], sys.argv[2], sys.argv[3]], check=True,\n"
       "                        capture_output=True).stdout\n"
       "o = json.loads(listed)[int(sys.argv[4])]\n"
       "print(json.dumps([o['ordinal'], o['hash']]))\n",
       OSMIRA_SOURCE_DIR "/testing/content_objects.py", file.string(), std::to_string(page), std::to_string(ordinal)});
  if (!listed) return {};
  return listed->substr(0, listed->find('\n'));
}

// One editText of the ~10,000-page file, on the copy of asymptote's seventh page
// nearest its middle (the word "Pythagoras", its sixth text object), applied and
// saved as an update with every byte of the update fetched, against `mutool clean
// big.pdf out.pdf` in the same run (goal: at most 0.05 of it). Only that page's text
// is read and only its fonts decoded. Each run's edit is undone after it, untimed.
void BM_EngineEditTextOnAMiddlePage(benchmark::State& state) {
  const std::filesystem::path source = osmirapdf::bench::source_document("OSMIRA_READER_BENCH_PDF");
  const std::filesystem::path& file = big_file();
  const int source_pages = osmirapdf::bench::qpdf_page_count(source);
  const std::string ref = text_object_ref(source, 7, 6);
  if (source_pages < 7 || ref.empty()) return state.SkipWithError("the run could not be named");
  const std::filesystem::path out = std::filesystem::temp_directory_path() / "osmira-edit-text-bench-out.pdf";
  const double mutool = osmirapdf::bench::median_seconds({"mutool", "clean", file.string(), out.string()}, 3);
  std::filesystem::remove(out);
  const int copies = osmirapdf::bench::qpdf_page_count(file) / source_pages;
  const int page_index = copies / 2 * source_pages + 6;

  EngineOverFile over(file);
  Child& engine = over.engine;
  if (!write_frame(engine.to(), EngineRequest(request::Open{1, 1, over.size}), {})) std::abort();
  if (!std::holds_alternative<event::Opened>(over.serve_until_answer().message)) {
    return state.SkipWithError("the engine did not open the file");
  }
  ReqId req = 1;
  const auto edit = [&](EditRequest request) {
    if (!write_frame(engine.to(), EngineRequest(request::Edit{++req, 1, std::move(request)}), {})) std::abort();
    return over.serve_until_answer();
  };
  const auto save = [&](SaveJob job) {
    if (!write_frame(engine.to(), EngineRequest(request::Save{++req, 1, std::move(job)}), {})) std::abort();
    return over.serve_until_answer();
  };
  const auto listed = edit(edit::Undo{});
  const auto* pages = std::get_if<event::Edited>(&listed.message);
  if (pages == nullptr || pages->report.pages.size() <= static_cast<std::size_t>(page_index)) {
    return state.SkipWithError("the engine listed too few pages");
  }
  const std::string log = R"({"v":1,"ops":[["editText",[")" + pages->report.pages[page_index].id + R"(",[)" + ref +
                          R"(,0,10],"Pythagorean"]]]})";
  std::vector<double> times;
  std::uint64_t update_bytes = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto applied = edit(edit::Apply{osmirapdf::syntax::SecretBytes(log)});
    const auto* report = std::get_if<event::Edited>(&applied.message);
    if (report == nullptr || !report->report.changed) return state.SkipWithError("the edit was not applied");
    const auto written = save(save_job::Write{osmirapdf::records::SaveRequest{}});
    const auto* saved = std::get_if<event::Saved>(&written.message);
    const auto* answer = saved != nullptr ? std::get_if<osmirapdf::records::answer::Written>(&saved->answer) : nullptr;
    if (answer == nullptr || answer->written.mode != osmirapdf::records::SaveMode::Incremental) {
      return state.SkipWithError("the update was not written");
    }
    for (std::uint64_t fetched = 0; fetched < answer->written.len;) {
      const auto len = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(answer->written.len - fetched, std::uint64_t{16} << 20));
      const auto chunk = save(save_job::Fetch{fetched, len});
      if (chunk.body.empty()) return state.SkipWithError("a fetch failed");
      fetched += chunk.body.size();
    }
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    update_bytes = answer->written.len;
    (void)save(save_job::Drop{});
    if (!std::holds_alternative<event::Edited>(edit(edit::Undo{}).message)) {
      return state.SkipWithError("the edit was not undone");
    }
  }
  std::ranges::sort(times);
  const double median = times.empty() ? 0 : times[times.size() / 2];
  double load[3] = {0, 0, 0};
  ::getloadavg(load, 3);
  state.counters["edit_and_save_ms"] = median * 1e3;
  state.counters["slowest_ms"] = times.empty() ? 0 : times.back() * 1e3;
  state.counters["mutool_clean_ms"] = mutool * 1e3;
  state.counters["ratio_to_mutool"] = mutool > 0 ? median / mutool : 0;  // goal <= 0.05
  state.counters["slowest_ratio_to_mutool"] = mutool > 0 && !times.empty() ? times.back() / mutool : 0;
  state.counters["update_kb"] = static_cast<double>(update_bytes) / 1024.0;
  state.counters["page"] = page_index + 1;
  state.counters["load_1min"] = load[0];
}
BENCHMARK(BM_EngineEditTextOnAMiddlePage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Tiles: the engine renders through PDFium, found where the build put it.
void use_pdfium() { ::setenv("OSMIRA_PDF_PDFIUM_DIR", OSMIRA_PDFIUM_DIR, 1); }

// A fresh engine started, with its renderer, to its answer to Hello: what every new
// window's engine pays before its first request (its stop is not timed). Against
// `qpdf --version`, qpdf's whole run, in the same run.
void BM_EngineStartToHello(benchmark::State& state) {
  use_pdfium();
  const double qpdf = osmirapdf::bench::median_seconds({"qpdf", "--version"}, 11);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Child engine(engine_program());
    if (!write_frame(engine.to(), EngineRequest(request::Hello{}), {})) std::abort();
    if (!read_frame<EngineEvent>(engine.from(), kMaxFrameLen)) std::abort();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["qpdf_version_ms"] = qpdf * 1e3;
}
BENCHMARK(BM_EngineStartToHello)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);

request::RenderTile page_tile(DocId doc, ReqId req, float scale, std::uint32_t w, std::uint32_t h) {
  request::RenderTile tile;
  tile.req = req;
  tile.doc = doc;
  tile.scale = scale;
  tile.w = w;
  tile.h = h;
  return tile;
}

constexpr std::size_t kPipeBlock = 4 * 1024 * 1024;

// A bare pipe between two threads, the most any answer over the engine's pipe can
// reach: each block() asks the writer for one 4 MiB block and reads it whole into
// the same buffer, as a tile is asked for and read.
class BarePipe {
 public:
  BarePipe() {
    if (::pipe2(data_, O_CLOEXEC) != 0 || ::pipe2(go_, O_CLOEXEC) != 0) std::abort();
    writer_ = std::thread([this] {
      const std::string block(kPipeBlock, 'x');
      FdWriter out(data_[1]);
      for (char go = 0; ::read(go_[0], &go, 1) == 1;) {
        if (!out.write_all(block) || !out.flush()) std::abort();
      }
    });
  }
  BarePipe(const BarePipe&) = delete;
  BarePipe& operator=(const BarePipe&) = delete;
  ~BarePipe() {
    ::close(go_[1]);
    writer_.join();
    for (const int fd : {go_[0], data_[0], data_[1]}) ::close(fd);
  }

  // The seconds from asking to the block's last byte.
  double block() {
    const auto start = std::chrono::steady_clock::now();
    if (::write(go_[1], "x", 1) != 1) std::abort();
    for (std::size_t got = 0; got < kPipeBlock;) {
      const ssize_t count = ::read(data_[0], buffer_.data() + got, kPipeBlock - got);
      if (count <= 0) std::abort();
      got += static_cast<std::size_t>(count);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

 private:
  int data_[2] = {-1, -1};
  int go_[2] = {-1, -1};
  std::string buffer_ = std::string(kPipeBlock, '\0');
  std::thread writer_;
};

// A reader that notes when the frame being read began to arrive.
class FirstByteClock final : public ByteReader {
 public:
  explicit FirstByteClock(ByteReader& in) : in_(in) {}
  std::expected<std::size_t, std::error_code> read_some(std::span<char> buffer) override {
    auto count = in_.read_some(buffer);
    if (!started_ && count && *count > 0) {
      started_ = true;
      first_ = std::chrono::steady_clock::now();
    }
    return count;
  }
  // Before each frame.
  void restart() { started_ = false; }
  std::chrono::steady_clock::time_point first_byte() const { return first_; }

 private:
  ByteReader& in_;
  bool started_ = false;
  std::chrono::steady_clock::time_point first_;
};

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct OpenedCorpusFile {
  std::filesystem::path file = osmirapdf::bench::source_document("OSMIRA_TILE_BENCH_PDF");
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  std::uint64_t size = std::filesystem::file_size(file);
  ~OpenedCorpusFile() { ::close(fd); }
};

// The render library drawing the tile the engine draws for this request, in this
// process: what the engine's tile path adds is measured over it.
class LibraryTile {
 public:
  LibraryTile(const std::filesystem::path& file, const request::RenderTile& tile)
      : pixels_(std::size_t{tile.w} * tile.h * 4) {
    const auto bound = osmirapdf::render::bind_pdfium_library(osmirapdf::render::pdfium_folder(std::nullopt));
    if (!bound) return;
    auto opened = (*bound)->open(
        osmirapdf::cos::share_source(std::make_shared<osmirapdf::bench::FileByteSource>(file)), {});
    if (!opened) return;
    document_ = std::move(*opened);
    request_.tile = osmirapdf::render::TileRect{tile.x, tile.y, tile.w, tile.h};
    request_.annotations = true;
    request_.forms = true;
    request_.page = tile.page;
    request_.scale = tile.scale;
    request_.background = osmirapdf::render::Rgba{255, 255, 255, 255};
    // The first draw warms PDFium's caches, as the benchmark's first tile does.
    if (draw() == 0) document_.reset();
  }

  bool ready() const { return document_ != nullptr; }

  // The seconds of one drawing into zeroed pixels, as the engine's are; 0 on failure.
  double draw() {
    const auto start = std::chrono::steady_clock::now();
    std::fill(pixels_.begin(), pixels_.end(), std::uint8_t{0});
    if (!document_->render(request_, pixels_, cancel_)) return 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

 private:
  std::unique_ptr<osmirapdf::render::RenderDocument> document_;
  osmirapdf::render::RenderRequest request_;
  const std::atomic<bool> cancel_{false};
  std::vector<std::uint8_t> pixels_;
};

// 1,024 × 1,024 tiles of page 1 at scale 2 (4 MiB each), each followed by one 4 MiB
// block through a bare pipe, so that both meet the same load; the figures are the
// medians of these interleaved runs. Throughputs are given relative to the bare pipe
// (its time for 4 MiB over the tile's): `ratio_to_pipe` from the tile's request to
// its last byte, the drawing included; `transfer_ratio_to_pipe` from the answer's
// first byte to its last, the tile's bytes over the pipe alone; and
// `path_ratio_to_pipe` over the time the engine spends beyond the render library's
// own drawing of the same tile in this process (`drawing_ms`, drawn in the same
// turns).
void BM_EngineTileBytesPerSecond(benchmark::State& state) {
  use_pdfium();
  OpenedCorpusFile source;
  if (source.fd < 0) std::abort();
  LibraryTile library(source.file, page_tile(1, 1, 2, 1024, 1024));
  if (!library.ready()) return state.SkipWithError("the render library did not draw the tile");
  Child engine(engine_program());
  if (!write_frame(engine.to(), EngineRequest(request::Hello{}), {})) std::abort();
  if (!read_frame<EngineEvent>(engine.from(), kMaxFrameLen)) std::abort();
  std::string chunk;
  if (!write_frame(engine.to(), EngineRequest(request::Open{1, 1, source.size}), {})) std::abort();
  if (!std::holds_alternative<event::Opened>(serve_until_answer(engine, source.fd, chunk).message)) {
    state.SkipWithError("the engine did not open the file");
    return;
  }
  BarePipe pipe;
  FirstByteClock clock(engine.from());
  ReqId req = 1;
  std::vector<double> tiles;
  std::vector<double> transfers;
  std::vector<double> blocks;
  std::vector<double> drawings;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!write_frame(engine.to(), EngineRequest(page_tile(1, ++req, 2, 1024, 1024)), {})) std::abort();
    clock.restart();
    auto answer = serve_until_answer(engine, source.fd, chunk, &clock);
    const auto end = std::chrono::steady_clock::now();
    if (!std::holds_alternative<event::Tile>(answer.message) || answer.body.size() != kPipeBlock) {
      state.SkipWithError("the engine did not answer with a 4 MiB tile");
      return;
    }
    tiles.push_back(std::chrono::duration<double>(end - start).count());
    transfers.push_back(std::chrono::duration<double>(end - clock.first_byte()).count());
    blocks.push_back(pipe.block());
    drawings.push_back(library.draw());
  }
  const double tile = median(tiles);
  const double transfer = median(transfers);
  const double block = median(blocks);
  const double drawing = median(drawings);
  const double path = tile - drawing;
  state.counters["tile_ms"] = tile * 1e3;
  state.counters["transfer_ms"] = transfer * 1e3;
  state.counters["pipe_ms"] = block * 1e3;
  state.counters["drawing_ms"] = drawing * 1e3;
  state.counters["pipe_MiB_per_s"] = block > 0 ? 4 / block : 0;
  state.counters["tile_MiB_per_s"] = tile > 0 ? 4 / tile : 0;
  state.counters["ratio_to_pipe"] = tile > 0 ? block / tile : 0;
  state.counters["transfer_ratio_to_pipe"] = transfer > 0 ? block / transfer : 0;
  state.counters["path_ratio_to_pipe"] = path > 0 ? block / path : 0;
}
BENCHMARK(BM_EngineTileBytesPerSecond)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first tile of page 1 at 72 dpi, from the Open request to the tile's last byte,
// against `mutool draw -o /dev/null -r 72 FILE 1` in the same run.
void BM_EngineFirstTile(benchmark::State& state) {
  use_pdfium();
  OpenedCorpusFile source;
  if (source.fd < 0) std::abort();
  const double mutool = osmirapdf::bench::median_seconds(
      {"mutool", "draw", "-q", "-o", "/dev/null", "-r", "72", source.file.string(), "1"}, 11);
  Child engine(engine_program());
  if (!write_frame(engine.to(), EngineRequest(request::Hello{}), {})) std::abort();
  if (!read_frame<EngineEvent>(engine.from(), kMaxFrameLen)) std::abort();
  std::string chunk;
  DocId doc = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    ++doc;
    if (!write_frame(engine.to(), EngineRequest(request::Open{doc, doc, source.size}), {}))
      std::abort();
    if (!std::holds_alternative<event::Opened>(serve_until_answer(engine, source.fd, chunk).message)) {
      state.SkipWithError("the engine did not open the file");
      return;
    }
    if (!write_frame(engine.to(), EngineRequest(request::DescribePages{doc, doc}), {})) std::abort();
    auto pages = serve_until_answer(engine, source.fd, chunk);
    const auto* info = std::get_if<event::PageInfo>(&pages.message);
    if (info == nullptr || info->sizes.empty()) {
      state.SkipWithError("the engine did not describe the pages");
      return;
    }
    const auto w = static_cast<std::uint32_t>(info->sizes[0].width);
    const auto h = static_cast<std::uint32_t>(info->sizes[0].height);
    if (!write_frame(engine.to(), EngineRequest(page_tile(doc, doc, 1, w, h)), {})) std::abort();
    auto answer = serve_until_answer(engine, source.fd, chunk);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!std::holds_alternative<event::Tile>(answer.message)) {
      state.SkipWithError("the engine did not answer with a tile");
      return;
    }
    if (!write_frame(engine.to(), EngineRequest(request::Close{doc}), {})) std::abort();
  }
  const double per_tile = state.iterations() > 0 ? seconds / static_cast<double>(state.iterations()) : 0;
  state.counters["mutool_ms"] = mutool * 1e3;
  state.counters["ratio_to_mutool"] = mutool > 0 ? per_tile / mutool : 0;
}
BENCHMARK(BM_EngineFirstTile)->Unit(benchmark::kMillisecond)->UseRealTime();

// A window's first open: a fresh engine started to Ready, the file opened to Opened,
// its page list, and the first tile of the page a restored tab shows (512 x 512 at
// 96 dpi from the page's top left), each phase a counter; against `mutool draw -F pam
// -o /dev/null -r 96 FILE PAGE`, which also opens cold, alternated with it in each
// iteration; the counters are medians. The file is source2e.pdf
// (texlive-latex-base-doc) at page 40, as the ten-tab restore of
// bench/ui/tabs_bench.py shows it, or OSMIRA_FRESH_OPEN_PDF at page
// OSMIRA_FRESH_OPEN_PAGE (1-based). The document's structure sets most of the open:
// source2e.pdf keeps its 1,221 pages among 90,000 objects in 879 object streams.
void BM_EngineFreshOpenToTile(benchmark::State& state) {
  use_pdfium();
  const char* named = std::getenv("OSMIRA_FRESH_OPEN_PDF");
  const std::filesystem::path file = named != nullptr ? named : "/usr/share/doc/texlive-doc/latex/base/source2e.pdf";
  const char* page_text = std::getenv("OSMIRA_FRESH_OPEN_PAGE");
  const int page = page_text != nullptr ? std::atoi(page_text) : 40;
  if (page < 1) return state.SkipWithError("OSMIRA_FRESH_OPEN_PAGE counts from 1");
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return state.SkipWithError("the file cannot be read");
  const std::uint64_t size = std::filesystem::file_size(file);
  const std::vector<std::string> mutool = {"mutool", "draw", "-q", "-F", "pam", "-o", "/dev/null", "-r", "96",
                                           file.string(), std::to_string(page)};
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
  };
  std::vector<double> ready, open, pages, tile, total, peer;
  std::string chunk;
  for (auto _ : state) {
    peer.push_back(osmirapdf::bench::median_seconds(mutool, 1) * 1e3);
    const auto start = Clock::now();
    Child engine(engine_program());
    if (!write_frame(engine.to(), EngineRequest(request::Hello{}), {})) std::abort();
    if (!read_frame<EngineEvent>(engine.from(), kMaxFrameLen)) std::abort();
    const auto readied = Clock::now();
    if (!write_frame(engine.to(), EngineRequest(request::Open{1, 1, size}), {})) std::abort();
    if (!std::holds_alternative<event::Opened>(serve_until_answer(engine, fd, chunk).message)) {
      ::close(fd);
      return state.SkipWithError("the engine did not open the file");
    }
    const auto opened = Clock::now();
    if (!write_frame(engine.to(), EngineRequest(request::DescribePages{2, 1}), {})) std::abort();
    auto described = serve_until_answer(engine, fd, chunk);
    const auto* info = std::get_if<event::PageInfo>(&described.message);
    if (info == nullptr || info->sizes.size() < static_cast<std::size_t>(page)) {
      ::close(fd);
      return state.SkipWithError("the engine did not describe the page");
    }
    const auto listed = Clock::now();
    const float scale = 96.0f / 72.0f;
    const auto& sizes = info->sizes[static_cast<std::size_t>(page - 1)];
    auto request = page_tile(1, 3, scale, std::min(512u, static_cast<std::uint32_t>(sizes.width * scale)),
                             std::min(512u, static_cast<std::uint32_t>(sizes.height * scale)));
    request.page = static_cast<std::uint32_t>(page - 1);
    if (!write_frame(engine.to(), EngineRequest(request), {})) std::abort();
    const bool drawn = std::holds_alternative<event::Tile>(serve_until_answer(engine, fd, chunk).message);
    const auto done = Clock::now();
    if (!drawn) {
      ::close(fd);
      return state.SkipWithError("the engine did not answer with a tile");
    }
    ready.push_back(ms(start, readied));
    open.push_back(ms(readied, opened));
    pages.push_back(ms(opened, listed));
    tile.push_back(ms(listed, done));
    total.push_back(ms(start, done));
    state.SetIterationTime(std::chrono::duration<double>(done - start).count());
  }
  ::close(fd);
  if (total.empty()) return;
  state.counters["ready_ms"] = median(ready);
  state.counters["open_ms"] = median(open);
  state.counters["pages_ms"] = median(pages);
  state.counters["tile_ms"] = median(tile);
  state.counters["mutool_ms"] = median(peer);
  state.counters["ratio_to_mutool"] = median(total) / median(peer);
}
BENCHMARK(BM_EngineFreshOpenToTile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

// Object-stream documents for the start-to-page-sizes rows: source3.pdf as shipped
// (1,611 pages in object streams) and source2e.pdf rewritten with its objects in
// streams by qpdf (made once, before any timing).
std::filesystem::path object_stream_document(bool source3) {
  if (source3) return "/usr/share/doc/texlive-doc/latex/l3kernel/source3.pdf";
  const std::filesystem::path out = std::filesystem::temp_directory_path() / "osmira-source2e-objstm.pdf";
  if (!std::filesystem::exists(out) &&
      osmirapdf::bench::run_quietly({"qpdf", "--object-streams=generate",
                                     "/usr/share/doc/texlive-doc/latex/base/source2e.pdf", out.string()}) > 3)
    std::abort();
  return out;
}

// A fresh engine's first open and the answers that follow it: the open, the page
// list, one tile.
bool open_whole_file(EngineOverFile& over) {
  if (!write_frame(over.engine.to(), EngineRequest(request::Open{1, 1, over.size}), {})) std::abort();
  return std::holds_alternative<event::Opened>(over.serve_until_answer().message);
}

std::optional<std::vector<osmirapdf::records::PageDimensions>> page_sizes(EngineOverFile& over) {
  if (!write_frame(over.engine.to(), EngineRequest(request::DescribePages{2, 1}), {})) std::abort();
  auto described = over.serve_until_answer();
  const auto* info = std::get_if<event::PageInfo>(&described.message);
  if (info == nullptr) return std::nullopt;
  return info->sizes;
}

bool draw_tile(EngineOverFile& over, std::uint32_t page, float scale, std::uint32_t w, std::uint32_t h) {
  auto request = page_tile(1, 3, scale, w, h);
  request.page = page;
  if (!write_frame(over.engine.to(), EngineRequest(request), {})) std::abort();
  return std::holds_alternative<event::Tile>(over.serve_until_answer().message);
}

// Engine start (to Ready) -> Open -> DescribePages of an object-stream document,
// against `qpdf --show-npages FILE` (its whole process), alternated five times.
void BM_EngineStartToPageSizes(benchmark::State& state) {
  const std::filesystem::path file = object_stream_document(state.range(0) == 3);
  using Clock = std::chrono::steady_clock;
  std::vector<double> ours, peer;
  std::size_t pages = 0;
  for (auto _ : state) {
    peer.push_back(osmirapdf::bench::median_seconds({"qpdf", "--show-npages", file.string()}, 1) * 1e3);
    const auto start = Clock::now();
    EngineOverFile run(file);
    if (!open_whole_file(run)) return state.SkipWithError("the engine did not open the file");
    const auto sizes = page_sizes(run);
    if (!sizes || sizes->empty()) return state.SkipWithError("the engine did not describe the pages");
    const auto done = Clock::now();
    pages = sizes->size();
    ours.push_back(std::chrono::duration<double, std::milli>(done - start).count());
    state.SetIterationTime(std::chrono::duration<double>(done - start).count());
  }
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["qpdf_ms"] = median(peer);
  state.counters["ratio_to_qpdf"] = median(ours) / median(peer);
}
BENCHMARK(BM_EngineStartToPageSizes)->Arg(3)->Arg(2)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// A 1024 x 1024 tile at 150 dpi: of a middle page once the engine has answered the
// open and the page list (range 0 = 0), or of page 1 from the engine's start (range
// 0 = 1); against `mutool draw -r 150 -o /dev/null FILE PAGE`, its whole process,
// alternated five times. The file is source2e.pdf.
void BM_EngineTileAt150(benchmark::State& state) {
  use_pdfium();
  const bool from_start = state.range(0) == 1;
  const std::filesystem::path file = "/usr/share/doc/texlive-doc/latex/base/source2e.pdf";
  using Clock = std::chrono::steady_clock;
  std::vector<double> ours, peer;
  for (auto _ : state) {
    const auto start = Clock::now();
    EngineOverFile run(file);
    if (!open_whole_file(run)) return state.SkipWithError("the engine did not open the file");
    const auto sizes = page_sizes(run);
    if (!sizes || sizes->empty()) return state.SkipWithError("the engine did not describe the pages");
    const std::uint32_t page = from_start ? 0 : static_cast<std::uint32_t>(sizes->size() / 2);
    const auto asked = Clock::now();
    const float scale = 150.0f / 72.0f;
    const auto& size = (*sizes)[page];
    if (!draw_tile(run, page, scale, std::min(1024u, static_cast<std::uint32_t>(size.width * scale)),
                   std::min(1024u, static_cast<std::uint32_t>(size.height * scale))))
      return state.SkipWithError("the engine did not answer with a tile");
    const auto done = Clock::now();
    peer.push_back(osmirapdf::bench::median_seconds({"mutool", "draw", "-q", "-r", "150", "-o", "/dev/null",
                                                     file.string(), std::to_string(page + 1)},
                                                    1) *
                   1e3);
    const auto from = from_start ? start : asked;
    ours.push_back(std::chrono::duration<double, std::milli>(done - from).count());
    state.SetIterationTime(std::chrono::duration<double>(done - from).count());
  }
  state.counters["mutool_ms"] = median(peer);
  state.counters["ratio_to_mutool"] = median(ours) / median(peer);
}
BENCHMARK(BM_EngineTileAt150)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The largest file of the corpus folder, by size.
std::filesystem::path largest_corpus_file() {
  if (const char* file = std::getenv("OSMIRA_PAGE_TEXT_ENGINE_PDF")) return file;
  const std::filesystem::path folder = osmirapdf::bench::source_document("OSMIRA_NO_SUCH_VARIABLE").parent_path();
  std::filesystem::path largest;
  std::uintmax_t most = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".pdf" || !entry.is_regular_file()) continue;
    if (entry.file_size() > most) {
      most = entry.file_size();
      largest = entry.path();
    }
  }
  return largest;
}

// The page text of every page of the largest corpus file through the engine, with as
// many queries on their way as the argument says (1: each answered before the next is
// sent; 16: as many as the find of the desktop program keeps), against `mutool draw
// -F txt` of the same file in the same run.
void BM_EnginePageText(benchmark::State& state) {
  const auto in_flight = static_cast<std::uint64_t>(state.range(0));
  const std::filesystem::path file = largest_corpus_file();
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) std::abort();
  const std::uint64_t size = std::filesystem::file_size(file);
  const double mutool = osmirapdf::bench::median_seconds(
      {"mutool", "draw", "-q", "-F", "txt", "-o", "/dev/null", file.string()}, 3);
  Child engine(engine_program());
  if (!write_frame(engine.to(), EngineRequest(request::Hello{}), {})) std::abort();
  if (!read_frame<EngineEvent>(engine.from(), kMaxFrameLen)) std::abort();
  std::string chunk;
  DocId doc = 0;
  std::uint64_t pages = 0;
  double seconds = 0;
  for (auto _ : state) {
    // Opened afresh each time, so that every run decodes its fonts again.
    ++doc;
    if (!write_frame(engine.to(), EngineRequest(request::Open{doc, doc, size}), {})) std::abort();
    const auto opened = serve_until_answer(engine, fd, chunk);
    const auto* info = std::get_if<event::Opened>(&opened.message);
    if (info == nullptr) {
      ::close(fd);
      return state.SkipWithError("the engine did not open the file");
    }
    pages = info->page_count;
    const auto start = std::chrono::steady_clock::now();
    const auto ask = [&](std::uint32_t page) {
      if (!write_frame(engine.to(), EngineRequest(request::Query{doc, doc, query::PageText{page}}), {}))
        std::abort();
    };
    std::uint32_t asked = 0;
    while (asked < std::min<std::uint64_t>(pages, in_flight)) ask(asked++);
    for (std::uint32_t answered = 0; answered < pages; ++answered) {
      const auto answer = serve_until_answer(engine, fd, chunk);
      if (!std::holds_alternative<event::Answer>(answer.message)) {
        ::close(fd);
        return state.SkipWithError("the engine did not answer a page's text");
      }
      if (asked < pages) ask(asked++);
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!write_frame(engine.to(), EngineRequest(request::Close{doc}), {})) std::abort();
  }
  ::close(fd);
  const double per_run = state.iterations() > 0 ? seconds / static_cast<double>(state.iterations()) : 0;
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["page_text_s"] = per_run;
  state.counters["mutool_s"] = mutool;
  state.counters["ratio_to_mutool"] = mutool > 0 ? per_run / mutool : 0;
}
BENCHMARK(BM_EnginePageText)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A size in MiB from a process's status (VmRSS: now, VmHWM: its peak); 0 when it
// cannot be read.
double status_mib(pid_t pid, std::string_view field) {
  const std::string status = osmirapdf::bench::read_file("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find(field);
  if (at == std::string::npos) return 0;
  return std::strtod(status.c_str() + at + field.size(), nullptr) / 1024.0;
}

double resident_mib(pid_t pid) { return status_mib(pid, "VmRSS:"); }

// One long session: 8,000 requests alternating a page's text and a 256 x 256 tile of
// it at 72 dpi, the pages taken in turn from the first (source2e.pdf's 1,221 pages are
// each visited three times and more), every answer read before the next request. The
// engine's resident memory after the first 100 requests against after all of them,
// each run a fresh engine (goal: at most 1.3 in every run). No peer: the figure is the
// engine's own growth.
void BM_EngineSessionMemory(benchmark::State& state) {
  use_pdfium();
  const char* named = std::getenv("OSMIRA_SESSION_MEMORY_PDF");
  const std::filesystem::path file =
      named != nullptr ? named : "/usr/share/doc/texlive-doc/latex/base/source2e.pdf";
  constexpr int kRequests = 8000;
  constexpr int kEarly = 100;
  std::vector<double> early, late, ratios;
  for (auto _ : state) {
    EngineOverFile run(file);
    if (!open_whole_file(run)) return state.SkipWithError("the engine did not open the file");
    const auto sizes = page_sizes(run);
    if (!sizes || sizes->empty()) return state.SkipWithError("the engine did not describe the pages");
    const auto pages = static_cast<std::uint32_t>(sizes->size());
    double after_early = 0;
    for (int r = 0; r < kRequests; ++r) {
      const auto page = static_cast<std::uint32_t>(r / 2) % pages;
      if (r % 2 == 0) {
        if (!write_frame(run.engine.to(), EngineRequest(request::Query{10, 1, query::PageText{page}}), {}))
          std::abort();
        if (!std::holds_alternative<event::Answer>(run.serve_until_answer().message))
          return state.SkipWithError("the engine did not answer a page's text");
      } else if (!draw_tile(run, page, 1.0f, 256, 256)) {
        return state.SkipWithError("the engine did not answer with a tile");
      }
      if (r + 1 == kEarly) after_early = resident_mib(run.engine.pid());
    }
    const double after_all = resident_mib(run.engine.pid());
    if (after_early <= 0 || after_all <= 0) return state.SkipWithError("the engine's memory cannot be read");
    early.push_back(after_early);
    late.push_back(after_all);
    ratios.push_back(after_all / after_early);
  }
  state.counters["rss_after_100_mib"] = median(early);
  state.counters["rss_after_8000_mib"] = median(late);
  state.counters["ratio_median"] = median(ratios);
  state.counters["ratio_worst"] = *std::max_element(ratios.begin(), ratios.end());
}
BENCHMARK(BM_EngineSessionMemory)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(5);

// The engine's peak memory above the file's size over a fresh engine's open and page
// list of a file, the file closed and then opened and listed again (the reopen a user
// makes, which must not keep the first open's objects); against the peak resident
// size of `qpdf --show-npages FILE` (its child's ru_maxrss), alternated in each run
// (goal: at most 1.0 in every run). The files: source2e.pdf (range 0 = 0), its
// object-stream copy (1) and asymptote.pdf repeated to ~10,000 pages (2).
void BM_EnginePeakMemory(benchmark::State& state) {
  use_pdfium();
  const std::filesystem::path file = state.range(0) == 0   ? std::filesystem::path(
                                                               "/usr/share/doc/texlive-doc/latex/base/source2e.pdf")
                                     : state.range(0) == 1 ? object_stream_document(false)
                                                           : big_file();
  const double file_mib = static_cast<double>(std::filesystem::file_size(file)) / (1024.0 * 1024.0);
  std::vector<double> started, ours, peer, ratios;
  for (auto _ : state) {
    const long qpdf_kib = osmirapdf::bench::peak_rss_kib({"qpdf", "--show-npages", file.string()});
    if (qpdf_kib <= 0) return state.SkipWithError("qpdf did not read the file");
    EngineOverFile run(file);
    started.push_back(resident_mib(run.engine.pid()));
    for (DocId doc = 1; doc <= 2; ++doc) {
      if (!write_frame(run.engine.to(), EngineRequest(request::Open{doc, doc, run.size}), {})) std::abort();
      if (!std::holds_alternative<event::Opened>(run.serve_until_answer().message))
        return state.SkipWithError("the engine did not open the file");
      if (!write_frame(run.engine.to(), EngineRequest(request::DescribePages{doc + 10, doc}), {})) std::abort();
      if (!std::holds_alternative<event::PageInfo>(run.serve_until_answer().message))
        return state.SkipWithError("the engine did not describe the pages");
      if (doc == 1 && !write_frame(run.engine.to(), EngineRequest(request::Close{doc}), {})) std::abort();
    }
    const double peak = status_mib(run.engine.pid(), "VmHWM:");
    if (peak <= 0) return state.SkipWithError("the engine's memory cannot be read");
    const double qpdf = static_cast<double>(qpdf_kib) / 1024.0;
    ours.push_back(peak - file_mib);
    peer.push_back(qpdf);
    ratios.push_back((peak - file_mib) / qpdf);
  }
  state.counters["file_mib"] = file_mib;
  state.counters["started_mib"] = median(started);
  state.counters["above_file_mib"] = median(ours);
  state.counters["qpdf_peak_mib"] = median(peer);
  state.counters["ratio_median"] = median(ratios);
  state.counters["ratio_worst"] = *std::max_element(ratios.begin(), ratios.end());
}
BENCHMARK(BM_EnginePeakMemory)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
