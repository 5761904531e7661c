#pragma once

// The last session brought back at the start. Each restored tab comes back as a
// placeholder under a token ("t1", "t2", … over the whole file) and opens only when
// its window shows it (session_open). After a run that did not end normally only
// "main" opens, and the last tabs wait in `Recovery` until the user picks the ones
// to reopen (session_recovery, session_reopen).
//
// Concurrency: `Recovery`, `Pending` and the `Session` each have their own lock; no
// operation here holds two of them at once, and files, dialogs, windows and the
// engine are used with every lock released (the start's restore, which runs before
// any window exists, excepted).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/desktop/commands/bridge.hpp"
#include "osmirapdf/desktop/commands/engine_answers.hpp"
#include "osmirapdf/desktop/commands/state_registry.hpp"
#include "osmirapdf/desktop/error/error.hpp"
#include "osmirapdf/desktop/session/session.hpp"
#include "osmirapdf/desktop/store/preferences.hpp"
#include "osmirapdf/desktop/store/session_records.hpp"
#include "osmirapdf/desktop/windows/windows.hpp"
#include "osmirapdf/json/record.hpp"
#include "osmirapdf/json/value.hpp"

namespace osmirapdf::desktop {

inline constexpr std::string_view kSessionReopenEvent = "session://reopen";

// A tab as it comes back: a placeholder the front end shows by its file's name.
struct RestoredTab {
  std::string token;
  std::string name;
  json::Value view;
  // The file was not found at the start.
  bool missing = false;
  friend bool operator==(const RestoredTab&, const RestoredTab&) = default;
};

constexpr auto json_record(json::Tag<RestoredTab>) {
  return json::record<RestoredTab>("RestoredTab", {}, json::required("token", &RestoredTab::token),
                                   json::required("name", &RestoredTab::name),
                                   json::required("view", &RestoredTab::view),
                                   json::required("missing", &RestoredTab::missing));
}

// A window's restored tabs as its front end takes them (take_session_tabs).
struct WaitingTabs {
  std::vector<RestoredTab> tabs;
  std::optional<std::uint64_t> active;
  friend bool operator==(const WaitingTabs&, const WaitingTabs&) = default;
};

constexpr auto json_record(json::Tag<WaitingTabs>) {
  return json::record<WaitingTabs>("WaitingTabs", {}, json::required("tabs", &WaitingTabs::tabs),
                                   json::optional("active", &WaitingTabs::active));
}

struct RestoredWindow {
  std::string label;
  std::vector<RestoredTab> tabs;
  // Always inside `tabs`.
  std::optional<std::uint64_t> active;
  friend bool operator==(const RestoredWindow&, const RestoredWindow&) = default;
};

// One tab of the recovery offer as the main window's front end lists it.
struct RecoveryTab {
  std::string token;
  std::string name;
  std::string window;
  json::Value view;
  bool missing = false;
  // The tab the user last looked at: the front window's active one.
  bool front = false;
  friend bool operator==(const RecoveryTab&, const RecoveryTab&) = default;
};

constexpr auto json_record(json::Tag<RecoveryTab>) {
  return json::record<RecoveryTab>("RecoveryTab", {}, json::required("token", &RecoveryTab::token),
                                   json::required("name", &RecoveryTab::name),
                                   json::required("window", &RecoveryTab::window),
                                   json::required("view", &RecoveryTab::view),
                                   json::required("missing", &RecoveryTab::missing),
                                   json::required("front", &RecoveryTab::front));
}

struct RecoveryOffer {
  std::vector<RestoredWindow> windows;
  // The label the session file named as focused.
  std::optional<std::string> focused;
  friend bool operator==(const RecoveryOffer&, const RecoveryOffer&) = default;
};

// The last session offered after a run that did not end normally; empty once the
// user answered or the main window went.
class Recovery {
 public:
  void offer(RecoveryOffer offer);
  bool pending() const;
  std::optional<RecoveryOffer> copy() const;
  std::optional<RecoveryOffer> take();
  void drop();

