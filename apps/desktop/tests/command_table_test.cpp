/*
 * Checks the path of a command from its name to its one answer. The list of rows fixes which names
 * exist and whether each is sync or async; a CommandTable binds bodies to those names, and
 * dispatch_command runs a body at once or hands it to a spawn function as a job. Answers are
 * collected through replies that append to a Counted, so both a lost and a doubled answer show in
 * its length. bind_command is tested on top of this, filling a body's parameters from the calling
 * window, the state registry or the JSON arguments. The contract below is a separate copy of the
 * list, so a new command must be entered in both.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "opener_shell.hpp"
#include "osmirapdf/desktop/app/app_commands.hpp"
#include "osmirapdf/desktop/app/document_commands.hpp"
#include "osmirapdf/desktop/app/edit_commands.hpp"
#include "osmirapdf/desktop/app/query_commands.hpp"
#include "osmirapdf/desktop/app/system_motion.hpp"
#include "osmirapdf/desktop/client/engine_client.hpp"
#include "osmirapdf/desktop/client/tile_requests.hpp"
#include "osmirapdf/desktop/commands/bridge.hpp"
#include "osmirapdf/desktop/commands/command_binding.hpp"
#include "osmirapdf/desktop/commands/command_rows.hpp"
#include "osmirapdf/desktop/folders/folder_commands.hpp"
#include "osmirapdf/desktop/menus/menu_commands.hpp"
#include "osmirapdf/desktop/network/network_commands.hpp"
#include "osmirapdf/desktop/open/open_commands.hpp"
#include "osmirapdf/desktop/open/several.hpp"
#include "osmirapdf/desktop/save/save_commands.hpp"
#include "scripted_dialogs.hpp"
#include "scripted_folders.hpp"

namespace osmirapdf::desktop {
namespace {

// The command table as the front end's contract lists it, in its own order.
const std::vector<CommandRow> kContract = {
      {"preferences", CommandMode::sync},
      {"set_preferences", CommandMode::sync},
      {"app_info", CommandMode::sync},
      {"open_licences", CommandMode::sync},
      {"restart_app", CommandMode::sync},
      {"graphics_status", CommandMode::sync},
      {"graphics_take_notice", CommandMode::sync},
      {"system_motion", CommandMode::async},
      {"crash_settings", CommandMode::sync},
      {"crash_set_enabled", CommandMode::sync},
      {"crash_question", CommandMode::sync},
      {"crash_answer", CommandMode::sync},
      {"crash_sample", CommandMode::sync},
      {"network_activity", CommandMode::sync},
      {"update_status", CommandMode::sync},
      {"update_set_enabled", CommandMode::sync},
      {"update_set_channel", CommandMode::sync},
      {"update_open_link", CommandMode::sync},
      {"update_reset_install_id", CommandMode::sync},
      {"update_restart_to_install", CommandMode::sync},
      {"recent_list", CommandMode::sync},
      {"recent_remove", CommandMode::sync},
      {"recent_clear", CommandMode::sync},
      {"quit", CommandMode::sync},
      {"close_document", CommandMode::sync},
      {"cancel_quit", CommandMode::sync},
      {"set_unsaved", CommandMode::sync},
      {"session_open", CommandMode::async},
      {"session_reopen", CommandMode::sync},
      {"session_recovery", CommandMode::sync},
      {"take_session_tabs", CommandMode::sync},
      {"session_tabs", CommandMode::sync},
      {"take_pending_tabs", CommandMode::sync},
      {"take_pending_opens", CommandMode::sync},
      {"set_window_title", CommandMode::sync},
      {"window_list", CommandMode::sync},
      {"tab_drag_start", CommandMode::sync},
      {"tab_drag_cancel", CommandMode::sync},
      {"cancel_tiles", CommandMode::sync},
      {"cancel_print", CommandMode::sync},
      {"reveal_in_folder", CommandMode::sync},
      {"menu_state", CommandMode::sync},
      {"edit_document", CommandMode::async},
      {"would_violate", CommandMode::async},
      {"unlock_document", CommandMode::async},
      {"add_source", CommandMode::async},
      {"save_document", CommandMode::async},
      {"save_document_as", CommandMode::async},
      {"save_copy", CommandMode::async},
      {"save_copy_with", CommandMode::async},
      {"plan_save", CommandMode::async},
      {"merge_into_new_file", CommandMode::async},
      {"reload_document", CommandMode::async},
      {"page_boxes", CommandMode::async},
      {"label_ranges", CommandMode::async},
      {"outline", CommandMode::async},
      {"named_destination", CommandMode::async},
      {"named_destinations", CommandMode::async},
      {"initial_view", CommandMode::async},
      {"attachments", CommandMode::async},
      {"xmp_packet", CommandMode::async},
      {"page_text", CommandMode::async},
      {"page_links", CommandMode::async},
      {"attachment_limit", CommandMode::async},
      {"attachment_checksum", CommandMode::async},
      {"document_properties", CommandMode::async},
      {"page_info", CommandMode::async},
      {"pick_attachments", CommandMode::async},
      {"save_attachment", CommandMode::async},
      {"open_dialog", CommandMode::async},
      {"pick_source", CommandMode::async},
      {"pick_sources", CommandMode::async},
      {"new_window", CommandMode::async},
      {"close_window", CommandMode::async},
      {"move_tab", CommandMode::async},
      {"tab_drag_end", CommandMode::async},
      {"recent_open", CommandMode::async},
      {"session_locate", CommandMode::async},
      {"session_locate_answer", CommandMode::async},
      {"answer_several", CommandMode::async},
      {"choose_folder", CommandMode::async},
      {"folder_existing", CommandMode::async},
      {"folder_write", CommandMode::async},
      {"write_parts", CommandMode::async},
      {"save_part", CommandMode::async},
      {"print_document", CommandMode::async},
      {"update_check_now", CommandMode::async},
      {"report_ui_error", CommandMode::sync}
};

// Compares the program's rows with the contract after sorting a copy by name. Byte order puts `_`
// before the lower-case letters, so crash_set_enabled comes before crash_settings; a list sorted
// by a dictionary's rules would fail.
TEST(CommandRowsTest, TheListIsTheContractsInByteOrder) {
  std::vector<CommandRow> sorted = kContract;
  std::ranges::sort(sorted, {}, &CommandRow::name);
  const auto rows = command_rows();
  // This has to stop the test when it fails, because the loop below indexes both lists by the same
  // number.
  ASSERT_EQ(rows.size(), 88u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].name, sorted[i].name);
    EXPECT_EQ(rows[i].mode, sorted[i].mode) << rows[i].name;
  }
  // The contract has 47 async rows, which leaves 41 sync ones out of 88.
  EXPECT_EQ(std::ranges::count(rows, CommandMode::async, &CommandRow::mode), 47);
  // Near misses: other case, spaces at either end, the empty name, a name one letter short or
  // long, and the longest listed name with one more character. A lookup that matched prefixes or
  // ignored case would find some of them.
  for (std::string_view name : {"Quit", "quit ", " quit", "", "qui", "quitt", "update_restart_to_install_"}) {
    EXPECT_EQ(find_command_row(name), nullptr) << name;
  }
  EXPECT_EQ(find_command_row("quit")->name, "quit");
}

// Keeps each answer in order of arrival instead of a flag, so that a second answer to one call
// would appear as an extra entry.
struct Counted {
  std::vector<std::string> answers;
  // The reply's callback holds a pointer to this object, so a Counted must stay in place and
  // outlive every reply it hands out. Where jobs are kept, they are declared after it and so
  // destroyed before it, as a reply may still answer while it is being destroyed.
  std::shared_ptr<CommandReply> reply() {
    return std::make_shared<CommandReply>([this](std::string text) { answers.push_back(std::move(text)); });
  }
};

// The argument text must parse, since the result is dereferenced without a check. The default is
// an object without keys, which suits bodies that read no arguments.
Invocation invocation(std::string name, std::shared_ptr<CommandReply> reply, std::string args = "{}") {
  return Invocation{.window = "main", .name = std::move(name), .args = *CommandArgs::parse(args), .reply = std::move(reply)};
}

TEST(DispatchTest, OnlyBoundNamesOfTheListAreHandled) {
  CommandTable table;
  // Binding a name outside the list throws at registration, so a misspelt command shows up when
  // the table is built and not when the front end first calls it.
  EXPECT_THROW(table.add("Quit", [](const CommandCall&) -> CommandAnswer { return "null"; }), std::invalid_argument);
  table.add("quit", [](const CommandCall&) -> CommandAnswer { return std::string("null"); });
  // One of the 88 names is now bound. The refused "Quit" has left no trace in the count.
  EXPECT_EQ(table.unbound_names().size(), 87u);
  Counted counted;
  // `quit` is a sync row, so its body has to run inside dispatch_command. Being asked to spawn
  // anything fails the test.
  const SpawnFn never = [](std::function<void()>) { FAIL() << "no command here runs on the pool"; };
  // The first three names are not in the list at all, while `recent_clear` is listed but has no
  // body in this table. Both kinds must be turned down in the same way.
  for (std::string name : {"Quit", "quit ", "", "recent_clear"}) {
    auto call = invocation(name, counted.reply());
    // Despite the std::move, the call is still used below: a refused dispatch must not take
    // anything out of it, so that the caller can pass it on or answer it.
    EXPECT_FALSE(dispatch_command(table, std::move(call), never)) << name;
    // Not handled: the call is left to the caller, still unanswered.
    ASSERT_NE(call.reply, nullptr);
    call.reply->answer("caller");
  }
  // Four refusals and four answers by the caller: the dispatcher itself has added none.
  EXPECT_EQ(counted.answers, std::vector<std::string>(4, "caller"));
  EXPECT_TRUE(dispatch_command(table, invocation("quit", counted.reply()), never));
  // The body's text is placed after "ok" as it stands, so `null` comes out as JSON null and not as
  // a string.
  EXPECT_EQ(counted.answers.back(), R"({"ok":null})");
}

// Follows an async call through each fate of its job: run, run with a throwing body, run twice,
// and destroyed without running. Each call must end with exactly one answer.
TEST(DispatchTest, EveryAsyncCallIsAnsweredOnceWhateverBecomesOfItsJob) {
  CommandTable table;
  std::atomic<int> runs = 0;
  table.add("outline", [&runs](const CommandCall& call) -> CommandAnswer {
    ++runs;
    return std::string(call.window);
  });
  table.add("page_text", [](const CommandCall&) -> CommandAnswer { throw std::runtime_error("torn"); });
  Counted counted;
  std::vector<std::function<void()>> jobs;
  // Stores the jobs in place of running them, which lets the test choose when, how often and
  // whether each one runs.
  const SpawnFn keep = [&jobs](std::function<void()> job) { jobs.push_back(std::move(job)); };
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(dispatch_command(table, invocation("outline", counted.reply()), keep));
  // Nothing is read or run before the job runs.
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(counted.answers.empty());
  for (auto& job : jobs) job();
  EXPECT_EQ(runs, 200);
  // `main` has no quotes because the body returned the bare window name and its text is inserted
  // unchanged. A real body must return finished JSON text.
  EXPECT_EQ(counted.answers, std::vector<std::string>(200, R"({"ok":main})"));

  counted.answers.clear();
  jobs.clear();
  ASSERT_TRUE(dispatch_command(table, invocation("page_text", counted.reply()), keep));
  // The job is run twice on purpose. The body throws, the exception becomes an internal error
  // carrying its message, and the second run must not add another answer.
  jobs.back()();
  jobs.back()();
  EXPECT_EQ(counted.answers,
            std::vector<std::string>{R"({"err":{"kind":"internal","message":"the desktop shell failed: torn"}})"});

  // A job dropped unrun, and a reply its command let go, answer for themselves.
  counted.answers.clear();
  // The stored job is the only remaining owner of its reply, so clearing the jobs releases the
  // reply unanswered. It then answers with an error, which keeps the front end from waiting for
  // ever.
  ASSERT_TRUE(dispatch_command(table, invocation("outline", counted.reply()), keep));
  jobs.clear();
  { auto reply = counted.reply(); }
  const std::string dropped =
      R"({"err":{"kind":"internal","message":"the desktop shell failed: the command ended without an answer"}})";
  // One entry comes from the job that was cleared and one from the reply that went out of scope in
  // its own block; both carry the same text.
  EXPECT_EQ(counted.answers, std::vector<std::string>(2, dropped));
}

// Runs all the register functions on one table and compares what is left unbound.
TEST(DispatchTest, TheRowsWithoutABodyYet) {
  StateRegistry registry;
  CommandTable table;
  // No command is dispatched in this test, so default hooks and scripted dialogs and folders are
  // enough: only the names that get bound matter.
  register_app_commands(table, AppCommandHooks{}, std::nullopt);
  register_tile_commands(table, registry);
  OpenerShell shell;
  register_document_commands(table, registry, shell);
  register_edit_commands(table, engine_edit_requester(registry));
  register_query_commands(table, registry);
  dialog_test::ScriptedDialogs dialogs;
  register_open_commands(table, registry, shell, dialogs);
  register_save_commands(table, registry, shell, dialogs);
  register_several_commands(table, registry, shell, dialogs);
  dialog_test::ScriptedFolders folders;
  register_folder_commands(table, registry, dialogs, folders);
  register_system_motion_command(table);
  register_menu_commands(table, registry, MenuCommandHooks{});
  register_network_commands(table, registry);
  // Each name goes from this list when its body is bound; the list ends empty.
  const std::vector<std::string_view> unbound = {
      "cancel_print", "cancel_quit", "close_window", "crash_answer", "crash_question", "crash_sample",
      "crash_set_enabled", "crash_settings", "move_tab", "new_window", "print_document", "quit", "recent_clear",
      "recent_list", "recent_remove", "report_ui_error", "restart_app", "session_locate",
      "session_locate_answer", "session_open", "session_recovery", "session_reopen", "session_tabs",
      "set_unsaved", "set_window_title", "tab_drag_cancel", "tab_drag_end", "tab_drag_start",
      "take_pending_tabs", "take_session_tabs", "update_check_now", "update_open_link",
      "update_reset_install_id", "update_restart_to_install", "update_set_channel", "update_set_enabled",
      "update_status", "window_list",
  };
  // The comparison is exact and in byte order, so it fails both when a listed name gains a body
  // and when a bound one loses it.
  EXPECT_EQ(table.unbound_names(), unbound);
}

// State to be injected by type; the count shows how often a body really ran.
struct Probe {
  int calls = 0;
};

// Each source after the lambda fills the parameter at the same position: the window from the call,
// Probe from the registry, and the last three from the arguments by key.
TEST(BindTest, ParametersAreReadInOrderAndInjectedOnesNeverFromTheArguments) {
  StateRegistry registry;
  // The registry owns the Probe from here on, and the body gets a reference to that same object,
  // which is why the count can be read back through the registry later.
  registry.manage(std::make_shared<Probe>());
  CommandTable table;
  std::vector<std::string> seen;
  table.add("named_destination",
            bind_command(
                registry,
                [&seen](std::string_view window, Probe& probe, protocol::DocId doc, std::string_view name,
                        std::optional<bool> flag) -> std::expected<std::string, DesktopError> {
                  ++probe.calls;
                  // The optional flag is written as true, false or none, so that a missing flag
                  // and a false one can be told apart.
                  seen.push_back(std::string(window) + " " + std::to_string(doc) + " " + std::string(name) + " " +
                                 (flag ? (*flag ? "true" : "false") : "none"));
                  return std::string("null");
                },
                calling_window, injected<Probe>, arg<protocol::DocId>("doc"), arg<std::string_view>("name"),
                arg<std::optional<bool>>("flag")));
  // No EngineClient is put into the registry. Binding still succeeds, and the lack of it only
  // shows as an error when the command is called at the end of the test.
  table.add("outline", bind_command(
                           registry, [](EngineClient&) { return std::expected<std::string, DesktopError>("x"); },
                           injected<EngineClient>));
  // An empty `answer` means that only the beginning of the refusal is checked, for the rows whose
  // exact wording is not fixed here.
  struct Case {
    std::string args;
    std::string answer;
  };
  const std::string prefix = "invalid args `doc` for command `named_destination`: ";
  // The first row also sends a `window` key with "doc-9", yet the body must see "main": injected
  // parameters ignore the arguments, as does the unknown `extra`. With {"name":7} both doc and
  // name are bad, and the refusal names doc because it is read first.
  const Case cases[] = {
      {R"({"doc":3,"name":"a","window":"doc-9","extra":[1]})", R"({"ok":null})"},
      {R"({"doc":3,"name":"b","flag":null})", R"({"ok":null})"},
      {R"({"doc":-1,"name":"c"})", ""},
      {R"({"doc":"1","name":"c"})", ""},
      {R"({"name":"c"})",
       R"({"err":"invalid args `doc` for command `named_destination`: command named_destination missing required key doc"})"},
      // The first that cannot be read answers: the later ones are not looked at.
      {R"({"name":7})",
       R"({"err":"invalid args `doc` for command `named_destination`: command named_destination missing required key doc"})"},
      {R"({"doc":1,"name":7})", ""},
      {R"({"doc":1})",
       R"({"err":"invalid args `name` for command `named_destination`: command named_destination missing required key name"})"},
  };
  // Runs each job inside dispatch_command, so the answer is already there when the call returns.
  const SpawnFn run = [](std::function<void()> job) { job(); };
  Counted counted;
  for (const Case& c : cases) {
    ASSERT_TRUE(dispatch_command(table, invocation("named_destination", counted.reply(), c.args), run));
    if (c.answer.empty()) {
      EXPECT_TRUE(counted.answers.back().starts_with(R"({"err":"invalid args `)")) << c.args << counted.answers.back();
    } else {
      EXPECT_EQ(counted.answers.back(), c.answer) << c.args;
    }
  }
  // Only the first two rows get as far as the body. For the first, window main, doc 3, name a and
  // no flag give "main 3 a none"; the null flag in the second also reads as none.
  EXPECT_EQ(seen, (std::vector<std::string>{"main 3 a none", "main 3 b none"}));
  // Two calls for eight rows: the body never starts when an argument is refused, so a half-read
  // call has no effect on the state.
  EXPECT_EQ(registry.state<Probe>().calls, 2);

  // The window and the Probe do not come from the payload and raise no objection. The refusal
  // names `doc`, the first parameter that needs an argument.
  Invocation bytes{.window = "main", .name = "named_destination", .args = CommandArgs::bytes_payload({1, 2}),
                   .reply = counted.reply()};
  ASSERT_TRUE(dispatch_command(table, std::move(bytes), run));
  EXPECT_EQ(counted.answers.back(),
            R"({"err":"invalid args `doc` for command `named_destination`: command named_destination expected a value for key doc but the IPC call used a bytes payload"})");
  ASSERT_TRUE(dispatch_command(table, invocation("outline", counted.reply()), run));
  // Missing state is reported as an internal error object, whereas a refused argument is answered
  // with a plain string. Only the start of the message is fixed.
  EXPECT_TRUE(counted.answers.back().starts_with(R"({"err":{"kind":"internal","message":"the desktop shell failed: the )"))
      << counted.answers.back();
}

}  // namespace
}  // namespace osmirapdf::desktop
