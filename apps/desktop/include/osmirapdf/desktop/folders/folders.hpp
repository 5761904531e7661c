#pragma once

// The folders granted to windows. The front end never names a path: a folder the
// user picked in a window is known to that window by a small number, and only that
// window's commands can use it. Grants last until the program ends; numbers are
// never reused within a run.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "osmirapdf/desktop/error/error.hpp"

namespace osmirapdf::desktop {

inline constexpr std::string_view kNoSuchFolderText = "no such folder in this window";

class Folders {
 public:
  // The folder's new number for the window; the first grant of a run is 1.
  std::uint32_t grant_folder(std::string_view window, std::filesystem::path folder);
  // The folder granted to exactly this window under `id`; else the internal error
  // "no such folder in this window".
  [[nodiscard]] std::expected<std::filesystem::path, DesktopError> folder_path(std::string_view window,
                                                                              std::uint32_t id) const;

 private:
  struct Grant {
    std::string window;
    std::filesystem::path folder;
  };
  std::atomic<std::uint32_t> granted_{0};
  mutable std::mutex mutex_;
  std::map<std::uint32_t, Grant> grants_;
};

}  // namespace osmirapdf::desktop