 private:
  mutable std::mutex mutex_;
  std::optional<RecoveryOffer> offer_;
};

// The restored tabs each window's front end has still to take.
class Pending {
 public:
  // Replaces what waited for the window.
  void put(std::string label, WaitingTabs tabs);
  std::optional<WaitingTabs> take(std::string_view label);

 private:
  std::mutex mutex_;
  std::map<std::string, WaitingTabs, std::less<>> windows_;
};

// Where a tab's file is: at its recorded path, or at the path its bookmark leads to;
// none when it is not there as a regular file (gone, a folder, out of reach). The
// bookmark is used only when it is hexadecimal text of whole bytes, and on Linux it
// leads nowhere: the recorded path decides.
std::optional<std::filesystem::path> locate_tab_file(const std::filesystem::path& path,
                                                     const std::optional<std::string>& bookmark);

// The windows of a session file that come back, with their tabs' held records by
// token. A window is taken only when labelled "main" or "doc-" and ASCII digits, and
// only the first of a label; an "active" outside its tabs becomes none.
struct RestoredSession {
  std::vector<RestoredWindow> windows;
  HeldTabs held;
};
RestoredSession restore_windows(const SessionFile& file);

// The start's restore: the session (registered with `Recovery`, `Pending` and `Held`)
// filled from session.json, or the file deleted when the preferences keep no session;
// a file that cannot be read is logged and left as it is. After an unclean run
// (`crashed`) with tabs to offer, the offer waits in `Recovery`, saves are held back,
// and no window comes back. The windows answered wait in `Pending` for their front
// ends. `start_saver` is given the session last.
std::vector<RestoredWindow> session_restore(StateRegistry& registry, const std::filesystem::path& folder, bool crashed,
                                            const Preferences& preferences, Windows& windows,
                                            const std::function<void(std::shared_ptr<Session>)>& start_saver);

// io "not found": a token with no tab of the window waiting under it, or no pick.
desktop_error::Io held_tab_not_found();

// Opens one file for a window as every open of a user's file does.
using WindowFileOpener =
    std::function<std::expected<OpenedDocument, DesktopError>(std::string_view window, const std::filesystem::path&)>;

// The opened tab's document is recorded with its path and the tab marked opened
// (when it is still held); a failed open changes nothing.
[[nodiscard]] std::expected<OpenedDocument, DesktopError> open_held_tab(Session& session, const WindowFileOpener& open,
                                                                        std::string_view window, std::string_view token,
                                                                        const std::filesystem::path& path);

// session_open {token}: a held tab of the calling window not opened yet, whose file
// is still found. Anything else is io "not found", and the tab stays held.
[[nodiscard]] std::expected<OpenedDocument, DesktopError> session_open(Session& session, const WindowFileOpener& open,
                                                                       std::string_view window, std::string_view token);

// session_recovery: the offer, for "main" only; `front` marks the active tab of the
// focused window when it is offered, else of the first one. Asking again answers
// the same.
std::optional<std::vector<RecoveryTab>> session_recovery(const Recovery& recovery, std::string_view window);

// session_reopen {chosen}: the offer taken, and the chosen tabs' windows made in
// order, "main" kept (with no tabs when none of its were chosen). The first window
// that cannot be made is the answer. An empty choice drops the offer and keeps the
// hold, so the last session's file stays until the exit.
[[nodiscard]] std::expected<void, DesktopError> session_reopen(Session& session, Recovery& recovery,
                                                               Pending& pending, const WindowContext& windows,
                                                               const std::vector<std::string>& chosen);

// A closed window leaves the session; the main window takes the recovery offer with
// it, unless the program is quitting or it was the session's last window: then the
// offer waits for the next start.
void forget_session_window(Session& session, Recovery* recovery, std::string_view window);

// take_session_tabs, session_open, session_recovery and session_reopen. `windows`,
// and what `open` reaches, outlive the table.
void register_session_restore_commands(CommandTable& table, const StateRegistry& registry, WindowContext windows,
                                       WindowFileOpener open);

}  // namespace osmirapdf::desktop
