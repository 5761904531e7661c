/*
 * Builds small crash records by hand, writes them as minidumps and compares what the summary
 * reader makes of the bytes. crash_record gives the common starting point; a test changes the
 * record before dump_of writes it, or damages the finished bytes through store32 and hide_stream
 * to reach the reader's error paths. summarize_dump is checked as a structure and
 * summarize_dump_json as exact text, so key order and number format count as well. ends_with_call
 * and proc_status_value are also checked directly, on plain strings.
 */
#include "osmirapdf/crash/summary.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "minidump/layout.hpp"
#include "osmirapdf/crash/minidump_writer.hpp"
#include "osmirapdf/crash/stack_walk.hpp"

namespace osmirapdf::crash {
namespace {

using minidump::Record;

// Both modules are 0x1000 bytes long, so liba covers 0x10000 to 0x10fff and app 0x20000 to
// 0x20fff. The stack lies far from both, so a stack address is not taken for code.
constexpr std::uint64_t kLibBase = 0x10000;
constexpr std::uint64_t kAppBase = 0x20000;
constexpr std::uint64_t kStackStart = 0x7000'0000;

std::string words(const std::vector<std::uint64_t>& values) {
  std::string bytes;
  for (std::uint64_t value : values) {
    // Lowest byte first, as x86-64 keeps a word on its stack: 0x1234 becomes 34 12 and six zero
    // bytes.
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
  }
  return bytes;
}

// A crash in liba (thread 7), called from app through two frames that the scan
// finds: the stack holds a word outside every module between them.
Record crash_record() {
  Record record;
  record.process_id = 4242;
  minidump::RecordThread first;
  first.id = 5;
  first.context.rip = kAppBase + 0x10;
  first.context.rsp = kStackStart;
  first.stack_start = kStackStart;
  first.stack = words({kAppBase + 0x20});
  minidump::RecordThread crashed;
  crashed.id = 7;
  crashed.context.rip = kLibBase + 0x100;
  crashed.context.rsp = kStackStart + 0x1000;
  crashed.stack_start = kStackStart + 0x1000;
  // Two of these four words lie in app. Return addresses are lowered by one, so 0x201 and 0x301
  // become the frames 0x200 and 0x300; 0x1234 and 0 lie in no module and are passed over.
  crashed.stack = words({0x1234, kAppBase + 0x201, 0, kAppBase + 0x301});
  record.threads = {first, crashed};
  minidump::RecordException exception;
  exception.thread_id = 7;
  exception.signal = 11;
  exception.code = 1;
  exception.address = 0x10;
  exception.context = crashed.context;
  record.exception = exception;
  // The two build ids show both ways to reach 16 bytes: 18 bytes are cut and 4 are filled up with
  // zeros. The length is given explicitly because the first id starts with a zero byte, which
  // would otherwise end the text.
  record.modules = {
      {"/usr/lib/liba.so.1", kLibBase, 0x1000, std::array<std::uint16_t, 4>{1, 2, 3, 4},
       std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11", 18)},
      {"/opt/app", kAppBase, 0x1000, std::nullopt, std::string("\xab\xcd\xef\x01", 4)},
  };
  return record;
}

std::string dump_of(const Record& record) {
  auto bytes = minidump::write_minidump(record);
  EXPECT_TRUE(bytes.has_value());
  return bytes.value_or("");
}

// Gives every directory entry of one stream type another, unknown type.
void hide_stream(std::string& dump, minidump::StreamType type) {
  const std::uint32_t count = minidump::layout::load32(dump, 8);
  const std::uint32_t directory = minidump::layout::load32(dump, 12);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = directory + i * minidump::layout::kDirectoryEntrySize;
    // Only the lowest byte of the type changes. Count, sizes and offsets stay as they were, so the
    // reader meets an intact directory that merely lacks the stream.
    if (minidump::layout::load32(dump, at) == std::to_underlying(type)) dump[at] = '\x7f';
  }
}

void store32(std::string& dump, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) dump[at + i] = static_cast<char>(value >> (8 * i));
}

std::size_t stream_entry(const std::string& dump, minidump::StreamType type) {
  const std::uint32_t count = minidump::layout::load32(dump, 8);
  const std::uint32_t directory = minidump::layout::load32(dump, 12);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = directory + i * minidump::layout::kDirectoryEntrySize;
    // The result is the entry's own offset, not that of the stream. The type comes first in an
    // entry and the stream's offset lies 8 bytes in, which is why callers add 8.
    if (minidump::layout::load32(dump, at) == std::to_underlying(type)) return at;
  }
  ADD_FAILURE() << "no such stream";
  return 0;
}

