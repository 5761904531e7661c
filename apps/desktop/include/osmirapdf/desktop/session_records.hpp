#pragma once

// The records of session.json, the windows and tabs to restore at the next start.
// Their behaviour belongs to the session store; here they are plain records with
// their JSON form.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "osmirapdf/desktop/json_text.hpp"
#include "osmirapdf/json/record.hpp"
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

struct TabRef {
  std::filesystem::path path;
  Stamp stamp;
  std::optional<std::string> bookmark;
  // The front end's own view state, kept as it handed it over.
  json::Value view;
  friend bool operator==(const TabRef&, const TabRef&) = default;
};

struct WindowRecord {
  std::string label;
  std::vector<TabRef> tabs;
  std::optional<std::uint64_t> active;
  friend bool operator==(const WindowRecord&, const WindowRecord&) = default;
};

void write_json(json::Writer& writer, const Stamp& stamp);
[[nodiscard]] WriteResult write_json(json::Writer& writer, const TabRef& tab);
[[nodiscard]] WriteResult write_json(json::Writer& writer, const WindowRecord& window);

}  // namespace osmirapdf::desktop
