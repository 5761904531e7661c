#pragma once

// The desktop's shared list of recently used files, the one GTK's recent manager
// keeps for every application. GTK may be used only on its main thread (the one
// that runs GLib's default main context), so both operations refuse any other
// thread before touching GTK; callers post them there.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace osmirapdf::os {

class OsRecentError {
 public:
  enum class Kind { not_main_thread, failed };

  static OsRecentError not_main_thread() { return OsRecentError(Kind::not_main_thread, {}); }
  // GTK or GLib refused: "no recent-files manager", "the file wasn't added to the
  // recent list", or GLib's own message for a path it cannot make a URI of.
  static OsRecentError failed(std::string text) { return OsRecentError(Kind::failed, std::move(text)); }

  Kind kind() const { return kind_; }
  // "not-main-thread" or "failed".
  std::string_view code() const;
  std::string message() const;

  friend bool operator==(const OsRecentError&, const OsRecentError&) = default;

 private:
  OsRecentError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

inline constexpr std::string_view kNotMainThreadText = "the OS's recent list can only be changed from the main thread";

// Adds the file (as a file URI without a host) to the desktop's list.
[[nodiscard]] std::expected<void, OsRecentError> add_to_os_recent(const std::filesystem::path& path);

// Takes the file off the desktop's list; a file the list does not hold is no failure.
[[nodiscard]] std::expected<void, OsRecentError> remove_from_os_recent(const std::filesystem::path& path);

}  // namespace osmirapdf::os
