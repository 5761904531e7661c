#pragma once

// The records of session.json, the windows and tabs to restore at the next start.
// Their behaviour belongs to the session store; here they are plain records with
// their JSON form, read and written by their tables.

#include <cstdint>
#include <expected>
#include <string_view>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "osmirapdf/desktop/store/json_text.hpp"
#include "osmirapdf/json/read_error.hpp"
#include "osmirapdf/json/record.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "osmirapdf/json/value.hpp"

namespace osmirapdf::desktop {

// The first read of session.json: `v` alone decides how the rest is read.
struct Version {
  std::uint32_t v = 0;
  friend bool operator==(const Version&, const Version&) = default;
};

constexpr auto json_record(json::Tag<Version>) {
  return json::record<Version>("Version", {}, json::required("v", &Version::v));
}

// What a file looked like when its tab was saved, to tell whether it changed since.
struct Stamp {
  std::uint64_t len = 0;
  std::optional<std::uint64_t> mtime;
  friend bool operator==(const Stamp&, const Stamp&) = default;
};

constexpr auto json_record(json::Tag<Stamp>) {
  return json::record<Stamp>("Stamp", {}, json::required("len", &Stamp::len), json::optional("mtime", &Stamp::mtime));
}

struct TabRef {
  std::filesystem::path path;
  Stamp stamp;
  std::optional<std::string> bookmark;
  // The front end's own view state, kept as it handed it over.
  json::Value view;
  friend bool operator==(const TabRef&, const TabRef&) = default;
};

constexpr auto json_record(json::Tag<TabRef>) {
  return json::record<TabRef>("TabRef", {}, json::required<PathForm>("path", &TabRef::path),
                              json::required("stamp", &TabRef::stamp), json::omittable("bookmark", &TabRef::bookmark),
                              json::required<json::SortedValueForm>("view", &TabRef::view));
}

struct WindowRecord {
  std::string label;
  std::vector<TabRef> tabs;
  std::optional<std::uint64_t> active;
  friend bool operator==(const WindowRecord&, const WindowRecord&) = default;
};

constexpr auto json_record(json::Tag<WindowRecord>) {
  return json::record<WindowRecord>("WindowRecord", {}, json::required("label", &WindowRecord::label),
                                    json::required("tabs", &WindowRecord::tabs),
                                    json::optional("active", &WindowRecord::active));
}

// The whole of session.json, read once its `v` is known to be 1.
struct SessionFile {
  std::uint32_t v = 0;
  std::vector<WindowRecord> windows;
  std::optional<std::string> focused;  // the label of the focused window
  friend bool operator==(const SessionFile&, const SessionFile&) = default;
};

constexpr auto json_record(json::Tag<SessionFile>) {
  return json::record<SessionFile>("SessionFile", {}, json::required("v", &SessionFile::v),
                                   json::required("windows", &SessionFile::windows),
                                   json::optional("focused", &SessionFile::focused));
}

inline constexpr std::uint32_t kSessionVersion = 1;

// session.json: none when there is no file; otherwise the session, or the text of
// why it cannot be restored (unreadable, damaged, or of another version).
[[nodiscard]] std::expected<std::optional<SessionFile>, std::string> read_session_file(
    const std::filesystem::path& file);
// The same over the file's bytes.
[[nodiscard]] std::expected<SessionFile, std::string> read_session_text(std::string_view text);

}  // namespace osmirapdf::desktop
