/*
 * Checks how a DesktopError becomes a code for programs, a text for the user, a JSON object and a
 * debug form. Tables pair error values with the exact strings expected, so a changed word or code
 * fails here. For system errors the expected description comes from a Python process, so it
 * doesn't rest on the code under test. The tests share no state and can run in any order.
 */
#include "osmirapdf/desktop/error/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "osmirapdf/json/write.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"

namespace osmirapdf::desktop {
namespace {

using namespace desktop_error;

// Writes the error straight to a JSON writer. take() is called on an rvalue and empties the
// writer, which is not used afterwards.
std::string error_object_text(const DesktopError& error) {
  json::Writer writer;
  command_error_json(error, writer);
  return std::move(writer).take();
}

// The descriptions a program we did not write gives for the numbers, one per line.
std::vector<std::string> python_strerror(const std::vector<int>& numbers) {
  // With -c, sys.argv[0] is "-c" itself, so the numbers begin at index 1. One process answers for
  // all the numbers, in order.
  std::vector<std::string> argv = {testing::python3(), "-c",
                                   "import os,sys\nfor n in sys.argv[1:]: print(os.strerror(int(n)))"};
  for (const int number : numbers) argv.push_back(std::to_string(number));
  const auto result = testing::run_command(argv);
  EXPECT_EQ(result.exit_code, 0);
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Only text that ends in a newline becomes a line; print ends each description with one, so the
  // last is not lost.
  for (std::size_t end; (end = result.output.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(result.output.substr(start, end - start));
  }
  EXPECT_EQ(lines.size(), numbers.size());
  // Callers index the result by the position of the number. Padding with empty strings keeps that
  // within bounds when Python printed too few lines, which the check above has reported.
  lines.resize(numbers.size());
  return lines;
}

TEST(DesktopErrorTest, EveryVariantHasItsCodeAndText) {
  struct Case {
    DesktopError error;
    std::string_view code;
    std::string text;
  };
  // The code doesn't always follow the type's name: BaseGone is "base-changed", and Engine
  // supplies its own. Shell and Internal begin with the same text and are told apart only by their
  // code.
  const Case cases[] = {
      {Shell{{"no display"}}, "shell", "the desktop shell failed: no display"},
      {Engine{"engine-timeout", "the document process did not answer in time"}, "engine-timeout",
       "the document process did not answer in time"},
      {UnknownDocument{}, "unknown-document", "no such document in this window"},
      {UnknownWindow{}, "unknown-window", "no such window"},
      {AlreadyOpen{}, "already-open", "the file is open already"},
      {UpdatesManaged{}, "updates-managed", "updates are managed for this install"},
      {ChannelUnavailable{}, "channel-unavailable", "that update channel isn't available"},
      {UpdateNotReady{}, "update-not-ready", "no update is ready to install"},
      {AlreadyPrinting{}, "already-printing", "this window is printing already"},
      {FileChanged{}, "file-changed", "the file changed on disk since it opened"},
      {BaseGone{}, "base-changed",
       "the file was changed by another app, and the edits can't be written over it"},
      {SavedReopened{}, "saved-reopened", "the file was saved and reopened"},
      {Internal{"lost the window"}, "internal", "the desktop shell failed: lost the window"},
  };
  for (const auto& [error, code, text] : cases) {
    EXPECT_EQ(command_error_kind(error), code);
    EXPECT_EQ(app_error_text(error), text);
    // The fmt formatter has to give the same text as app_error_text, so that a logged error reads
    // like the one shown.
    EXPECT_EQ(fmt::format("{}", error), text);
  }
}

TEST(DesktopErrorTest, WriteCodeFollowsTheKindOfTheSystemError) {
  struct Case {
    SystemError cause;
    std::string_view code;
  };
  // Three groups: no permission or a read-only file system is a refusal, a full disk or used-up
  // quota is "disk-full", and the rest, even the unknown number 9999, is "write-failed". The
  // with_kind row has no number, which shows that the kind decides.
  const Case cases[] = {
      {SystemError::from_errno(EPERM), "write-refused"},
      {SystemError::from_errno(EACCES), "write-refused"},
      {SystemError::from_errno(EROFS), "write-refused"},
      {SystemError::from_errno(ENOSPC), "disk-full"},
      {SystemError::from_errno(EDQUOT), "disk-full"},
      {SystemError::from_errno(ENOENT), "write-failed"},
      {SystemError::from_errno(9999), "write-failed"},
      {SystemError::with_kind(IoKind::storage_full, "no room"), "disk-full"},
      {SystemError::changed(), "write-failed"},
  };
  for (const auto& [cause, code] : cases) {
    EXPECT_EQ(command_error_kind(Write{cause}), code) << cause.text();
  }
  EXPECT_EQ(app_error_text(Write{SystemError::changed()}),
            "the file could not be written: another app changed the file while it saved");
}

// The system's part of the text is what a program we did not write reads for the number.
TEST(DesktopErrorTest, SystemTextIsTheSystemsDescriptionWithTheNumber) {
  const std::vector<int> numbers = {EACCES, ENOSPC, ENOENT};
  const auto descriptions = python_strerror(numbers);
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const int number = numbers[i];
    // On Linux EACCES is 13, so its text ends in " (os error 13)".
    const std::string system = descriptions[i] + " (os error " + std::to_string(number) + ")";
    const auto cause = SystemError::from_errno(number);
    EXPECT_EQ(app_error_text(Io{cause}), "the file could not be opened: " + system);
    EXPECT_EQ(app_error_text(Write{cause}), "the file could not be written: " + system);
  }
}

TEST(DesktopErrorTest, JsonObjectHoldsKindThenMessageAndNothingElse) {
  EXPECT_EQ(error_object_text(BaseGone{}),
            R"({"kind":"base-changed","message":"the file was changed by another app, and the edits can't be written over it"})");
  const auto write = Write{SystemError::from_errno(EACCES)};
  // The description is spliced in from errno_description, as its wording belongs to the system;
  // only the frame around it is fixed.
  EXPECT_EQ(error_object_text(write), R"({"kind":"write-refused","message":"the file could not be written: )" +
                                errno_description(EACCES) + " (os error 13)\"}");
  // Quotes inside a message must be escaped, or the object would end its string early.
  EXPECT_EQ(error_object_text(Internal{"say \"hi\""}),
            R"({"kind":"internal","message":"the desktop shell failed: say \"hi\""})");
  // There are two ways to the JSON, a streamed one and one through a value; both must give the
  // same bytes, including the order of the keys.
  for (const DesktopError& error : {DesktopError(BaseGone{}), DesktopError(write),
                                    DesktopError(Engine{"io", "gone"})}) {
    EXPECT_EQ(json::to_json(command_error_value(error)), error_object_text(error));
  }
}

TEST(DesktopErrorTest, DebugFormNamesTheVariantAndItsCause) {
  EXPECT_EQ(debug_text(BaseGone{}), "BaseGone");
  EXPECT_EQ(debug_text(Engine{"engine-failed", "it stopped"}),
            R"(Engine { kind: "engine-failed", message: "it stopped" })");
  EXPECT_EQ(debug_text(Write{SystemError::with_kind(IoKind::other, "odd")}), R"(Write("odd"))");
  // The cause is the inner text alone, without the "could not be opened" prefix.
  EXPECT_EQ(underlying_cause(Io{SystemError::with_kind(IoKind::other, "odd")}), "odd");
  EXPECT_EQ(underlying_cause(Shell{{"no display"}}), "no display");
  // A file changed by another app has no system error beneath it, so there is no cause to give.
  EXPECT_EQ(underlying_cause(Write{SystemError::changed()}), std::nullopt);
}

}  // namespace
}  // namespace osmirapdf::desktop
