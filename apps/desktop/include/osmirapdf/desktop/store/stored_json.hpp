#pragma once

// The one way the program writes and reads its stored JSON files (preferences,
// recent files, graphics starts, crash settings and reports, update settings).
// A write goes through "<file>.tmp", synced and renamed over the file, so a reader
// sees the old file or the whole new one. A read never stops the program: a missing
// file gives nothing silently, an unreadable or damaged one gives nothing with a
// warning, and the file is left as it was.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "osmirapdf/desktop/error/system_error.hpp"
#include "osmirapdf/desktop/store/json_text.hpp"
#include "osmirapdf/json/read.hpp"
#include "osmirapdf/json/writer.hpp"

namespace osmirapdf::desktop {

inline constexpr std::string_view kStoreLogTarget = "osmirapdf_desktop_lib::store";

// A failed write: of the file system, or of the record's text.
using StoreError = std::variant<SystemError, json::WriteError>;
std::string store_error_text(const StoreError& error);

// Writes `text` to `target` as above, making its folder first. Writes of one target
// are serialised, so two writers never share its temporary file; a temporary file
// left by an earlier failure is truncated and reused.
[[nodiscard]] std::expected<void, StoreError> write_text_file(const std::filesystem::path& target,
                                                             std::string_view text);

// The same steps without serialising the writers, for a target no other writer can
// name (a report under a fresh random id): a panic hook must take no lock that its
// own thread may hold.
[[nodiscard]] std::expected<void, StoreError> write_unshared_text_file(const std::filesystem::path& target,
                                                                      std::string_view text);

// The record in the pretty layout, written as write_text_file does.
template <class R>
[[nodiscard]] std::expected<void, StoreError> write_json_file(const std::filesystem::path& target,
                                                             const R& record) {
  auto text = json::record_text(record, json::Layout::pretty);
  if (!text) return std::unexpected(StoreError(text.error()));
  return write_text_file(target, *text);
}

// The whole file, or the system's failure to read it.
[[nodiscard]] std::expected<std::string, SystemError> read_file_bytes(const std::filesystem::path& file);

// The whole file; none when it does not exist (silently) or cannot be read (with the
// warning "could not read the {name}; starting afresh: {error}").
std::optional<std::string> read_stored_file(const std::filesystem::path& file, std::string_view name);

// Logs "the {name} was damaged; starting afresh: {error}".
void warn_damaged(std::string_view name, std::string_view error);

// The file read as R; none when it is missing, unreadable or damaged.
template <class R>
std::optional<R> load_stored_json(const std::filesystem::path& file, std::string_view name) {
  const auto bytes = read_stored_file(file, name);
  if (!bytes) return std::nullopt;
  auto record = json::read_text<R>(*bytes);
  if (!record) {
    warn_damaged(name, record.error().message);
    return std::nullopt;
  }
  return std::move(*record);
}

}  // namespace osmirapdf::desktop
