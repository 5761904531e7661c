/*
 * Decides what happens to a crash report from the moment a failure is known until it waits for
 * upload. Facts about a crash are completed with the program's identity and uptime, then stored in
 * the outbox when the consent is Always and in held otherwise. Under NotAsked a window is told to
 * ask, and crash_answer saves the choice and either moves the asked report to the outbox or drops
 * it. The state is shared through one CrashReports object, whose consent sits behind a lock and
 * whose available flag, when false, makes the entry points for crashes and answers do nothing.
 */
#include "osmirapdf/desktop/crash/crash_reports.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <ranges>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "error/log.hpp"
#include "osmirapdf/desktop/crash/report_folders.hpp"
#include "osmirapdf/desktop/crash/report_parts.hpp"
#include "osmirapdf/desktop/store/stored_json.hpp"
#include "osmirapdf/desktop/system/program_info.hpp"
#include "osmirapdf/json/record_writer.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::desktop {
namespace {

// A consent that is none counts as not Always, so keep_for puts such a report in held.
bool is_always(const std::optional<ConsentState>& consent) {
  return consent && std::holds_alternative<consent::Always>(*consent);
}

// Holds the consent lock just for this read. The caller works on its own copy, which a later
// change of the setting does not reach.
ConsentState waited_consent(CrashReports& reports) { return reports.consent.lock().consent(); }

// The value of one key of os-release, its quotes taken off.
std::optional<std::string_view> os_release_value(std::string_view text, std::string_view key) {
  for (const auto part : std::views::split(text, '\n')) {
    std::string_view line(part.begin(), part.end());
    // The character after the key must be an equals sign, so looking for ID does not stop at a
    // line such as ID_LIKE=debian.
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=') continue;
    line.remove_prefix(key.size() + 1);
    if (line.size() >= 2 && (line.front() == '"' || line.front() == '\'') && line.back() == line.front()) {
      line = line.substr(1, line.size() - 2);
    }
    return line;
  }
  return std::nullopt;
}

// "12" → "12.0.0", "22.04" → "22.4.0"; none unless the text is numbers and dots.
std::optional<std::string> numbered_version(std::string_view text) {
  std::vector<std::uint64_t> numbers;
  for (const auto part : std::views::split(text, '.')) {
    const std::string_view number(part.begin(), part.end());
    // An empty part fails as well, so "12." and "12..1" give none and os_version_text falls back
    // to the text as it stands.
    if (number.empty() || !std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    const auto value = syntax::read_uint64(number);
    if (!value) return std::nullopt;
    numbers.push_back(*value);
  }
  numbers.resize(3, 0);
  return fmt::format("{}.{}.{}", numbers[0], numbers[1], numbers[2]);
}

std::expected<void, std::string> keep_for(CrashReports& reports, const Report& report,
                                          const std::optional<ConsentState>& consent) {
  return keep_report(reports.crash_dir, is_always(consent) ? ReportFolder::outbox : ReportFolder::held, report);
}

// Under NotAsked the window that met the failure puts the question.
void ask_window(EventSink& sink, std::string_view window) {
  if (auto sent = sink.emit_to(window, kCrashAskEvent, "null"); !sent) {
    logger(kReportsLogTarget)->warn("could not ask about a crash report: {}", sent.error().message);
  }
}

// Keeps the report of a failure a window met (its own, or its engine's); under
// NotAsked that window is asked.
void keep_and_ask(CrashReports& reports, EventSink& sink, std::string_view window, CrashFacts facts) {
  // One copy of the consent steers the storing, the upload and the question, so the three cannot
  // disagree if the setting changes meanwhile.
  const ConsentState consent = waited_consent(reports);
  if (auto kept = keep_by_consent(reports, std::move(facts), consent); !kept) {
    logger(kReportsLogTarget)->warn("{}{}", kKeepFailure, kept.error());
    return;
  }
  if (is_always(consent)) start_upload(reports);
  if (std::holds_alternative<consent::NotAsked>(consent)) ask_window(sink, window);
}

}  // namespace

// A nightly mark in the version wins over the build channel: "2.0.0-nightly.1" built as stable is
// still nightly. Any build channel other than stable counts as beta.
ReportChannel report_channel(std::string_view app_version, std::string_view build_channel) {
  if (app_version.find("-nightly") != std::string_view::npos) return ReportChannel::nightly;
  if (build_channel == "stable") return ReportChannel::stable;
  return ReportChannel::beta;
}

std::string filter_os_version(std::string_view text) {
  std::string kept;
  for (const char c : text) {
    // The limit counts kept characters, so dropped ones do not use it up. Bytes outside the set
    // below vanish without a replacement: "12/sid" becomes "12sid".
    if (kept.size() == kOsVersionLimit) break;
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view(" ()-._").find(c) != std::string_view::npos;
    if (plain) kept.push_back(c);
  }
  return kept;
}

// Tries VERSION_ID first, then the signs of a rolling distribution, and ends with Unknown.
// VERSION_ID="22.04" gives "22.4.0"; without it, BUILD_ID=rolling gives "Rolling Release", and
// ID=arch with BUILD_ID=2024 gives "Rolling Release 2024".
std::string os_version_text(const std::optional<std::string>& os_release) {
  if (!os_release) return "Unknown";
  const auto version = os_release_value(*os_release, "VERSION_ID");
  if (version && !version->empty()) {
    return filter_os_version(numbered_version(*version).value_or(std::string(*version)));
  }
  const auto build = os_release_value(*os_release, "BUILD_ID");
  if (build == "rolling" || os_release_value(*os_release, "ID") == "arch") {
    return filter_os_version(build && *build != "rolling" ? "Rolling Release " + std::string(*build)
                                                          : std::string("Rolling Release"));
  }
  return "Unknown";
}

std::shared_ptr<CrashReports> crash_settings_load(const std::filesystem::path& config_dir,
                                                  const std::filesystem::path& data_dir, std::string_view app_version,
                                                  std::shared_ptr<NetworkActivityLog> network_log,
                                                  std::string endpoint, const std::filesystem::path& os_release,
                                                  UploadRuntime upload) {
  const std::filesystem::path crash_dir = data_dir / kCrashDirName;
  const timespec now = wall_clock_now();
  // Outdated and surplus reports go before the CrashReports object exists, so they are not asked
  // about or sent through it.
  prune_reports(crash_dir, ReportFolder::held, now);
  prune_reports(crash_dir, ReportFolder::outbox, now);
  const std::filesystem::path settings_path = config_dir / kCrashSettingsFile;
  const ConsentState consent =
      load_stored_json<CrashSettings>(settings_path, kCrashSettingsName).value_or(CrashSettings{}).consent;
  auto bytes = read_file_bytes(os_release);
  ReportIdentity identity{.app_version = std::string(app_version),
                          .os_version = os_version_text(bytes ? std::optional(std::move(*bytes)) : std::nullopt),
                          .channel = report_channel(app_version, kBuildChannel)};
  return std::make_shared<CrashReports>(settings_path, consent, crash_dir, std::move(identity), std::move(endpoint),
                                        std::move(network_log), std::move(upload));
}

std::uint64_t uptime_seconds(const CrashReports& reports) {
  const auto elapsed = std::chrono::steady_clock::now() - reports.started;
  return static_cast<std::uint64_t>(std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count()));
}

