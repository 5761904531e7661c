/*
 * Checks how crash reports are put together from script stack lines, native frames, dump summaries
 * and front-end errors. Throughout, the report must hold no file paths, foreign script addresses
 * or odd module names, which give way to placeholders, and lists and texts are cut to fixed sizes.
 * The early tests feed hand-written input. The last two dump the running test process, pass the
 * record through the minidump writer and the summariser into a native part, and compare that with
 * readelf and with the executable's own symbols.
 */
#include "osmirapdf/desktop/crash/report_parts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <source_location>
#include <string>
#include <vector>

#include "osmirapdf/crash/minidump_writer.hpp"
#include "osmirapdf/desktop/crash/scrub.hpp"
#include "osmirapdf/protocol/crash.hpp"
#include "support/self_dump.hpp"

namespace osmirapdf::desktop {
namespace {

TEST(ReportPartsTest, StackLinesOfBothFormsGiveScriptFrames) {
  struct Case {
    std::string line;
    std::optional<ScriptFrame> frame;
  };
  const std::string app = "osmira-app://localhost/assets/index-4f2a.js";
  // A script is named only when its address has exactly the app's scheme and host, with no port,
  // and the file is a .js or .mjs directly in assets. Others become "<external>" but keep their
  // numbers and function. An address with no scheme or with whitespace in it, a no-break space
  // included, makes the line no frame at all. Numbers may have a plus sign, but not a minus sign
  // or trailing letters.
  const std::vector<Case> cases = {
      {"renderPage@" + app + ":1:4821", ScriptFrame{"assets/index-4f2a.js", 1, 4821, "renderPage"}},
      {"@" + app + ":3:9", ScriptFrame{"assets/index-4f2a.js", 3, 9, std::nullopt}},
      {"global code@" + app + ":10:2", ScriptFrame{"assets/index-4f2a.js", 10, 2, "global code"}},
      {"module code@osmira-app://localhost/assets/vendor.mjs:2:17",
       ScriptFrame{"assets/vendor.mjs", 2, 17, "module code"}},
      {"    at renderPage (" + app + ":1:4821)  ", ScriptFrame{"assets/index-4f2a.js", 1, 4821, "renderPage"}},
      {"at " + app + ":5:6", ScriptFrame{"assets/index-4f2a.js", 5, 6, std::nullopt}},
      {"at async Viewer.load (" + app + ":+7:+8)", ScriptFrame{"assets/index-4f2a.js", 7, 8, "async Viewer.load"}},
      // Scripts of other origins, other folders and other kinds are not named.
      {"f@https://example.com/assets/a.js:1:2", ScriptFrame{"<external>", 1, 2, "f"}},
      {"f@osmira-app://localhost/assets/sub/a.js:1:2", ScriptFrame{"<external>", 1, 2, "f"}},
      {"f@osmira-app://localhost/index.html:1:2", ScriptFrame{"<external>", 1, 2, "f"}},
      {"f@osmira-app://localhost:8080/assets/a.js:1:2", ScriptFrame{"<external>", 1, 2, "f"}},
      {"f@http://localhost/assets/a.js:1:2", ScriptFrame{"<external>", 1, 2, "f"}},
      {"f@osmira-app://localhostassets/a.js:1:2", ScriptFrame{"<external>", 1, 2, "f"}},
      // The function name is scrubbed.
      {"open /home/ada/x/y@" + app + ":1:2", ScriptFrame{"assets/index-4f2a.js", 1, 2, "open <path>"}},
      // Lines that are no frames.
      {"TypeError: x is undefined", std::nullopt},
      {"f@assets/index.js:1:2", std::nullopt},
      {"f@" + app + ":1", std::nullopt},
      {"f@" + app + ":1:2x", std::nullopt},
      {"f@" + app + ":1:", std::nullopt},
      {"f@" + app + ":+:2", std::nullopt},
      {"f@" + app + ":-1:2", std::nullopt},
      {"f@" + app + ":4294967296:2", std::nullopt},
      {"f@osmira-app://local host/assets/a.js:1:2", std::nullopt},
      {"f@osmira-app://local\u00a0host/assets/a.js:1:2", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_stack_line(c.line), c.frame) << c.line;
  // The largest 32-bit line number still reads, while the table refuses one more. A column of 0 is
  // accepted.
  EXPECT_EQ(parse_stack_line("f@" + app + ":4294967295:0")->line, 4294967295u);
  // A 300-byte name is cut on a character boundary.
  const auto long_name = parse_stack_line(std::string(299, 'n') + "\u00e9@" + app + ":1:2");
  ASSERT_TRUE(long_name && long_name->function);
  // The name is 299 letters followed by a two-byte character, and 256 bytes are kept, so only
  // letters remain.
  EXPECT_EQ(*long_name->function, std::string(256, 'n'));
}

TEST(ReportPartsTest, PanicFramesKeepSafeModulesAndScrubbedFunctions) {
  // Each pair is the frame as the process gave it and as the report holds it. Offsets become
  // lowercase hex without padding, so 255 is "0xff". A module given as a path becomes "<unknown>"
  // as a whole; its file name is not kept. In the function only the path is replaced, along with
  // the ":12" after it.
  const std::vector<std::pair<protocol::NativeFrame, NativeFrame>> cases = {
      {{"libc.so.6", 0, "abort"}, {"libc.so.6", "0x0", "abort"}},
      {{"/usr/lib/libc.so.6", 255, "raise"}, {"<unknown>", "0xff", "raise"}},
      {{"osmirapdf-desktop-engine", 4096, "parse /home/ada/src/a.cpp:12"},
       {"osmirapdf-desktop-engine", "0x1000", "parse <path>"}},
      {{"m", UINT64_MAX, std::string(300, 'f')}, {"m", "0xffffffffffffffff", std::string(256, 'f')}},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(report_frame(in), out) << in.module;
}

TEST(ReportPartsTest, TheNativePartKeepsSixtyFourFramesAndTheModulesWithDebugIds) {
  crash::DumpSummary summary;
  // Everything from the path on, the 200 letters after the space included, comes back as the
  // single "<path>" checked below.
  summary.crash_reason = "SIGSEGV at /home/ada/report.pdf " + std::string(200, 'x');
  // Even frames are in "my module", whose space makes the name unfit for a report, and odd ones
  // are in libc. Frames with an unfit name are kept as "<unknown>", so the stack keeps its shape.
  for (std::uint64_t i = 0; i < 100; ++i) summary.frames.push_back({i % 2 ? "libc.so.6" : "my module", i});
  // The report holds this as 9007199254740991, which is 2^53 - 1, the largest integer up to which
  // a JavaScript number is exact.
  summary.frames[1].offset = UINT64_MAX;
  const std::string id(33, 'A');
  // The first three are dropped for their debug ids: 31 and 41 characters are too short and too
  // long, and g is no hex digit. The other five stay. A version with an underscore, an empty one
  // and one of 33 characters are removed without losing the module, and the path is replaced by
  // "<unknown>".
  summary.modules = {
      {"short-id", std::nullopt, std::string(31, 'a')}, {"long-id", std::nullopt, std::string(41, 'a')},
      {"g-id", std::nullopt, std::string(32, 'g')},     {"beta", "1.2.3-beta+7", id},
      {"under", "1.2_3", id},                            {"empty", "", id},
      {"long", std::string(33, '1'), id},               {"/usr/lib/x.so", "2", std::string(40, 'f')},
  };
  for (int i = 0; i < 70; ++i) summary.modules.push_back({"m" + std::to_string(i), std::nullopt, id});

  const Native native = report_from_summary(summary);
  EXPECT_EQ(native.crash_reason, "SIGSEGV at <path>");
  ASSERT_EQ(native.frames.size(), 64u);
  EXPECT_EQ(native.frames[0], (DumpFrame{"<unknown>", 0, std::nullopt}));
  EXPECT_EQ(native.frames[1], (DumpFrame{"libc.so.6", 9'007'199'254'740'991, std::nullopt}));
  EXPECT_EQ(native.frames[63].offset, 63u);
  ASSERT_EQ(native.modules.size(), 64u);
  EXPECT_EQ(native.modules[0], (DumpModule{"beta", "1.2.3-beta+7", id}));
  EXPECT_EQ(native.modules[1].version, std::nullopt);
  EXPECT_EQ(native.modules[2].version, std::nullopt);
  EXPECT_EQ(native.modules[3].version, std::nullopt);
  EXPECT_EQ(native.modules[4], (DumpModule{"<unknown>", "2", std::string(40, 'f')}));
  // Dropped modules do not use up places. The five kept from the list fill indexes 0 to 4, so m0
  // is at 5 and index 63 holds m58.
  EXPECT_EQ(native.modules[63].name, "m58");

  // A reason is cut to 128 bytes.
  summary.crash_reason = std::string(127, 'r') + "\u00e9";
  // The text is 129 bytes, and a cut at 128 would split the two-byte last character, so that
  // character goes entirely and 127 bytes remain.
  EXPECT_EQ(report_from_summary(summary).crash_reason, std::string(127, 'r'));
}

TEST(ReportPartsTest, TheSampleIsTheFixedExample) {
  const std::string engine = "osmirapdf-desktop-engine";
  // The sample is compared as a whole, so a change to any frame, offset or id has to be made here
  // too. Its debug id has 33 hex digits, a length that real modules are also kept with.
  EXPECT_EQ(sample_crash_report(),
            (Native{"EXC_BAD_ACCESS / KERN_INVALID_ADDRESS",
                    {{engine, 4456812, std::nullopt}, {engine, 4453024, std::nullopt}, {engine, 166988, std::nullopt}},
                    {{engine, std::nullopt, "5887580E1F1A3CE2BEAB358DCFAA73030"}}}));
}

// The error's name is the only text of the error that reaches the report, and only when it is on a
// known list.
TEST(ReportPartsTest, FrontEndErrorsKeepKnownNamesAndTheirFirstSixtyFourFrames) {
  for (const std::string_view name : {"Error", "TypeError", "AggregateError", "DOMException", "AbortError",
                                      "DesktopEngineError", "OsmiraPdfError"}) {
    EXPECT_EQ(classify_ui_error(name, "", false).reason, name);
  }
  // Matching is exact: a different case or a trailing space is enough to make the name
  // "OtherError".
  for (const std::string_view name : {"typeerror", "MyError", "", "Error "}) {
    EXPECT_EQ(classify_ui_error(name, "", false).reason, "OtherError") << name;
  }
  const CrashFacts error = classify_ui_error("TypeError", "", false);
  EXPECT_EQ(error.kind, ReportKind::error);
  EXPECT_EQ(error.process, ProcessKind::webview);
  EXPECT_TRUE(error.frames.empty());
  EXPECT_FALSE(error.location || error.sandbox || error.native);
  // The last argument alone turns an error into an unhandled rejection.
  EXPECT_EQ(classify_ui_error("TypeError", "", true).kind, ReportKind::rejection);

  // The first line is the message, which is no frame and so must not appear in the facts. Lines
  // end in CR LF here, and the CR must not spoil the column number.
  std::string stack = "TypeError: the message stays in the view\r\n";
  for (int i = 0; i < 100; ++i) {
    stack += "f" + std::to_string(i) + "@osmira-app://localhost/assets/app.js:" + std::to_string(i) + ":1\r\n";
    // A line that is no frame is skipped without ending the stack or counting towards the 64,
    // which is why the last frame kept is f63.
    if (i == 3) stack += "not a frame\n";
  }
  const CrashFacts facts = classify_ui_error("Error", stack, false);
  ASSERT_EQ(facts.frames.size(), 64u);
  EXPECT_EQ(facts.frames.front(), Frame(ScriptFrame{"assets/app.js", 0, 1, "f0"}));
  EXPECT_EQ(facts.frames.back(), Frame(ScriptFrame{"assets/app.js", 63, 1, "f63"}));
}

// This file is compiled on its own, which ccache hands the compiler as a path relative
// to the build folder: that form names the file relative to the repository too.
TEST(ReportPartsTest, AFileCompiledOnItsOwnIsNamedRelativeToTheRepository) {
  // The name is compared in full, so moving or renaming this file means changing the string.
  EXPECT_STREQ(std::source_location::current().file_name(), "apps/desktop/tests/report_parts_test.cpp");
}

// The empty assembly makes the compiler assume the value is read and memory may change. Called
// after the capture, it leaves work to do in the caller, so the capture cannot become a tail call
// that drops the caller's frame.
void keep_frame(const void* value) { asm volatile("" : : "r"(value) : "memory"); }

// Kept out of line so that it has a frame of its own: the naming test expects this function at the
// top of the stack. The context is taken here for the same reason.
[[gnu::noinline]] crash::minidump::Record dump_record_here() {
  ucontext_t context;
  ::getcontext(&context);
  crash::minidump::Record record = crash::self_dump::record_of_this_thread(context);
  keep_frame(&record);
  return record;
}

TEST(ReportPartsTest, ADumpOfThisProcessNamesItsModulesAsReadelfDoes) {
  const crash::minidump::Record record = dump_record_here();
  const auto dump = crash::minidump::write_minidump(record);
  ASSERT_TRUE(dump.has_value());
  // The summary is made from the written bytes, not from the record, so the writer and the reader
  // are tested together.
  const auto summary = crash::summarize_dump(*dump);
  ASSERT_TRUE(summary.has_value()) << summary.error().display();
  const Native native = report_from_summary(*summary);
  EXPECT_EQ(native.crash_reason, "SIGSEGV / SEGV_MAPERR");

  // The report keeps only file names, while readelf needs the full path, so the record's paths are
  // looked up by name.
  std::map<std::string, std::string> paths;
  for (const auto& module : record.modules) {
    paths[std::filesystem::path(module.path).filename().string()] = module.path;
  }
  ASSERT_FALSE(native.modules.empty());
  // The executable itself must come first in the module list; its name is taken from the link in
  // /proc.
  EXPECT_EQ(native.modules.front().name, std::filesystem::read_symlink("/proc/self/exe").filename().string());
  for (const DumpModule& module : native.modules) {
    // Fatal, because the lookup on the next line would insert an empty path for a missing name.
    ASSERT_TRUE(paths.contains(module.name)) << module.name;
    EXPECT_EQ(module.debug_id, crash::self_dump::debug_id_by_readelf(paths[module.name])) << module.name;
  }
  // An address outside the listed modules is allowed, but it has to be marked unknown.
  for (const DumpFrame& frame : native.frames) {
    EXPECT_TRUE(frame.module == kUnknownModule || paths.contains(frame.module)) << frame.module;
  }
}

// The frames of this very executable get their functions from its own tables, as a
// report of the program's earlier crash does; another build's frames stay unnamed.
TEST(ReportPartsTest, FramesOfThisBuildAreNamedFromItsOwnSymbolTables) {
  const crash::minidump::Record record = dump_record_here();
  const auto summary = crash::summarize_dump(*crash::minidump::write_minidump(record));
  ASSERT_TRUE(summary.has_value());
  const Native unnamed = report_from_summary(*summary);
  const OwnModule own = own_module();
  ASSERT_EQ(own.name, std::filesystem::read_symlink("/proc/self/exe").filename().string());
  ASSERT_FALSE(unnamed.frames.empty());
  // Without a first frame in this executable there would be nothing for the naming step to name.
  ASSERT_EQ(unnamed.frames.front().module, own.name);

  // Naming changes its argument in place, so it works on a copy and the unnamed report stays
  // available for the last check.
  Native named = unnamed;
  name_own_frames(named);
  EXPECT_EQ(named.frames.front().function, "osmirapdf::desktop::(anonymous namespace)::dump_record_here");
  // The test body calls dump_record_here, so it must be on the stack as well. It is searched for
  // by part of its name, since the test macro builds the full one.
  const bool test_body_named = std::ranges::any_of(named.frames, [](const DumpFrame& frame) {
    return frame.function && frame.function->find("FramesOfThisBuildAreNamedFromItsOwnSymbolTables") != std::string::npos;
  });
  EXPECT_TRUE(test_body_named);
  for (std::size_t i = 0; i < named.frames.size(); ++i) {
    if (named.frames[i].module != own.name) {
      EXPECT_EQ(named.frames[i].function, std::nullopt) << i;
    }
  }

  Native other_build = unnamed;
  // The module name matches but the debug id does not, so nothing may be named: the same offset in
  // another build can belong to a different function.
  name_own_frames(other_build, {own.name, std::string(33, 'A')}, protocol::own_function_at);
  EXPECT_EQ(other_build, unnamed);
}

}  // namespace
}  // namespace osmirapdf::desktop
