#include "osmirapdf/desktop/crash/report_upload.hpp"

#include <pthread.h>

#include <algorithm>
#include <ranges>
#include <system_error>
#include <thread>
#include <utility>

#include "error/log.hpp"
#include "osmirapdf/crash/capture.hpp"
#include "osmirapdf/desktop/crash/crash_reports.hpp"
#include "osmirapdf/desktop/crash/report_folders.hpp"

namespace osmirapdf::desktop {
namespace {

// Sends one report and removes it unless the attempt failed; false ends the pass as
// failed. A report too large to send is removed unsent and unlogged.
bool upload_one(CrashReports& reports, HttpClient& client, const Report& report) {
  const std::string body = crash_report_to_json(report);
  if (body.size() <= kMaxUploadBytes) {
    const auto answer = client.send(HttpRequest{.method = HttpMethod::post,
                                                .url = reports.endpoint,
                                                .headers = {{"Content-Type", "application/json"}},
                                                .body = body,
                                                .on_chunk = {}});
    NetworkOutcome outcome = NetworkOutcome::failed;
    if (answer) {
      outcome = upload_outcome(answer->status);
    } else {
      logger(kUploadLogTarget)->info("{}{}", kUploadWaits, answer.error().message);
    }
    if (reports.network_log) {
      record_network_activity(*reports.network_log, NetworkActivityKind::crash_report, reports.endpoint, outcome,
                              body.size());
    }
    if (outcome == NetworkOutcome::failed) return false;
  }
  // A file that vanished or stays may not be skipped over: the pass is tried again.
  return take_report(reports.crash_dir, ReportFolder::outbox, report.report_id).has_value();
}

// One pass over the outbox, oldest first; true when every report was handled.
bool upload_pass(CrashReports& reports) {
  auto client = HttpClient::create(reports.upload.http);
  if (!client) {
    logger(kUploadLogTarget)->warn("no client for crash reports: {}", client.error().message);
    return false;
  }
  const std::vector<Report> outbox = list_reports(reports.crash_dir, ReportFolder::outbox);
  return std::ranges::all_of(outbox | std::views::reverse,
                             [&](const Report& report) { return upload_one(reports, *client, report); });
}

}  // namespace

void spawn_upload_thread(std::function<void()> task) {
  std::thread([task = std::move(task)] {
    const crash::ThreadSignalStack signal_stack;
    pthread_setname_np(pthread_self(), kUploadThreadName.data());
    task();
  }).detach();
}

NetworkOutcome upload_outcome(long status) {
  if (status >= 200 && status <= 299) return NetworkOutcome::ok;
  if (status >= 400 && status <= 499 && status != 429) return NetworkOutcome::refused;
  return NetworkOutcome::failed;
}

void start_upload(CrashReports& reports) {
  if (reports.uploading.exchange(true)) return;
  std::shared_ptr<CrashReports> kept = reports.weak_from_this().lock();
  if (!kept) {
    reports.uploading.store(false);
    return;
  }
  try {
    reports.upload.spawn([kept = std::move(kept)] { run_upload_task(*kept); });
  } catch (const std::system_error& failure) {
    reports.uploading.store(false);
    logger(kUploadLogTarget)->warn("could not start sending crash reports: {}", failure.what());
  }
}

void start_upload_if_always(CrashReports& reports) {
  if (std::holds_alternative<consent::Always>(reports.consent.lock().consent())) start_upload(reports);
}

void run_upload_task(CrashReports& reports) {
  std::chrono::seconds backoff = kFirstUploadBackoff;
  while (true) {
    if (upload_pass(reports)) {
      reports.uploading.store(false);
      // A report written during the pass is this task's, unless another task took it.
      if (list_reports(reports.crash_dir, ReportFolder::outbox).empty() || reports.uploading.exchange(true)) return;
      backoff = kFirstUploadBackoff;
      continue;
    }
    if (!reports.upload.clock->sleep_for(backoff)) {
      reports.uploading.store(false);
      return;
    }
    backoff = std::min(backoff * 2, kLongestUploadBackoff);
  }
}

}  // namespace osmirapdf::desktop