TEST(DumpSummaryTest, CrashingThreadFramesAndModules) {
  auto summary = summarize_dump(dump_of(crash_record()));
  ASSERT_TRUE(summary.has_value()) << summary.error().display();
  EXPECT_EQ(summary->pid, 4242u);
  EXPECT_EQ(summary->crash_reason, "SIGSEGV / SEGV_MAPERR");
  // The crashing instruction keeps its exact offset 0x100. The callers' return addresses are
  // lowered by one so that they point into the call, not at the instruction behind it.
  EXPECT_EQ(summary->frames, (std::vector<DumpFrame>{
                                 {"liba.so.1", 0x100}, {"app", 0x200}, {"app", 0x300}}));
  // The debug identifier reads the first 16 bytes as a GUID: 00 01 02 03 turns into 03020100, the
  // next two pairs into 0504 and 0706, the last eight bytes keep their order, and a final 0 is
  // added. For app, ab cd ef 01 becomes 01EFCDAB followed by zeros.
  EXPECT_EQ(summary->modules,
            (std::vector<DumpModule>{{"liba.so.1", "1.2.3.4", "030201000504070608090A0B0C0D0E0F0"},
                                     {"app", std::nullopt, "01EFCDAB0000000000000000000000000"}}));
  auto json = summarize_dump_json(dump_of(crash_record()));
  ASSERT_TRUE(json.has_value());
  // Offsets are decimal here, 0x200 being 512. A missing version is written as null, whereas a
  // missing run time leaves its key out.
  EXPECT_EQ(*json,
            R"({"pid":4242,"crash_reason":"SIGSEGV / SEGV_MAPERR","frames":[)"
            R"({"module":"liba.so.1","offset":256},{"module":"app","offset":512},)"
            R"({"module":"app","offset":768}],"modules":[)"
            R"({"name":"liba.so.1","version":"1.2.3.4","debug_id":"030201000504070608090A0B0C0D0E0F0"},)"
            R"({"name":"app","version":null,"debug_id":"01EFCDAB0000000000000000000000000"}]})");
}

TEST(DumpSummaryTest, UnreadableDumpsNameTheirFault) {
  struct Case {
    std::string name;
    std::function<void(std::string&)> damage;
    std::string text;
  };
  // Each entry damages one thing in an otherwise good dump, so the text can be tied to that fault.
  // The directory moved to four bytes before the end has no room for even one entry.
  const std::vector<Case> cases = {
      {"under 32 bytes", [](std::string& d) { d.resize(31); }, "the header is shorter than 32 bytes"},
      {"empty", [](std::string& d) { d.clear(); }, "the header is shorter than 32 bytes"},
      {"signature", [](std::string& d) { d[0] = 'X'; }, "the header does not carry the minidump signature"},
      {"version", [](std::string& d) { store32(d, 4, 0xa794); }, "the version 0xa794 is not a minidump version"},
      {"directory outside", [](std::string& d) { store32(d, 12, static_cast<std::uint32_t>(d.size() - 4)); },
       "the stream directory lies outside the dump"},
      {"directory count too large", [](std::string& d) { store32(d, 8, 0xffffffff); },
       "the stream directory lies outside the dump"},
      {"no thread list", [](std::string& d) { hide_stream(d, minidump::StreamType::ThreadList); },
       "the dump has no thread list stream"},
      {"no system information", [](std::string& d) { hide_stream(d, minidump::StreamType::SystemInfo); },
       "the dump has no system information stream"},
      {"thread list outside",
       [](std::string& d) { store32(d, stream_entry(d, minidump::StreamType::ThreadList) + 8, 0xfffffff0); },
       "the thread list stream lies outside the dump"},
      {"thread count past the stream",
       [](std::string& d) {
         // The stream starts with its number of threads. 1000 is written where 2 stood, while the
         // stream's size still covers only two entries.
         const std::size_t entry = stream_entry(d, minidump::StreamType::ThreadList);
         store32(d, minidump::layout::load32(d, entry + 8), 1000);
       },
       "the thread list stream is malformed: its entries run past its end"},
  };
  for (const Case& c : cases) {
    std::string dump = dump_of(crash_record());
    c.damage(dump);
    auto summary = summarize_dump(dump);
    ASSERT_FALSE(summary.has_value()) << c.name;
    EXPECT_EQ(summary.error().text, c.text) << c.name;
    EXPECT_EQ(summarize_dump_json(dump).error().display(),
              "the dump is not a minidump it can read: " + c.text)
        << c.name;
  }
}

