#pragma once

// Engines over a real engine program (or the stand-in) for the supervisor's tests,
// with every supervisor event recorded as it happens.

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "osmirapdf/desktop/engines.hpp"
#include "osmirapdf/desktop/opened_files.hpp"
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

// The smallest file of the corpus: quick to open under the sanitizers.
inline std::filesystem::path small_pdf() {
  const auto files = osmirapdf::testing::corpus_files();
  return *std::ranges::min_element(files, {}, [](const auto& file) { return std::filesystem::file_size(file); });
}

struct Recorded {
  Clock::time_point at;
  std::string window;
  SupervisorEvent event;
};

class EventRecorder {
 public:
  Engines::EventHandler handler() {
    return [this](Engines&, WindowEngine& engine, SupervisorEvent event) {
      {
        const std::lock_guard held(mutex_);
        events_.push_back({Clock::now(), engine.label(), std::move(event)});
      }
      changed_.notify_all();
    };
  }

  // Waits until `count` events of kind T have been recorded.
  template <class T>
  bool wait_for(std::size_t count, std::chrono::nanoseconds timeout = 20s) {
    std::unique_lock held(mutex_);
    return changed_.wait_for(held, timeout, [&] { return count_locked<T>() >= count; });
  }

  // Waits for a note with this text (or beginning with it).
  bool wait_for_note(const std::string& start, std::chrono::nanoseconds timeout = 20s) {
    std::unique_lock held(mutex_);
    return changed_.wait_for(held, timeout, [&] {
      for (const auto& recorded : events_) {
        if (const auto* note = std::get_if<supervisor_event::Note>(&recorded.event)) {
          if (note->message.starts_with(start)) return true;
        }
      }
      return false;
    });
  }

  template <class T>
  std::vector<std::pair<Clock::time_point, T>> all() const {
    const std::lock_guard held(mutex_);
    std::vector<std::pair<Clock::time_point, T>> found;
    for (const auto& recorded : events_) {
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
  template <class T>
  std::size_t count_locked() const {
    std::size_t count = 0;
    for (const auto& recorded : events_) count += std::holds_alternative<T>(recorded.event) ? 1 : 0;
    return count;
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Recorded> events_;
};

inline EngineConfig test_config() {
  EngineConfig config;
  config.accept_sandbox_off = !sandboxed_engine();
  config.request_timeout = 30s;
  return config;
}

// Engines over the program, every event recorded; stopped when dropped.
class TestEngines {
 public:
  TestEngines(std::string program, EngineConfig config = test_config(), std::vector<std::string> arguments = {})
      : opened_(std::make_shared<OpenedFiles>()),
        engines_(Engines::create(
            std::move(config),
            [program = std::move(program), arguments = std::move(arguments)] {
              return EngineLaunch(program, arguments);
            },
            opened_, recorder_.handler())) {
    switch_debug_sandbox_off();
  }
  ~TestEngines() { engines_->stop_all(); }
  TestEngines(const TestEngines&) = delete;
  TestEngines& operator=(const TestEngines&) = delete;

  Engines& engines() { return *engines_; }
  OpenedFiles& opened() { return *opened_; }
  EventRecorder& recorder() { return recorder_; }

  std::shared_ptr<WindowEngine> engine(std::string_view window = "main") {
    auto engine = engines_->engine_for(window);
    EXPECT_TRUE(engine.has_value()) << (engine ? "" : app_error_text(engine.error()));
    return engine ? *engine : nullptr;
  }

 private:
  EventRecorder recorder_;
  std::shared_ptr<OpenedFiles> opened_;
  std::shared_ptr<Engines> engines_;
};

}  // namespace osmirapdf::desktop::engine_test
