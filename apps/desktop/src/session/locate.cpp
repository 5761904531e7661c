/*
 * Lets the user choose a file for a restored tab that still waits to be opened. session_locate
 * shows the dialog and compares the choice with the stamp recorded for the tab: a match opens at
 * once, while a mismatch is parked in Held and its name goes back to the window.
 * session_locate_answer then takes the parked path and opens or discards it. Both steps look the
 * tab up by window label and token, so a pick made in one window cannot be answered from another.
 */
#include "osmirapdf/desktop/session/session_locate.hpp"

#include <utility>

#include "osmirapdf/desktop/commands/command_binding.hpp"
#include "osmirapdf/desktop/error/system_error.hpp"
#include "osmirapdf/desktop/files/file_stamp.hpp"
#include "osmirapdf/desktop/store/json_text.hpp"
#include "osmirapdf/json/record_writer.hpp"

namespace osmirapdf::desktop {
namespace {
namespace fs = std::filesystem;
}  // namespace

// A second pick for the same window and token replaces the first, so an answer applies to the
// latest choice.
void Held::hold(std::string_view window, std::string_view token, fs::path pick) {
  std::pair<std::string, std::string> key{window, token};
  const std::lock_guard lock(mutex_);
  picks_.insert_or_assign(std::move(key), std::move(pick));
}

std::optional<fs::path> Held::take(std::string_view window, std::string_view token) {
  const std::pair<std::string, std::string> key{window, token};
  const std::lock_guard lock(mutex_);
  const auto found = picks_.find(key);
  if (found == picks_.end()) return std::nullopt;
  // The path is moved out before the erase, which destroys the entry it lives in.
  fs::path pick = std::move(found->second);
  picks_.erase(found);
  return pick;
}

void Held::forget_window(std::string_view window) {
  const std::lock_guard lock(mutex_);
  std::erase_if(picks_, [&](const auto& entry) { return entry.first.first == window; });
}

// The length must match, but the modification times count only when both sides have one. A record
// of 1200 bytes without a time therefore matches a 1200-byte file of any age.
bool same_recorded_file(const Stamp& recorded, const Stamp& picked) {
  if (recorded.len != picked.len) return false;
  return !recorded.mtime || !picked.mtime || *recorded.mtime == *picked.mtime;
}

std::expected<LocateAnswer, DesktopError> session_locate(Session& session, Held& held, const LocateServices& services,
                                                         std::string_view window, std::string_view token) {
  const auto tab = session.waiting_tab(window, token);
  if (!tab) return std::unexpected(held_tab_not_found());
  auto chosen = services.dialogs.show_open_dialog(window, std::nullopt);
  if (!chosen) return std::unexpected(std::move(chosen).error());
  // Closing the dialog without a choice is not an error: the empty answer reaches the window as
  // null, and the tab goes on waiting.
  if (!*chosen) return LocateAnswer{};
  const fs::path& pick = **chosen;
  const auto stamp = file_stamp(pick);
  if (!stamp) return std::unexpected(desktop_error::Io{stamp.error()});
  if (same_recorded_file(tab->stamp, *stamp)) {
    auto opened = open_held_tab(session, services.open, window, token, pick);
    if (!opened) return std::unexpected(std::move(opened).error());
    return LocateAnswer{locate::Opened{std::move(*opened)}};
  }
  // The window may have closed while the dialog was up. A pick parked now would have no window
  // left to answer for it.
  if (!services.shell.has_window(window)) return LocateAnswer{};
  held.hold(window, token, pick);
  return LocateAnswer{locate::Different{display_name(pick)}};
}

std::expected<std::optional<OpenedDocument>, DesktopError> session_locate_answer(Session& session, Held& held,
                                                                                 const WindowFileOpener& open,
                                                                                 std::string_view window,
                                                                                 std::string_view token,
                                                                                 bool open_it) {
  // Taken before open_it is looked at, so a refusal also uses up the pick and a repeated answer
  // gets the not-found error.
  auto pick = held.take(window, token);
  if (!pick) return std::unexpected(held_tab_not_found());
  // The tab is looked up again because it may have been opened, or its window's entry dropped,
  // since the pick was parked.
  if (!open_it || !session.waiting_tab(window, token)) return std::nullopt;
  auto opened = open_held_tab(session, open, window, token, *pick);
  if (!opened) return std::unexpected(std::move(opened).error());
  return std::move(*opened);
}

void register_session_locate_commands(CommandTable& table, const StateRegistry& registry, LocateServices services) {
  using Answer = std::expected<std::string, DesktopError>;
  table.add("session_locate",
            bind_command(
                registry,
                [services](std::string_view window, Session& session, Held& held, const std::string& token) -> Answer {
                  auto answer = session_locate(session, held, services, window, token);
                  if (!answer) return std::unexpected(std::move(answer).error());
                  return locate_reply_json(*answer);
                },
                calling_window, injected<Session>, injected<Held>, arg<std::string>("token")));
  table.add("session_locate_answer",
            bind_command(
                registry,
                [open = services.open](std::string_view window, Session& session, Held& held, const std::string& token,
                                       bool open_it) -> Answer {
                  auto answer = session_locate_answer(session, held, open, window, token, open_it);
                  if (!answer) return std::unexpected(std::move(answer).error());
                  return *answer ? json::compact_text(**answer) : std::string("null");
                },
                calling_window, injected<Session>, injected<Held>, arg<std::string>("token"), arg<bool>("open")));
}

// Writes one of three shapes: null when nothing was chosen, {"kind":"opened","document":...} after
// a match, or {"kind":"different","name":"a.pdf"} when the window still has to ask.
std::string locate_reply_json(const LocateAnswer& answer) {
  json::Writer writer = reply_writer();
  if (!answer) {
    writer.null();
    return std::move(writer).take();
  }
  writer.begin_object();
  writer.key("kind");
  if (const auto* opened = std::get_if<locate::Opened>(&*answer)) {
    writer.string("opened");
    writer.key("document");
    json::write_record(writer, opened->document);
  } else {
    writer.string("different");
    writer.key("name");
    writer.string(std::get<locate::Different>(*answer).name);
  }
  writer.end_object();
  return std::move(writer).take();
}

}  // namespace osmirapdf::desktop
