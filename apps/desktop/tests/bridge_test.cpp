/*
 * Checks how a page's JSON message becomes one answer string, an "ok" or "err" envelope or a bare
 * text. The bridge reads the message, asks the access table whether this window and page may use
 * the command, and then runs the body found in the command table. The fixture fills that table
 * with the app commands over preferences it holds itself. Simple calls go through
 * answer_bridge_call, while dispatch_bridge_call serves the tests with attached bytes or a task
 * that runs later. Event listeners live outside the table and are handed in with the access
 * rights.
 */
#include "osmirapdf/desktop/commands/bridge.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "osmirapdf/desktop/app/app_commands.hpp"
#include "osmirapdf/desktop/commands/command_binding.hpp"
#include "osmirapdf/desktop/store/json_text.hpp"
#include "osmirapdf/desktop/toolkit/graphics.hpp"

namespace osmirapdf::desktop {
namespace {

constexpr std::string_view kPage = "osmira-app://localhost/index.html";

// GoogleTest builds a new fixture for each test, so commands a test adds and preferences it stores
// do not reach the next. The hooks capture `this` and work on the members below.
struct BridgeCommandsTest : ::testing::Test {
  CommandTable table;
  Preferences stored;
  // Set before the hook decides, so it records the calling window even when the change is refused.
  std::string last_window;

  void SetUp() override {
    register_app_commands(
        table,
        AppCommandHooks{
            .preferences = [this](std::string_view) { return stored; },
            .set_preferences = [this](std::string_view window,
                                      const Preferences& value) -> std::expected<void, DesktopError> {
              last_window = std::string(window);
              // The dark theme serves as a switch for failure: it returns a command error and
              // leaves `stored` as it was, so one hook covers both outcomes.
              if (value.theme == Theme::dark) return std::unexpected(desktop_error::UnknownWindow{});
              stored = value;
              return {};
            },
            .app_info = [] { return AppInfo{.version = "9.9", .webview_version = "2.50.6"}; }},
        std::nullopt);
    // An exception must not leave the bridge. This body lets a test see it turned into an error of
    // kind "internal".
    table.add("crash_sample", [](const CommandCall&) -> CommandAnswer { throw std::runtime_error("boom"); });
  }

