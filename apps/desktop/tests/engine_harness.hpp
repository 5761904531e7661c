#pragma once

// EngineClient over a real engine program (or the stand-in) for the supervisor's tests,
// with every supervisor event recorded as it happens.

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "osmirapdf/desktop/client/engine_client.hpp"
#include "osmirapdf/desktop/client/engine_events.hpp"
#include "osmirapdf/desktop/client/engine_requests.hpp"
#include "osmirapdf/desktop/client/opened_files.hpp"
#include "osmirapdf/desktop/open/document_opener.hpp"
#include "osmirapdf/testing/corpus.hpp"

namespace osmirapdf::desktop::engine_test {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The engine of this build runs confined only when optimised: a debug engine is
// built with the sanitizers, which cannot run under its sandbox, so it is switched
// off and its Ready accepted through the test builds' switch.
inline bool sandboxed_engine() {
#ifdef NDEBUG
  return true;
#else
  return false;
#endif
}

inline void switch_debug_sandbox_off() {
  if (!sandboxed_engine()) ::setenv("OSMIRA_PDF_ENGINE_SANDBOX", "off", 1);
}

struct Recorded {
  Clock::time_point at;
  std::string window;
  SupervisorEvent event;
};

class EventRecorder {
 public:
  // Records each event, then hands it on to `next`, if given. The record outlives the
  // recorder: an engine's reader thread may still report a crash while a test that
  // let its engines go is ending.
  EngineClient::EventHandler handler(EngineClient::EventHandler next = {}) {
    return [log = log_, next = std::move(next)](EngineClient& engines, WindowEngine& engine, SupervisorEvent event) {
      {
        const std::lock_guard held(log->mutex);
        log->events.push_back({Clock::now(), engine.label(), event});
      }
      log->changed.notify_all();
      if (next) next(engines, engine, std::move(event));
    };
  }

  // Waits until `count` events of kind T have been recorded.
  template <class T>
  bool wait_for(std::size_t count, std::chrono::nanoseconds timeout = 20s) {
    std::unique_lock held(log_->mutex);
    return log_->changed.wait_for(held, timeout, [&] { return count_locked<T>() >= count; });
  }

  // Waits for a note with this text (or beginning with it).
  bool wait_for_note(const std::string& start, std::chrono::nanoseconds timeout = 20s) {
    std::unique_lock held(log_->mutex);
    return log_->changed.wait_for(held, timeout, [&] {
      for (const auto& recorded : log_->events) {
        if (const auto* note = std::get_if<supervisor_event::Note>(&recorded.event)) {
          if (note->message.starts_with(start)) return true;
        }
      }
      return false;
    });
  }

  template <class T>
  std::vector<std::pair<Clock::time_point, T>> all() const {
    const std::lock_guard held(log_->mutex);
    std::vector<std::pair<Clock::time_point, T>> found;
    for (const auto& recorded : log_->events) {
      if (const auto* event = std::get_if<T>(&recorded.event)) found.emplace_back(recorded.at, *event);
    }
    return found;
  }

  std::vector<std::string> notes() const {
    std::vector<std::string> texts;
    for (const auto& [at, note] : all<supervisor_event::Note>()) texts.push_back(note.message);
    return texts;
  }

 private:
  struct Log {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Recorded> events;
  };

  template <class T>
  std::size_t count_locked() const {
    std::size_t count = 0;
    for (const auto& recorded : log_->events) count += std::holds_alternative<T>(recorded.event) ? 1 : 0;
    return count;
  }

  std::shared_ptr<Log> log_ = std::make_shared<Log>();
};

inline EngineConfig test_config() {
  EngineConfig config;
  config.accept_sandbox_off = !sandboxed_engine();
  config.request_timeout = 30s;
  return config;
}

// For the stand-in engine, which sends no heartbeats.
inline EngineConfig stand_in_config() {
  EngineConfig config = test_config();
  config.heartbeat_limit = 600s;
  config.ready_timeout = 5s;
  return config;
}

// What the supervisor told the program, as it came.
class RecordedEngineEvents final : public EngineEvents {
 public:
  struct Crash {
    std::string window;
    std::uint32_t pid = 0;
    CrashFacts facts;
    bool dump_expected = false;
  };

