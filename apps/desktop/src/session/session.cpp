/*
 * Keeps what each window reports about its tabs and writes it to the session file. Reports come in
 * through session_tabs, which checks them and stores them in Session; a background thread polls
 * the changed flag and saves, while changes to the tab list itself can be saved at once. Two locks
 * divide the work: mutex_ guards the maps and flags for short moments, and the save lock keeps
 * saving and deleting the file apart. Saving works on a snapshot, so windows can go on reporting
 * while files are examined and written.
 */
#include "osmirapdf/desktop/session/session.hpp"

#include <pthread.h>

#include <algorithm>
#include <thread>
#include <system_error>

#include "error/log.hpp"
#include "osmirapdf/desktop/commands/command_binding.hpp"
#include "osmirapdf/desktop/commands/prefs.hpp"
#include "osmirapdf/desktop/files/file_stamp.hpp"
#include "osmirapdf/desktop/store/stored_json.hpp"
#include "osmirapdf/desktop/system/side_threads.hpp"
#include "osmirapdf/desktop/windows/windows.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;

// What one tab contributes to the file. written_tab hands out only paths that are valid UTF-8,
// since they end up in JSON text.
struct WrittenTab {
  fs::path path;
  Stamp stamp;
  std::optional<std::string> bookmark;
};

// Where a reported tab's file is and what it looks like now; none leaves it out.
std::optional<WrittenTab> written_tab(const SessionTab& tab, const SessionSnapshot& snapshot,
                                      const SessionSources& sources,
                                      const std::function<void(const fs::path&)>& not_utf8) {
  WrittenTab written;
  if (tab.doc) {
    std::optional<fs::path> path = sources.document_path ? sources.document_path(*tab.doc) : std::nullopt;
    // The live source may no longer know the document, so the path remembered from an earlier
    // report or opening serves as the fallback.
    if (!path) {
      const auto kept = snapshot.documents.find(*tab.doc);
      if (kept == snapshot.documents.end()) return std::nullopt;
      path = kept->second;
    }
    std::error_code failed;
    fs::path canonical = fs::canonical(*path, failed);
    // Resolving links fails for a file that is gone, for example; the path is then used as it
    // stands and the stamp below decides whether the tab is kept.
    written.path = failed ? std::move(*path) : std::move(canonical);
    if (!syntax::is_valid_utf8(written.path.native())) {
      if (not_utf8) not_utf8(written.path);
      return std::nullopt;
    }
    auto stamp = file_stamp(written.path);
    if (!stamp) return std::nullopt;
    written.stamp = *stamp;
    return written;
  }
  if (!tab.token) return std::nullopt;
  const auto held = snapshot.held.find(*tab.token);
  if (held == snapshot.held.end()) return std::nullopt;
  // A file found elsewhere at the restore may carry any bytes in its path.
  if (!syntax::is_valid_utf8(held->second.path.native())) {
    if (not_utf8) not_utf8(held->second.path);
    return std::nullopt;
  }
  // A tab not yet opened is carried over with its old stamp and bookmark and without a look at the
  // disk. A file that is missing today, say on an unplugged drive, thus stays in the session.
  return WrittenTab{held->second.path, held->second.stamp, held->second.bookmark};
}

// A view whose compact text exceeds the limit is replaced as a whole by a default value; cutting
// it short would leave broken data.
json::Value bounded_view(json::Value view) {
  if (json::compact_text(view).size() > kSessionViewLimit) return json::Value();
  return view;
}

}  // namespace

fs::path Session::file() const { return folder_ / kSessionFile; }

// Stores a window's report and tells whether its tab list moved: tabs added, removed or reordered,
// or another one active. A change confined to a tab's view returns false but still sets the
// changed flag, so it is left to the saver.
bool Session::set_window_tabs(std::string_view window, WindowTabs tabs,
                              const std::vector<std::pair<protocol::DocId, fs::path>>& documents) {
  const std::lock_guard lock(mutex_);
  const auto same_tab = [](const SessionTab& a, const SessionTab& b) { return a.doc == b.doc && a.token == b.token; };
  const auto before = windows_.find(window);
  // Must be worked out before the new tabs are moved into the map, which replaces the state
  // compared here.
  const bool moved = before == windows_.end() || before->second.active != tabs.active ||
                     !std::ranges::equal(before->second.tabs, tabs.tabs, same_tab);
  for (const auto& [doc, path] : documents) documents_.insert_or_assign(doc, path);
  // Details of an opened tab go once the window no longer reports its token. Tabs still waiting
  // are kept even if the report leaves them out, as their details are needed to open them.
  std::erase_if(held_, [&](const auto& entry) {
    const HeldTab& held = entry.second;
    if (held.window != window || !held.opened) return false;
    return std::ranges::none_of(tabs.tabs, [&](const SessionTab& tab) { return tab.token == entry.first; });
  });
  windows_.insert_or_assign(std::string(window), std::move(tabs));
  dirty_ = true;
  return moved;
}