TEST(DumpSummaryTest, EdgeCasesOfThreadsModulesAndTexts) {
  struct Case {
    std::string name;
    std::function<void(Record&)> edit;
    std::string json;
  };
  const auto frames_json = [](std::string frames, std::string modules = "") {
    return R"({"pid":4242,"crash_reason":"SIGSEGV / SEGV_MAPERR","frames":[)" + frames +
           R"(],"modules":[)" + modules + "]}";
  };
  const std::string lib_module =
      R"({"name":"liba.so.1","version":"1.2.3.4","debug_id":"030201000504070608090A0B0C0D0E0F0"})";
  const std::string app_module =
      R"({"name":"app","version":null,"debug_id":"01EFCDAB0000000000000000000000000"})";
  // The module list holds just the modules that have a frame: the first thread runs in app alone,
  // so liba is missing there. Where the stack is cut to one word, 0x41 still gives the frame at
  // offset 64 before the walk ends.
  const std::vector<Case> cases = {
      {"no exception record: the first thread",
       [](Record& r) { r.exception.reset(); },
       R"({"pid":4242,"crash_reason":"unknown","frames":[{"module":"app","offset":16},)"
       R"({"module":"app","offset":31}],"modules":[)" + app_module + "]}"},
      {"no exception record: Breakpad's requesting thread",
       [](Record& r) {
         r.exception.reset();
         r.requesting_thread = 7;
       },
       R"({"pid":4242,"crash_reason":"unknown","frames":[{"module":"liba.so.1","offset":256},)"
       R"({"module":"app","offset":512},{"module":"app","offset":768}],"modules":[)" +
           lib_module + "," + app_module + "]}"},
      {"exception thread not in the list: the first thread with its own context",
       [](Record& r) { r.exception->thread_id = 99; },
       frames_json(R"({"module":"app","offset":16},{"module":"app","offset":31})", app_module)},
      {"empty thread list", [](Record& r) { r.threads.clear(); }, frames_json("")},
      {"frames outside every module",
       [](Record& r) {
         // The crash address itself now lies in no module either, so even the first frame is left
         // out and both lists are empty.
         r.exception->context.rip = 0x5;
         r.threads[1].stack = words({0x1, 0x2, 0x3});
       },
       frames_json("")},
      {"backslash paths and a path ending in a slash",
       [](Record& r) {
         // The name is what follows the last slash or backslash. A path that ends in a slash gives
         // an empty name, and its frames are still listed.
         r.modules[0].path = "C:\\Program Files\\a/b\\liba.dll";
         r.modules[1].path = "/opt/app/";
       },
       frames_json(R"({"module":"liba.dll","offset":256},{"module":"","offset":512},)"
                   R"({"module":"","offset":768})",
                   R"({"name":"liba.dll","version":"1.2.3.4","debug_id":"030201000504070608090A0B0C0D0E0F0"},)"
                   R"({"name":"","version":null,"debug_id":"01EFCDAB0000000000000000000000000"})")},
      {"a path without a slash", [](Record& r) { r.modules[1].path = "app"; },
       frames_json(R"({"module":"liba.so.1","offset":256},{"module":"app","offset":512},)"
                   R"({"module":"app","offset":768})",
                   lib_module + "," + app_module)},
      {"quotation marks, control characters and non-ASCII names",
       [](Record& r) {
         // Control characters below 0x20 are escaped, tab and newline in their short forms; 0x7f
         // and the UTF-8 bytes pass through unchanged.
         r.modules[0].path = "/lib/\"q\"\x01\t\n\x1f\x7f.so";
         r.modules[1].path = "/opt/\xc3\xbcn\xc3\xaf\xe2\x82\xac\xf0\x9f\x98\x80";
       },
       frames_json(R"({"module":"\"q\"\u0001\t\n\u001f)" "\x7f" R"(.so","offset":256},)"
                   R"({"module":"ünï€😀","offset":512},{"module":"ünï€😀","offset":768})",
                   R"({"name":"\"q\"\u0001\t\n\u001f)" "\x7f" R"(.so","version":"1.2.3.4","debug_id":"030201000504070608090A0B0C0D0E0F0"},)"
                   R"({"name":"ünï€😀","version":null,"debug_id":"01EFCDAB0000000000000000000000000"})")},
      {"the stack from the memory list when the thread's own misses the stack pointer",
       [](Record& r) {
         // The copy has to come first, with the true start address. Afterwards the thread's own
         // stack claims to start at 0x100 and, being 32 bytes long, cannot hold the stack pointer.
         r.memory.push_back({r.threads[1].stack_start, r.threads[1].stack});
         r.threads[1].stack_start = 0x100;
       },
       frames_json(R"({"module":"liba.so.1","offset":256},{"module":"app","offset":512},)"
                   R"({"module":"app","offset":768})",
                   lib_module + "," + app_module)},
      {"a one-word stack is used; the walk ends with it",
       [](Record& r) { r.threads[1].stack = words({kAppBase + 0x41}); },
       frames_json(R"({"module":"liba.so.1","offset":256},{"module":"app","offset":64})",
                   lib_module + "," + app_module)},
  };
  for (const Case& c : cases) {
    Record record = crash_record();
    c.edit(record);
    auto json = summarize_dump_json(dump_of(record));
    ASSERT_TRUE(json.has_value()) << c.name << ": " << json.error().text;
    EXPECT_EQ(*json, c.json) << c.name;
  }
}

