/*
 * Runs the registered edit_document handler with argument text and a hook that stands in for the
 * engine. The path under test is parsing the arguments, calling the hook with window, document and
 * request, then writing its report as JSON or passing on its error. No engine process is started,
 * so what each hook records is exactly what the handler asked for.
 */
#include "osmirapdf/desktop/app/edit_commands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace osmirapdf::desktop {
namespace {

struct EditCall {
  std::string window;
  protocol::DocId doc = 0;
  // Holds the request variant's index; the hook overwrites the 99.
  std::size_t kind = 99;
};

// Goes through a fresh command table, so the name and mode that edit_document is registered under
// are checked along with its handler.
CommandAnswer run_edit_document(std::string_view args_text, const EditRequestFn& hook) {
  auto args = CommandArgs::parse(args_text);
  EXPECT_TRUE(args);
  CommandTable table;
  register_edit_commands(table, hook);
  const CommandTable::Entry* entry = table.entry("edit_document");
  EXPECT_NE(entry, nullptr);
  EXPECT_EQ(entry->mode, CommandMode::async);
  return entry->handler(CommandCall{"main", "edit_document", *args});
}

TEST(EditCommandsTest, RequestGoesToTheWindowsEngineAndTheReportIsAnswered) {
  std::vector<EditCall> calls;
  const EditRequestFn hook = [&](std::string_view window, protocol::DocId doc, protocol::EditRequest request) {
    calls.push_back({std::string(window), doc, request.index()});
    records::EditReport report;
    report.changed = true;
    report.sanitised = R"({"removed": ["js"]})";
    // This text isn't valid JSON, so the expected answer has no "security" key at all, while the
    // valid sanitised text is embedded as JSON and loses its space.
    report.security = "{broken";
    return std::expected<records::EditReport, DesktopError>(report);
  };
  const auto answer = run_edit_document(R"({"doc":3,"request":{"kind":"authenticateOwner","password":"pw"}})", hook);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer,
            R"({"changed":true,"reversal":null,"touched":[],"pageOrder":null,"pages":[],"createdOutlineItems":[],)"
            R"("createdAnnotations":[],"outlineRepaired":false,"sanitised":{"removed":["js"]}})");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].window, "main");
  EXPECT_EQ(calls[0].doc, 3u);
  // This is the position of the owner authentication request in the EditRequest variant, so
  // reordering that variant changes the number.
  EXPECT_EQ(calls[0].kind, 7u);
}

TEST(EditCommandsTest, UnreadableArgumentsRejectTheCallBeforeAnyRequest) {
  int calls = 0;
  const EditRequestFn hook = [&](std::string_view, protocol::DocId, protocol::EditRequest) {
    ++calls;
    return std::expected<records::EditReport, DesktopError>(records::EditReport{});
  };
  // The cases cover a missing key, a number outside the range of u32 and a request lacking a
  // field. Each message names the argument at fault first and then the reason.
  const struct {
    std::string args;
    std::string message;
  } cases[] = {
      {R"({"request":{"kind":"undo"}})",
       "invalid args `doc` for command `edit_document`: command edit_document missing required key doc"},
      {R"({"doc":-1,"request":{"kind":"undo"}})",
       "invalid args `doc` for command `edit_document`: invalid value: integer `-1`, expected u32"},
      {R"({"doc":1,"request":{"kind":"apply"}})", "invalid args `request` for command `edit_document`: missing field `log`"},
  };
  for (const auto& c : cases) {
    const auto answer = run_edit_document(c.args, hook);
    ASSERT_FALSE(answer) << c.args;
    // The error is a variant: argument refusals arrive as ArgError, whereas the last test gets a
    // DesktopError.
    const auto* refusal = std::get_if<ArgError>(&answer.error());
    ASSERT_NE(refusal, nullptr) << c.args;
    EXPECT_EQ(refusal->message, c.message);
  }
  EXPECT_EQ(calls, 0);
}

TEST(EditCommandsTest, EngineClientsRefusalRejectsTheCall) {
  const EditRequestFn hook = [](std::string_view, protocol::DocId, protocol::EditRequest) {
    return std::expected<records::EditReport, DesktopError>(
        std::unexpected(DesktopError(desktop_error::UnknownDocument{})));
  };
  const auto answer = run_edit_document(R"({"doc":9,"request":{"kind":"redo"}})", hook);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), CommandFailure(DesktopError(desktop_error::UnknownDocument{})));
}

}  // namespace
}  // namespace osmirapdf::desktop
