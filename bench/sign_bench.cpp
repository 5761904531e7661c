// A ~10,000-page document signed on a new invisible field: through the real engine
// program (no renderer) the file is opened, the signing asked, the signed update
// written with the identity's PKCS#12 file and every byte fetched as the desktop
// program pulls it. The same run times pdfsig adding a signature to the same file with
// the same identity from an NSS database; the ratio's goal is 1.0 or less. Both sign
// adbe.pkcs7.detached with SHA-256: this pdfsig cannot add an ETSI.CAdES.detached one.
// pdfsig must call the last round's signed file valid over the whole document. The
// identity (RSA 2048, self-signed) and the file are made in the run and removed at the
// end; the machine's load is reported.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.hpp"
#include "engine_edits.hpp"
#include "osmirapdf/desktop/client/engine_client.hpp"
#include "osmirapdf/desktop/client/engine_requests.hpp"
#include "osmirapdf/desktop/client/opened_files.hpp"
#include "osmirapdf/desktop/client/save_jobs.hpp"

namespace {

namespace bench = osmirapdf::bench;
namespace desktop = osmirapdf::desktop;
namespace protocol = osmirapdf::protocol;
namespace syntax = osmirapdf::syntax;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPages = 10000;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A self-signed identity as a PKCS#12 file and in an NSS database under "signer".
struct Identity {
  fs::path dir;
  fs::path p12;
  std::string nss;
  bool ready = false;
};

Identity make_identity() {
  Identity id;
  id.dir = fs::temp_directory_path() / ("osmira-sign-bench." + std::to_string(::getpid()));
  fs::create_directories(id.dir / "nss");
  const auto at = [&](const char* name) { return (id.dir / name).string(); };
  id.p12 = id.dir / "id.p12";
  id.nss = "sql:" + at("nss");
  const std::vector<std::vector<std::string>> steps = {
      {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", at("key.pem"), "-out", at("cert.pem"),
       "-days", "30", "-subj", "/CN=Bench"},
      {"openssl", "pkcs12", "-export", "-inkey", at("key.pem"), "-in", at("cert.pem"), "-out", id.p12.string(),
       "-passout", "pass:pw", "-name", "signer"},
      {"certutil", "-N", "-d", id.nss, "--empty-password"},
      {"pk12util", "-i", id.p12.string(), "-d", id.nss, "-W", "pw"},
  };
  id.ready = std::ranges::all_of(steps, [](const auto& step) { return bench::run_quietly(step) == 0; });
  return id;
}

std::string sign_log(const std::string& page) {
  return R"({"v":1,"ops":[{"op":"sign","args":{"target":{"kind":"newField","page":")" + page +
         R"(","rect":[0,0,0,0],"name":"seal"},"params":{"claimedTime":"D:20260101120000Z","subfilter":"pkcs7Detached"}}}]})";
}

// The file opened, the signing asked and the signed update written and fetched into
// `section`: the seconds from the open to the last byte, or what failed.
std::expected<double, std::string> sign_through_engine(desktop::EngineClient& engines, const fs::path& file,
                                                       const std::string& pkcs12, std::string& section) {
  section.clear();
  const desktop::SaveSink keep = [&section](std::string_view bytes) {
    section.append(bytes);
    return std::expected<void, desktop::SystemError>{};
  };
  const auto start = Clock::now();
  auto registered = engines.opened().register_file(file, "main");
  if (!registered) return std::unexpected("the file could not be registered");
  auto opened = desktop::request_open(engines, "main", registered->doc, registered->len);
  if (!opened || opened->pages.empty()) return std::unexpected("the engine did not open the file");
  const std::string log = sign_log(opened->pages.front().id);
  if (!desktop::edit_request(engines, "main", opened->doc, protocol::edit::Apply{syntax::SecretBytes(syntax::BytesView(log))}))
    return std::unexpected("the signing was refused");
  auto reply = desktop::save_job_request(
      engines, "main", opened->doc,
      protocol::save_job::WriteSigned{{}, syntax::SecretBytes(syntax::BytesView(pkcs12)), syntax::SecretBytes("pw")});
  if (!reply) return std::unexpected("the signed save failed");
  const auto written = desktop::written_answer(reply->answer);
  if (!written || !desktop::pull_save_output(engines, "main", opened->doc, written->len, keep))
    return std::unexpected("the signed save failed");
  const double seconds = since(start);
  desktop::drop_save_output(engines, "main", opened->doc);
  return seconds;
}

void BM_SignTenThousandPagesAgainstPdfsig(benchmark::State& state) {
  const Identity id = make_identity();
  if (!id.ready) return state.SkipWithError("the identity was not made");
  const fs::path& file = bench::big_file(bench::source_document("OSMIRA_SIGN_BENCH_PDF"), kPages, "osmira-sign-bench.pdf");
  const fs::path out = id.dir / "pdfsig.pdf";
  std::vector<double> peer_times;
  for (int i = 0; i < 3; ++i) {
    fs::remove(out);
    const auto start = Clock::now();
    if (bench::run_quietly({"pdfsig", "-nssdir", id.nss, "-nick", "signer", "-add-signature",
                            "-new-signature-field-name", "seal", file.string(), out.string()}) != 0)
      return state.SkipWithError("pdfsig failed");
    peer_times.push_back(since(start));
  }
  const double peer = bench::median(peer_times);

  ::unsetenv("OSMIRA_PDF_PDFIUM_DIR");
  desktop::EngineConfig config;
  config.request_timeout = std::chrono::minutes(10);
  auto engines = desktop::EngineClient::create(config, [] { return desktop::EngineLaunch(OSMIRA_ENGINE_PROGRAM, {}); });
  if (!engines->engine_for("main")) return state.SkipWithError("the engine did not start");
  const std::string pkcs12 = bench::read_file(id.p12);
  std::vector<double> times;
  std::string section;
  for (auto _ : state) {
    const auto time = sign_through_engine(*engines, file, pkcs12, section);
    if (!time) return state.SkipWithError(time.error().c_str());
    times.push_back(*time);
  }
  engines->stop_all();
  const fs::path signed_file = id.dir / "ours.pdf";
  {
    std::ofstream out(signed_file, std::ios::binary);
    out << bench::read_file(file) << section;
  }
  const auto checked = bench::command_output({"pdfsig", "-nssdir", id.nss, "-nocert", signed_file.string()});
  if (!checked || checked->find("Signature is Valid.") == std::string::npos ||
      checked->find("Total document signed") == std::string::npos)
    return state.SkipWithError("pdfsig did not call the signed file valid");
  bench::report_rounds(state, times, "pdfsig", peer);  // goal: a ratio of 1.0 or less
  fs::remove_all(id.dir);
  fs::remove(file);
}
BENCHMARK(BM_SignTenThousandPagesAgainstPdfsig)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
