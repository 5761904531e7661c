/*
 * Tests how a crash is summarised: function names made from mangled symbols, the frames to skip,
 * the message and source location, the text of exceptions, and the captured stack. Most cases
 * compare fixed inputs with exact results. The stack tests instead recurse through a helper of
 * known name and depth, then inspect the frames found.
 */
#include "osmirapdf/protocol/crash.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace osmirapdf::protocol {
namespace {

constexpr std::string_view kModule = "test-module";

TEST(PanicSummaryTest, ShortNamesDropParametersQualifiersReturnTypesAndClones) {
  struct Case {
    std::string_view symbol, name;
  };
  // The symbols follow the Itanium C++ mangling. The last two rows are not mangled names and must
  // come back unchanged.
  const Case cases[] = {
      {"_ZN9osmirapdf8protocol6framesESt17basic_string_viewIcSt11char_traitsIcEE", "osmirapdf::protocol::frames"},
      {"_ZNK1a1b1fEv", "a::b::f"},                       // a::b::f() const
      {"_ZNO1a1gEv", "a::g"},                            // a::g() &&
      {"_ZN1a1hIiEEvT_", "a::h<int>"},                   // void a::h<int>(int)
      {"_ZN1aclEv", "a::operator()"},                    // a::operator()()
      {"_ZN12_GLOBAL__N_14workEv", "(anonymous namespace)::work"},
      {"_ZN1a4workEv.cold", "a::work"},                  // a::work() [clone .cold]
      {"_ZN1acviEv", "a::operator int"},                 // a::operator int()
      {"_ZZN1a3runEvENKUlvE_clEv", "a::run()::{lambda()#1}::operator()"},
      {"main", "main"},
      {"_Znot a name", "_Znot a name"},
  };
  for (const auto& [symbol, name] : cases) EXPECT_EQ(short_function_name(symbol), name) << symbol;
}

// Near misses matter as much as matches: frames is skipped but frames_of is not, and stdio_thing
// must not pass for a name in std.
TEST(PanicSummaryTest, SkipListCoversTheRuntimeAndTheHooksOnly) {
  for (const std::string_view name : {"backtrace", "__interceptor_backtrace", "std::terminate", "__cxxabiv1::__terminate", "__cxa_throw",
                                      "_Unwind_RaiseException", "__gxx_personality_v0", "osmirapdf::protocol::frames",
                                      "osmirapdf::desktop::report_panics", "osmirapdf::engine::report_panics"}) {
    EXPECT_TRUE(skipped_frame(name)) << name;
  }
  for (const std::string_view name : {"osmirapdf::protocol::frames_of", "osmirapdf::engine::panic_line", "main",
                                      "osmirapdf::desktop::run", "stdio_thing"}) {
    EXPECT_FALSE(skipped_frame(name)) << name;
  }
}

TEST(PanicSummaryTest, MessageIsCutOnACharacterBoundaryAndFilesUseSolidi) {
  std::string two_byte;
  // Each round adds one character of two UTF-8 bytes, so a cut at an odd offset would split it.
  for (int i = 0; i < 1000; ++i) two_byte += "\xC3\xA9";
  struct Case {
    std::optional<std::string> payload;
    std::string message;
  };
  // In the second case the text is 2001 bytes long. The x and 511 whole characters take 1023
  // bytes, and the next character would end at 1025, past the limit of 1024, so it is left out
  // entirely.
  const Case cases[] = {
      {std::string(2000, 'a'), std::string(1024, 'a')},
      {"x" + two_byte, "x" + two_byte.substr(0, 1022)},
      {std::nullopt, std::string(kNoPanicMessage)},
  };
  for (const auto& [payload, message] : cases) {
    EXPECT_EQ(summary_of(payload, std::nullopt, kModule).message, message);
  }
  const auto summary = summary_of("boom", SourceLocation{"libs\\a\\b.cpp", 7, 9}, kModule);
  EXPECT_EQ(summary.location, (SourceLocation{"libs/a/b.cpp", 7, 9}));
}

TEST(PanicSummaryTest, ExceptionsGiveTheirTextOrNone) {
  // The generic parameter keeps the static type of the argument, so each call throws exactly that
  // type.
  const auto of = [](auto thrown) {
    try {
      throw thrown;
    } catch (...) {
      return panic_of(std::current_exception()).message;
    }
  };
  EXPECT_EQ(of(std::runtime_error("broken")), "broken");
  EXPECT_EQ(of(std::string("text")), "text");
  // An int is neither an exception with a what() text nor a string, so there is no message to
  // give.
  EXPECT_EQ(of(42), std::nullopt);
}

// Named so that the frames can find it; kept out of line.
[[gnu::noinline]] std::vector<NativeFrame> frames_below(int depth) {
  // The innermost call takes the stack, so a depth of 3 leaves four frames of this function on it,
  // for depths 0 to 3.
  if (depth == 0) return frames(kModule);
  auto found = frames_below(depth - 1);
  asm volatile("" ::: "memory");  // not a tail call
  return found;
}

TEST(PanicSummaryTest, FramesStartAtTheCallerAndCarryTheModuleOnlyInTheExecutable) {
  std::vector<NativeFrame> found;
  // A standard-library frame below the first program frame stays.
  std::function<void()> call = [&found] { found = frames_below(3); };
  call();
  ASSERT_GE(found.size(), 4u);
  EXPECT_EQ(found.front().function, "osmirapdf::protocol::(anonymous namespace)::frames_below");
  EXPECT_EQ(found.front().module, kModule);
  // The call goes through std::function, whose invoker is a library frame between the helper and
  // the test.
  EXPECT_TRUE(std::ranges::any_of(found, [](const NativeFrame& f) { return f.function.starts_with("std::"); }));
  // The C library's frames lie outside the executable.
  const auto libc = std::ranges::find(found, "__libc_start_main", &NativeFrame::function);
  // The name is not found on every system, so its module is checked only when it is there.
  if (libc != found.end()) {
    EXPECT_EQ(libc->module, kUnknownModule);
  }
  for (const auto& frame : found) EXPECT_FALSE(frame.function.empty());
}

TEST(PanicSummaryTest, DeepStacksGiveSixtyFourFrames) {
  // The helper alone adds 101 frames, more than the limit, so the result must be cut to exactly
  // that limit.
  EXPECT_EQ(frames_below(100).size(), kPanicFrameLimit);
}

}  // namespace
}  // namespace osmirapdf::protocol
