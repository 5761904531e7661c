/*
 * Plain value types for the log, with the tables that give them their JSON form. A log holds
 * entries and an entry holds two enums, and the descriptions nest the same way: json_record pairs
 * keys with member pointers, json_enum pairs texts with enum values. The types hold no lock and do
 * nothing beyond comparing themselves.
 */
#pragma once

// The network activity log the front end shows: every connection the program made.

#include <cstdint>
#include <string>
#include <vector>

#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/json/record.hpp"
#include "osmirapdf/json/writer.hpp"

namespace osmirapdf::desktop {

enum class NetworkActivityKind : std::uint8_t { update_check, update_download, crash_report };
enum class NetworkOutcome : std::uint8_t { ok, failed, refused };

// The pairs are listed by hand, so a new enumerator needs its own row; update_check has the text
// "update-check", with a hyphen.
constexpr auto json_enum(json::Tag<NetworkActivityKind>) {
  return json::plain_enum<NetworkActivityKind>({{"update-check", NetworkActivityKind::update_check},
                                                {"update-download", NetworkActivityKind::update_download},
                                                {"crash-report", NetworkActivityKind::crash_report}});
}
constexpr auto json_enum(json::Tag<NetworkOutcome>) {
  return json::plain_enum<NetworkOutcome>(
      {{"ok", NetworkOutcome::ok}, {"failed", NetworkOutcome::failed}, {"refused", NetworkOutcome::refused}});
}

// A default-made entry reads as a successful update check at time 0 with an empty host, so whoever
// records one must set every field.
struct NetworkEntry {
  NetworkActivityKind kind = NetworkActivityKind::update_check;
  std::string host;
  std::uint64_t time_ms = 0;  // milliseconds since the Unix epoch
  NetworkOutcome outcome = NetworkOutcome::ok;
  std::uint64_t bytes = 0;
  friend bool operator==(const NetworkEntry&, const NetworkEntry&) = default;
};

// Renaming a member leaves the JSON as it is, since the key is its own string: time_ms is
// "timeMs".
constexpr auto json_record(json::Tag<NetworkEntry>) {
  return json::record<NetworkEntry>("NetworkEntry", {}, json::required("kind", &NetworkEntry::kind),
                                    json::required("host", &NetworkEntry::host),
                                    json::required("timeMs", &NetworkEntry::time_ms),
                                    json::required("outcome", &NetworkEntry::outcome),
                                    json::required("bytes", &NetworkEntry::bytes));
}

struct NetworkLog {
  std::uint64_t seq = 0;
  bool store_build = false;
  std::vector<NetworkEntry> entries;
  // Logs with equal entries but different seq are unequal, and the order of entries counts.
  friend bool operator==(const NetworkLog&, const NetworkLog&) = default;
};

constexpr auto json_record(json::Tag<NetworkLog>) {
  return json::record<NetworkLog>("NetworkLog", {}, json::required("seq", &NetworkLog::seq),
                                  json::required("storeBuild", &NetworkLog::store_build),
                                  json::required("entries", &NetworkLog::entries));
}

void write_json(json::Writer& writer, const NetworkEntry& entry);
void write_json(json::Writer& writer, const NetworkLog& log);

}  // namespace osmirapdf::desktop
