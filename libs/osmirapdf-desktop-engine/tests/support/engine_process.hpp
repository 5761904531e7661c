#pragma once

// The real engine program in a child process, driven over pipes from the desktop
// program's side of the protocol: the child holds only its standard streams (the
// sandbox refuses inherited descriptors), its file ranges are served from a file,
// or as the test says, and its font requests are refused.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "osmirapdf/protocol/events.hpp"
#include "osmirapdf/protocol/fd_stream.hpp"
#include "osmirapdf/protocol/frame.hpp"
#include "osmirapdf/protocol/requests.hpp"

extern char** environ;

namespace osmirapdf::engine::testing {

// Reads a descriptor, giving up when nothing arrives for a while, so that a
// stuck engine fails its test instead of hanging it.
class PatientReader final : public protocol::ByteReader {
 public:
  explicit PatientReader(int fd, int timeout_ms = 10'000) : fd_(fd), timeout_ms_(timeout_ms) {}

  [[nodiscard]] std::expected<std::size_t, std::error_code> read_some(
      std::span<char> buffer) override {
    pollfd wanted{fd_, POLLIN, 0};
    for (;;) {
      const int ready = ::poll(&wanted, 1, timeout_ms_);
      if (ready == 0) return std::unexpected(std::make_error_code(std::errc::timed_out));
      if (ready < 0 && errno == EINTR) continue;
      break;
    }
    for (;;) {
      const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return std::unexpected(std::error_code(errno, std::generic_category()));
    }
  }

 private:
  int fd_;
  int timeout_ms_;
};

struct EngineExit {
  int status = 0;
  std::vector<std::string> lines;  // standard error, start-up lines left out

  bool exited(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
  bool has(std::string_view line) const { return std::ranges::count(lines, line) == 1; }
};

inline std::ostream& operator<<(std::ostream& out, const EngineExit& exit) {
  out << "status " << exit.status << ":";
  for (const auto& line : exit.lines) out << "\n  " << line;
  return out;
}

// The lines every start-up of this build writes, whatever the case.
inline bool start_up_line(std::string_view line) {
  return line == "rendering is off: render-backend-unavailable" ||
         line.starts_with("the sandbox is off") || line.starts_with("Landlock is off");
}

// The sandbox tests run the engine as shipped; elsewhere a debug engine (built
// like the tests) is switched off, since the sanitizers cannot run confined, and a
// release engine ignores the switch.
inline bool sandboxed_build() {
#if defined(OSMIRA_ENGINE_SANDBOXED) || defined(NDEBUG)
  return true;
#else
  return false;
#endif
}

class EngineProcess {
 public:
  explicit EngineProcess(std::vector<std::string> args = {}) {
    int input[2];
    int output[2];
    int errors[2];
    EXPECT_EQ(::pipe2(input, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(output, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(errors, O_CLOEXEC), 0);
    args.insert(args.begin(), OSMIRA_ENGINE_PROGRAM);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (!std::string_view(*entry).starts_with("OSMIRA_PDF_ENGINE_SANDBOX=")) {
        environment.emplace_back(*entry);
      }
    }
    if (!sandboxed_build()) environment.emplace_back("OSMIRA_PDF_ENGINE_SANDBOX=off");
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(input[0], 0);
      ::dup2(output[1], 1);
      ::dup2(errors[1], 2);
      ::close_range(3, ~0U, 0);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    ::close(errors[1]);
    input_ = input[1];
    output_ = output[0];
    errors_ = errors[0];
    reader_.emplace(output_);
    writer_.emplace(input_);
    error_reader_ = std::thread([this] {
      char buffer[4096];
      for (ssize_t got; (got = ::read(errors_, buffer, sizeof buffer)) > 0;) {
        error_text_.append(buffer, static_cast<std::size_t>(got));
      }
    });
  }
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;
  ~EngineProcess() {
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      (void)wait();
    }
  }

  pid_t pid() const { return pid_; }
  int output_fd() const { return output_; }
  int heartbeats() const { return heartbeats_; }
  // Where a document's ReadRange is answered from; without a file every range is
  // refused.
  void serve_file(protocol::DocId doc, std::string path) { files_[doc] = std::move(path); }
  // Sees every ReadRange first: answering true means it was answered or is held back.
  using RangeHook = std::function<bool(const protocol::event::ReadRange&)>;
  void hook_ranges(RangeHook hook) { range_hook_ = std::move(hook); }
  // Where a font face's file is answered from; without one a FontRequest is refused.
  void serve_font(std::uint32_t face, std::string path) { font_files_[face] = std::move(path); }
  // Every FontRequest the engine sent, in order.
  const std::vector<protocol::event::FontRequest>& fonts_asked() const { return fonts_; }
  // The body of the event next_event gave last.
  const syntax::Bytes& last_body() const { return last_body_; }
  // Every ReadRange the engine sent, in order.
  const std::vector<protocol::event::ReadRange>& ranges_asked() const { return ranges_; }

