/*
 * Gives tests of opening an in-memory desktop. OpenerShell answers window calls from a set of
 * labels or with fixed values, and a test reads back what it recorded as copies. A successful emit
 * appends to sent_ under mutex_ and then signals changed_, which wakes a test blocked in wait_for.
 * OpenerState fills a StateRegistry and keeps its own hold on the preferences, the unsaved windows
 * and the watch queue, so a test can change or inspect them afterwards.
 */
#pragma once

// What opening documents reaches, for its tests: a window shell (windows by label,
// the ones brought forward and every event sent, safe to call from the open worker's
// thread, with a wait for the events the worker sends), and the state objects an
// open needs besides the engines.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/desktop/commands/prefs.hpp"
#include "osmirapdf/desktop/commands/state_registry.hpp"
#include "osmirapdf/desktop/open/pending_opens.hpp"
#include "osmirapdf/desktop/recent/recent_files.hpp"
#include "osmirapdf/desktop/watch/watcher.hpp"
#include "osmirapdf/desktop/windows/unsaved.hpp"
#include "osmirapdf/desktop/windows/windows.hpp"
#include "recording_sink.hpp"

namespace osmirapdf::desktop {

class OpenerShell final : public WindowShell {
 public:
  using Sent = RecordingSink::Sent;

  explicit OpenerShell(std::set<std::string, std::less<>> windows = {"main"}) : windows_(std::move(windows)) {}

  void close(std::string_view label) {
    std::scoped_lock lock(mutex_);
    // find takes the view directly because the set orders with std::less<>, so no string is built
    // to erase the label. From then on emit_to refuses events for it.
    windows_.erase(windows_.find(label));
  }
  std::vector<Sent> sent() const {
    std::scoped_lock lock(mutex_);
    return sent_;
  }
  std::vector<Sent> sent_of(std::string_view event) const {
    std::vector<Sent> found;
    // sent() returns a copy, so moving the matches out leaves the shell's own record untouched.
    for (Sent& s : sent()) {
      if (s.event == event) found.push_back(std::move(s));
    }
    return found;
  }
  // Every event once `count` of that name were sent, or after a minute.
  std::vector<Sent> wait_for(std::string_view event, std::size_t count) {
    std::unique_lock lock(mutex_);
    // The count is tested before the first wait, so events sent earlier count too. After the
    // timeout the list comes back all the same, so a caller must check what it holds.
    changed_.wait_for(lock, std::chrono::seconds(60), [&] {
      return std::ranges::count_if(sent_, [&](const Sent& s) { return s.event == event; }) >=
             static_cast<std::ptrdiff_t>(count);
    });
    return sent_;
  }
  std::vector<std::string> forward() const {
    std::scoped_lock lock(mutex_);
    return forward_;
  }
  std::vector<std::string> built() const {
    std::scoped_lock lock(mutex_);
    return built_;
  }

