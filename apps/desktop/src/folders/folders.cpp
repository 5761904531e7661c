#include "osmirapdf/desktop/folders/folders.hpp"

#include <utility>

namespace osmirapdf::desktop {

std::uint32_t Folders::grant_folder(std::string_view window, std::filesystem::path folder) {
  const std::uint32_t id = granted_.fetch_add(1, std::memory_order_relaxed) + 1;
  std::scoped_lock lock(mutex_);
  grants_.insert_or_assign(id, Grant{std::string(window), std::move(folder)});
  return id;
}

std::expected<std::filesystem::path, DesktopError> Folders::folder_path(std::string_view window,
                                                                        std::uint32_t id) const {
  std::scoped_lock lock(mutex_);
  const auto found = grants_.find(id);
  if (found == grants_.end() || found->second.window != window) {
    return std::unexpected(desktop_error::Internal{std::string(kNoSuchFolderText)});
  }
  return found->second.folder;
}

}  // namespace osmirapdf::desktop