TEST(DumpSummaryTest, StackIsCutAtSixtyFourFrames) {
  Record record = crash_record();
  // Without a limit this would give 201 frames: the crashing instruction and 200 return addresses.
  // The limit of 64 counts the crashing one, so 63 words are used; equal neighbours are not
  // merged.
  std::vector<std::uint64_t> stack(200, kAppBase + 0x11);
  record.threads[1].stack = words(stack);
  auto summary = summarize_dump(dump_of(record));
  ASSERT_TRUE(summary.has_value());
  ASSERT_EQ(summary->frames.size(), 64u);
  EXPECT_EQ(summary->frames.back(), (DumpFrame{"app", 0x10}));
  EXPECT_EQ(summary->modules.size(), 2u);
}

TEST(DumpSummaryTest, FramePointerChainIsFollowed) {
  // rbp points at a saved frame pointer and a return address; the word the scan
  // would find first is passed over.
  Record record = crash_record();
  const std::uint64_t base = record.threads[1].stack_start;
  // base + 16 is the third word. It holds the next frame pointer, base + 40, and the word after it
  // the return address 0x601. At base + 40 lies 0, which ends the chain, followed by 0x701. The
  // first word, 0x501, sits below rbp and shows up in no frame.
  record.exception->context.rbp = base + 16;
  record.threads[1].stack = words({kAppBase + 0x501, 0, base + 40, kAppBase + 0x601, 0,
                                   0, kAppBase + 0x701});
  auto summary = summarize_dump(dump_of(record));
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->frames, (std::vector<DumpFrame>{
                                 {"liba.so.1", 0x100}, {"app", 0x600}, {"app", 0x700}}));
}

