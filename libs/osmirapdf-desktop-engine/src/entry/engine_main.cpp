#include "osmirapdf/engine/entry/engine_main.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "osmirapdf/crash/capture.hpp"
#include "osmirapdf/crash/summary.hpp"
#include "osmirapdf/engine/entry/options.hpp"
#include "osmirapdf/engine/fonts/font_lookup.hpp"
#include "osmirapdf/engine/loop/frame_loop.hpp"
#include "osmirapdf/engine/loop/heartbeat.hpp"
#include "osmirapdf/engine/panic/panic.hpp"
#include "osmirapdf/engine/sandbox/sandbox.hpp"
#include "osmirapdf/engine/selftest/selftest.hpp"
#include "osmirapdf/engine/worker/worker.hpp"
#include "osmirapdf/protocol/fd_stream.hpp"
#include "osmirapdf/render/pdfium.hpp"
#include "osmirapdf/render/system_fonts.hpp"

namespace osmirapdf::engine {

namespace {

constexpr std::chrono::milliseconds kCrashMonitorWait{2'000};
constexpr std::string_view kNoDumps = "native crashes won't leave a dump: ";

// One write of the whole line: under the sandbox nothing else may touch descriptor 2.
void diagnose(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  (void)protocol::standard_error_writer().write_all(line);
}

// The sandbox of step six, with its lines; none after a failure, already told.
std::optional<std::vector<protocol::SandboxLayer>> confine(const SandboxConfig& config) {
  auto layers = start_sandbox(config);
  if (!layers) {
    diagnose("the sandbox could not be applied: " + layers.error().chain());
    return std::nullopt;
  }
  if (std::ranges::any_of(*layers, [](const protocol::SandboxLayer& layer) {
        return std::holds_alternative<protocol::layer::Off>(layer);
      })) {
    diagnose(kSandboxOffLine);
  }
  return std::move(*layers);
}

// A dump is untrusted input, so it is read only once the engine is confined, under
// the default limit whatever the command line asks.
int summarize_standard_input() {
  if (!confine(SandboxConfig{})) return 1;
  protocol::FdReader in(STDIN_FILENO);
  std::string dump;
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    auto got = in.read_some(buffer);
    if (!got) {
      diagnose("the dump could not be read: " + got.error().message());
      return 1;
    }
    if (*got == 0) break;
    dump.append(buffer.data(), *got);
  }
  auto summary = crash::summarize_dump_json(dump);
  if (!summary) {
    diagnose("the dump could not be read: " + summary.error().display());
    return 1;
  }
  summary->push_back('\n');
  protocol::FdWriter out(STDOUT_FILENO);
  if (!out.write_all(*summary) || !out.flush()) return 1;
  return 0;
}

// Crash capture: only a working one hands its descriptor and the monitor to the
// sandbox, which then keeps that descriptor usable.
std::optional<crash::CrashCapture> capture_crashes(const EngineOptions& options,
                                                   SandboxConfig& config) {
  if (options.crash_socket.has_value() != options.crash_server_pid.has_value()) {
    diagnose(std::string(kNoDumps) + "--crash-socket and --crash-server-pid go together");
    return std::nullopt;
  }
  if (!options.crash_socket) return std::nullopt;
  auto capture = crash::install_crash_capture(*options.crash_socket, *options.crash_server_pid,
                                              kCrashMonitorWait);
  if (!capture) {
    diagnose(std::string(kNoDumps) + crash::report_install_failure(capture.error()));
    return std::nullopt;
  }
  if (!capture->socket_fd()) {
    diagnose(std::string(kNoDumps) + "the crash socket's descriptor is unknown");
    crash::detach_crash_handler(std::move(*capture));
    return std::nullopt;
  }
  config.crash_socket_fd = capture->socket_fd();
  config.crash_server_pid = options.crash_server_pid;
  return std::move(*capture);
}

// Standard output with the sink over it, shared by every sender; the heartbeat,
// which is never joined, keeps it alive to the end of the process.
struct StandardOutput {
  protocol::FdWriter writer{STDOUT_FILENO};
  protocol::FrameSink sink{writer, protocol::standard_error_writer()};
};

// None, after the line "rendering is off: ...", when PDFium cannot be loaded.
std::shared_ptr<const render::RenderBackend> load_renderer(
    const EngineOptions& options, std::shared_ptr<render::SystemFontSource> fonts) {
  auto backend = render::bind_pdfium_library(render::pdfium_folder(options.pdfium));
  if (!backend) {
    diagnose("rendering is off: " +
             std::string(code_name(render::render_error_code(backend.error()))));
    return nullptr;
  }
  (void)render::install_system_fonts(std::move(fonts));
  return std::move(*backend);
}

// Opening a large document builds tens of megabytes of small objects on the worker
// thread. A thread's own heap grows by exactly what each allocation lacks, one
// mprotect and a run of page faults per step, thousands of them per open; the main
// heap instead grows by a pad of its own. So every thread shares the main heap, it
// grows and shrinks in steps of many megabytes, and blocks up to a tile's size come
// from it rather than from a mapping made and unmapped for each.
void tune_allocator() {
  constexpr int kStep = 32 << 20;
  (void)::mallopt(M_ARENA_MAX, 1);
  (void)::mallopt(M_TOP_PAD, kStep);
  (void)::mallopt(M_TRIM_THRESHOLD, 2 * kStep);
  (void)::mallopt(M_MMAP_THRESHOLD, 16 << 20);
}

// A tile is 4 MiB and more: a larger pipe takes it in a few turns instead of one
// per 64 KiB, each a wake-up of both programs. A pipe that refuses (over the
// system's limit, or not a pipe at all) keeps its size.
void widen_output_pipe() {
  constexpr int kPipeBytes = 1 << 20;
  (void)::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, kPipeBytes);
}

int serve(const EngineOptions& options) {
  tune_allocator();
  widen_output_pipe();
  SandboxConfig config;
  config.memory_limit = options.memory_limit;
  auto capture = capture_crashes(options, config);

  // PDFium is loaded before the sandbox shuts the file system away; the font lookup
  // it calls learns the desktop program's fonts only after the handshake.
  auto fonts = std::make_shared<FontLookup>();
  auto backend = load_renderer(options, fonts);

  const auto layers = confine(config);
  if (!layers) return 1;
  install_panic_hook();

  protocol::FdReader in(STDIN_FILENO);
  auto output = std::make_shared<StandardOutput>();
  const std::shared_ptr<protocol::FrameSink> sink(output, &output->sink);

  auto limits = handshake(in, *sink, static_cast<std::uint32_t>(::getpid()), *layers);
  if (!limits) {
    diagnose("stopped: " + protocol::frame_error_text(limits.error()));
    return 1;
  }
  set_panic_writer(sink);

  auto reads = std::make_shared<ReadRegistry>(sink);
  EngineState state{sink, reads, std::make_shared<FontProvider>(reads),
                    std::make_shared<JobQueue>()};
  fonts->link(state.fonts);
  auto running = std::make_shared<std::atomic<bool>>(true);

  std::thread worker([context = WorkerContext{sink, reads,
                                              std::make_shared<const protocol::HelloLimits>(
                                                  std::move(*limits)),
                                              std::move(backend), {}},
                      jobs = state.jobs]() mutable {
    const crash::ThreadSignalStack signal_stack;
    worker_loop(std::move(context), *jobs);
  });
  std::thread([running, jobs = state.jobs, sink] {
    const crash::ThreadSignalStack signal_stack;
    ::prctl(PR_SET_NAME, "engine-heartbeat", 0, 0, 0);
    catch_panics([&] { run_heartbeat(*running, *jobs, *sink); });
  }).detach();

  const auto served = serve_frames(in, state);

  running->store(false);
  reads->close();
  state.jobs->close_queue();
  worker.join();
  int code = 0;
  if (!served) {
    diagnose("stopped: " + protocol::frame_error_text(served.error()));
    code = 1;
  }
  capture.reset();
  return code;
}

}  // namespace

int engine_main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + std::min(argc, 1), argv + argc);
  const auto options = parse_options(args);
  if (!options) {
    diagnose(options.error());
    return 1;
  }
  // A closed pipe must be a failed write, not the end of the process.
  ::signal(SIGPIPE, SIG_IGN);
  if (options->sandbox_selftest) {
    SandboxConfig config;
    config.memory_limit = options->memory_limit;
    return run_sandbox_selftest(config);
  }
  if (options->summarize_dump) return summarize_standard_input();
  return serve(*options);
}

}  // namespace osmirapdf::engine
