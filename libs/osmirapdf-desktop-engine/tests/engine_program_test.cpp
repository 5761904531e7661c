// The engine program end to end: the real program in a child, over pipes. The plain
// build runs it confined, the sanitizer builds with the sandbox switched off.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "osmirapdf/crash/minidump_writer.hpp"
#include "osmirapdf/crash/summary.hpp"
#include "osmirapdf/protocol/frame.hpp"
#include "support/engine_process.hpp"

namespace osmirapdf::engine {
namespace {

using testing::EngineProcess;
namespace event = protocol::event;
namespace request = protocol::request;

// Runs the engine program as a child process in each test, feeds it typed requests or raw bytes,
// and judges it by the events it sends back, its exit code and the lines it leaves behind. A test
// usually completes the handshake first, reads the expected answers in order and calls wait last,
// which yields the exit code and the collected lines together. Protocol errors reach both sides:
// the same text is expected as an Error event and as a line. The option and dump tests skip the
// handshake where the program is meant to end without serving.
std::string prefix(std::uint32_t length, std::uint16_t version = protocol::kProtocolVersion) {
  std::string bytes;
  // The length goes out lowest byte first, the cast keeping the low eight bits of each shift: 100
  // becomes the bytes 64 00 00 00 in hex.
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>(length >> shift));
  bytes.push_back(static_cast<char>(version));
  bytes.push_back(static_cast<char>(version >> 8));
  return bytes;
}

event::Error protocol_error(std::string message) {
  // The empty request id says that the error belongs to the connection and answers no single
  // request.
  return event::Error{std::nullopt, protocol::ErrorKind::Protocol, std::move(message)};
}

TEST(EngineProgramTest, HandshakeAnswersReadyAndShutdownEndsCleanly) {
  EngineProcess engine;
  const auto ready = engine.handshake();
  // The version is a plain number here, not kProtocolVersion, so a change of the protocol version
  // shows up in this test and in OptionTexts.
  EXPECT_EQ(ready.version, 18);
  EXPECT_EQ(ready.pid, static_cast<std::uint32_t>(engine.pid()));
  if (testing::sandboxed_build()) {
    const auto& layers = ready.sandboxed.layers;
    // The order of the first and last layers is part of the check. Linux lets an unprivileged
    // process install a seccomp filter only once no_new_privs is set. The memory limit may stand
    // anywhere in the list.
    EXPECT_EQ(layers.front(), protocol::SandboxLayer(protocol::layer::NoNewPrivs{}));
    EXPECT_EQ(layers.back(), protocol::SandboxLayer(protocol::layer::Seccomp{}));
    EXPECT_NE(std::ranges::find(layers, protocol::SandboxLayer(protocol::layer::MemoryLimit{})),
              layers.end());
  } else {
    EXPECT_EQ(ready.sandboxed.layers,
              std::vector<protocol::SandboxLayer>{protocol::layer::Off{}});
  }
  engine.send(request::Shutdown{});
  const auto exit = engine.wait();
  EXPECT_TRUE(exit.exited(0)) << exit;
  EXPECT_TRUE(exit.lines.empty()) << exit;
}

TEST(EngineProgramTest, EndOfInputAfterTheHandshakeIsACleanEnd) {
  EngineProcess engine;
  engine.handshake();
  // No Shutdown is sent, so exit code 0 shows that the end of input counts as an ordinary stop
  // once the handshake is done. The first case of the next test ends the input before it and
  // expects 1.
  const auto exit = engine.wait();
  EXPECT_TRUE(exit.exited(0)) << exit;
  EXPECT_TRUE(exit.lines.empty()) << exit;
}

TEST(EngineProgramTest, FailedHandshakesEndTheEngine) {
  struct Case {
    std::optional<protocol::EngineRequest> first;  // none: the input ends at once
    std::optional<std::string> answer;             // the protocol Error sent back
    std::string stopped;                           // the frame error stopping the engine
  };
  // The first row sends nothing, so there is no message to answer and just the stop is logged. The
  // last row offers version 17, one below the version the engine reports.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, "the pipe closed"},
      {request::Shutdown{}, "the first message was not Hello",
       protocol::frame_error_text(protocol::FrameError::malformed("the first message was not Hello"))},
      {request::Hello{17, {}}, "main process speaks protocol 17",
       protocol::frame_error_text(protocol::FrameError::version(17))},
  };
  for (const auto& test : cases) {
    EngineProcess engine;
    if (test.first) engine.send(*test.first);
    // In the first row this close is what the engine reacts to; in the others it follows the
    // refused message.
    engine.close_input();
    auto frame = engine.next_frame();
    if (test.answer) {
      ASSERT_TRUE(frame.has_value()) << *test.answer;
      EXPECT_EQ(frame->message, protocol::EngineEvent(protocol_error(*test.answer)));
    } else {
      EXPECT_FALSE(frame.has_value());
    }
    const auto exit = engine.wait();
    EXPECT_TRUE(exit.exited(1)) << exit;
    // For Hello with version 17 the expected lines are "main process speaks protocol 17" and then
    // "stopped: " with the text of the version error.
    std::vector<std::string> lines;
    if (test.answer) lines.push_back(*test.answer);
    lines.push_back("stopped: " + test.stopped);
    EXPECT_EQ(exit.lines, lines) << exit;
  }
}

