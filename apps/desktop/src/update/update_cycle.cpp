/*
 * Runs one update cycle from check to verified package, and starts the background thread that
 * repeats it. A cycle moves the status from Checking to Ready, Idle or Failed, and leaves the
 * package in Updates for a later install. An atomic flag in Updates lets one cycle run at a time,
 * whether a command or the thread began it. Permission is asked again after each slow step,
 * because the settings can change while the network is busy.
 */
#include "osmirapdf/desktop/update/update_cycle.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>
#include <utility>

#include "error/log.hpp"
#include "osmirapdf/desktop/store/config_dir.hpp"
#include "osmirapdf/desktop/system/app_config.hpp"
#include "osmirapdf/desktop/system/side_threads.hpp"
#include "osmirapdf/desktop/update/update_check.hpp"
#include "osmirapdf/desktop/update/update_package.hpp"

namespace osmirapdf::desktop {
namespace {

// Clears the flag however the cycle ends.
class CheckingFlag {
 public:
  // Does not set the flag: the caller must have won it already, or the destructor would clear
  // another cycle's.
  explicit CheckingFlag(std::atomic<bool>& flag) : flag_(flag) {}
  CheckingFlag(const CheckingFlag&) = delete;
  CheckingFlag& operator=(const CheckingFlag&) = delete;
  ~CheckingFlag() { flag_.store(false); }

 private:
  std::atomic<bool>& flag_;
};

// Takes a new snapshot of the settings at each call, so updates switched off in mid-cycle are
// noticed.
bool still_allowed(const Updates& updates, bool manual) {
  return update_cycle_allowed(off_reason(updates, updates.settings_snapshot()), manual);
}

// The verified package, none when the cycle is no longer allowed, or the failure.
std::expected<std::optional<PendingUpdate>, std::string> find_update(Updates& updates, EventSink& events,
                                                                     const UpdateService& service,
                                                                     const CheckPlan& plan, bool manual) {
  auto http = HttpClient::create(service.http);
  if (!http) return std::unexpected(http.error().message);
  const CheckSettings check{updates.current_version(), service.bundle};
  auto release = check_for_release(plan, check, *http, service.network.get());
  if (!release) return std::unexpected(std::move(release).error());
  // The first question saves a download that nobody wants any more.
  if (!*release || !still_allowed(updates, manual)) return std::optional<PendingUpdate>{};
  auto package = download_release(**release, service.public_key, updates, events, *http, service.network.get(),
                                  service.download_folder);
  if (!package) return std::unexpected(std::move(package).error());
  // The second drops a package whose permission went away during the download.
  if (!still_allowed(updates, manual)) return std::optional<PendingUpdate>{};
  return PendingUpdate{std::move(**release), std::move(*package)};
}

}  // namespace

void run_update_cycle(Updates& updates, EventSink& events, const UpdateService& service, bool manual) {
  if (updates.has_pending_update()) return;
  // exchange returns the old value: true means another cycle holds the flag, and leaving before
  // the guard exists keeps that cycle's flag set.
  if (updates.checking().exchange(true)) return;
  const CheckingFlag checking(updates.checking());

  const UpdateSettings settings = updates.settings_snapshot();
  const auto plan = install_id_header(updates, effective_channel(updates, settings), off_reason(updates, settings),
                                      manual, service.base_address);
  // A cycle that is not allowed leaves the status as it was.
  if (!plan) return;
  set_update_status(updates, events, update_status::Checking{});

  auto found = find_update(updates, events, service, *plan, manual);
  // Only someone who asked for the check sees it fail; a background failure goes back to Idle and
  // is just logged. Neither counts as a last check.
  if (!found) {
    logger(kUpdateLogTarget)->debug("the update check failed: {}", found.error());
    set_update_status(updates, events,
                      manual ? UpdateStatus(update_status::Failed{}) : UpdateStatus(update_status::Idle{}));
    return;
  }
  updates.record_last_check();
  if (!*found) {
    set_update_status(updates, events, update_status::Idle{});
    return;
  }
  // Copied out first, because the next line moves the release away.
  update_status::Ready ready{(*found)->release.version, (*found)->release.notes};
  // Stored before Ready is announced, so a listener that asks for the install at once finds the
  // update.
  updates.set_pending_update(std::move(**found));
  set_update_status(updates, events, std::move(ready));
}

// Command line or other switches win over the built-in address and key. Without a data folder the
// downloads go to the system's temporary folder.
UpdateService update_service(const UpdateSwitches& switches, std::shared_ptr<NetworkActivityLog> network) {
  UpdateService service;
  service.base_address = switches.base_address.value_or(std::string(update_host()));
  service.public_key = switches.public_key.value_or(std::string(update_public_key()));
  service.bundle = std::string(update_bundle());
  service.http.timeout = kUpdateRequestTimeout;
  if (switches.ca_file) service.http.ca_file = *switches.ca_file;
  service.network = std::move(network);
  service.first_check_delay = switches.first_check_delay;
  if (const auto data = app_data_dir(kAppIdentifier)) {
    service.download_folder = *data / "updates";
  } else {
    std::error_code ignored;
    service.download_folder = std::filesystem::temp_directory_path(ignored);
  }
  return service;
}

// The thread is detached and has no end here: it shares ownership of updates and owns service, but
// holds events by reference, so events must outlive it.
std::expected<void, std::string> start_update_thread(std::shared_ptr<Updates> updates, EventSink& events,
                                                     UpdateService service) {
  // std::thread throws when the system cannot start one; the caller gets that as an error text.
  try {
    std::thread([updates = std::move(updates), &events, service = std::move(service)] {
      // The system keeps 15 bytes of a thread's name.
      const std::string name(kUpdateThreadName.substr(0, 15));
      pthread_setname_np(pthread_self(), name.c_str());
      run_update_checks([&] { run_update_cycle(*updates, events, service, false); }, system_random,
                        steady_side_clock(), service.first_check_delay.value_or(kFirstUpdateCheckDelay));
    }).detach();
  } catch (const std::system_error& error) {
    return std::unexpected(std::string(error.what()));
  }
  return {};
}

}  // namespace osmirapdf::desktop
