#pragma once

// The upload task: one at a time, on a thread of its own, it sends the reports of the
// outbox to the crash endpoint, oldest first, and deletes each one the endpoint took
// or refused. A pass that fails leaves the rest in the outbox and is tried again
// after a back-off of 60 seconds, doubled after each wait up to an hour; a pass that
// completes looks at the outbox once more, so that a report written meanwhile is sent
// by the same task. Every request sent is one entry of the network activity log.
//
// A report whose file cannot be deleted after it was sent is sent again by a later
// pass while its file remains.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string_view>

#include "osmirapdf/desktop/network/http_client.hpp"
#include "osmirapdf/desktop/network/network_records.hpp"
#include "osmirapdf/desktop/system/side_threads.hpp"

namespace osmirapdf::desktop {

class CrashReports;

inline constexpr std::string_view kUploadLogTarget = "osmirapdf_desktop_lib::crash::upload";
inline constexpr std::string_view kUploadThreadName = "crash-upload";
inline constexpr std::size_t kMaxUploadBytes = 65'536;
inline constexpr std::chrono::seconds kFirstUploadBackoff{60};
inline constexpr std::chrono::seconds kLongestUploadBackoff{3'600};
inline constexpr std::chrono::seconds kUploadTimeout{20};
inline constexpr std::string_view kUploadWaits = "a crash report waits to be sent: ";

// Starts `task` on a detached thread named "crash-upload".
void spawn_upload_thread(std::function<void()> task);

// How upload tasks run: their client's settings, the clock of their back-off and how
// they get a thread. The clock must outlive every task.
struct UploadRuntime {
  HttpSettings http{.timeout = kUploadTimeout, .ca_file = {}};
  SideClock* clock = &steady_side_clock();
  std::function<void(std::function<void()> task)> spawn = spawn_upload_thread;
};

// 2xx ok; 4xx refused, but for 429; every other status failed.
[[nodiscard]] NetworkOutcome upload_outcome(long status);

// Starts the upload task unless one runs. The state must be owned by a shared
// pointer, which the task keeps while it runs.
void start_upload(CrashReports& reports);

// Start-up: starts the upload task when the consent is Always.
void start_upload_if_always(CrashReports& reports);

// The task's body, on the calling thread, with `uploading` already set: passes until
// one completes with the outbox empty (or the clock ends the wait, as only a test's
// does).
void run_upload_task(CrashReports& reports);

}  // namespace osmirapdf::desktop
