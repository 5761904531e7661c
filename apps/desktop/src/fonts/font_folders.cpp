// Where the scan looks: four fixed folders and the `<dir>` entries of fontconfig's
// configuration, read without an XML parser, then every font file below them.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "osmirapdf/desktop/fonts/system_fonts.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> env_path(const char* name, bool allow_empty) {
  const char* value = std::getenv(name);
  if (value == nullptr || (!allow_empty && *value == '\0')) return std::nullopt;
  return fs::path(value);
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

void walk(const fs::path& folder, int depth, std::vector<fs::path>& files) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    fs::path path = folder / name;
    bool directory = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat status {};
      if (::stat(path.c_str(), &status) != 0) continue;
      directory = S_ISDIR(status.st_mode);
    }
    // Links are files: their targets are never walked, so a loop of links cannot
    // make the walk go round.
    if (directory && depth < kMaxFolderDepth) {
      walk(path, depth + 1, files);
    } else if (has_font_extension(name)) {
      files.push_back(std::move(path));
    }
  }
  ::closedir(listing);
}

}  // namespace

FontPlaces system_font_places() {
  FontPlaces places;
  places.folders = {"/usr/share/fonts", "/usr/share/X11/fonts/Type1", "/usr/share/X11/fonts/TTF",
                    "/usr/local/share/fonts"};
  places.fonts_conf = "/etc/fonts/fonts.conf";
  places.conf_d = "/etc/fonts/conf.d";
  places.home = env_path("HOME", false);
  places.xdg_data_home = env_path("XDG_DATA_HOME", true);
  return places;
}

std::vector<fs::path> fontconfig_dirs(std::string_view text, const fs::path& file, const FontPlaces& places) {
  std::vector<fs::path> folders;
  constexpr std::string_view kOpen = "<dir";
  constexpr std::string_view kClose = "</dir>";
  std::size_t at = text.find(kOpen);
  while (at != std::string_view::npos) {
    const std::size_t start = at + kOpen.size();
    const std::size_t next = text.find(kOpen, start);
    const std::string_view piece = text.substr(start, next == std::string_view::npos ? text.npos : next - start);
    at = next;
    const std::size_t close = piece.find('>');
    if (close == std::string_view::npos) continue;
    const std::string_view attributes = piece.substr(0, close);
    std::string_view folder = piece.substr(close + 1);
    folder = syntax::trim_unicode_white_space(folder.substr(0, folder.find(kClose)));
    if (attributes.find("prefix=\"xdg\"") != std::string_view::npos) {
      if (places.xdg_data_home) {
        folders.push_back(*places.xdg_data_home / folder);
      } else if (places.home) {
        folders.push_back(*places.home / ".local/share" / folder);
      }
    } else if (folder.size() > 1 && folder.starts_with("~/")) {
      if (places.home) folders.push_back(*places.home / folder.substr(2));
    } else if (folder.starts_with("/")) {
      folders.emplace_back(folder);
    } else {
      folders.push_back(file.parent_path() / folder);
    }
  }
  return folders;
}

std::vector<fs::path> font_folders(const FontPlaces& places) {
  std::vector<fs::path> folders = places.folders;
  std::vector<fs::path> files{places.fonts_conf};
  if (DIR* listing = ::opendir(places.conf_d.c_str())) {
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") files.push_back(places.conf_d / name);
    }
    ::closedir(listing);
  }
  for (const auto& file : files) {
    // Opened like a font file, so that a FIFO in the folder cannot stop the scan.
    const auto descriptor = open_font_file(file);
    if (!descriptor) continue;
    struct stat status {};
    std::optional<std::string> text;
    if (::fstat(*descriptor, &status) == 0) {
      const auto bytes = file_reader(*descriptor)(0, static_cast<std::size_t>(status.st_size));
      if (bytes && syntax::is_valid_utf8(*bytes)) text = *bytes;
    }
    ::close(*descriptor);
    if (!text) continue;
    for (auto& folder : fontconfig_dirs(*text, file, places)) folders.push_back(std::move(folder));
  }
  return folders;
}

bool has_font_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view extension = name.substr(dot + 1);
  static constexpr std::string_view kExtensions[] = {"otf", "ttf", "otc", "ttc"};
  return std::any_of(std::begin(kExtensions), std::end(kExtensions),
                     [&](std::string_view known) { return ascii_iequal(extension, known); });
}

std::vector<fs::path> font_files(const std::vector<fs::path>& folders) {
  std::vector<fs::path> files;
  for (const auto& folder : folders) walk(folder, 0, files);
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return files;
}

std::expected<int, SystemError> open_font_file(const fs::path& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return std::unexpected(SystemError::from_errno(errno));
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor);
    return std::unexpected(SystemError::with_kind(IoKind::invalid_input, "not a regular file"));
  }
  return descriptor;
}

FontReadAt file_reader(int descriptor) {
  return [descriptor](std::uint64_t offset, std::size_t length) -> std::expected<std::string, SystemError> {
    std::string bytes(length, '\0');
    std::size_t done = 0;
    while (done < length) {
      const ssize_t got = ::pread(descriptor, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
      if (got < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(SystemError::from_errno(errno));
      }
      if (got == 0) return std::unexpected(SystemError::with_kind(IoKind::other, "failed to fill whole buffer"));
      done += static_cast<std::size_t>(got);
    }
    return bytes;
  };
}

}  // namespace osmirapdf::desktop