// With the code before its return addresses in the dump, a function that keeps no
// frame of its own (a system call's wrapper) still shows its caller, and a word
// after no call instruction is not taken for a return address.
TEST(DumpSummaryTest, CodeInTheDumpChecksReturnAddressesAndFindsCallersOfFramelessFunctions) {
  Record record = crash_record();
  const std::uint64_t base = record.threads[1].stack_start;
  // The chain now starts at the fourth word, base + 24, and leads over 0x601 to base + 48 and
  // 0x701. Below it lie two candidates in app, 0x401 and 0x501.
  record.exception->context.rbp = base + 24;
  record.threads[1].stack = words({kAppBase + 0x401, kAppBase + 0x501, 0, base + 48, kAppBase + 0x601, 0,
                                   0, kAppBase + 0x701});
  std::string code(0x800, '\x90');
  // A call with opcode e8 is five bytes long, so one that returns to 0x501 starts at 0x4fc. Offset
  // 0x401 gets none: the nop bytes before it rule that word out.
  for (const std::size_t call : {0x501, 0x601, 0x701}) code[call - 5] = '\xe8';
  const auto frames_with = [&](std::string bytes) {
    Record with_code = record;
    with_code.memory = {{kAppBase, std::move(bytes)}};
    return summarize_dump(dump_of(with_code)).value().frames;
  };
  EXPECT_EQ(frames_with(code), (std::vector<DumpFrame>{
                                   {"liba.so.1", 0x100}, {"app", 0x500}, {"app", 0x600}, {"app", 0x700}}));
  // Without the code the frame pointer's chain skips the frameless function's caller,
  // and the first word is taken.
  EXPECT_EQ(summarize_dump(dump_of(record))->frames,
            (std::vector<DumpFrame>{{"liba.so.1", 0x100}, {"app", 0x600}, {"app", 0x700}}));
}

TEST(DumpSummaryTest, CallInstructionsEndingAtAReturnAddress) {
  struct Case {
    std::string code;
    bool call;
  };
  // The string ends where the return address points. After ff, the middle three bits of the next
  // byte tell call from jump: d0 has 010 and is a call, e0 has 100 and is not. The length must fit
  // the addressing form too, so ff 15 without its four displacement bytes is no call.
  const std::vector<Case> cases = {
      {"\x90\x90\x90\xe8\x10\x20\x30\x40", true},       // call rel32
      {"\x90\x90\x90\x90\x90\x90\xff\xd0", true},       // call rax
      {"\x90\x90\x90\x90\x90\x41\xff\xd7", true},       // call r15
      {"\x90\x90\x90\x90\x90\xff\x14\x24", true},       // call [rsp]
      {"\x90\x90\x90\x90\x90\xff\x50\x08", true},       // call [rax+8]
      {"\x90\x90\xff\x15\x10\x20\x30\x40", true},       // call [rip+disp32]
      {"\x90\xff\x94\x24\x10\x20\x30\x40", true},       // call [rsp+disp32]
      {"\x90\x90\x90\x90\x90\x90\xff\xe0", false},      // jmp rax
      {"\x90\x90\x90\x90\x90\x90\x90\xc3", false},      // ret
      {"\x90\x90\x90\x90\x90\xff\xd0\x90", false},      // a call one byte earlier
      {"\x90\x90\x90\x90\x90\x90\xff\x15", false},      // cut short of its displacement
      {std::string("\xd0", 1), false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ends_with_call(c.code), c.call) << ::testing::PrintToString(c.code);
}

TEST(DumpSummaryTest, ProcessIdFromStatusThenMiscellaneousInformation) {
  struct Case {
    std::optional<std::string> status;
    std::optional<std::uint32_t> pid;
  };
  // Tgid is the id of the process, Pid that of one thread, so 77 wins over 78. If Tgid is no valid
  // number, Pid is used, and without either the 4242 from the miscellaneous information.
  const std::vector<Case> cases = {
      {"Name:\tengine\nTgid:\t77\nPid:\t78\n", 77},
      {"Name:\tengine\nPid:\t78", 78},
      {"Tgid:\t-1\nPid:\t78\n", 78},
      {"Tgid:\tlots\n", 4242},
      {"", 4242},
      {std::nullopt, 4242},
  };
  for (const Case& c : cases) {
    Record record = crash_record();
    record.proc_status = c.status;
    auto summary = summarize_dump(dump_of(record));
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->pid, c.pid) << c.status.value_or("(no status)");
  }
  // Without the valid flag the miscellaneous information gives no process id.
  std::string dump = dump_of(crash_record());
  // The stream's second field, at byte 4, holds the flags that say which values are valid. With
  // them cleared the 4242 is still in the dump but must not be used.
  const std::size_t misc = minidump::layout::load32(dump, stream_entry(dump, minidump::StreamType::MiscInfo) + 8);
  store32(dump, misc + 4, 0);
  EXPECT_EQ(summarize_dump(dump)->pid, std::nullopt);
}

