/*
 * Registers the crash report commands, which read and change the crash settings, fetch and answer
 * the pending question, show a sample and take in errors from the user interface. Each handler is
 * a lambda bound to the shared CrashReports state and to the arguments it names. Handlers that may
 * have something to tell the windows are also given the event sink.
 */
#include "osmirapdf/desktop/crash/crash_commands.hpp"

#include <string>

#include "osmirapdf/desktop/commands/command_binding.hpp"
#include "osmirapdf/desktop/crash/crash_reports.hpp"
#include "osmirapdf/desktop/store/json_text.hpp"

namespace osmirapdf::desktop {

void register_crash_commands(CommandTable& table, const StateRegistry& registry, EventSink& sink) {
  // Captured by value below, because the handlers run after this function has returned.
  const auto null = [] { return CommandAnswer(std::string("null")); };
  table.add("crash_settings",
            bind_command(
                registry, [](CrashReports& reports) -> CommandAnswer { return json::compact_text(crash_settings(reports)); },
                injected<CrashReports>));
  // The sink is captured by reference here and in later handlers, so it must outlive the table.
  table.add("crash_set_enabled", bind_command(
                                     registry,
                                     [&sink](CrashReports& reports, bool enabled) -> CommandAnswer {
                                       return json::compact_text(crash_set_enabled(reports, sink, enabled));
                                     },
                                     injected<CrashReports>, arg<bool>("enabled")));
  table.add("crash_question", bind_command(
                                  registry,
                                  [null](CrashReports& reports) -> CommandAnswer {
                                    const auto question = crash_question(reports);
                                    // Having no question to ask is a normal answer, sent as null.
                                    return question ? CommandAnswer(json::compact_text(*question)) : null();
                                  },
                                  injected<CrashReports>));
  // The bindings are matched to the lambda's parameters by position. As send and always are both
  // bool, swapping their two bindings would still compile and exchange their meaning.
  table.add("crash_answer", bind_command(
                                registry,
                                [&sink, null](CrashReports& reports, const std::string& id, bool send, bool always) {
                                  crash_answer(reports, sink, id, send, always);
                                  return null();
                                },
                                injected<CrashReports>, arg<std::string>("id"), arg<bool>("send"),
                                arg<bool>("always")));
  table.add("crash_sample", bind_command(
                                registry,
                                [](CrashReports& reports) -> CommandAnswer {
                                  // The sample is plain text, so it is encoded as a JSON string
                                  // rather than written as a record.
                                  return json_string_text(crash_sample(reports));
                                },
                                injected<CrashReports>));
  // The window comes from the call itself, not from an argument the page sends. The bindings for
  // name and stack share a type, so their order matters here too.
  table.add("report_ui_error",
            bind_command(
                registry,
                [&sink, null](std::string_view window, CrashReports& reports, const std::string& name,
                              const std::string& stack, bool rejection) {
                  report_ui_error(reports, sink, window, name, stack, rejection);
                  return null();
                },
                calling_window, injected<CrashReports>, arg<std::string>("name"), arg<std::string>("stack"),
                arg<bool>("rejection")));
}

}  // namespace osmirapdf::desktop
