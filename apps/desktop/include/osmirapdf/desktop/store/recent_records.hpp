#pragma once

// recent.json: the recent files list as stored between runs.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/json/record.hpp"
#include "osmirapdf/json/writer.hpp"

namespace osmirapdf::desktop {

struct RecentEntry {
  std::string id;
  std::string path;
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t last_opened = 0;  // milliseconds since the Unix epoch
  std::optional<std::uint32_t> pages;
  std::optional<std::string> fingerprint;
  std::optional<std::string> bookmark;
  friend bool operator==(const RecentEntry&, const RecentEntry&) = default;
};

constexpr auto json_record(json::Tag<RecentEntry>) {
  return json::record<RecentEntry>(
      "Entry", {}, json::required("id", &RecentEntry::id), json::required("path", &RecentEntry::path),
      json::required("name", &RecentEntry::name), json::required("size", &RecentEntry::size),
      json::required("lastOpened", &RecentEntry::last_opened), json::optional("pages", &RecentEntry::pages),
      json::optional("fingerprint", &RecentEntry::fingerprint), json::omittable("bookmark", &RecentEntry::bookmark));
}

struct RecentSaved {
  std::uint32_t version = 0;
  std::vector<RecentEntry> entries;
  friend bool operator==(const RecentSaved&, const RecentSaved&) = default;
};

constexpr auto json_record(json::Tag<RecentSaved>) {
  return json::record<RecentSaved>("Saved", {}, json::required("version", &RecentSaved::version),
                                   json::required("entries", &RecentSaved::entries));
}

// The stored form; fails with "path contains invalid UTF-8 characters" when an
// entry's path is not UTF-8, which JSON text cannot carry unchanged.
[[nodiscard]] std::expected<void, json::WriteError> write_json(json::Writer& writer, const RecentSaved& saved);

inline constexpr std::uint32_t kRecentVersion = 1;
inline constexpr std::string_view kRecentName = "recent files list";

// The stored entries: empty for a missing, unreadable or damaged file (the last two
// with their warnings), and silently for a file of another version.
std::vector<RecentEntry> read_recent_file(const std::filesystem::path& file);

}  // namespace osmirapdf::desktop
