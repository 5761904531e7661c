// Attaching a 60 MB text file (pdftotext's output of the source document, repeated)
// and saving the document whole, against `qpdf in.pdf --add-attachment big.txt
// --mimetype=text/plain -- out.pdf` in the same run. Goal: at most 0.8 of qpdf's
// time (the counter "ratio") with a file at most 1.01 of qpdf's size ("size_ratio").
// "one_core_deflate_s" is what deflating the file as one stream on one core takes,
// the part of the work the cores share.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_support.hpp"
#include "osmirapdf/apply.hpp"
#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/model/model_services.hpp"
#include "osmirapdf/ops/records/forms.hpp"
#include "osmirapdf/ops/services.hpp"
#include "osmirapdf/save/session_save.hpp"

namespace {

namespace fs = std::filesystem;

// Runs pdftotext into the folder, then repeats the whole text until it holds at least 60 MiB. An
// empty string means the tool failed or found no text, and the benchmark skips itself on it.
std::string big_text(const fs::path& document, const fs::path& folder) {
  const fs::path text = folder / "text.txt";
  if (osmirapdf::bench::run_quietly({"pdftotext", document.string(), text.string()}) != 0) return {};
  const std::string once = osmirapdf::bench::read_file(text);
  // With an empty text the loop below would never grow the string and so never end.
  if (once.empty()) return {};
  std::string big;
  // The loop adds whole copies and stops at the first size of 60 MiB or more, so it overshoots by
  // less than one copy and the reserve covers it. A 7 MiB text gives nine copies, 63 MiB, within
  // the 67 reserved.
  big.reserve((std::size_t{60} << 20) + once.size());
  while (big.size() < (std::size_t{60} << 20)) big += once;
  return big;
}

void BM_AttachSixtyMegabytesAndRewrite(benchmark::State& state) {
  const fs::path source = osmirapdf::bench::source_document("OSMIRA_BENCH_ATTACH_PDF");
  const fs::path folder = fs::temp_directory_path() / "osmira-attach-bench";
  fs::create_directories(folder);
  const std::string big = big_text(source, folder);
  if (big.empty()) {
    state.SkipWithError("pdftotext gave no text");
    return;
  }
  const fs::path big_file = folder / "big.txt";
  {
    std::FILE* out = std::fopen(big_file.c_str(), "wb");
    if (out == nullptr || std::fwrite(big.data(), 1, big.size(), out) != big.size()) {
      if (out != nullptr) std::fclose(out);
      state.SkipWithError("cannot write the text");
      return;
    }
    // Closing writes out what stdio still buffers, which must happen before qpdf opens the file.
    std::fclose(out);
  }
  const std::string pdf = osmirapdf::bench::read_file(source);
  // The operation names its file by the hex form of the blob id. The bytes are stored under the
  // same id in the loop, so both must be computed from the same string.
  const std::string log = R"({"v":1,"ops":[{"op":"attachFile","args":{"name":"big.txt","file":")" +
                          osmirapdf::ops::blob_id_hex(osmirapdf::blob_id(big)) + R"(","mime":"text/plain"}}]})";
  std::size_t saved_size = 0;
  double seconds = 0;
  for (auto _ : state) {
    const osmirapdf::DocumentServices services{osmirapdf::model::model_services(), osmirapdf::ops::edit_services(),
                                               osmirapdf::ops::change_record_services(),
                                               std::make_shared<osmirapdf::save::SessionSaveServices>()};
    osmirapdf::cos::OpenOptions options;
    // 2^30 bytes, about seventeen times the size of the text.
    options.limits.max_decoded_stream_bytes = std::uint64_t{1} << 30;
    // The clock covers opening, hashing and copying the text into the document's inputs, applying
    // the operation and saving. The services and options above are built before it starts.
    const auto start = std::chrono::steady_clock::now();
    auto document = osmirapdf::open_document(
        std::make_shared<osmirapdf::cos::SharedSource>(std::make_unique<osmirapdf::cos::MemoryByteSource>(pdf)),
        options, services);
    if (!document) {
      state.SkipWithError("the document does not open");
      return;
    }
    document->edit_inputs().blobs[osmirapdf::blob_id(big)] = std::make_shared<const std::string>(big);
    if (!osmirapdf::apply_ops(*document, log)) {
      state.SkipWithError("the attachment is refused");
      return;
    }
    osmirapdf::SaveChoices request;
    request.full_rewrite = true;
    auto written = osmirapdf::handle_save(*document, request);
    if (!written) {
      state.SkipWithError("the save fails");
      return;
    }
    // Added up over the iterations and divided by their number after the loop: 1.5 s and 1.7 s
    // give 1.6 s.
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    saved_size = osmirapdf::save::written_save(*written)->bytes->size();
  }
  seconds /= static_cast<double>(state.iterations());

  const fs::path qpdf_out = folder / "qpdf.pdf";
  // The median of three runs, or 0 when a run exits with anything but 0. The ratio is then
  // reported as 0 instead of being divided by zero.
  const double qpdf = osmirapdf::bench::median_seconds(
      {"qpdf", source.string(), "--add-attachment", big_file.string(), "--mimetype=text/plain", "--",
       qpdf_out.string()},
      3);
  const auto one_core = std::chrono::steady_clock::now();
  // compressBound gives the worst-case size, so the output always fits. compress2 then overwrites
  // the bound with the real length, which is not needed here: only the time counts.
  uLongf bound = compressBound(big.size());
  std::string single(bound, '\0');
  compress2(reinterpret_cast<Bytef*>(single.data()), &bound, reinterpret_cast<const Bytef*>(big.data()), big.size(),
            6);
  state.counters["one_core_deflate_s"] =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - one_core).count();
  state.counters["ours_s"] = seconds;
  state.counters["qpdf_s"] = qpdf;
  state.counters["ratio"] = qpdf > 0 ? seconds / qpdf : 0;
  // file_size throws for a missing file, hence the check first.
  const double qpdf_size = fs::exists(qpdf_out) ? static_cast<double>(fs::file_size(qpdf_out)) : 0;
  state.counters["size_ratio"] = qpdf_size > 0 ? static_cast<double>(saved_size) / qpdf_size : 0;
  // Last, because qpdf's input and the output measured above both lie in this folder.
  fs::remove_all(folder);
}
BENCHMARK(BM_AttachSixtyMegabytesAndRewrite)->Unit(benchmark::kSecond)->Iterations(2);

}  // namespace
BENCHMARK_MAIN();
