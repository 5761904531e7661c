/*
 * Rebuilds the last session at startup and opens its tabs on request. session_restore reads the
 * session file, gives each tab a token, stores the details in Session and leaves the tab lists in
 * Pending, where each window collects its own. After a crash the windows go into Recovery instead,
 * and saving is held until the user has answered the offer; session_reopen then moves the chosen
 * tabs into Pending. Opening a tab goes through open_held_tab, which marks the token as opened so
 * that it no longer counts as waiting.
 */
#include "osmirapdf/desktop/session/session_restore.hpp"

#include <algorithm>
#include <span>
#include <system_error>
#include <utility>

#include "error/log.hpp"
#include "osmirapdf/desktop/commands/command_binding.hpp"
#include "osmirapdf/desktop/error/system_error.hpp"
#include "osmirapdf/desktop/session/session_locate.hpp"
#include "osmirapdf/desktop/store/json_text.hpp"
#include "osmirapdf/desktop/system/program_info.hpp"
#include "osmirapdf/json/record_writer.hpp"
#include "osmirapdf/syntax/ascii.hpp"

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;

// Accepts the first window's label, or the document prefix followed by at least one digit and
// nothing else. Records with other labels are skipped by restore_windows.
bool restorable_label(std::string_view label) {
  if (label == kFirstWindow) return true;
  if (!label.starts_with(kDocLabelPrefix)) return false;
  const std::string_view digits = label.substr(kDocLabelPrefix.size());
  return !digits.empty() && std::ranges::all_of(digits, syntax::is_digit);
}

