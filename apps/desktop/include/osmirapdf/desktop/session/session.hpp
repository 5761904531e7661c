#pragma once

// The session kept while the program runs: the tabs each window last reported, the
// restored tabs not opened yet, and the file of every document a tab showed; and
// saving them as session.json, every 30 seconds when something changed, at quit and
// before a restart, while `rememberRecent` and `reopenLast` are both on.
//
// Concurrency: `Session` has one lock over the tracker, held only to change it or to
// copy it; `hold` is atomic beside it. A save takes the save lock from its copy of the
// tracker to the rename of the file, so two saves (the saver thread's and the quit's)
// never interleave and an older copy never lands after a newer one. The save lock is
// taken before the tracker's lock, never the other way round; neither is held while
// the engine client's registry or the preferences are asked.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "osmirapdf/desktop/commands/bridge.hpp"
#include "osmirapdf/desktop/commands/state_registry.hpp"
#include "osmirapdf/desktop/error/error.hpp"
#include "osmirapdf/desktop/store/preferences.hpp"
#include "osmirapdf/desktop/store/session_records.hpp"
#include "osmirapdf/json/record.hpp"
#include "osmirapdf/json/value.hpp"
#include "osmirapdf/protocol/wire.hpp"

namespace osmirapdf::desktop {

inline constexpr std::string_view kSessionLogTarget = "osmirapdf_desktop_lib::session::app";
// Views longer than this as compact JSON are dropped when they arrive.
inline constexpr std::size_t kSessionViewLimit = 4'096;

// One tab as a window's front end reports it.
struct SessionTab {
  std::optional<protocol::DocId> doc;
  // A restored tab not opened yet.
  std::optional<std::string> token;
  json::Value view;
  friend bool operator==(const SessionTab&, const SessionTab&) = default;
};

constexpr auto json_record(json::Tag<SessionTab>) {
  return json::record<SessionTab>("SessionTab", {}, json::optional("doc", &SessionTab::doc),
                                  json::optional("token", &SessionTab::token),
                                  json::optional("view", &SessionTab::view));
}

struct WindowTabs {
  std::vector<SessionTab> tabs;
  std::optional<std::uint64_t> active;
  friend bool operator==(const WindowTabs&, const WindowTabs&) = default;
};

// A tab of the last session, waiting under its token.
struct HeldTab {
  std::string window;
  std::filesystem::path path;
  Stamp stamp;
  std::optional<std::string> bookmark;
  json::Value view;
  bool opened = false;
  friend bool operator==(const HeldTab&, const HeldTab&) = default;
};

using HeldTabs = std::map<std::string, HeldTab, std::less<>>;
using SessionWindows = std::map<std::string, WindowTabs, std::less<>>;
using SessionDocuments = std::map<protocol::DocId, std::filesystem::path>;

// What a save copies of the tracker.
struct SessionSnapshot {
  SessionWindows windows;
  HeldTabs held;
  SessionDocuments documents;
};

class Session {
 public:
  // `folder` holds session.json.
  explicit Session(std::filesystem::path folder) : folder_(std::move(folder)) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path file() const;

  // The window's new tabs, with the files of the documents among them that are the
  // window's. Its opened restored tabs that it no longer names are let go; the ones
  // never opened stay, whatever window they were restored into. True when the window's
  // tabs, or the one in front, are others than before, not only at other places.
  bool set_window_tabs(std::string_view window, WindowTabs tabs,
                       const std::vector<std::pair<protocol::DocId, std::filesystem::path>>& documents);
  // Drops a closed window, unless the program is quitting or no other window is in
  // the session: the last window's tabs stay for the next start. False when it was
  // left alone so.
  bool forget_window(std::string_view window);
  // A restored tab under its token; the session is not marked changed.
  void store_tab_detail(std::string token, HeldTab tab);
  // The restored tab under the token when it is the window's and not opened yet.
  std::optional<HeldTab> waiting_tab(std::string_view window, std::string_view token) const;
  // A restored tab's document opened from `path`: the document's file is known from
  // now on, and the tab (when still held) is opened.
  void record_opened(std::string_view token, protocol::DocId doc, const std::filesystem::path& path);
  SessionSnapshot snapshot() const;

