// The commands' reply texts, the whole-document parsers and the bounded read of a
// child's output.

#include "osmirapdf/desktop/commands/reply_text.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "json_check.hpp"
#include "osmirapdf/crash/summary.hpp"
#include "osmirapdf/desktop/crash/whole_documents.hpp"

namespace osmirapdf::desktop {
namespace {

// Each reply is a complete JSON value. An absent answer is the bare word null, not an empty
// string, and a path comes back with its quotes escaped.
TEST(ReplyTextTest, AbsentAnswersAreNullAndTextsEscaped) {
  EXPECT_EQ(path_reply_json(std::nullopt), "null");
  EXPECT_EQ(path_reply_json("a \"b\".pdf"), R"("a \"b\".pdf")");
  EXPECT_EQ(document_reply_json(std::nullopt), "null");
  EXPECT_EQ(save_reply_json(std::nullopt), "null");
  EXPECT_EQ(folder_reply_json(std::nullopt), "null");
  EXPECT_EQ(folder_reply_json(ChosenFolder{3, "Docs"}), R"({"id":3,"name":"Docs"})");
  // The result already includes its JSON quotes, so it must not be quoted a second time.
  EXPECT_EQ(print_outcome_name(PrintOutcome::cancelled), R"("cancelled")");
  EXPECT_EQ(print_outcome_name(PrintOutcome::printed), R"("printed")");
  Preferences preferences;
  preferences.page_appearance = PageAppearance::high_contrast;
  const std::string text = preferences_reply_json(preferences);
  // Only this member is looked for in the text; the rest is covered by reading the whole reply
  // back on the next line.
  EXPECT_NE(text.find(R"("pageAppearance":"high-contrast")"), std::string::npos);
  EXPECT_EQ(parse_preferences(text), preferences);
  expect_python_reads({text, path_reply_json("a \"b\".pdf"), save_reply_json(SaveOutcome{"x.pdf"})});
}

// Whitespace on either side, line breaks included, is accepted, but anything else after the first
// value is an error. In "{} {}" the second brace pair starts at column 4; in "{}," the comma is at
// column 3.
TEST(WholeDocumentTest, OneValueWithWhitespaceAroundIt) {
  EXPECT_TRUE(parse_starts(" \t{\"unfinished\": 1}\r\n \n"));
  const auto two = parse_crash_settings("{} {}");
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().message, "trailing characters at line 1 column 4");
  const auto comma = parse_update_settings("{},");
  ASSERT_FALSE(comma);
  EXPECT_EQ(comma.error().message, "trailing characters at line 1 column 3");
  // The version can be read although "windows" is a number here, so a caller can learn it without
  // the rest having the right shape.
  EXPECT_EQ(parse_session_version(R"({"v":2,"windows":7})")->v, 2U);
  EXPECT_FALSE(parse_session(R"({"v":1})"));
  EXPECT_FALSE(parse_recent(R"({"version":1,"entries":[{"id":"a","name":"n","size":1,"lastOpened":2}]})"));
}

TEST(WholeDocumentTest, DumpSummaryReadsWhatTheSummariserWrites) {
  crash::DumpSummary summary;
  summary.pid = 42;
  summary.crash_reason = "SIGSEGV / SEGV_MAPERR";
  // The second offset is the largest 64-bit value; a reader going through a double would round it.
  summary.frames = {{"libc.so.6", 4096}, {"engine", 18446744073709551615ULL}};
  summary.modules = {{"libc.so.6", "2.36", "AB12"}, {"engine", std::nullopt, "CD34"}};
  const auto read = parse_dump_summary(crash::summary_json(summary));
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->pid, 42U);
  EXPECT_EQ(read->crash_reason, summary.crash_reason);
  EXPECT_EQ(read->frames, summary.frames);
  EXPECT_EQ(read->modules, summary.modules);

  struct Case {
    std::string_view text;
    bool reads;
  };
  // A pid may be null or missing, but 4294967296 is one past 32 bits and fails. The crash reason
  // is required, and so is a frame's offset. Unknown keys such as "function" are skipped.
  const Case cases[] = {
      {R"({"crash_reason":"x","frames":[],"modules":[]})", true},
      {R"({"pid":null,"crash_reason":"x","frames":[],"modules":[]})", true},
      {R"({"pid":1,"frames":[],"modules":[]})", false},
      {R"({"crash_reason":"x","frames":[{"module":"m","offset":1,"function":"f"}],"modules":[]})", true},
      {R"({"crash_reason":"x","frames":[{"module":"m"}],"modules":[]})", false},
      {R"({"crash_reason":"x","frames":[],"modules":[{"name":"m"}]})", false},
      {R"({"pid":4294967296,"crash_reason":"x","frames":[],"modules":[]})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_dump_summary(c.text).has_value(), c.reads) << c.text;
  EXPECT_EQ(parse_dump_summary(cases[1].text)->pid, std::nullopt);
}

// A writer thread feeds the pipe so that a stream larger than its buffer does not block.
std::optional<std::string> read_through_pipe(std::size_t size, std::size_t limit) {
  int fds[2];
  // A failed pipe gives a text rather than nullopt, because nullopt is what the over-limit case
  // expects and would pass there.
  if (::pipe(fds) != 0) return std::string("pipe failed");
  std::jthread writer([fd = fds[1], size] {
    const std::string bytes(size, 'x');
    std::size_t done = 0;
    // A write to a pipe may take fewer bytes than offered, so the loop carries on from what was
    // accepted.
    while (done < size) {
      const ssize_t n = ::write(fd, bytes.data() + done, size - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  // The read has to run while the writer does: joining first would hang once the stream outgrows
  // the pipe. The jthread joins when this function returns.
  auto read = read_limited(fds[0], limit);
  ::close(fds[0]);
  return read;
}

// The limit itself is allowed. One byte more gives no answer at all instead of a cut text, which
// could not be parsed anyway. An empty stream is an empty string, while a descriptor that cannot
// be read is nullopt.
TEST(ReadLimitedTest, AnswersUpToTheLimitAndNothingPastIt) {
  const auto exact = read_through_pipe(kDumpSummaryLimit, kDumpSummaryLimit);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->size(), kDumpSummaryLimit);
  EXPECT_EQ(read_through_pipe(kDumpSummaryLimit + 1, kDumpSummaryLimit), std::nullopt);
  EXPECT_EQ(read_through_pipe(0, kDumpSummaryLimit), std::string());
  EXPECT_EQ(read_limited(-1, 10), std::nullopt);
}

}  // namespace
}  // namespace osmirapdf::desktop