TEST(EngineProgramTest, SecondHelloIsRefusedAndServingGoesOn) {
  EngineProcess engine;
  engine.handshake();
  engine.send_hello();
  EXPECT_EQ(engine.next_event(), protocol::EngineEvent(protocol_error("Hello sent twice")));
  // Document 3 was not opened. The UnknownDocument answer to request 7 shows that the engine still
  // serves after the refused Hello.
  engine.send(request::DescribePages{7, 3});
  EXPECT_EQ(engine.next_event(),
            protocol::EngineEvent(event::Error{7, protocol::ErrorKind::UnknownDocument,
                                               "no such document"}));
  // An answer nobody asked for, a font list twice and a cancel of nothing are taken
  // in silence.
  engine.send(request::RangeData{99, 0}, "bytes");
  engine.send(request::FontFailed{98, "none"});
  engine.send(request::Fonts{{protocol::FontFace{1, "Serif", "Regular", 400, false, 1}}});
  engine.send(request::Fonts{});
  engine.send(request::Cancel{7});
  engine.send(request::Close{3});
  // The next event read must belong to request 8, which proves that none of the six messages
  // before it was answered.
  engine.send(request::DescribeDocument{8, 3});
  EXPECT_EQ(engine.next_event(),
            protocol::EngineEvent(event::Error{8, protocol::ErrorKind::UnknownDocument,
                                               "no such document"}));
  engine.send(request::Shutdown{});
  const auto exit = engine.wait();
  EXPECT_TRUE(exit.exited(0)) << exit;
  // The two UnknownDocument answers leave no line; the repeated Hello is all that gets logged.
  EXPECT_EQ(exit.lines, std::vector<std::string>{"Hello sent twice"}) << exit;
}

TEST(EngineProgramTest, UnreadableFrameIsReportedOnceAndEndsTheEngine) {
  struct Case {
    std::string bytes;
    protocol::FrameError error;
  };
  // The first length is one past the limit and just 16 bytes follow, so the engine has to refuse
  // on the prefix alone. The second announces 100 bytes, but 2 version bytes and 10 more arrive
  // before the input closes.
  const std::vector<Case> cases = {
      {prefix(protocol::kMaxFrameLen + 1) + std::string(16, '\0'),
       protocol::FrameError::too_long(protocol::kMaxFrameLen, protocol::kMaxFrameLen + 1)},
      {prefix(100) + std::string(10, '\0'), protocol::FrameError::cut_short()},
  };
  for (const auto& test : cases) {
    EngineProcess engine;
    engine.handshake();
    engine.send_raw(test.bytes);
    engine.close_input();
    // One text serves as the Error event and the first logged line, while the "stopped: " line
    // repeats the frame error without the leading words.
    const std::string text = "unreadable frame: " + protocol::frame_error_text(test.error);
    EXPECT_EQ(engine.next_event(), protocol::EngineEvent(protocol_error(text)));
    const auto exit = engine.wait();
    EXPECT_TRUE(exit.exited(1)) << exit;
    EXPECT_EQ(exit.lines, (std::vector<std::string>{
                              text, "stopped: " + protocol::frame_error_text(test.error)}))
        << exit;
  }
}

TEST(EngineProgramTest, UndecodableFrameIsReportedAndEndsTheEngine) {
  // A header whose kind is past the last request kind.
  const std::string header = "\x7f";
  EngineProcess engine;
  engine.handshake();
  // The length counts what follows it: 2 version bytes, 4 bytes of header length and the header
  // itself, 7 in all. The explicit size 4 keeps the zero bytes, where a plain literal would end
  // after its first byte.
  engine.send_raw(prefix(static_cast<std::uint32_t>(6 + header.size())) +
                  std::string("\x01\x00\x00\x00", 4) + header);
  auto answer = engine.next_event();
  ASSERT_TRUE(answer.has_value());
  const auto* error = std::get_if<event::Error>(&*answer);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->kind, protocol::ErrorKind::Protocol);
  EXPECT_FALSE(error->req.has_value());
  EXPECT_TRUE(error->message.starts_with("unreadable frame: ")) << error->message;
  // No further event means that the output ended after a single report.
  EXPECT_FALSE(engine.next_event().has_value());
  const auto exit = engine.wait();
  EXPECT_TRUE(exit.exited(1)) << exit;
  ASSERT_EQ(exit.lines.size(), 2u) << exit;
  // The decoder's wording is left open; the line just has to repeat the message that was sent.
  EXPECT_EQ(exit.lines[0], error->message);
  EXPECT_TRUE(exit.lines[1].starts_with("stopped: ")) << exit;
}