// Decodes two hex digits per byte, high digit first: "0aff" gives 10 and 255. An odd length or a
// character that is no hex digit rejects the whole text, and locate_tab_file then falls back to
// the recorded path.
std::optional<std::vector<std::uint8_t>> bookmark_bytes(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t at = 0; at < text.size(); at += 2) {
    const int high = syntax::hex_value(text[at]);
    const int low = syntax::hex_value(text[at + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return bytes;
}

// Linux has no bookmarks of files: this program makes none, and carries the ones a
// session file brings unchanged.
std::optional<fs::path> bookmark_lookup(std::span<const std::uint8_t>) { return std::nullopt; }

// With the error-code overload a path that cannot be examined counts as not regular instead of
// throwing.
bool regular_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

}  // namespace

// One error for several cases: a token that is unknown, already opened or owned by another window,
// a file that cannot be located, and a pick that is no longer parked.
desktop_error::Io held_tab_not_found() {
  return desktop_error::Io{SystemError::with_kind(IoKind::not_found, "entity not found")};
}

void Recovery::offer(RecoveryOffer offer) {
  const std::lock_guard lock(mutex_);
  offer_ = std::move(offer);
}

bool Recovery::pending() const {
  const std::lock_guard lock(mutex_);
  return offer_.has_value();
}

// Gives a copy so that the caller can walk the tabs without holding the lock, and the offer stays
// pending.
std::optional<RecoveryOffer> Recovery::copy() const {
  const std::lock_guard lock(mutex_);
  return offer_;
}

// Empties the slot under the same lock that reads it, so two callers cannot both act on one offer.
std::optional<RecoveryOffer> Recovery::take() {
  const std::lock_guard lock(mutex_);
  return std::exchange(offer_, std::nullopt);
}

void Recovery::drop() { (void)take(); }

void Pending::put(std::string label, WaitingTabs tabs) {
  const std::lock_guard lock(mutex_);
  windows_.insert_or_assign(std::move(label), std::move(tabs));
}

// Hands the tabs over once; a later call for the same label finds nothing until put is called
// again.
std::optional<WaitingTabs> Pending::take(std::string_view label) {
  const std::lock_guard lock(mutex_);
  const auto found = windows_.find(label);
  if (found == windows_.end()) return std::nullopt;
  WaitingTabs tabs = std::move(found->second);
  windows_.erase(found);
  return tabs;
}

// A bookmark that decodes and leads to a regular file wins over the recorded path. If it leads to
// the same place, the recorded spelling is kept: "/a//b" and "/a/b" compare equal. When neither
// way finds a regular file the result is empty, which marks the tab as missing.
std::optional<fs::path> locate_tab_file(const fs::path& path, const std::optional<std::string>& bookmark) {
  if (bookmark) {
    if (const auto bytes = bookmark_bytes(*bookmark)) {
      if (auto found = bookmark_lookup(*bytes); found && regular_file(*found)) {
        // Paths compare by their components.
        return *found == path ? path : std::move(*found);
      }
    }
  }
  if (regular_file(path)) return path;
  return std::nullopt;
}

// Builds the windows to show and the details behind their tokens in one pass. The counter runs
// across windows, so a session with two tabs in one window and one in the next gets t1, t2 and t3,
// and a token is unique within the whole session.
RestoredSession restore_windows(const SessionFile& file) {
  RestoredSession restored;
  std::uint64_t counter = 0;
  for (const WindowRecord& record : file.windows) {
    if (!restorable_label(record.label)) continue;
    // The first record with a label wins. Labels key the window maps later on, so a duplicate
    // would overwrite the earlier window's tabs.
    if (std::ranges::any_of(restored.windows, [&](const RestoredWindow& w) { return w.label == record.label; })) {
      continue;
    }
    RestoredWindow window{.label = record.label, .tabs = {}, .active = std::nullopt};
    window.tabs.reserve(record.tabs.size());
    for (const TabRef& tab : record.tabs) {
      const auto located = locate_tab_file(tab.path, tab.bookmark);
      // A tab whose file was not found keeps its recorded path and stays in the list, flagged as
      // missing, so the user can still locate it.
      const fs::path& path = located ? *located : tab.path;
      std::string token = "t" + std::to_string(++counter);
      window.tabs.push_back(
          RestoredTab{.token = token, .name = display_name(path), .view = tab.view, .missing = !located});
      // The stamp comes from the record and is not read afresh from the disk, because
      // same_recorded_file later compares a picked file with what the session last saw.
      restored.held.insert_or_assign(std::move(token), HeldTab{.window = record.label,
                                                               .path = path,
                                                               .stamp = tab.stamp,
                                                               .bookmark = tab.bookmark,
                                                               .view = tab.view,
                                                               .opened = false});
    }
    // Tabs are never dropped in the loop above, so the recorded index still fits and needs just a
    // range check: with three tabs, 2 is kept and 3 is discarded.
    if (record.active && *record.active < window.tabs.size()) window.active = record.active;
    restored.windows.push_back(std::move(window));
  }
  return restored;
}

// Returns the windows to bring up now. The list is empty when nothing was kept, when the file
// could not be read, or when the tabs wait in a recovery offer.
std::vector<RestoredWindow> session_restore(StateRegistry& registry, const fs::path& folder, bool crashed,
                                            const Preferences& preferences, Windows& windows,
                                            const std::function<void(std::shared_ptr<Session>)>& start_saver) {
  const auto log = logger(kSessionLogTarget);
  auto session = std::make_shared<Session>(folder);
  RestoredSession restored;
  std::optional<std::string> focused;
  // With session keeping turned off, the file of an earlier run is deleted too, so it cannot come
  // back when the preference is turned on again.
  if (!keeps_session(preferences)) {
    delete_session(*session);
  } else if (auto read = read_session_file(session->file()); !read) {
    log->warn("starting without the last session: {}", read.error());
  } else if (*read) {
    focused = std::move((*read)->focused);
    restored = restore_windows(**read);
    for (auto& [token, tab] : restored.held) session->store_tab_detail(token, std::move(tab));
  }

  // Restored labels carry numbers, so the counter is raised to the highest of them, for example 5
  // for windows numbered 2 and 5, to keep new windows from reusing a label. This has to happen
  // before the list is moved into the answer.
  std::uint32_t highest = 0;
  for (const RestoredWindow& window : restored.windows) {
    highest = std::max(highest, doc_number(window.label).value_or(0));
  }
  windows.raise_label_counter(highest);

  auto recovery = std::make_shared<Recovery>();
  std::vector<RestoredWindow> answer = std::move(restored.windows);
  const bool has_tabs = std::ranges::any_of(answer, [](const RestoredWindow& w) { return !w.tabs.empty(); });
  if (crashed && has_tabs) {
    // save_session does nothing while the hold is set, so the file of the crashed session is not
    // overwritten by the nearly empty one now running.
    session->set_hold(true);
    recovery->offer(RecoveryOffer{.windows = std::move(answer), .focused = std::move(focused)});
    // Clearing puts the moved-from vector into a known empty state; the code below and the caller
    // rely on it.
    answer.clear();
  }

  auto pending = std::make_shared<Pending>();
  // After a crash this loop has nothing to do, and session_reopen fills Pending later.
  for (const RestoredWindow& window : answer) pending->put(window.label, WaitingTabs{window.tabs, window.active});

  // The states are registered before the saver starts. The session goes to the registry as a
  // shared copy, since the saver takes the last local pointer.
  registry.manage(std::move(recovery));
  registry.manage(std::move(pending));
  registry.manage(std::make_shared<Held>());
  registry.manage(session);
  if (start_saver) start_saver(std::move(session));
  return answer;
}

std::expected<OpenedDocument, DesktopError> open_held_tab(Session& session, const WindowFileOpener& open,
                                                          std::string_view window, std::string_view token,
                                                          const fs::path& path) {
  // The token is marked only after the file has opened. A failed attempt leaves the tab waiting,
  // so it can be tried again or located elsewhere.
  auto opened = open(window, path);
  if (!opened) return opened;
  session.record_opened(token, opened->doc, path);
  return opened;
}

std::expected<OpenedDocument, DesktopError> session_open(Session& session, const WindowFileOpener& open,
                                                         std::string_view window, std::string_view token) {
  const auto held = session.waiting_tab(window, token);
  if (!held) return std::unexpected(held_tab_not_found());
  // Located again rather than trusting the result from startup, since the file may have been moved
  // or put back in the meantime.
  const auto located = locate_tab_file(held->path, held->bookmark);
  if (!located) return std::unexpected(held_tab_not_found());
  return open_held_tab(session, open, window, token, *located);
}

// Shows the offer to the first window alone and flattens its windows into one list. It reads a
// copy, so asking again gives the same answer until the offer is taken or dropped.
std::optional<std::vector<RecoveryTab>> session_recovery(const Recovery& recovery, std::string_view window) {
  if (window != kFirstWindow) return std::nullopt;
  const auto offer = recovery.copy();
  if (!offer) return std::nullopt;
  // The focused window when it is offered, else the first one.
  const auto focused =
      std::ranges::find_if(offer->windows, [&](const RestoredWindow& w) { return w.label == offer->focused; });
  // Points into the copied offer and is compared by address below. That singles out one window,
  // and its active index then singles out at most one front tab.
  const RestoredWindow* front = nullptr;
  if (focused != offer->windows.end()) {
    front = &*focused;
  } else if (!offer->windows.empty()) {
    front = &offer->windows.front();
  }
  std::vector<RecoveryTab> tabs;
  for (const RestoredWindow& restored : offer->windows) {
    for (std::size_t at = 0; at < restored.tabs.size(); ++at) {
      const RestoredTab& tab = restored.tabs[at];
      tabs.push_back(RecoveryTab{.token = tab.token,
                                 .name = tab.name,
                                 .window = restored.label,
                                 .view = tab.view,
                                 .missing = tab.missing,
                                 .front = &restored == front && restored.active == at});
    }
  }
  return tabs;
}

// Reopens the chosen tabs and drops the rest. The offer is taken first, so a repeated call finds
// none and changes nothing. An empty choice uses up the offer as well, but returns before the hold
// is lifted; save_session_now lifts it later when no recovery is pending.
std::expected<void, DesktopError> session_reopen(Session& session, Recovery& recovery, Pending& pending,
                                                 const WindowContext& windows,
                                                 const std::vector<std::string>& chosen) {
  auto offer = recovery.take();
  if (!offer || chosen.empty()) return {};
  session.set_hold(false);

  std::vector<RestoredWindow> kept;
  for (RestoredWindow& window : offer->windows) {
    RestoredWindow keep{.label = std::move(window.label), .tabs = {}, .active = std::nullopt};
    for (std::size_t at = 0; at < window.tabs.size(); ++at) {
      if (std::ranges::find(chosen, window.tabs[at].token) == chosen.end()) continue;
      // The index is translated to the position among the kept tabs. With tabs A, B, C, active 2
      // and only B and C chosen, C is reached when one tab is kept, so active becomes 1.
      if (window.active == at) keep.active = keep.tabs.size();
      keep.tabs.push_back(std::move(window.tabs[at]));
    }
    // Other windows without a chosen tab are not recreated. The first window stays in the list
    // even when empty, so its Pending entry is still written.
    if (keep.tabs.empty() && keep.label != kFirstWindow) continue;
    // When the active tab was not chosen, the first kept one takes its place.
    if (!keep.tabs.empty() && !keep.active) keep.active = 0;
    kept.push_back(std::move(keep));
  }
  // Pending must be filled before any window is created, because a new window may ask for its tabs
  // as soon as it runs.
  for (const RestoredWindow& window : kept) pending.put(window.label, WaitingTabs{window.tabs, window.active});
  for (const RestoredWindow& window : kept) {
    if (window.label == kFirstWindow) continue;
    if (auto created = create_window(windows, window.label, std::nullopt); !created) return created;
  }
  // The first window is not created here and may have asked for its tabs already, so it is told by
  // an event to ask again. A failed send is only logged.
  if (auto sent = windows.shell.emit_to(kFirstWindow, kSessionReopenEvent, "null"); !sent) {
    logger(kSessionLogTarget)->warn("could not tell the main window its tabs are waiting: {}", sent.error().message);
  }
  emit_windows_changed(windows.shell);
  return {};
}

// A false result from the session means its record is being kept, because the program is quitting
// or this is the last window; the offer is then left alone as well. The recovery pointer may be
// null.
void forget_session_window(Session& session, Recovery* recovery, std::string_view window) {
  if (!session.forget_window(window)) return;
  if (window == kFirstWindow && recovery != nullptr) recovery->drop();
}

void register_session_restore_commands(CommandTable& table, const StateRegistry& registry, WindowContext windows,
                                       WindowFileOpener open) {
  using Answer = std::expected<std::string, DesktopError>;
  table.add("take_session_tabs", bind_command(
                                     registry,
                                     [](std::string_view window, Pending& pending) -> Answer {
                                       // Taking empties the entry, so a window that asks twice
                                       // gets null the second time unless session_reopen has put
                                       // tabs there since.
                                       const auto tabs = pending.take(window);
                                       return tabs ? json::compact_text(*tabs) : std::string("null");
                                     },
                                     calling_window, injected<Pending>));
  table.add("session_open", bind_command(
                                registry,
                                [open](std::string_view window, Session& session, const std::string& token) -> Answer {
                                  auto opened = session_open(session, open, window, token);
                                  if (!opened) return std::unexpected(std::move(opened).error());
                                  return json::compact_text(*opened);
                                },
                                calling_window, injected<Session>, arg<std::string>("token")));
  table.add("session_recovery", bind_command(
                                    registry,
                                    [](std::string_view window, Recovery& recovery) -> Answer {
                                      const auto tabs = session_recovery(recovery, window);
                                      return tabs ? json::compact_text(*tabs) : std::string("null");
                                    },
                                    calling_window, injected<Recovery>));
  table.add("session_reopen",
            bind_command(
                registry,
                [windows](Session& session, Recovery& recovery, Pending& pending,
                          const std::vector<std::string>& chosen) -> Answer {
                  if (auto reopened = session_reopen(session, recovery, pending, windows, chosen); !reopened) {
                    return std::unexpected(std::move(reopened).error());
                  }
                  return std::string("null");
                },
                injected<Session>, injected<Recovery>, injected<Pending>, arg<std::vector<std::string>>("chosen")));
}

}  // namespace osmirapdf::desktop
