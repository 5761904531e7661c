#include "osmirapdf/desktop/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "osmirapdf/json/write.hpp"
#include "osmirapdf/testing/corpus.hpp"

namespace osmirapdf::desktop {
namespace {

using namespace desktop_error;

std::string compact(const DesktopError& error) {
  json::Writer writer;
  command_error_json(error, writer);
  return std::move(writer).take();
}

std::string python_strerror(int number) {
  auto result = testing::run_command(
      {"python3", "-c", "import os,sys; print(os.strerror(int(sys.argv[1])))", std::to_string(number)});
  EXPECT_EQ(result.exit_code, 0);
  if (!result.output.empty() && result.output.back() == '\n') result.output.pop_back();
  return result.output;
}

TEST(DesktopErrorTest, EveryVariantHasItsCodeAndText) {
  struct Case {
    DesktopError error;
    std::string_view code;
    std::string text;
  };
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
    EXPECT_EQ(fmt::format("{}", error), text);
  }
}

TEST(DesktopErrorTest, WriteCodeFollowsTheKindOfTheSystemError) {
  struct Case {
    SystemError cause;
    std::string_view code;
  };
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
  for (const int number : {EACCES, ENOSPC, ENOENT}) {
    const std::string system = python_strerror(number) + " (os error " + std::to_string(number) + ")";
    const auto cause = SystemError::from_errno(number);
    EXPECT_EQ(app_error_text(Io{cause}), "the file could not be opened: " + system);
    EXPECT_EQ(app_error_text(Write{cause}), "the file could not be written: " + system);
  }
}

TEST(DesktopErrorTest, JsonObjectHoldsKindThenMessageAndNothingElse) {
  EXPECT_EQ(compact(BaseGone{}),
            R"({"kind":"base-changed","message":"the file was changed by another app, and the edits can't be written over it"})");
  const auto write = Write{SystemError::from_errno(EACCES)};
  EXPECT_EQ(compact(write), R"({"kind":"write-refused","message":"the file could not be written: )" +
                                python_strerror(EACCES) + " (os error 13)\"}");
  EXPECT_EQ(compact(Internal{"say \"hi\""}),
            R"({"kind":"internal","message":"the desktop shell failed: say \"hi\""})");
  for (const DesktopError& error : {DesktopError(BaseGone{}), DesktopError(write),
                                    DesktopError(Engine{"io", "gone"})}) {
    EXPECT_EQ(json::to_json(command_error_value(error)), compact(error));
  }
}

TEST(DesktopErrorTest, DebugFormNamesTheVariantAndItsCause) {
  EXPECT_EQ(debug_text(BaseGone{}), "BaseGone");
  EXPECT_EQ(debug_text(Engine{"engine-failed", "it stopped"}),
            R"(Engine { kind: "engine-failed", message: "it stopped" })");
  EXPECT_EQ(debug_text(Write{SystemError::with_kind(IoKind::other, "odd")}), R"(Write("odd"))");
  EXPECT_EQ(underlying_cause(Io{SystemError::with_kind(IoKind::other, "odd")}), "odd");
  EXPECT_EQ(underlying_cause(Shell{{"no display"}}), "no display");
  EXPECT_EQ(underlying_cause(Write{SystemError::changed()}), std::nullopt);
}

}  // namespace
}  // namespace osmirapdf::desktop
