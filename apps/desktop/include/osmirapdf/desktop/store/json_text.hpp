#pragma once

// What the desktop program's records need of JSON beyond the layer's writer
// (json/record_writer.hpp): paths, which fail a record when they are not UTF-8, and
// display names. Answers and event payloads take the compact layout, stored files
// the pretty one.

#include <concepts>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "osmirapdf/json/forms.hpp"
#include "osmirapdf/json/record_writer.hpp"
#include "osmirapdf/json/writer.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::desktop {

using WriteResult = json::WriteResult;

inline constexpr std::string_view kInvalidPathText = "path contains invalid UTF-8 characters";

// A compact writer whose buffer starts with room for a short command answer.
json::Writer reply_writer();

// The text as one JSON string value: how the engine's JSON answers reach the front
// end, escaped as they stand and never parsed. Written in plain ASCII (characters
// beyond it as \u escapes), which the web view takes without converting it: the
// page texts of a whole-document search pass through here.
std::string json_string_text(std::string_view text);

// A path as a JSON string; the whole record fails when it is not UTF-8.
[[nodiscard]] WriteResult write_path(json::Writer& writer, const std::filesystem::path& path);

// A path field: the JSON string taken as the path's bytes, and written back only
// when it is UTF-8.
struct PathForm {
  template <class S>
  static json::ReadResult<void> read(S& source, std::filesystem::path& out) {
    std::string text;
    OSMIRA_TRY_VOID(json::Form<std::string>::read(source, text));
    out = std::move(text);
    return {};
  }
  static WriteResult write(json::Writer& writer, const std::filesystem::path& path) { return write_path(writer, path); }
};

// The last component of a path as the front end shows it: ill-formed UTF-8
// replaced, empty when there is none (a root, a trailing separator, "." or "..").
std::string display_name(const std::filesystem::path& path);

}  // namespace osmirapdf::desktop
