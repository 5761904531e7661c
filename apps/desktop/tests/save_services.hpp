#pragma once

// The services a save needs over real engines, and what the save tests check of
// the files they write.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine_harness.hpp"
#include "osmirapdf/desktop/commands/prefs.hpp"
#include "osmirapdf/desktop/recent/recent_files.hpp"
#include "osmirapdf/desktop/watch/watcher.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "recording_sink.hpp"

namespace osmirapdf::desktop::save_test {

// An edit that changes the document without touching its pages.
inline constexpr std::string_view kViewLog =
    R"({"v":1,"ops":[{"op":"setInitialView","args":{"pageMode":"attachments"}}]})";

inline bool qpdf_checks(const std::filesystem::path& file) {
  return osmirapdf::testing::qpdf_succeeded(osmirapdf::testing::run_command({"qpdf", "--check", file.string()}));
}

inline std::string code_of(const DesktopError& error) { return std::string(command_error_kind(error)); }

// The services a save needs, over the given engines, with the watcher's queue kept
// for the test to read.
struct SaveServices {
  explicit SaveServices(engine_test::TestEngines& engines) {
    registry.manage(engines.engines().shared_from_this());
    registry.manage(std::make_shared<Watcher>(queue.sender));
    registry.manage(std::make_shared<Prefs>(config.path() / "preferences.json", Preferences{}));
    registry.manage(RecentFiles::load(config.path() / "recent.json"));
  }
  // The watcher's commands sent so far.
  std::vector<WatchCommand> watched() {
    std::vector<WatchCommand> commands;
    for (;;) {
      auto got = queue.receiver.receive(std::chrono::steady_clock::now());
      auto* message = std::get_if<WatchMessage>(&got);
      if (message == nullptr) return commands;
      if (auto* command = std::get_if<WatchCommand>(message)) commands.push_back(std::move(*command));
    }
  }

  osmirapdf::testing::TempDir config;
  WatchQueue queue = make_watch_queue();
  StateRegistry registry;
  RecordingSink events;
};

inline std::vector<std::filesystem::path> temporaries(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().string().ends_with(".osmira-save")) found.push_back(entry.path());
  }
  return found;
}

}  // namespace osmirapdf::desktop::save_test
