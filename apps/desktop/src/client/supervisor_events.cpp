/*
 * Turns what happens to a window's engine into log lines and events for that window.
 * supervisor_events builds the handler that sorts each SupervisorEvent; after a restart,
 * reopen_all opens the window's documents again in the new process and reports how each one fared.
 * WindowEngineEvents passes the results on to the window and crashes to file_crash_. The reopening
 * runs inside the Restarted event, on the restart thread, the only one whose exchanges the engine
 * accepts at that point.
 */
#include "osmirapdf/desktop/client/engine_events.hpp"

#include <optional>
#include <utility>
#include <variant>

#include "error/log.hpp"
#include "osmirapdf/desktop/client/engine_requests.hpp"
#include "osmirapdf/desktop/process/engine_process.hpp"
#include "osmirapdf/desktop/store/json_text.hpp"
#include "osmirapdf/syntax/overloaded.hpp"
#include "osmirapdf/syntax/secret_bytes.hpp"

namespace osmirapdf::desktop {
namespace {

// The answer to a reopen request, or the failure that closes the document.
template <class Request>
std::expected<typename Request::Reply, DesktopError> reopen(WindowEngine& engine,
                                                            const std::function<Request(protocol::ReqId)>& make) {
  // The engine takes any EngineRequest, while make builds one given type; the lambda's return type
  // does the conversion.
  auto reply = engine.exchange([&](protocol::ReqId req) -> protocol::EngineRequest { return make(req); });
  if (!reply) return std::unexpected(reply.error().error());
  return answer_to<Request>(*reply, PasswordAnswer::refused);
}

// A failure of the new process itself: the documents after it wait for the next
// start.
bool engine_lost(const DesktopError& error) {
  // The codes are those of EngineFailure::code(). A failure with another code concerns the one
  // document, and the reopening goes on.
  const std::string_view code = command_error_kind(error);
  return code == "engine-failed" || code == "engine-timeout" || code == "engine-restarted";
}

// Opens one document again in the restarted process; the kept password copy is
// wiped when it goes.
std::expected<ReopenState, DesktopError> reopen_one(EngineClient& engines, WindowEngine& engine,
                                                    const OpenedFiles::Reopen& entry) {
  // Open comes first and tells whether a password is needed; Unlock follows only then and only
  // with a kept password. The state is open or locked, while an error makes reopen_all close the
  // document.
  auto opened = reopen<protocol::request::Open>(engine, [&](protocol::ReqId req) {
    return protocol::request::Open{req, entry.doc, entry.len};
  });
  if (!opened) return std::unexpected(std::move(opened).error());
  if (!opened->needs_password) return ReopenState::open;
  if (!entry.password) return ReopenState::locked;
  auto unlocked = reopen<protocol::request::Unlock>(engine, [&](protocol::ReqId req) {
    return protocol::request::Unlock{req, entry.doc, *entry.password};
  });
  if (unlocked) return ReopenState::open;
  // Only a refused password leaves the document locked. Any other failure of the unlock closes it.
  if (command_error_kind(unlocked.error()) != "wrong-password") return std::unexpected(std::move(unlocked).error());
  logger(kEngineClientLogTarget)->warn("the kept password was refused; asking again doc={}", entry.doc);
  // Forgotten so that the next restart doesn't try the same password again.
  engines.opened().forget_password(entry.doc);
  return ReopenState::locked;
}

// Outcomes follow the order of the reopen list. With documents 1, 2 and 3 and a process lost while
// opening 2, the window hears that 1 is open and 2 is closed; 3 isn't mentioned and stays in the
// opened files for the next restart.
void reopen_all(EngineClient& engines, WindowEngine& engine, EngineEvents& events, std::uint32_t pid) {
  const auto log = logger(kEngineClientLogTarget);
  log->warn("document process restarted window={} pid={}", engine.label(), pid);
  std::vector<OpenedFiles::Reopen> list = engines.opened().reopen_list(engine.label());
  std::vector<ReopenedDocument> outcomes;
  for (const auto& entry : list) {
    auto state = reopen_one(engines, engine, entry);
    if (state) {
      outcomes.push_back({entry.doc, *state});
      continue;
    }
    log->warn("a document did not reopen; closing it: {} window={} doc={}", state.error(), engine.label(),
              entry.doc);
    // Removed before the break as well, so a document that brings the process down isn't opened
    // again at the next restart, which would likely crash it once more.
    engines.opened().remove(entry.doc);
    outcomes.push_back({entry.doc, ReopenState::closed});
    if (engine_lost(state.error())) break;
  }
  // The password copies of the documents not reached go with the list.
  list.clear();
  // Before the window is told: it may send requests as soon as it hears, and they would be refused
  // as interrupted while the restart still holds the engine.
  engine.end_restart();
  events.restarted(engine.label(), std::move(outcomes));
}

}  // namespace

void log_engine_note(std::string_view window, std::string_view message) {
  logger(kEngineLogTarget)->info("{} window={}", message, window);
}

// The handler shares ownership of the events, so they live as long as it does. It runs on
// whichever thread reports the event.
EngineClient::EventHandler supervisor_events(std::shared_ptr<EngineEvents> events) {
  return [events = std::move(events)](EngineClient& engines, WindowEngine& engine, SupervisorEvent event) {
    std::visit(
        syntax::Overloaded{
            [&](const supervisor_event::Note& note) { log_engine_note(engine.label(), note.message); },
            [&](const supervisor_event::GaveUp&) {
              logger(kEngineClientLogTarget)
                  ->error("document process failed repeatedly; not restarting it window={}", engine.label());
              events->failed(engine.label());
            },
            [&](supervisor_event::Crashed& crashed) {
              CrashFacts facts = engine_crash_facts(crashed.description, crashed.sandbox, crashed.panic);
              // Only a monitored engine killed by a signal leaves a dump to wait for.
              const bool dump_expected = crashed.monitored && facts.kind == ReportKind::signal;
              events->crashed(engine.label(), crashed.pid, std::move(facts), dump_expected);
            },
            [&](const supervisor_event::Restarted& restarted) { reopen_all(engines, engine, *events, restarted.pid); },
        },
        event);
  };
}

// A window that can't be reached only leads to a warning: the documents are already open in the
// new process, and nothing is undone.
void WindowEngineEvents::restarted(std::string_view window, std::vector<ReopenedDocument> docs) {
  const std::string payload = json::compact_text(EngineRestarted{std::string(window), std::move(docs)});
  if (auto sent = sink_.emit_to(window, kEngineRestartedEvent, payload); !sent) {
    logger(kEngineClientLogTarget)->warn("could not tell a window its engine restarted: {}", sent.error().message);
  }
}

void WindowEngineEvents::failed(std::string_view window) {
  const std::string payload = json::compact_text(EngineFailed{std::string(window)});
  if (auto sent = sink_.emit_to(window, kEngineFailedEvent, payload); !sent) {
    logger(kEngineClientLogTarget)->warn("could not tell a window its engine failed: {}", sent.error().message);
  }
}

// Hands the crash to file_crash_ if one is set and otherwise only logs it. The window isn't told
// here; it hears from restarted or failed, depending on how the crash ends.
void WindowEngineEvents::crashed(std::string_view window, std::uint32_t pid, CrashFacts facts, bool dump_expected) {
  if (file_crash_) {
    file_crash_(std::string(window), pid, std::move(facts), dump_expected);
    return;
  }
  logger(kEngineClientLogTarget)
      ->warn("the engine crashed; crash reporting does not run, so no report is filed window={} pid={}", window, pid);
}

}  // namespace osmirapdf::desktop