  void mark_changed();
  // Reads the changed mark and clears it, in one step.
  bool take_changed();
  // From now on closing windows leaves the session as it is.
  void begin_quitting();

  // While held (a recovery offer waits), no save writes the file.
  void set_hold(bool held) { hold_.store(held); }
  bool held() const { return hold_.load(); }

  // Taken by a save from its copy to its rename, and by the deletion of the file.
  std::mutex& save_lock() const { return save_mutex_; }
  // True the first time a path is named: the warning about it is given once.
  bool first_warning(const std::filesystem::path& path);

 private:
  const std::filesystem::path folder_;
  mutable std::mutex save_mutex_;
  std::atomic<bool> hold_{false};
  mutable std::mutex mutex_;
  SessionWindows windows_;
  HeldTabs held_;
  SessionDocuments documents_;
  bool quitting_ = false;
  bool dirty_ = false;
  // Guarded by the save lock.
  std::set<std::filesystem::path> warned_paths_;
};

// What a save asks of the rest of the program.
struct SessionSources {
  std::function<Preferences()> preferences;
  // The file the engine client opened the document from; none when it is not known.
  std::function<std::optional<std::filesystem::path>(protocol::DocId)> document_path;
  std::function<std::optional<std::string>()> last_focused_window;
};

// session.json's record from a copy of the tracker: windows in window order; a
// document's tab by its path now (canonical when it can be) and a fresh stamp, left
// out when its file is gone or its path is not UTF-8; a restored tab as it was read.
// `not_utf8` is told each path left out for its bytes.
SessionFile build_session_file(const SessionSnapshot& snapshot, const SessionSources& sources,
                               const std::function<void(const std::filesystem::path&)>& not_utf8 = {});

// One save, when the preferences keep a session and nothing holds it; a failure is
// logged and the previous file stays.
void save_session(Session& session, const SessionSources& sources);

// At the exit and before a restart or an update: the windows' sizes first, then the
// session, which a pending recovery offer still holds back; without one the hold goes.
void save_session_now(Session& session, const SessionSources& sources, const std::function<void()>& save_window_sizes,
                      bool recovery_pending);
// The exit request and the restart: windows closing from now on stay in the session.
void begin_quit(Session& session, const SessionSources& sources, const std::function<void()>& save_window_sizes,
                bool recovery_pending);

// Starts the detached thread "session-saver": every 30 seconds, when the session
// changed, the windows' sizes through `save_window_state` and then a save.
void start_session_saver(std::shared_ptr<Session> session, SessionSources sources,
                         std::function<std::expected<void, ShellError>()> save_window_state);

// Deletes session.json under the save lock, so that no save in flight lands after it.
void delete_session(Session& session);

// The command session_tabs {tabs, active}: the calling window's tabs. A tab naming a
// document that is not the window's stays without its "doc"; a view over 4,096 bytes
// of compact JSON becomes null. `document_path` is the engine client's, asked only
// for documents of the window.
struct SessionTabsSources {
  std::function<bool(protocol::DocId, std::string_view window)> document_in_window;
  std::function<std::optional<std::filesystem::path>(protocol::DocId)> document_path;
  // Saves the session at once. A window that takes or leaves a tab, or brings another
  // to the front, is saved so, rather than with the next period: after a crash the
  // session names the tab that was in use.
  std::function<void()> save_now;
};
void session_tabs(Session& session, const SessionTabsSources& sources, std::string_view window,
                  std::vector<SessionTab> tabs, std::optional<std::uint64_t> active);

void register_session_commands(CommandTable& table, const StateRegistry& registry, SessionTabsSources sources);

}  // namespace osmirapdf::desktop
