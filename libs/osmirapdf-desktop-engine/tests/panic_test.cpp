/*
 * Each test forks a child that panics in some way, and the parent then inspects how it died, the
 * frames it sent and the line it printed. die_in_child supplies the two pipes, register_sink
 * connects the hook to the frame pipe inside the child, and panics_in decodes the collected bytes.
 * The child does the dying because a panic ends the whole process. Two writers that never finish a
 * frame cover the case where the sink is already held when the panic comes.
 */
#include "osmirapdf/engine/panic/panic.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "osmirapdf/crash/capture.hpp"
#include "osmirapdf/protocol/fd_stream.hpp"
#include "osmirapdf/protocol/frame.hpp"

namespace osmirapdf::engine {
namespace {

// Ends at end of file or at a read error. End of file comes only when every copy of the pipe's
// writing end is closed, so the caller must close its own before calling this.
std::string read_to_end(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

struct Death {
  // The raw status word from waitpid, to be read through the W macros.
  int status = 0;
  std::string frames;  // what reached the frame pipe
  std::string line;    // what reached standard error
};

// Runs the body in a child with standard error and a frame pipe of its own; the body
// gets the pipe's writing end. The child must die.
Death die_in_child(const std::function<void(int frames)>& body) {
  int frames[2];
  int errors[2];
  EXPECT_EQ(::pipe2(frames, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(errors, O_CLOEXEC), 0);
  // The child inherits both pipes. If its body returns, _exit(0) ends it there, so it never goes
  // on to run the remaining tests, and its normal exit makes the aborted() checks fail.
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(errors[1], 2);
    ::close(frames[0]);
    body(frames[1]);
    ::_exit(0);
  }
  ::close(frames[1]);
  ::close(errors[1]);
  Death death;
  // The pipes are emptied one after the other, so the child's standard error has to fit in its
  // pipe's buffer while the frames are still being read. Waiting for the child comes last, since
  // one blocked on a full pipe could not end.
  death.frames = read_to_end(frames[0]);
  death.line = read_to_end(errors[0]);
  ::close(frames[0]);
  ::close(errors[0]);
  ::waitpid(child, &death.status, 0);
  return death;
}

// The signal number means something only if a signal ended the child, so that is tested first.
bool aborted(const Death& death) { return WIFSIGNALED(death.status) && WTERMSIG(death.status) == SIGABRT; }

// The sink of a child over the frame pipe, registered with the hook.
std::shared_ptr<protocol::FrameSink> register_sink(protocol::ByteWriter& frames) {
  // The writer is passed by reference, so callers declare it before the sink and keep both as
  // locals of the body until the child dies.
  auto sink = std::make_shared<protocol::FrameSink>(frames, protocol::standard_error_writer());
  set_panic_writer(sink);
  return sink;
}

// The Panic events of the bytes, decoded as the desktop program does; and that
// nothing else came.
std::vector<protocol::PanicSummary> panics_in(const std::string& frames) {
  int pipe[2];
  EXPECT_EQ(::pipe(pipe), 0);
  // All bytes are written before anyone reads, so they must fit in the pipe's buffer or this call
  // would block. Closing the writing end afterwards is what lets the loop below finish.
  EXPECT_EQ(::write(pipe[1], frames.data(), frames.size()), static_cast<ssize_t>(frames.size()));
  ::close(pipe[1]);
  protocol::FdReader reader(pipe[0]);
  std::vector<protocol::PanicSummary> panics;
  for (;;) {
    // Reads until the first error, which has to be Closed: any other kind, such as from a damaged
    // frame, fails the test.
    auto frame = protocol::read_frame<protocol::EngineEvent>(reader, protocol::kMaxFrameLen);
    if (!frame) {
      EXPECT_EQ(frame.error().kind(), protocol::FrameError::Kind::Closed);
      break;
    }
    const auto* panic = std::get_if<protocol::event::Panic>(&frame->message);
    EXPECT_NE(panic, nullptr);
    EXPECT_TRUE(frame->body.empty());
    // The frames are the summary's own concern; here only what the hook makes of the panic.
    if (panic != nullptr) panics.push_back({panic->summary.message, panic->summary.location, {}});
  }
  ::close(pipe[0]);
  return panics;
}

TEST(PanicHookTest, RegisteredWriterGetsOnePanicFrameAndTheLine) {
  struct Case {
    PanicInfo panic;
    protocol::PanicSummary summary;
    std::string line;
  };
  // 1000 characters of two bytes each, 2000 bytes in all, to try the 1024-byte limit on messages.
  std::string two_byte;
  for (int i = 0; i < 1000; ++i) two_byte += "\xC3\xA9";  // é
  // Backslashes in a path become slashes in both the frame and the line. 1024 bytes are exactly
  // 512 of the two-byte characters, so that cut is clean. With "x" in front, 1024 would split a
  // character, so the text ends at 1023 bytes: the "x" and 511 whole characters.
  const Case cases[] = {
      {{"boom", protocol::SourceLocation{"a\\b\\c", 3, 4}},
       {"boom", protocol::SourceLocation{"a/b/c", 3, 4}, {}},
       "panicked at a/b/c:3:4: boom\n"},
      {{std::nullopt, std::nullopt}, {"a panic with no message", std::nullopt, {}},
       "panicked: a panic with no message\n"},
      {{two_byte, std::nullopt}, {two_byte.substr(0, 1024), std::nullopt, {}},
       "panicked: " + two_byte.substr(0, 1024) + "\n"},
      // One byte over the limit, the cut falls inside the last character.
      {{"x" + two_byte.substr(0, 1024), std::nullopt}, {"x" + two_byte.substr(0, 1022), std::nullopt, {}},
       "panicked: x" + two_byte.substr(0, 1022) + "\n"},
  };
  for (const auto& [panic, summary, line] : cases) {
    // Capturing by reference works across the fork, as the child has its own copy of the parent's
    // memory.
    const Death death = die_in_child([&panic](int fd) {
      protocol::FdWriter frames(fd);
      const auto sink = register_sink(frames);
      report_panics(panic);
    });
    EXPECT_TRUE(aborted(death)) << line;
    EXPECT_EQ(death.line, line);
    EXPECT_EQ(panics_in(death.frames), std::vector<protocol::PanicSummary>{summary}) << line;
  }
}

TEST(PanicHookTest, BeforeRegistrationOnlyTheLine) {
  // With no sink registered, the frame pipe closes empty. The location in the line is that of the
  // panic call, hence this file's name.
  const Death death = die_in_child([](int) { panic("too early"); });
  EXPECT_TRUE(aborted(death));
  EXPECT_TRUE(death.frames.empty());
  EXPECT_TRUE(death.line.starts_with("panicked at ")) << death.line;
  EXPECT_TRUE(death.line.ends_with(": too early\n")) << death.line;
  EXPECT_NE(death.line.find("panic_test.cpp:"), std::string::npos) << death.line;
}

TEST(PanicHookTest, LaterRegistrationsChangeNothing) {
  const Death death = die_in_child([](int fd) {
    protocol::FdWriter frames(fd);
    const auto first = register_sink(frames);
    // Writes to standard error. Had the second registration replaced the first, the frame would
    // land there and the frame pipe would hold none.
    protocol::FdWriter elsewhere(2);
    const auto second = register_sink(elsewhere);
    panic("once");
  });
  EXPECT_TRUE(aborted(death));
  EXPECT_EQ(panics_in(death.frames).size(), 1u);
  EXPECT_TRUE(death.line.ends_with(": once\n")) << death.line;
}

// Exceptions that escape a thread body or a guarded job are panics with their text.
TEST(PanicHookTest, EscapingExceptionsArePanics) {
  struct Case {
    std::function<void()> escape;
    std::string message;
  };
  // An exception leaving a thread's body makes the runtime call std::terminate, so the join never
  // returns. Thrown strings and string literals give their text; an int, or a terminate with no
  // exception at all, gives the fixed message.
  const Case cases[] = {
      {[] { std::thread([] { throw std::runtime_error("worker failed"); }).join(); }, "worker failed"},
      {[] { catch_panics([] { throw std::string("owned text"); }); }, "owned text"},
      {[] { catch_panics([] { throw "static text"; }); }, "static text"},
      {[] { catch_panics([] { throw 42; }); }, "a panic with no message"},
      {[] { std::terminate(); }, "a panic with no message"},
  };
  for (const auto& [escape, message] : cases) {
    const Death death = die_in_child([&escape](int fd) {
      protocol::FdWriter frames(fd);
      const auto sink = register_sink(frames);
      // The thread and std::terminate cases reach the panic code only through this hook, so it has
      // to be installed before escape() runs.
      install_panic_hook();
      escape();
    });
    EXPECT_TRUE(aborted(death)) << message;
    // An exception carries no source location, so the line has the short form without "at".
    EXPECT_EQ(death.line, "panicked: " + message + "\n");
    const auto panics = panics_in(death.frames);
    // Stops the test here if there is no panic, since the next line indexes the first one.
    ASSERT_EQ(panics.size(), 1u) << message;
    EXPECT_EQ(panics[0].message, message);
  }
}

// A writer that panics in the middle of a frame: the panicking thread holds the sink.
class PanickingWriter final : public protocol::ByteWriter {
 public:
  // Called from inside send_event, so the hook runs on the very thread that holds the sink;
  // waiting for the sink there would never end.
  std::expected<void, std::error_code> write_all(syntax::BytesView) override { panic("mid-frame"); }
  std::expected<void, std::error_code> flush() override { return {}; }
};

// A writer that blocks in the middle of a frame until the process ends.
class BlockedWriter final : public protocol::ByteWriter {
 public:
  std::expected<void, std::error_code> write_all(syntax::BytesView) override {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    // The condition is never true, so this does not return, whatever wakes it. The wait gives up
    // the mutex, which lets wait_until_entered take it and see the flag.
    changed_.wait(lock, [] { return false; });
    return {};
  }
  std::expected<void, std::error_code> flush() override { return {}; }
  void wait_until_entered() {
    std::unique_lock lock(mutex_);
    // The flag stays true once set, so it does not matter whether the writer got there before or
    // after this wait began.
    changed_.wait(lock, [this] { return entered_; });
  }

 private:
  // Guards entered_, which one thread sets and another reads.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
};

TEST(PanicHookTest, HeldSinkSkipsTheFrameAndStillAborts) {
  const Death self = die_in_child([](int) {
    PanickingWriter frames;
    const auto sink = register_sink(frames);
    protocol::send_event(*sink, protocol::event::Heartbeat{});
  });
  EXPECT_TRUE(aborted(self));
  EXPECT_TRUE(self.line.ends_with(": mid-frame\n")) << self.line;

  const Death other = die_in_child([](int) {
    BlockedWriter frames;
    const auto sink = register_sink(frames);
    // Detached because the thread never finishes and a join would hang. It uses locals by
    // reference, which is sound only because the panic below ends the process before they go out
    // of scope.
    std::thread([&] { protocol::send_event(*sink, protocol::event::Heartbeat{}); }).detach();
    // Makes sure the other thread holds the sink before the panic starts; otherwise the panic
    // might find it free and the case would not be tested.
    frames.wait_until_entered();
    panic("while another writes");
  });
  EXPECT_TRUE(aborted(other));
  EXPECT_TRUE(other.line.ends_with(": while another writes\n")) << other.line;
}

TEST(PanicHookTest, ReportedPanicTellsTheCrashHandler) {
  const Death death = die_in_child([](int) {
    ::signal(SIGABRT, [](int) {
      // Runs when the panic aborts. It writes one byte straight to descriptor 2 and leaves through
      // _exit, both allowed in a signal handler.
      const char mark = crash::panic_in_progress.load() ? 'Y' : 'N';
      (void)::write(2, &mark, 1);
      ::_exit(3);
    });
    panic("flagged");
  });
  // The handler turns the abort into a normal exit, so aborted() would be false here. The Y after
  // the line break shows that the flag was set and the line already written when the signal came.
  ASSERT_TRUE(WIFEXITED(death.status));
  EXPECT_TRUE(death.line.ends_with(": flagged\nY")) << death.line;
}

}  // namespace
}  // namespace osmirapdf::engine
