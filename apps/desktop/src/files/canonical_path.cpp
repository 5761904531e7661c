/*
 * Resolves a path to its real, absolute form. If that fails, as for a file not yet created, it
 * resolves the folder and adds the name, else returns the path unchanged.
 */
#include "osmirapdf/desktop/files/canonical_path.hpp"

#include <system_error>

namespace osmirapdf::desktop {

std::filesystem::path canonical_path(const std::filesystem::path& path) {
  std::error_code error;
  if (auto real = std::filesystem::canonical(path, error); !error) return real;
  const std::filesystem::path name = path.filename();
  if (!name.empty()) {
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    if (auto real = std::filesystem::canonical(folder, error); !error) return real / name;
  }
  return path;
}

}  // namespace osmirapdf::desktop
