// The sandbox tests' child: arranges what a case asks for (a second thread, the crash
// link), then runs the engine's sandbox self-test.
//   sandbox_child [--memory-limit BYTES] [--crash-fd FD --crash-pid PID] [--extra-thread]
//                 [--show-panic-frames]
// With --show-panic-frames the panic hook's event is decoded in the child and each of
// its frames printed as "frame\t{module}\t{function}" on standard output.

#include <unistd.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "osmirapdf/engine/panic/panic.hpp"
#include "osmirapdf/engine/selftest/selftest.hpp"
#include "osmirapdf/protocol/fd_stream.hpp"
#include "osmirapdf/protocol/frame.hpp"
#include "osmirapdf/protocol/memory_stream.hpp"
#include "osmirapdf/syntax/number_text.hpp"

namespace {

// Collects the frame the hook writes and prints the frames of its Panic event.
class PanicFrameLines final : public osmirapdf::protocol::ByteWriter {
 public:
  std::expected<void, std::error_code> write_all(osmirapdf::syntax::BytesView bytes) override {
    bytes_.append(bytes);
    osmirapdf::protocol::MemoryReader reader(bytes_);
    auto frame =
        osmirapdf::protocol::read_frame<osmirapdf::protocol::EngineEvent>(reader, osmirapdf::protocol::kMaxFrameLen);
    if (!frame) return {};
    if (const auto* panic = std::get_if<osmirapdf::protocol::event::Panic>(&frame->message)) {
      std::string lines;
      for (const auto& native : panic->summary.frames) lines += "frame\t" + native.module + "\t" + native.function + "\n";
      osmirapdf::protocol::FdWriter out(1, 0);
      (void)out.write_all(lines);
    }
    bytes_.clear();
    return {};
  }
  std::expected<void, std::error_code> flush() override { return {}; }

 private:
  std::string bytes_;
};

}  // namespace

int main(int argc, char** argv) {
  osmirapdf::engine::SandboxConfig config;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    const auto value = [&] {
      return i + 1 < argc ? osmirapdf::syntax::read_uint64(argv[++i]) : std::nullopt;
    };
    if (option == "--memory-limit") {
      config.memory_limit = value().value_or(0);
    } else if (option == "--crash-fd") {
      config.crash_socket_fd = static_cast<int>(value().value_or(0));
    } else if (option == "--crash-pid") {
      config.crash_server_pid = static_cast<std::uint32_t>(value().value_or(0));
    } else if (option == "--show-panic-frames") {
      static PanicFrameLines lines;
      osmirapdf::engine::set_panic_writer(
          std::make_shared<osmirapdf::protocol::FrameSink>(lines, osmirapdf::protocol::standard_error_writer()));
    } else if (option == "--extra-thread") {
      // Blocks for the life of the process.
      std::thread([] {
        for (;;) ::pause();
      }).detach();
    } else {
      return 2;
    }
  }
  return osmirapdf::engine::run_sandbox_selftest(config);
}