TEST(EngineProgramTest, HeartbeatsComeAboutOnceASecond) {
  EngineProcess engine;
  engine.handshake();
  const auto start = std::chrono::steady_clock::now();
  int beats = 0;
  while (beats < 3) {
    // Frames are read one by one because an idle engine should send nothing but heartbeats, and
    // another message would fail the comparison.
    auto frame = engine.next_frame();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->message, protocol::EngineEvent(event::Heartbeat{}));
    ++beats;
  }
  const auto took = std::chrono::steady_clock::now() - start;
  // Three beats should take about three seconds. The lower bound allows for a first interval that
  // began before the clock was read, the upper one for a busy machine.
  EXPECT_GE(took, std::chrono::milliseconds(2'500));
  EXPECT_LE(took, std::chrono::milliseconds(6'000));
  EXPECT_TRUE(engine.wait().exited(0));
}

TEST(EngineProgramTest, OptionTexts) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  // The two long numbers are 2^64 and 2^32, each one past what 64 and 32 unsigned bits hold. The
  // row ending in --pdfium shows that a valid option before the bad one does not hide it.
  const std::vector<Case> refused = {
      {{"--memory-limit", "-1"}, "--memory-limit needs a number of bytes"},
      {{"--memory-limit", ""}, "--memory-limit needs a number of bytes"},
      {{"--memory-limit", "+"}, "--memory-limit needs a number of bytes"},
      {{"--memory-limit", "18446744073709551616"}, "--memory-limit needs a number of bytes"},
      {{"--memory-limit"}, "--memory-limit needs a number of bytes"},
      {{"--crash-server-pid", "4294967296"}, "--crash-server-pid needs a number"},
      {{"--crash-server-pid", "12a"}, "--crash-server-pid needs a number"},
      {{"--crash-socket"}, "--crash-socket needs a path"},
      {{"--memory-limit", "4096", "--pdfium"}, "--pdfium needs a folder"},
      {{"--memory-limit=4096"}, "unknown argument --memory-limit=4096"},
      {{"extra"}, "unknown argument extra"},
  };
  for (const auto& test : refused) {
    EngineProcess engine(test.args);
    const auto exit = engine.wait();
    EXPECT_TRUE(exit.exited(1)) << test.line << ": " << exit;
    EXPECT_EQ(exit.lines, std::vector<std::string>{test.line}) << exit;
  }

  // Accepted values run a working engine; a lone crash socket only loses dumps.
  const std::vector<Case> accepted = {
      {{"--memory-limit", "+4096", "--memory-limit", "4294967296"}, ""},
      {{"--pdfium", "/nowhere", "--crash-server-pid", "+4294967295"},
       "native crashes won't leave a dump: --crash-socket and --crash-server-pid go together"},
      {{"--crash-socket", "/nowhere/socket"},
       "native crashes won't leave a dump: --crash-socket and --crash-server-pid go together"},
  };
  // These rows accept a leading plus, a repeated option and 4294967295, the largest 32-bit value.
  for (const auto& test : accepted) {
    EngineProcess engine(test.args);
    EXPECT_EQ(engine.handshake().version, 18);
    const auto exit = engine.wait();
    EXPECT_TRUE(exit.exited(0)) << exit;
    std::vector<std::string> lines;
    if (!test.line.empty()) lines.push_back(test.line);
    EXPECT_EQ(exit.lines, lines) << exit;
  }
}

TEST(EngineProgramTest, SummarizesADumpFromStandardInput) {
  crash::minidump::Record record;
  record.process_id = 4242;
  record.threads.push_back({7, {}, 0x7000, std::string(64, '\0')});
  record.exception = crash::minidump::RecordException{7, 11, 1, 0x10, {}};
  record.modules.push_back({"/usr/lib/libexample.so", 0x400000, 0x1000, std::nullopt, "id"});
  const auto dump = crash::minidump::write_minidump(record);
  ASSERT_TRUE(dump.has_value());
  // The expected text is computed in this process from the same bytes, so the program's output is
  // held against the library's without a literal copy of the JSON.
  const auto summary = crash::summarize_dump_json(*dump);
  ASSERT_TRUE(summary.has_value());

  struct Case {
    std::string input;
    std::optional<std::string> output;  // none: refused
  };
  for (const auto& test : {Case{*dump, *summary + "\n"}, Case{"", std::nullopt}}) {
    EngineProcess engine({"--summarize-dump", "--memory-limit", "4096"});
    engine.send_raw(test.input);
    engine.close_input();
    // The output is read to its end before the wait, since a child blocks once the pipe it writes
    // to is full.
    const std::string written = engine.read_all_output();
    const auto exit = engine.wait();
    if (test.output) {
      EXPECT_TRUE(exit.exited(0)) << exit;
      EXPECT_EQ(written, *test.output);
      EXPECT_TRUE(exit.lines.empty()) << exit;
    } else {
      EXPECT_TRUE(exit.exited(1)) << exit;
      EXPECT_TRUE(written.empty());
      ASSERT_EQ(exit.lines.size(), 1u) << exit;
      EXPECT_EQ(exit.lines[0], "the dump could not be read: " +
                                   crash::summarize_dump_json("").error().display());
    }
  }
}

}  // namespace
}  // namespace osmirapdf::engine
