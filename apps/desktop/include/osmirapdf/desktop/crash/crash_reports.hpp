#pragma once

// The process-wide crash reporting state, built once at start-up and shared by the
// command handlers, the panic hook and the report producers; and the operations over
// it: the user's consent and the crash question, and keeping each new report in
// "held" or "outbox" as the consent says.
//
// Fields other than the consent, `webview_reports` and `uploading` never change after
// creation and are read without a lock. The consent's lock is held only to read or
// set it; the panic hook reads it without waiting.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/desktop/commands/events.hpp"
#include "osmirapdf/desktop/crash/crash_consent.hpp"
#include "osmirapdf/desktop/crash/crash_facts.hpp"
#include "osmirapdf/desktop/crash/crash_records.hpp"
#include "osmirapdf/desktop/crash/report_upload.hpp"
#include "osmirapdf/desktop/network/network_activity.hpp"

namespace osmirapdf::desktop {

inline constexpr std::string_view kReportsLogTarget = "osmirapdf_desktop_lib::crash";
inline constexpr std::string_view kCrashCommandsLogTarget = "osmirapdf_desktop_lib::crash::commands";
inline constexpr std::string_view kCrashDirName = "crashes";
inline constexpr std::string_view kCrashSettingsName = "crash report settings";
inline constexpr std::string_view kCrashSettingsEvent = "crash://settings";
inline constexpr std::string_view kCrashAskEvent = "crash://ask";
inline constexpr std::string_view kCrashEndpointPath = "/crash";
// The release channel this build is configured for.
inline constexpr std::string_view kBuildChannel = "nightly";
inline constexpr std::size_t kOsVersionLimit = 40;
inline constexpr std::size_t kUiStackLimit = 16384;
inline constexpr std::uint32_t kMaxWebviewReports = 5;
inline constexpr std::string_view kKeepFailure = "could not keep a crash report: ";
inline constexpr std::string_view kOsReleaseFile = "/etc/os-release";

// Owned by a shared pointer: the upload task keeps it alive while it runs.
class CrashReports : public std::enable_shared_from_this<CrashReports> {
 public:
  CrashReports(std::filesystem::path settings_path, ConsentState consent, std::filesystem::path crash_dir,
               ReportIdentity identity, std::string endpoint, std::shared_ptr<NetworkActivityLog> network_log,
               UploadRuntime upload = {})
      : consent(std::move(settings_path), consent),
        crash_dir(std::move(crash_dir)),
        identity(std::move(identity)),
        endpoint(std::move(endpoint)),
        network_log(std::move(network_log)),
        upload(std::move(upload)) {}
  CrashReports(const CrashReports&) = delete;
  CrashReports& operator=(const CrashReports&) = delete;

  CrashConsentHolder consent;  // with the path of crash.json
  const std::filesystem::path crash_dir;
  const ReportIdentity identity;  // the version, the system's version, the channel
  const std::string endpoint;
  const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  const std::shared_ptr<NetworkActivityLog> network_log;  // may be null
  const UploadRuntime upload;
  std::atomic<std::uint32_t> webview_reports{0};
  const bool available = true;
  std::atomic<bool> uploading{false};
};

// Start-up: prunes both report folders of "crashes" in the data folder, reads
// crash.json of the configuration folder (a missing, unreadable or damaged file is
// NotAsked, the last two with the store's warnings; it is not rewritten), and reads
// the system's version from `os_release`.
[[nodiscard]] std::shared_ptr<CrashReports> crash_settings_load(
    const std::filesystem::path& config_dir, const std::filesystem::path& data_dir, std::string_view app_version,
    std::shared_ptr<NetworkActivityLog> network_log, std::string endpoint,
    const std::filesystem::path& os_release = kOsReleaseFile, UploadRuntime upload = {});

// Nightly when the version says so, else the build's channel, where nightly or a
// name that is no channel reads as beta.
[[nodiscard]] ReportChannel report_channel(std::string_view app_version, std::string_view build_channel);
// The system's version from the text of os-release: its numbered VERSION_ID as three
// numbers, "Rolling Release" (with the build date when known) for a rolling
// distribution, its own version text otherwise, "Unknown" without the file; then
// filtered by filter_os_version.
[[nodiscard]] std::string os_version_text(const std::optional<std::string>& os_release);
// ASCII letters and digits, space, "(", ")", "-", "." and "_", the first 40 of them.
[[nodiscard]] std::string filter_os_version(std::string_view text);

[[nodiscard]] std::uint64_t uptime_seconds(const CrashReports& reports);

// "enabled" is true when crash reporting is available and the consent is Always.
[[nodiscard]] CrashSettingsState crash_settings(CrashReports& reports);
// Always, or Asked without sending (the outbox deleted); then broadcasts the settings.
CrashSettingsState crash_set_enabled(CrashReports& reports, EventSink& sink, bool enabled);
// The newest held report while the consent is NotAsked.
[[nodiscard]] std::optional<CrashQuestion> crash_question(CrashReports& reports);
// Sets the consent, sends or drops the held report `id`, and broadcasts the settings
// when "enabled" changed.
void crash_answer(CrashReports& reports, EventSink& sink, std::string_view id, bool send, bool always);
// The pretty JSON of a sample report.
[[nodiscard]] std::string crash_sample(CrashReports& reports);
// Emits "crash://settings" to every window; a failure is logged.
void broadcast_crash_settings(EventSink& sink, const CrashSettingsState& settings);

// Moves a held report to the outbox with its age and starts the upload. The copy is
// written first and the held file removed after, so a failed write keeps the report
// held.
void send_held_report(CrashReports& reports, std::string_view id);

// Completes the facts and keeps the report in "outbox" under Always, else in "held".
[[nodiscard]] std::expected<void, std::string> keep_by_consent(CrashReports& reports, CrashFacts facts,
                                                               const std::optional<ConsentState>& consent);

// The producers. A failure to keep is logged as kKeepFailure and the error.
// A report made from a dump summary at start-up.
void keep_dump_report(CrashReports& reports, CrashFacts facts);
// The program's own crash from its dump's native part: process main, kind signal,
// and the run time the dump tells.
[[nodiscard]] CrashFacts main_dump_facts(Native native, std::optional<std::uint64_t> uptime_seconds = std::nullopt);
// The start-up scan's reports of the program's earlier crashes, kept as
// keep_dump_report keeps them; then, once, the upload starts under Always, and under
// NotAsked the window "main" is asked.
void keep_leftover_reports(CrashReports& reports, EventSink& sink, std::vector<CrashFacts> leftovers);
// An engine that crashed while `window` used it; under Always the upload starts, under
// NotAsked the window is asked.
void file_engine_crash(CrashReports& reports, EventSink& sink, std::string_view window, CrashFacts facts);
// An error of the front end in `window`: its stack cut to kUiStackLimit on a
// character boundary, the sixth and later of a run dropped; under Always the upload
// starts, under NotAsked the window is asked.
void report_ui_error(CrashReports& reports, EventSink& sink, std::string_view window, std::string_view name,
                     std::string_view stack, bool rejection);

}  // namespace osmirapdf::desktop