  void send(const protocol::EngineRequest& request, syntax::BytesView body = {}) {
    auto sent = protocol::write_frame(*writer_, request, body);
    ASSERT_TRUE(sent.has_value()) << protocol::frame_error_text(sent.error());
  }
  void send_raw(syntax::BytesView bytes) {
    ASSERT_TRUE(writer_->write_all(bytes).has_value());
    ASSERT_TRUE(writer_->flush().has_value());
  }
  void send_hello(std::uint16_t version = protocol::kProtocolVersion,
                  protocol::HelloLimits limits = {}) {
    send(protocol::request::Hello{version, std::move(limits)});
  }

  // The next frame as it came.
  std::expected<protocol::Frame<protocol::EngineEvent>, protocol::FrameError> next_frame() {
    return protocol::read_frame<protocol::EngineEvent>(*reader_, protocol::kMaxFrameLen);
  }

  // The next answer: heartbeats are counted, the engine's questions answered. None
  // at the end of the engine's output.
  std::optional<protocol::EngineEvent> next_event() {
    for (;;) {
      auto frame = next_frame();
      if (!frame) return std::nullopt;
      auto& event = frame->message;
      if (std::holds_alternative<protocol::event::Heartbeat>(event)) {
        ++heartbeats_;
      } else if (auto* range = std::get_if<protocol::event::ReadRange>(&event)) {
        ranges_.push_back(*range);
        if (!range_hook_ || !range_hook_(*range)) answer_range(*range);
      } else if (auto* font = std::get_if<protocol::event::FontRequest>(&event)) {
        answer_font(*font);
      } else {
        last_body_ = std::move(frame->body);
        return std::move(event);
      }
    }
  }

  // A handshake that must succeed.
  protocol::event::Ready handshake(protocol::HelloLimits limits = {}) {
    send_hello(protocol::kProtocolVersion, std::move(limits));
    auto frame = next_frame();
    EXPECT_TRUE(frame.has_value());
    if (!frame) return {};
    auto* ready = std::get_if<protocol::event::Ready>(&frame->message);
    EXPECT_NE(ready, nullptr);
    return ready ? *ready : protocol::event::Ready{};
  }

  // Everything the engine writes until it closes its output.
  std::string read_all_output() {
    std::string written;
    PatientReader out(output_);
    char buffer[4096];
    for (;;) {
      auto got = out.read_some(buffer);
      EXPECT_TRUE(got.has_value());
      if (!got || *got == 0) return written;
      written.append(buffer, *got);
    }
  }

  void close_input() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }

  // Closes the engine's input, reads its output to the end and waits for it.
  EngineExit wait() {
    close_input();
    while (next_frame()) {
    }
    EngineExit result;
    ::waitpid(pid_, &result.status, 0);
    waited_ = true;
    error_reader_.join();
    ::close(output_);
    ::close(errors_);
    std::istringstream lines(error_text_);
    for (std::string line; std::getline(lines, line);) {
      if (!start_up_line(line)) result.lines.push_back(line);
    }
    return result;
  }

  void answer_font(const protocol::event::FontRequest& font) {
    fonts_.push_back(font);
    const auto path = font_files_.find(font.font);
    if (path == font_files_.end()) {
      send(protocol::request::FontFailed{font.req, "no fonts in the tests"});
      return;
    }
    std::ifstream file(path->second, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    send(protocol::request::FontData{font.req}, bytes);
  }

  // Answers from the document's file.
  void answer_range(const protocol::event::ReadRange& range) {
    const auto path = files_.find(range.doc);
    std::ifstream file;
    if (path != files_.end()) file.open(path->second, std::ios::binary);
    std::string bytes(range.len, '\0');
    if (!file || !file.seekg(static_cast<std::streamoff>(range.offset)) ||
        !file.read(bytes.data(), range.len)) {
      send(protocol::request::RangeFailed{range.req, protocol::ErrorKind::Io, "out of the file"});
      return;
    }
    send(protocol::request::RangeData{range.req, range.offset}, bytes);
  }

 private:

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
  bool waited_ = false;
  int heartbeats_ = 0;
  std::map<protocol::DocId, std::string> files_;
  RangeHook range_hook_;
  std::vector<protocol::event::ReadRange> ranges_;
  std::map<std::uint32_t, std::string> font_files_;
  std::vector<protocol::event::FontRequest> fonts_;
  syntax::Bytes last_body_;
  std::optional<PatientReader> reader_;
  std::optional<protocol::FdWriter> writer_;
  std::thread error_reader_;
  std::string error_text_;
};

}  // namespace osmirapdf::engine::testing
