#pragma once

// Several files handed to a window at once are not opened straight away: the window's
// front end is asked, with "open://several", whether to open each, merge them into
// one new file, or do nothing, and answers with answer_several. `Several` keeps the
// questions waiting for their answer, by number.
//
// Concurrency: the questions' lock is held for one map operation at a time, never
// while emitting, opening files or waiting for an engine; the counter lives outside
// it, so two windows asking at once still get distinct numbers.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/desktop/client/engine_client.hpp"
#include "osmirapdf/desktop/client/save_jobs.hpp"
#include "osmirapdf/desktop/commands/bridge.hpp"
#include "osmirapdf/desktop/commands/state_registry.hpp"
#include "osmirapdf/desktop/error/error.hpp"
#include "osmirapdf/desktop/open/file_dialogs.hpp"
#include "osmirapdf/desktop/windows/windows.hpp"

namespace osmirapdf::desktop {

inline constexpr std::string_view kSeveralEvent = "open://several";
inline constexpr std::string_view kSeveralLogTarget = "osmirapdf_desktop_lib::several";

class Several {
 public:
  // The number of a new question: 1 first, wrapping at 2^32.
  std::uint32_t next_request() { return last_request_.fetch_add(1, std::memory_order_relaxed) + 1; }

  // Stores the question under the number, releasing any stored there before.
  void put_question(std::string_view window, std::uint32_t request, std::vector<std::filesystem::path> files);
  // The question's files, moved out, when it was asked of this window; a question of
  // another window stays where it is.
  std::optional<std::vector<std::filesystem::path>> take_question(std::string_view window, std::uint32_t request);
  // Every question of the window, dropped unopened.
  void forget_window_questions(std::string_view window);

 private:
  struct PendingSeveral {
    std::string window;
    std::vector<std::filesystem::path> files;
  };

  std::atomic<std::uint32_t> last_request_{0};
  std::mutex mutex_;
  std::map<std::uint32_t, PendingSeveral> questions_;
};

// The name a file's part takes in a merge: its last component without its last
// extension, as text (".profile.pdf" is ".profile"; ".hidden" and ".." stay whole;
// empty without a last component).
std::string merge_source_name(const std::filesystem::path& path);

// Asks the window about its files; never fails towards the caller. When the question
// cannot reach the window it is dropped again and each file opens as its own
// document. The registry must hold Several.
void ask_several(const StateRegistry& registry, WindowShell& shell, std::string_view window,
                 std::vector<std::filesystem::path> files);

// The files opened in the window's engine as the sources of one new file, in order,
// a save dialog proposing `suggested`, and the merged document written there. Gives
// the new file's path, none when the dialog was cancelled, or the failure: a file
// that cannot be read (Io) or opened, "a file needs its password", a chosen file
// the program has open (AlreadyOpen), the engine's refusal, or the write's. The
// sources are closed again on every way out; the engine's output is dropped after
// every write attempt. Blocks: run it on the blocking pool. The registry must hold
// EngineClient.
[[nodiscard]] std::expected<std::optional<std::filesystem::path>, DesktopError> merge_several(
    const StateRegistry& registry, FileDialogs& dialogs, std::string_view window,
    const std::vector<std::filesystem::path>& files, std::string_view suggested);

// Closes each document a merge opened in the window's engine, in order. One that
// cannot be closed is logged at debug level with the close's error, and the rest are
// still closed.
void close_merge_files(EngineClient& engines, std::string_view window, std::span<const MergeSourceDoc> opened);

// answer_several {request, answer, suggested}: true once the question is settled,
// false when a merge's dialog was cancelled and the question waits again.
// The registry, the shell and the dialogs outlive the table.
void register_several_commands(CommandTable& table, const StateRegistry& registry, WindowShell& shell,
                               FileDialogs& dialogs);

}  // namespace osmirapdf::desktop