CrashSettingsState crash_settings(CrashReports& reports) {
  return {.enabled = reports.available && is_always(waited_consent(reports)), .available = reports.available};
}

void broadcast_crash_settings(EventSink& sink, const CrashSettingsState& settings) {
  if (auto sent = sink.emit_all(kCrashSettingsEvent, json::compact_text(settings)); !sent) {
    logger(kCrashCommandsLogTarget)->warn("could not broadcast crash report settings: {}", sent.error().message);
  }
}

CrashSettingsState crash_set_enabled(CrashReports& reports, EventSink& sink, bool enabled) {
  if (reports.available) {
    if (enabled) {
      save_crash_settings(reports.consent, consent::Always{});
    } else {
      // Turning reports off is stored as an answer, not as NotAsked, so the question does not come
      // back. Reports already waiting in the outbox are deleted with it; those in held stay.
      save_crash_settings(reports.consent, consent::Asked{.send = false});
      std::error_code ignored;
      std::filesystem::remove_all(folder_path(reports.crash_dir, ReportFolder::outbox), ignored);
    }
  }
  const CrashSettingsState settings = crash_settings(reports);
  broadcast_crash_settings(sink, settings);
  return settings;
}

std::optional<CrashQuestion> crash_question(CrashReports& reports) {
  if (!reports.available || !std::holds_alternative<consent::NotAsked>(waited_consent(reports))) return std::nullopt;
  auto held = list_reports(reports.crash_dir, ReportFolder::held);
  if (held.empty()) return std::nullopt;
  // list_reports sorts newest first, so only the latest failure is asked about, and its report_id
  // is what crash_answer later compares.
  const Report& newest = held.front();
  return CrashQuestion{.id = newest.report_id, .process = newest.process, .report = crash_report_json(newest)};
}