// Returns false when the record is deliberately kept. With two windows, closing one removes it and
// gives true; closing the other gives false, and its tabs remain for the next start. A label
// without a record also gives true while several windows remain.
bool Session::forget_window(std::string_view window) {
  const std::lock_guard lock(mutex_);
  // With no other window in the session, the closing one is the last.
  if (quitting_ || windows_.size() <= 1) return false;
  const auto found = windows_.find(window);
  if (found == windows_.end()) return true;
  windows_.erase(found);
  dirty_ = true;
  return true;
}

// Leaves the changed flag alone: session_restore calls this with details that came from the
// session file itself.
void Session::store_tab_detail(std::string token, HeldTab tab) {
  const std::lock_guard lock(mutex_);
  held_.insert_or_assign(std::move(token), std::move(tab));
}

// A tab counts as waiting only for its own window and only until it is opened. The result is a
// copy, so it stays usable after the lock is released.
std::optional<HeldTab> Session::waiting_tab(std::string_view window, std::string_view token) const {
  const std::lock_guard lock(mutex_);
  const auto found = held_.find(token);
  if (found == held_.end() || found->second.window != window || found->second.opened) return std::nullopt;
  return found->second;
}

void Session::record_opened(std::string_view token, protocol::DocId doc, const fs::path& path) {
  const std::lock_guard lock(mutex_);
  documents_.insert_or_assign(doc, path);
  // The entry is flagged rather than erased; set_window_tabs removes it when the token disappears
  // from the window's report.
  if (const auto found = held_.find(token); found != held_.end()) found->second.opened = true;
}

// One lock covers all three maps, so a tab and the path or details it refers to come from the same
// moment.
SessionSnapshot Session::snapshot() const {
  const std::lock_guard lock(mutex_);
  return SessionSnapshot{windows_, held_, documents_};
}

void Session::mark_changed() {
  const std::lock_guard lock(mutex_);
  dirty_ = true;
}

// Reads and clears in one step. A change arriving during the save that follows sets the flag again
// and is seen in the next round.
bool Session::take_changed() {
  const std::lock_guard lock(mutex_);
  return std::exchange(dirty_, false);
}

// From here on forget_window keeps its hands off, so windows closing one after another during the
// quit stay in the session.
void Session::begin_quitting() {
  const std::lock_guard lock(mutex_);
  quitting_ = true;
}

// The insertion succeeds just once per path, which limits the log to one warning for each. It
// takes no lock of its own; save_session calls it under the save lock.
bool Session::first_warning(const fs::path& path) { return warned_paths_.insert(path).second; }

SessionFile build_session_file(const SessionSnapshot& snapshot, const SessionSources& sources,
                               const std::function<void(const fs::path&)>& not_utf8) {
  // These views point at the snapshot's map keys and stay valid while the snapshot lives, so the
  // lookup by label below cannot miss.
  std::vector<std::string_view> labels;
  for (const auto& [label, tabs] : snapshot.windows) labels.push_back(label);
  // The map gives byte order, which stays among labels of equal rank.
  std::ranges::stable_sort(labels, window_order_less);

  SessionFile file{.v = kSessionVersion, .windows = {}, .focused = std::nullopt};
  for (std::string_view label : labels) {
    const WindowTabs& reported = snapshot.windows.find(label)->second;
    WindowRecord record{.label = std::string(label), .tabs = {}, .active = std::nullopt};
    for (std::size_t position = 0; position < reported.tabs.size(); ++position) {
      const SessionTab& tab = reported.tabs[position];
      auto written = written_tab(tab, snapshot, sources, not_utf8);
      if (!written) continue;
      // Tabs left out shift the later ones. With four tabs, active 3 and the second left out, two
      // are written before the active one, so the record says 2. If the active tab itself is left
      // out, no index is recorded.
      if (reported.active == position) record.active = record.tabs.size();
      record.tabs.push_back(TabRef{.path = std::move(written->path),
                                   .stamp = written->stamp,
                                   .bookmark = std::move(written->bookmark),
                                   .view = tab.view});
    }
    file.windows.push_back(std::move(record));
  }
  return file;
}

