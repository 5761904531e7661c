#pragma once

// The shell's folder picker and file manager for the command tests: each pick takes
// the next scripted answer (a cancel once the script has run out); each file shown
// is recorded, and refused with the set text when there is one.

#include <deque>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "osmirapdf/desktop/folders/folder_commands.hpp"

namespace osmirapdf::desktop::dialog_test {

class ScriptedFolders final : public FolderShell {
 public:
  using Pick = std::expected<std::optional<std::filesystem::path>, DesktopError>;

  void answer(Pick pick) {
    std::scoped_lock lock(mutex_);
    picks_.push_back(std::move(pick));
  }
  void refuse_showing(std::string text) {
    std::scoped_lock lock(mutex_);
    refusal_ = std::move(text);
  }
  std::vector<std::string> picked_in() const {
    std::scoped_lock lock(mutex_);
    return picked_in_;
  }
  std::vector<std::filesystem::path> shown() const {
    std::scoped_lock lock(mutex_);
    return shown_;
  }

  Pick pick_folder(std::string_view window) override {
    std::scoped_lock lock(mutex_);
    picked_in_.emplace_back(window);
    if (picks_.empty()) return std::nullopt;
    Pick pick = std::move(picks_.front());
    picks_.pop_front();
    return pick;
  }
  std::expected<void, std::string> show_in_file_manager(const std::filesystem::path& file) override {
    std::scoped_lock lock(mutex_);
    shown_.push_back(file);
    if (refusal_) return std::unexpected(*refusal_);
    return {};
  }

 private:
  mutable std::mutex mutex_;
  std::deque<Pick> picks_;
  std::optional<std::string> refusal_;
  std::vector<std::string> picked_in_;
  std::vector<std::filesystem::path> shown_;
};

}  // namespace osmirapdf::desktop::dialog_test
