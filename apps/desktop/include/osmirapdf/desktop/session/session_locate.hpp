#pragma once

// Locating the file of a restored tab that was not found: the user picks it in the
// open dialog, and it opens at once when it has the recorded length and (when both
// stamps have one) modification time. A pick that differs is kept in `Held` until
// the front end answers whether to open it all the same.
//
// Concurrency: `Held` has its own lock, taken only to insert or take; the session's
// lock is taken only to look the tab up, never while the dialog is up.

#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "osmirapdf/desktop/commands/bridge.hpp"
#include "osmirapdf/desktop/commands/engine_answers.hpp"
#include "osmirapdf/desktop/commands/state_registry.hpp"
#include "osmirapdf/desktop/error/error.hpp"
#include "osmirapdf/desktop/open/file_dialogs.hpp"
#include "osmirapdf/desktop/session/session.hpp"
#include "osmirapdf/desktop/session/session_restore.hpp"
#include "osmirapdf/desktop/store/session_records.hpp"
#include "osmirapdf/desktop/windows/windows.hpp"

namespace osmirapdf::desktop {

namespace locate {
// The document's file was back in place and is open again.
struct Opened {
  OpenedDocument document;
  friend bool operator==(const Opened&, const Opened&) = default;
};
// The file found is not the remembered one; `name` is shown in the question.
struct Different {
  std::string name;
  friend bool operator==(const Different&, const Different&) = default;
};
}  // namespace locate

// None when there is nothing to report.
using LocateAnswer = std::optional<std::variant<locate::Opened, locate::Different>>;

// The compact text of the answer.
std::string locate_reply_json(const LocateAnswer& answer);

// The picks that differ from their tab's record, by (window label, token).
class Held {
 public:
  // Replaces an earlier pick of the same tab.
  void hold(std::string_view window, std::string_view token, std::filesystem::path pick);
  std::optional<std::filesystem::path> take(std::string_view window, std::string_view token);
  void forget_window(std::string_view window);

 private:
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::filesystem::path> picks_;
};

// The pick is taken for the recorded file: equal lengths and, when both have a
// modification time, equal times.
bool same_recorded_file(const Stamp& recorded, const Stamp& picked);

// What the command reaches besides the state objects.
struct LocateServices {
  FileDialogs& dialogs;
  WindowShell& shell;
  WindowFileOpener open;
};

// session_locate {token}: the held tab of the window, not opened yet (else io "not
// found", with no dialog); none when the dialog is cancelled or the window went
// while it was up.
[[nodiscard]] std::expected<LocateAnswer, DesktopError> session_locate(Session& session, Held& held,
                                                                       const LocateServices& services,
                                                                       std::string_view window,
                                                                       std::string_view token);

// session_locate_answer {token, open}: the kept pick taken (io "not found" when
// there is none) and opened for the tab when `open` and the tab still waits; none
// otherwise.
[[nodiscard]] std::expected<std::optional<OpenedDocument>, DesktopError> session_locate_answer(
    Session& session, Held& held, const WindowFileOpener& open, std::string_view window, std::string_view token,
    bool open_it);

// The services outlive the table.
void register_session_locate_commands(CommandTable& table, const StateRegistry& registry, LocateServices services);

}  // namespace osmirapdf::desktop