  void restarted(std::string_view window, std::vector<ReopenedDocument> docs) override {
    add([&] { restarts_.push_back(EngineRestarted{std::string(window), std::move(docs)}); });
  }
  void failed(std::string_view window) override { add([&] { failures_.emplace_back(window); }); }
  void crashed(std::string_view window, std::uint32_t pid, CrashFacts facts, bool dump_expected) override {
    add([&] { crashes_.push_back({std::string(window), pid, std::move(facts), dump_expected}); });
  }

  // Each waits for the count-th call of its kind and gives it.
  std::optional<EngineRestarted> restart(std::size_t count) { return nth(restarts_, count); }
  std::optional<Crash> crash(std::size_t count) { return nth(crashes_, count); }
  std::optional<std::string> failure(std::size_t count) { return nth(failures_, count); }

  std::size_t restarts() const {
    const std::lock_guard held(mutex_);
    return restarts_.size();
  }

 private:
  template <class T>
  std::optional<T> nth(const std::vector<T>& calls, std::size_t count) {
    std::unique_lock held(mutex_);
    if (!changed_.wait_for(held, 30s, [&] { return calls.size() >= count; })) return std::nullopt;
    return calls[count - 1];
  }
  void add(const std::function<void()>& record) {
    {
      const std::lock_guard held(mutex_);
      record();
    }
    changed_.notify_all();
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<EngineRestarted> restarts_;
  std::vector<std::string> failures_;
  std::vector<Crash> crashes_;
};

// EngineClient over the program, every event recorded and, when `events` are given,
// handled by the supervisor's handler; stopped when dropped.
class TestEngines {
 public:
  TestEngines(std::string program, EngineConfig config = test_config(), std::vector<std::string> arguments = {},
              std::shared_ptr<EngineEvents> events = nullptr)
      : TestEngines(
            [program = std::move(program), arguments = std::move(arguments)] {
              return EngineLaunch(program, arguments);
            },
            std::move(config), std::move(events)) {}
  TestEngines(EngineLaunchFactory launcher, EngineConfig config, std::shared_ptr<EngineEvents> events)
      : engines_(EngineClient::create(
            std::move(config), std::move(launcher),
            recorder_.handler(events ? supervisor_events(std::move(events)) : EngineClient::EventHandler{}))) {
    switch_debug_sandbox_off();
  }
  ~TestEngines() { engines_->stop_all(); }
  TestEngines(const TestEngines&) = delete;
  TestEngines& operator=(const TestEngines&) = delete;

  EngineClient& engines() { return *engines_; }
  OpenedFiles& opened() { return engines_->opened(); }
  EventRecorder& recorder() { return recorder_; }

  std::shared_ptr<WindowEngine> engine(std::string_view window = "main") {
    auto engine = engines_->engine_for(window);
    EXPECT_TRUE(engine.has_value()) << (engine ? "" : app_error_text(engine.error()));
    return engine ? *engine : nullptr;
  }

 private:
  EventRecorder recorder_;
  std::shared_ptr<EngineClient> engines_;
};

// Registers the file for the window and opens it there, as the openers do.
inline std::expected<OpenedDocument, DesktopError> open_in(TestEngines& engines, const std::filesystem::path& file,
                                                           std::string_view window = "main") {
  return open_in_window_engine(engines.engines(), window, file);
}

// The corpus files from the smallest: quick to open under the sanitizers.
inline std::vector<std::filesystem::path> small_pdfs() {
  auto files = osmirapdf::testing::corpus_files();
  std::ranges::sort(files, {}, [](const std::filesystem::path& file) { return std::filesystem::file_size(file); });
  return files;
}
inline std::filesystem::path small_pdf() { return small_pdfs().front(); }

}  // namespace osmirapdf::desktop::engine_test