// The run time comes from the dump's own two times, never from when it is read.
TEST(DumpSummaryTest, UptimeIsTheDumpsTimeLessTheProcessStart) {
  struct Case {
    std::uint32_t dump_time;
    std::optional<std::uint32_t> process_start;
    std::optional<std::uint64_t> uptime;
  };
  // Equal times are a real run time of 0, not a missing one. A start one second after the dump
  // gives no value, where an unsigned 32-bit subtraction would wrap round to 4294967295.
  const std::vector<Case> cases = {
      {1'700'000'075, 1'700'000'000, 75},
      {1'700'000'000, 1'700'000'000, 0},
      {1'700'000'000, 1'700'000'001, std::nullopt},  // the clock was stepped back
      {1'700'000'000, std::nullopt, std::nullopt},
      {0, 1'700'000'000, std::nullopt},  // a writer that kept no time
  };
  for (const Case& c : cases) {
    Record record = crash_record();
    record.dump_time = c.dump_time;
    record.process_start = c.process_start;
    auto summary = summarize_dump(dump_of(record));
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->uptime_seconds, c.uptime) << c.dump_time << " " << c.process_start.value_or(0);
  }
  Record record = crash_record();
  record.dump_time = 1'700'000'075;
  record.process_start = 1'700'000'000;
  auto json = summarize_dump_json(dump_of(record));
  ASSERT_TRUE(json.has_value());
  EXPECT_TRUE(json->ends_with(R"(}],"uptime_seconds":75})")) << *json;
}

TEST(DumpSummaryTest, ProcStatusValues) {
  struct Case {
    std::string text;
    std::optional<std::uint32_t> value;
  };
  // A line counts only if its key matches exactly and its value is one whole number that fits 32
  // bits; otherwise the search goes on, so 4 2 is passed over and the 5 below it is found. One
  // plus sign is accepted, a minus sign is not, even before 0. Some literals are split before 42
  // because its digits would otherwise join the hexadecimal escape.
  const std::vector<Case> cases = {
      {"Tgid:\t42\n", 42},
      {"  Tgid \t:  \f42\r\n", 42},
      {"Tgid: +42", 42},
      {"Tgid: ++42", std::nullopt},
      {"Tgid: -0", std::nullopt},
      {"Tgid: 4294967295", 4294967295u},
      {"Tgid: 4294967296", std::nullopt},
      {"tgid: 42", std::nullopt},
      {"TgidX: 42", std::nullopt},
      {"Tgid 42\nTgid: 43", 43},
      {"Tgid: 4 2\nTgid: 5", 5},
      {"Tgid: \xff" "42\nTgid: 6", 6},
      {"Tgid: \xe2\x80\x83" "42\xc2\xa0", 42},  // Unicode white space around the digits
      {"Tgid:", std::nullopt},
      {"Tgid: 7:8", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(proc_status_value(c.text, "Tgid"), c.value) << c.text;
  }
}

TEST(DumpSummaryTest, CrashReasonsOfLinuxSignals) {
  struct Case {
    std::uint32_t signal;
    std::int32_t code;
    std::string reason;
  };
  // A code is read together with its signal: 1 is SEGV_MAPERR for signal 11 but BUS_ADRALN for
  // signal 7. A code without a name leaves the signal alone, and an unknown signal is written as
  // eight hexadecimal digits, 64 as 0x00000040.
  const std::vector<Case> cases = {
      {11, 1, "SIGSEGV / SEGV_MAPERR"}, {11, 2, "SIGSEGV / SEGV_ACCERR"},
      {11, 0x80, "SIGSEGV / SI_KERNEL"}, {7, 1, "SIGBUS / BUS_ADRALN"},
      {8, 1, "SIGFPE / FPE_INTDIV"},    {4, 1, "SIGILL / ILL_ILLOPC"},
      {5, 1, "SIGTRAP / TRAP_BRKPT"},   {6, -6, "SIGABRT / SI_TKILL"},
      {6, 77, "SIGABRT"},               {15, 0, "SIGTERM"},
      {64, 0, "0x00000040"},
  };
  for (const Case& c : cases) {
    Record record = crash_record();
    record.exception->signal = c.signal;
    record.exception->code = c.code;
    EXPECT_EQ(summarize_dump(dump_of(record))->crash_reason, c.reason);
  }
}

}  // namespace
}  // namespace osmirapdf::crash
