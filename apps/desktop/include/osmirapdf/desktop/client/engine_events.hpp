#pragma once

// What the supervisor does with its window engines' events: notes are logged, a
// crash becomes a crash report, giving up is told to the window, and after a
// restart every document of the window is opened again in the new process, with
// its kept password, before the window learns which are open, which wait for a
// password and which were closed.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "osmirapdf/desktop/client/engine_client.hpp"
#include "osmirapdf/desktop/commands/engine_answers.hpp"
#include "osmirapdf/desktop/commands/events.hpp"
#include "osmirapdf/desktop/crash/crash_facts.hpp"

namespace osmirapdf::desktop {

inline constexpr std::string_view kEngineRestartedEvent = "engine://restarted";
inline constexpr std::string_view kEngineFailedEvent = "engine://failed";

// Where the supervisor's outcomes go; called on the supervisor's threads.
class EngineEvents {
 public:
  virtual ~EngineEvents() = default;
  // The window's engine was restarted; its documents in DocId order.
  virtual void restarted(std::string_view window, std::vector<ReopenedDocument> docs) = 0;
  // The window's engine crashed too often and is not restarted.
  virtual void failed(std::string_view window) = 0;
  // The window's engine process ended unasked: what is known of it, and whether the
  // crash monitor is to leave a dump of it; returns at once.
  virtual void crashed(std::string_view window, std::uint32_t pid, CrashFacts facts, bool dump_expected) = 0;
};

// The handler EngineClient is made with.
EngineClient::EventHandler supervisor_events(std::shared_ptr<EngineEvents> events);

// A note of a window's engine, at Info under the engine's target.
void log_engine_note(std::string_view window, std::string_view message);

// Hands an engine's crash to crash reporting, which completes and files its report.
using FileCrashReport =
    std::function<void(std::string window, std::uint32_t pid, CrashFacts facts, bool dump_expected)>;

// The program's events: the two engine events to the window concerned, and crash
// reports handed to `file_crash`; while crash reporting has no filing, a crash is
// only logged.
class WindowEngineEvents final : public EngineEvents {
 public:
  explicit WindowEngineEvents(EventSink& sink, FileCrashReport file_crash = {})
      : sink_(sink), file_crash_(std::move(file_crash)) {}

  void restarted(std::string_view window, std::vector<ReopenedDocument> docs) override;
  void failed(std::string_view window) override;
  void crashed(std::string_view window, std::uint32_t pid, CrashFacts facts, bool dump_expected) override;

 private:
  EventSink& sink_;
  const FileCrashReport file_crash_;
};

}  // namespace osmirapdf::desktop
