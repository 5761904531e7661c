#include "osmirapdf/desktop/network/network_activity.hpp"

#include <glib.h>

#include <chrono>
#include <limits>
#include <memory>
#include <utility>

namespace osmirapdf::desktop {
namespace {

constexpr std::string_view kUnknownHost = "unknown";

struct UriFree {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

}  // namespace

std::string contacted_host(std::string_view url) {
  // GLib wants a terminated string; an address with a NUL byte in it is no address.
  const std::string text(url);
  if (text.find('\0') != std::string::npos) return std::string(kUnknownHost);
  std::unique_ptr<GUri, UriFree> uri(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!uri) return std::string(kUnknownHost);
  const char* host = g_uri_get_host(uri.get());
  if (host == nullptr || *host == '\0') return std::string(kUnknownHost);
  // Host names are case-insensitive; the log shows them as a parsed address spells
  // them, in lower case.
  std::string spelled(host);
  for (char& c : spelled) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return spelled;
}

std::uint64_t epoch_milliseconds() {
  using namespace std::chrono;
  const auto since = system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  // A signed 64-bit count of milliseconds always fits the unsigned field.
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(since).count());
}

void NetworkActivityLog::set_listener(Listener listener) {
  const std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

NetworkLog NetworkActivityLog::snapshot_locked() const {
  return NetworkLog{seq_, false, {entries_.begin(), entries_.end()}};
}

void record_network_activity(NetworkActivityLog& log, NetworkActivityKind kind, std::string_view url,
                             NetworkOutcome outcome, std::uint64_t bytes) {
  const std::uint64_t time_ms = epoch_milliseconds();
  if (log.store_build_) return;
  // Parsed before the lock: the parser needs nothing of the log.
  std::string host = contacted_host(url);
  NetworkLog snapshot;
  NetworkActivityLog::Listener listener;
  {
    const std::lock_guard lock(log.mutex_);
    while (log.entries_.size() >= NetworkActivityLog::kCapacity) log.entries_.pop_front();
    log.entries_.push_back(NetworkEntry{kind, std::move(host), time_ms, outcome, bytes});
    if (log.seq_ != std::numeric_limits<std::uint64_t>::max()) ++log.seq_;
    snapshot = log.snapshot_locked();
    listener = log.listener_;
  }
  if (listener) listener(snapshot);
}

NetworkLog network_activity_snapshot(const NetworkActivityLog& log) {
  if (log.store_build_) return NetworkLog{0, true, {}};
  const std::lock_guard lock(log.mutex_);
  return log.snapshot_locked();
}

}  // namespace osmirapdf::desktop