void send_held_report(CrashReports& reports, std::string_view id) {
  const auto held = report_path(reports.crash_dir, ReportFolder::held, id);
  if (!held) return;
  std::optional<timespec> modified;
  // The original time travels with the report into the outbox. Without it the move would restart
  // the age that prune_reports measures; if stat fails, that restart is accepted.
  if (struct stat status {}; ::stat(held->c_str(), &status) == 0) modified = status.st_mtim;
  std::error_code ignored;
  const auto report = read_crash_report_file(*held);
  if (!report) {
    // What cannot be read is dropped, as taking it would.
    std::filesystem::remove(*held, ignored);
    return;
  }
  if (auto kept = keep_report(reports.crash_dir, ReportFolder::outbox, *report, modified); !kept) {
    logger(kReportsLogTarget)->warn("{}{}", kKeepFailure, kept.error());
    return;
  }
  // The held file goes only after the outbox copy is written, so a failed write leaves the report
  // where it was.
  std::filesystem::remove(*held, ignored);
  start_upload(reports);
}

void crash_answer(CrashReports& reports, EventSink& sink, std::string_view id, bool send, bool always) {
  if (!reports.available) return;
  // Only the question still asked is answered. Another window may have shown it too,
  // and kept showing it after it was answered or after the choice was made in the
  // settings: its late answer would undo that choice.
  if (const auto asked = crash_question(reports); !asked || asked->id != id) return;
  const bool enabled_before = crash_settings(reports).enabled;
  // Always is stored only together with send; an answer of always without send ends as Asked with
  // send false.
  save_crash_settings(reports.consent,
                      send && always ? ConsentState(consent::Always{}) : ConsentState(consent::Asked{.send = send}));
  if (send) {
    send_held_report(reports, id);
  } else {
    (void)take_report(reports.crash_dir, ReportFolder::held, id);
  }
  const CrashSettingsState after = crash_settings(reports);
  // Sending this one report without Always leaves enabled as it was, so no event goes out.
  if (after.enabled != enabled_before) broadcast_crash_settings(sink, after);
}

// Builds an example from fixed signal facts and this program's real identity and uptime, and
// returns the text without passing it to a report folder.
std::string crash_sample(CrashReports& reports) {
  CrashFacts facts;
  facts.process = ProcessKind::engine;
  facts.kind = ReportKind::signal;
  facts.reason = "crash: signal: 11 (SIGSEGV)";
  facts.native = sample_crash_report();
  return crash_report_json(complete_report(std::move(facts), reports.identity, uptime_seconds(reports)));
}

std::expected<void, std::string> keep_by_consent(CrashReports& reports, CrashFacts facts,
                                                 const std::optional<ConsentState>& consent) {
  // Facts taken from a dump can bring the uptime of the run that crashed; this run's is only the
  // fallback. It has to be read here because the next line moves facts away.
  const std::uint64_t uptime = facts.uptime_seconds.value_or(uptime_seconds(reports));
  const Report report = complete_report(std::move(facts), reports.identity, uptime);
  return keep_for(reports, report, consent);
}

void keep_dump_report(CrashReports& reports, CrashFacts facts) {
  if (!reports.available) return;
  if (auto kept = keep_by_consent(reports, std::move(facts), waited_consent(reports)); !kept) {
    logger(kReportsLogTarget)->warn("{}{}", kKeepFailure, kept.error());
  }
}

CrashFacts main_dump_facts(Native native, std::optional<std::uint64_t> uptime_seconds) {
  CrashFacts facts;
  facts.uptime_seconds = uptime_seconds;
  facts.process = ProcessKind::main;
  facts.kind = ReportKind::signal;
  facts.reason = native.crash_reason;
  facts.native = std::move(native);
  return facts;
}

void keep_leftover_reports(CrashReports& reports, EventSink& sink, std::vector<CrashFacts> leftovers) {
  if (!reports.available || leftovers.empty()) return;
  // The reports are stored first, and the upload or the question follows once for the whole batch.
  for (CrashFacts& facts : leftovers) keep_dump_report(reports, std::move(facts));
  // The first window has asked and the upload has made its pass before these landed.
  const ConsentState consent = waited_consent(reports);
  if (is_always(consent)) start_upload(reports);
  if (std::holds_alternative<consent::NotAsked>(consent)) ask_window(sink, kFirstWindow);
}

void file_engine_crash(CrashReports& reports, EventSink& sink, std::string_view window, CrashFacts facts) {
  if (reports.available) keep_and_ask(reports, sink, window, std::move(facts));
}

void report_ui_error(CrashReports& reports, EventSink& sink, std::string_view window, std::string_view name,
                     std::string_view stack, bool rejection) {
  CrashFacts facts = classify_ui_error(name, syntax::utf8_truncate(stack, kUiStackLimit), rejection);
  if (!reports.available) return;
  // Only webview reports count toward the cap, which is shared by the windows using this
  // CrashReports object. fetch_add gives each caller its own number, so concurrent errors cannot
  // slip past the cap together.
  if (facts.process == ProcessKind::webview && reports.webview_reports.fetch_add(1) >= kMaxWebviewReports) return;
  keep_and_ask(reports, sink, window, std::move(facts));
}

}  // namespace osmirapdf::desktop