// The save lock is held from before the snapshot until the write ends, so an older snapshot cannot
// land on top of a newer one. Nothing is written when sessions are not kept or while a hold is
// set.
void save_session(Session& session, const SessionSources& sources) {
  const std::lock_guard saving(session.save_lock());
  if (!sources.preferences || !keeps_session(sources.preferences())) return;
  if (session.held()) return;
  const SessionSnapshot snapshot = session.snapshot();
  const auto log = logger(kSessionLogTarget);
  SessionFile file = build_session_file(snapshot, sources, [&](const fs::path& path) {
    if (session.first_warning(path)) {
      log->warn("could not keep a tab in the session: its path is not valid UTF-8");
    }
  });
  if (sources.last_focused_window) file.focused = sources.last_focused_window();
  if (auto written = write_json_file(session.file(), file); !written) {
    log->warn("could not save the session: {}", store_error_text(written.error()));
  }
}

// While a recovery offer is pending the hold stays, so the save below is skipped and the crashed
// session's file survives to be offered again.
void save_session_now(Session& session, const SessionSources& sources, const std::function<void()>& save_window_sizes,
                      bool recovery_pending) {
  if (save_window_sizes) save_window_sizes();
  if (!recovery_pending) session.set_hold(false);
  save_session(session, sources);
}

void begin_quit(Session& session, const SessionSources& sources, const std::function<void()>& save_window_sizes,
                bool recovery_pending) {
  // Set before the save so that a window closing meanwhile is not dropped from what gets written.
  session.begin_quitting();
  save_session_now(session, sources, save_window_sizes, recovery_pending);
}

void start_session_saver(std::shared_ptr<Session> session, SessionSources sources,
                         std::function<std::expected<void, ShellError>()> save_window_state) {
  // The thread is detached, so its closure owns all it uses: a share of the session and its own
  // copies of the callbacks. The hooks may refer to them because the closure outlives the loop.
  std::thread([session = std::move(session), sources = std::move(sources),
               save_window_state = std::move(save_window_state)] {
    // Linux allows 15 characters for a thread name; this one has 13.
    pthread_setname_np(pthread_self(), "session-saver");
    run_session_saver(SessionSaverHooks{.take_changed = [&] { return session->take_changed(); },
                                        .save_window_state = save_window_state,
                                        .save_session = [&] { save_session(*session, sources); }},
                      steady_side_clock());
  }).detach();
}

void delete_session(Session& session) {
  // Waits for a save in progress, which could otherwise write the file again right after it was
  // deleted.
  const std::lock_guard saving(session.save_lock());
  delete_session_file(session.file());
}

void session_tabs(Session& session, const SessionTabsSources& sources, std::string_view window,
                  std::vector<SessionTab> tabs, std::optional<std::uint64_t> active) {
  std::vector<std::pair<protocol::DocId, fs::path>> documents;
  for (SessionTab& tab : tabs) {
    if (tab.doc) {
      std::optional<fs::path> path;
      // A document id is accepted only if the document belongs to the reporting window and has a
      // path.
      if (sources.document_in_window && sources.document_in_window(*tab.doc, window) && sources.document_path) {
        path = sources.document_path(*tab.doc);
      }
      if (path) {
        documents.emplace_back(*tab.doc, std::move(*path));
      } else {
        // Only the id is cleared and the tab stays, so the positions and the active index still
        // agree. With a token, the tab can still be saved from its held details.
        tab.doc.reset();
      }
    }
    tab.view = bounded_view(std::move(tab.view));
  }
  const bool moved = session.set_window_tabs(window, WindowTabs{.tabs = std::move(tabs), .active = active}, documents);
  // Changes to the tab list are saved right away; view changes such as scrolling would be too
  // frequent for that and wait for the saver.
  if (moved && sources.save_now) sources.save_now();
}

void register_session_commands(CommandTable& table, const StateRegistry& registry, SessionTabsSources sources) {
  const auto body = [sources = std::move(sources)](std::string_view window, Session& session,
                                                   std::vector<SessionTab> tabs,
                                                   std::optional<std::uint64_t> active) -> CommandAnswer {
    session_tabs(session, sources, window, std::move(tabs), active);
    return std::string("null");
  };
  table.add("session_tabs",
            bind_command(registry, body, calling_window, injected<Session>, arg<std::vector<SessionTab>>("tabs"),
                         arg<std::optional<std::uint64_t>>("active")));
}

}  // namespace osmirapdf::desktop