  std::string call(std::string_view message, std::string_view page = kPage) {
    return answer_bridge_call(table, "main", page, message);
  }
};

TEST_F(BridgeCommandsTest, AnswersTheFirstCommands) {
  // Null arguments count as none. The hook supplies only the two versions, and the expected os and
  // arch hold for a build on x86_64 Linux.
  EXPECT_EQ(call(R"({"cmd":"app_info","args":null})"),
            R"({"ok":{"version":"9.9","os":"linux","arch":"x86_64","webviewVersion":"2.50.6"}})");
  // The graphics state depends on the machine, so the expected text is made from the current state
  // instead of being written out.
  EXPECT_EQ(call(R"({"cmd":"graphics_status"})"), R"({"ok":)" + graphics_state_json(graphics_state()) + "}");
  // Without a configuration folder the record of starts cannot be read.
  EXPECT_EQ(call(R"({"cmd":"graphics_take_notice","args":{}})"),
            R"({"err":{"kind":"shell","message":"the desktop shell failed: the configuration folder could not be found"}})");
  EXPECT_EQ(call(R"({"cmd":"set_preferences","args":{"value":{"theme":"light"}}})"), R"({"ok":null})");
  EXPECT_EQ(last_window, "main");
  EXPECT_EQ(stored.theme, Theme::light);
  // Reading back through the command shows that the light theme set above went into the stored
  // value.
  EXPECT_EQ(call(R"({"cmd":"preferences"})"), "{\"ok\":" + json::compact_text(stored) + "}");
}

TEST_F(BridgeCommandsTest, RejectsWithTheCommandErrorOrTheArgumentText) {
  // An error from the command itself is an object with a kind and a message. The refused argument
  // below comes back as a plain string, so the page has to deal with both shapes.
  EXPECT_EQ(call(R"({"cmd":"set_preferences","args":{"value":{"theme":"dark"}}})"),
            R"({"err":{"kind":"unknown-window","message":"no such window"}})");
  EXPECT_EQ(call(R"({"cmd":"set_preferences","args":{}})"),
            R"({"err":"invalid args `value` for command `set_preferences`: command set_preferences missing required key value"})");
  EXPECT_EQ(call(R"({"cmd":"crash_sample"})"),
            R"({"err":{"kind":"internal","message":"the desktop shell failed: boom"}})");
}

TEST_F(BridgeCommandsTest, BadCallsGetTheBridgesOwnTexts) {
  struct Case {
    std::string message;
    std::string answer;
  };
  // Names must match exactly, so another case or a trailing space is refused. The access check
  // comes before the lookup: recent_clear passes it and only then is "not found", while nope is
  // "not allowed". In the byte list 256 is one more than a byte can hold.
  const Case cases[] = {
      {R"({"cmd":"nope"})", R"({"err":"Command nope not allowed by ACL"})"},
      {R"({"cmd":"Quit"})", R"({"err":"Command Quit not allowed by ACL"})"},
      {R"({"cmd":"quit "})", R"({"err":"Command quit  not allowed by ACL"})"},
      {R"({"cmd":""})", R"({"err":"Command  not allowed by ACL"})"},
      // A command of the list without a body yet is not handled either.
      {R"({"cmd":"recent_clear"})", R"({"err":"Command recent_clear not found"})"},
      {R"({"cmd":"app_info","bytes":[1,256]})", R"({"err":"the bytes of command app_info are not bytes"})"},
      {R"({"cmd":"app_info "})", R"({"err":"Command app_info  not allowed by ACL"})"},
      {R"({"cmd":"app_info","args":[1]})", R"({"err":"the arguments of command app_info are not an object"})"},
      {R"({"cmd":"app_info","args":"x"})", R"({"err":"the arguments of command app_info are not an object"})"},
      {R"({"args":{}})", R"({"err":"the command call names no command"})"},
      {R"([1,2])", R"({"err":"the command call names no command"})"},
      {R"({"cmd":7})", R"({"err":"the command call names no command"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(call(c.message), c.answer) << c.message;
  // The escape is half of a surrogate pair and stands for no character by itself. Only the start
  // of the answer is compared here.
  EXPECT_TRUE(call("{\"cmd\":\"\\ud800\"}").starts_with(R"({"err":")"));
  EXPECT_TRUE(call("not json").starts_with(R"({"err":"the command call could not be read: )"));
  // The padding alone is as long as the limit, so the JSON around it puts the message over.
  const std::string huge = R"({"cmd":"app_info","args":{"pad":")" + std::string(kBridgeMessageLimit, 'x') + "\"}}";
  EXPECT_EQ(call(huge), bridge_rejection_text(kOversizeCallText));
  // 4u << 20 is 4194304 bytes, 4 MiB, and has to pass. The argument app_info does not know is
  // ignored.
  const std::string large = R"({"cmd":"app_info","args":{"pad":")" + std::string(4u << 20, 'x') + "\"}}";
  EXPECT_TRUE(call(large).starts_with(R"({"ok":{"version")"));
}

TEST_F(BridgeCommandsTest, BytesBesideTheCallReachTheCommandAsTheyCame) {
  // The command reads them as folder_write does: beside the call, or as a list of numbers.
  std::vector<std::uint8_t> seen;
  const StateRegistry registry;
  // The arg entries name the keys in the order of the body's parameters: "name" fills the first
  // and "bytes" the second.
  table.add("folder_write", bind_command(
                                registry,
                                [&seen](const std::string& name, std::span<const std::uint8_t> bytes) -> CommandAnswer {
                                  // A span owns nothing, so the bytes are copied out while the
                                  // call still runs.
                                  seen.assign(bytes.begin(), bytes.end());
                                  return json_string_text(name);
                                },
                                arg<std::string>("name"), arg<std::span<const std::uint8_t>>("bytes")));
  const auto send = [this](std::string_view message, std::optional<std::vector<std::uint8_t>> attached) {
    std::string answer;
    // The spawn function runs its task at once, so the answer is set before send returns, whether
    // or not the command is one that gets a task.
    dispatch_bridge_call(
        table, "main", kPage, message, [&answer](std::string text) { answer = std::move(text); },
        [](const std::function<void()>& task) { task(); }, {program_access_table()}, std::move(attached));
    return answer;
  };
  // The zero byte would cut short a copy made as a C string, and 255 would change if the bytes
  // passed through text.
  const std::vector<std::uint8_t> bytes = {0, 37, 255};
  EXPECT_EQ(send(R"({"cmd":"folder_write","args":{"name":"a"},"bytesArg":"bytes"})", bytes), R"({"ok":"a"})");
  EXPECT_EQ(seen, bytes);
  EXPECT_EQ(send(R"({"cmd":"folder_write","args":{"name":"b","bytes":[7]}})", std::nullopt), R"({"ok":"b"})");
  EXPECT_EQ(seen, std::vector<std::uint8_t>{7});
  // Bytes under another key than the one read are not the argument.
  EXPECT_EQ(send(R"({"cmd":"folder_write","args":{"name":"c"},"bytesArg":"data"})", bytes),
            R"({"err":"invalid args `bytes` for command `folder_write`: command folder_write missing required key bytes"})");
  // Attached bytes and the "bytesArg" key must come together. The cases are a key without bytes,
  // bytes without a key, a key that is no string, and a call with no arguments object to hold
  // them. The first pair spells out its type so that the list's element type can be deduced.
  for (const auto& [message, attached] : {
           std::pair<std::string_view, std::optional<std::vector<std::uint8_t>>>{
               R"({"cmd":"folder_write","args":{"name":"d"},"bytesArg":"bytes"})", std::nullopt},
           {R"({"cmd":"folder_write","args":{"name":"e"}})", bytes},
           {R"({"cmd":"folder_write","args":{"name":"f"},"bytesArg":7})", bytes},
           {R"({"cmd":"folder_write","bytesArg":"bytes"})", bytes},
       }) {
    EXPECT_EQ(send(message, attached), R"({"err":"the bytes of command folder_write are not bytes"})") << message;
  }
}

TEST_F(BridgeCommandsTest, ATextAnswerReachesThePageAsItIs) {
  // A quotation mark then the text: no envelope starts with one.
  for (const std::string& text : {std::string(R"({"glyphText":"a\"b\\c é 文"})"), std::string(), std::string("\x1f\n")}) {
    // Adding a command under a name already in the table replaces its body, which lets each round
    // answer with its own text.
    table.add("outline", [text](const CommandCall&) -> CommandAnswer { return text_answer(text); });
    // The text is neither escaped nor closed with a second mark: an empty text gives a single
    // quotation mark, and the control character goes through unchanged.
    EXPECT_EQ(call(R"({"cmd":"outline","args":{"doc":1}})"), "\"" + text) << text;
  }
  // A JSON string answer is still an answer in its envelope.
  table.add("outline", [](const CommandCall&) -> CommandAnswer { return json_string_text("\x1f"); });
  EXPECT_EQ(call(R"({"cmd":"outline"})"), R"({"ok":"\u001f"})");
}

TEST_F(BridgeCommandsTest, OnlyTheFrontEndsOwnPagesReachTheTable) {
  // The host must match as a whole. In "localhost.evil" the expected text is just the start of a
  // longer host, and in "localhost@evil" it is the user part and the host is "evil", so comparing
  // prefixes would let both through.
  for (std::string_view page : {"https://example.invalid/", "data:text/html,x", "osmira://localhost/tile/1/0",
                                "osmira-app://localhost.evil/", "osmira-app://localhost@evil/", "about:blank", ""}) {
    EXPECT_EQ(call(R"({"cmd":"app_info"})", page), bridge_rejection_text(access_refusal_text("app_info"))) << page;
  }
  // Nor do windows of labels the program never gives.
  for (std::string_view window : {"Main", "main2", "doc1", ""}) {
    EXPECT_EQ(answer_bridge_call(table, window, kPage, R"({"cmd":"app_info"})"),
              R"({"err":"Command app_info not allowed by ACL"})")
        << window;
  }
  EXPECT_TRUE(answer_bridge_call(table, "doc-4", kPage, R"({"cmd":"app_info"})").starts_with(R"({"ok":)"));
  // The host may be followed by nothing, a path, a query or a fragment.
  for (std::string_view page : {"osmira-app://localhost", "osmira-app://localhost/", "osmira-app://localhost/x#raw",
                                "osmira-app://localhost?x"}) {
    EXPECT_TRUE(is_front_end_address(page)) << page;
  }
}

TEST_F(BridgeCommandsTest, ListeningChangesOnlyThePagesListeners) {
  EventListeners listeners;
  // Without a second argument the page has no listener list, which is the case of a page that
  // cannot listen.
  const auto send = [&](std::string_view message, EventListeners* heard = nullptr) {
    return answer_bridge_call(table, "main", kPage, message, BridgeAccess{program_access_table(), heard});
  };
  // Two listens for the same event get ids of their own, 1 and 2, so either can be ended alone.
  EXPECT_EQ(send(R"({"cmd":"plugin:event|listen","args":{"event":"open://document"}})", &listeners), R"({"ok":1})");
  EXPECT_EQ(send(R"({"cmd":"plugin:event|listen","args":{"event":"open://document"}})", &listeners), R"({"ok":2})");
  EXPECT_TRUE(listeners.listens("open://document"));
  EXPECT_FALSE(listeners.listens("open://other"));
  EXPECT_EQ(send(R"({"cmd":"plugin:event|unlisten","args":{"event":"open://document","id":1}})", &listeners),
            R"({"ok":true})");
  EXPECT_TRUE(listeners.listens("open://document"));
  // Id 1 was removed above. Removing it again answers false and is not an error, and id 2 keeps
  // the event listened to until it goes as well.
  EXPECT_EQ(send(R"({"cmd":"plugin:event|unlisten","args":{"event":"open://document","id":1}})", &listeners),
            R"({"ok":false})");
  EXPECT_EQ(send(R"({"cmd":"plugin:event|unlisten","args":{"event":"open://document","id":2}})", &listeners),
            R"({"ok":true})");
  EXPECT_FALSE(listeners.listens("open://document"));
  EXPECT_EQ(send(R"({"cmd":"plugin:event|listen","args":{}})", &listeners),
            R"({"err":"invalid args `event` for command `plugin:event|listen`: command plugin:event|listen missing required key event"})");
  EXPECT_EQ(send(R"({"cmd":"plugin:event|listen","args":{"event":"x"}})"),
            R"({"err":"this page cannot listen for events"})");
  // Access is refused even with a listener list at hand, as emit is not among the commands a page
  // may use.
  EXPECT_EQ(send(R"({"cmd":"plugin:event|emit","args":{"event":"x"}})", &listeners),
            R"({"err":"Command plugin:event|emit not allowed by ACL"})");
}

TEST(BridgeTest, OnlyWebMailAndPhoneAddressesGoToTheSystem) {
  // The scheme is compared without regard to case, so "HTTPS" counts.
  for (std::string_view uri : {"http://a", "HTTPS://a", "mailto:x@y", "tel:+1"}) EXPECT_TRUE(opens_externally(uri));
  // "httpx" begins with an accepted scheme but is another one, and "http" without a colon is no
  // address.
  for (std::string_view uri : {"file:///etc/passwd", "data:,x", "javascript:alert(1)", "osmira-app://localhost/",
                               "httpx://a", "http"}) {
    EXPECT_FALSE(opens_externally(uri)) << uri;
  }
}

TEST(BridgeTest, EventScriptsQuoteTheName) {
  // The name becomes a quoted string with its inner quotation mark escaped, while the payload goes
  // in as it stands, so the page receives an object. The leading test makes the script do nothing
  // on a page without __osmira.
  EXPECT_EQ(emit_event_script("a\"b</script>", R"({"x":1})"),
            R"(window.__osmira && window.__osmira.emit("a\"b</script>", {"x":1});)");
}

TEST_F(BridgeCommandsTest, ABlockingCommandAnswersFromItsTaskAndTheOthersAtOnce) {
  // page_text runs on the blocking pool.
  table.add("page_text", [](const CommandCall& call) -> CommandAnswer {
    auto n = read_arg<int>(call.args, "n", call.name);
    if (!n) return std::unexpected(CommandFailure(n.error()));
    // The bridge puts this text into the envelope unchanged, so window "doc-2" and n = 7 give
    // doc-27 after "ok".
    return std::string(call.window) + std::to_string(*n);
  });
  std::vector<std::function<void()>> spawned;
  std::vector<std::string> answers;
  const auto dispatch = [&](std::string_view message) {
    // These are local strings because views of the literals would stay valid for the whole run and
    // hide a task that kept a view instead of a copy.
    std::string window = "doc-2";
    std::string text(message);
    dispatch_bridge_call(
        table, window, kPage, text, [&](std::string answer) { answers.push_back(std::move(answer)); },
        [&](std::function<void()> task) { spawned.push_back(std::move(task)); });
    // The call's texts are gone before its task runs.
    window.assign(window.size(), '?');
    text.assign(text.size(), '?');
  };
  dispatch(R"({"cmd":"page_text","args":{"n":7}})");
  dispatch(R"({"cmd":"page_text","args":{"n":"x"}})");
  // Refusals before the command, and commands of the caller's thread, answer at once.
  dispatch(R"({"cmd":"nope"})");
  dispatch(R"({"cmd":"graphics_take_notice"})");
  // Only the refusal and the command of the caller's thread have answered, in call order. The two
  // page_text calls are still waiting in `spawned`.
  EXPECT_EQ(answers, (std::vector<std::string>{
                         bridge_rejection_text(access_refusal_text("nope")),
                         R"({"err":{"kind":"shell","message":"the desktop shell failed: )"
                         R"(the configuration folder could not be found"}})"}));
  // The call with the wrong argument type is queued too, since the body reads its arguments and
  // runs only inside the task.
  ASSERT_EQ(spawned.size(), 2u);
  answers.clear();
  for (auto& task : spawned) task();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], R"({"ok":doc-27})");
  EXPECT_TRUE(answers[1].starts_with(R"({"err":"invalid args `n` for command `page_text`)")) << answers[1];
}

}  // namespace
}  // namespace osmirapdf::desktop
