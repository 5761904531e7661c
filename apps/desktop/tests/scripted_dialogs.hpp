/*
 * Keeps two queues, one of path lists and one of answers to the replace question, which a test
 * fills before the code under test drains them through the FileDialogs calls. The five dialogs
 * that return paths share the first queue, so answers must be queued in the order the dialogs will
 * appear, whatever their kind. One mutex guards the queues and the record, so the dialogs may run
 * on another thread than the test.
 */
#pragma once

// File dialogs for the command tests: each call takes the next scripted answer
// (a cancel once the script has run out) and is recorded with its window and kind.

#include <deque>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "osmirapdf/desktop/open/file_dialogs.hpp"

namespace osmirapdf::desktop::dialog_test {

using Paths = std::vector<std::filesystem::path>;

class ScriptedDialogs final : public FileDialogs {
 public:
  struct Shown {
    std::string window;
    // "open", "pdf-files", "files", "save NAME", "save-any NAME" or "replace-open NAME"
    std::string kind;
    friend bool operator==(const Shown&, const Shown&) = default;
  };

  void answer(std::expected<Paths, DesktopError> paths) {
    std::scoped_lock lock(mutex_);
    script_.push_back(std::move(paths));
  }
  // The answer to the next question about replacing an open file (else: not).
  void answer_replace(bool replace) {
    std::scoped_lock lock(mutex_);
    replaces_.push_back(replace);
  }
  std::vector<Shown> shown() const {
    std::scoped_lock lock(mutex_);
    return shown_;
  }

  // The suggested folder is neither used nor recorded.
  std::expected<std::optional<std::filesystem::path>, DesktopError> show_open_dialog(
      std::string_view window, const std::optional<std::filesystem::path>&) override {
    return first(next(window, "open"));
  }
  std::expected<Paths, DesktopError> pick_pdf_files(std::string_view window) override {
    return next(window, "pdf-files");
  }
  std::expected<Paths, DesktopError> pick_files(std::string_view window) override { return next(window, "files"); }
  std::expected<std::optional<std::filesystem::path>, DesktopError> show_save_dialog(
      std::string_view window, std::string_view suggested_name) override {
    return first(next(window, "save " + std::string(suggested_name)));
  }
  std::expected<std::optional<std::filesystem::path>, DesktopError> pick_save_path(
      std::string_view window, std::string_view suggested_name) override {
    return first(next(window, "save-any " + std::string(suggested_name)));
  }
  // Takes its answer from its own queue, so the question can come between path dialogs without
  // using up one of their answers.
  std::expected<bool, DesktopError> ask_replace_open_file(std::string_view window, std::string_view name) override {
    std::scoped_lock lock(mutex_);
    shown_.push_back({std::string(window), "replace-open " + std::string(name)});
    if (replaces_.empty()) return false;
    const bool replace = replaces_.front();
    replaces_.pop_front();
    return replace;
  }

 private:
  // Turns a path list into a single choice: an error passes through, an empty list is a cancel,
  // and of several paths the first counts.
  static std::expected<std::optional<std::filesystem::path>, DesktopError> first(std::expected<Paths, DesktopError> paths) {
    if (!paths) return std::unexpected(std::move(paths).error());
    if (paths->empty()) return std::nullopt;
    return paths->front();
  }
  // Records the dialog before looking for an answer, so cancelled and failed ones are recorded
  // too.
  std::expected<Paths, DesktopError> next(std::string_view window, std::string kind) {
    std::scoped_lock lock(mutex_);
    shown_.push_back({std::string(window), std::move(kind)});
    if (script_.empty()) return Paths{};
    auto paths = std::move(script_.front());
    script_.pop_front();
    return paths;
  }

  mutable std::mutex mutex_;
  std::deque<std::expected<Paths, DesktopError>> script_;
  std::deque<bool> replaces_;
  std::vector<Shown> shown_;
};

}  // namespace osmirapdf::desktop::dialog_test