  std::optional<MonitorInfo> primary_monitor() override { return MonitorInfo{1920, 1080, 1}; }
  std::optional<double> monitor_scale_at(double, double) override { return 1.0; }
  std::optional<CursorPoint> pointer_position() override { return std::nullopt; }
  std::expected<void, DesktopError> build_window(const WindowSettings& settings) override {
    std::scoped_lock lock(mutex_);
    // insert reports whether the label was new. A label in use is refused and does not enter
    // built_, which lists the windows made through this call, not those passed to the constructor.
    if (!windows_.insert(settings.label).second) {
      return std::unexpected(desktop_error::Shell{ShellError{"label in use"}});
    }
    built_.push_back(settings.label);
    return {};
  }
  std::expected<void, ShellError> show_window(std::string_view) override { return {}; }
  void destroy_window(std::string_view label) override { close(label); }
  std::expected<void, ShellError> move_window(std::string_view, std::int32_t, std::int32_t) override { return {}; }
  std::expected<void, ShellError> request_close(std::string_view) override { return {}; }
  void bring_forward(std::string_view label) override {
    std::scoped_lock lock(mutex_);
    forward_.emplace_back(label);
  }
  std::vector<std::string> window_labels() override {
    std::scoped_lock lock(mutex_);
    // Labels come in the set's sorted order, not in the order of building.
    return {windows_.begin(), windows_.end()};
  }
  bool has_window(std::string_view label) override {
    std::scoped_lock lock(mutex_);
    return windows_.contains(label);
  }
  std::optional<std::string> window_title(std::string_view) override { return std::string(kProductTitle); }
  std::expected<void, ShellError> set_window_title(std::string_view, std::string_view) override { return {}; }
  std::optional<Appearance> window_theme(std::string_view) override { return Appearance::light; }
  std::expected<void, ShellError> set_window_theme(std::string_view, std::optional<Appearance>) override { return {}; }
  std::expected<void, ShellError> set_window_background(std::string_view, Rgba) override { return {}; }
  std::expected<void, ShellError> set_view_background(std::string_view, Rgba) override { return {}; }
  WindowFrameState window_frame(std::string_view) override { return {true, false, std::nullopt}; }
  std::expected<void, ShellError> post_to_main(std::function<void()> task) override {
    // The task runs at once on the calling thread, before post_to_main returns. mutex_ is not held
    // here, so the task may call back into the shell.
    task();
    return {};
  }
  std::expected<void, ShellError> emit_to(std::string_view window, std::string_view event,
                                          std::string_view payload) override {
    {
      std::scoped_lock lock(mutex_);
      // An event for a window that is not open is refused and leaves no trace in sent_. The inner
      // block releases the mutex before the notify, so a woken waiter need not block on it again.
      if (!windows_.contains(window)) return std::unexpected(ShellError{"no such window"});
      sent_.push_back({std::string(window), std::string(event), std::string(payload)});
    }
    changed_.notify_all();
    return {};
  }
  std::expected<void, ShellError> emit_all(std::string_view event, std::string_view payload) override {
    {
      std::scoped_lock lock(mutex_);
      // One entry under kEveryWindow stands for the whole broadcast, however many windows are
      // open, even none.
      sent_.push_back({std::string(kEveryWindow), std::string(event), std::string(payload)});
    }
    changed_.notify_all();
    return {};
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::string, std::less<>> windows_;
  std::vector<Sent> sent_;
  std::vector<std::string> forward_;
  std::vector<std::string> built_;
};

// What an open reaches besides the engines: the preferences and the recent list kept
// in `folder`, the pending opens, the unsaved windows, and a watcher whose commands
// stay in `watch`.
struct OpenerState {
  // watch and unsaved are set by their member initialisers before this body runs; prefs is filled
  // here. The registry is handed the same prefs and unsaved objects that the struct keeps, so both
  // sides see one state. The preferences start as those passed in.
  explicit OpenerState(StateRegistry& registry, const std::filesystem::path& folder, Preferences preferences = {}) {
    prefs = std::make_shared<Prefs>(folder / kPreferencesFile, preferences);
    registry.manage(prefs);
    registry.manage(RecentFiles::load(folder / kRecentFile));
    registry.manage(std::make_shared<PendingOpens>());
    registry.manage(std::make_shared<Watcher>(watch.sender));
    registry.manage(unsaved);
  }
  // Edits a copy and stores it whole, so fields that the change does not touch keep their values.
  void set(const std::function<void(Preferences&)>& change) const {
    Preferences next = prefs->preferences();
    change(next);
    prefs->store(next);
  }
  // The watch commands sent since the last call.
  std::vector<WatchCommand> watch_commands() {
    std::vector<WatchCommand> commands;
    for (;;) {
      // The deadline is the present moment, so an empty queue ends the loop instead of making the
      // test wait.
      auto received = watch.receiver.receive(std::chrono::steady_clock::now());
      auto* message = std::get_if<WatchMessage>(&received);
      if (message == nullptr) return commands;
      commands.push_back(std::get<WatchCommand>(std::move(*message)));
    }
  }

  WatchQueue watch = make_watch_queue();
  std::shared_ptr<Prefs> prefs;
  std::shared_ptr<Unsaved> unsaved = std::make_shared<Unsaved>();
};

}  // namespace osmirapdf::desktop
