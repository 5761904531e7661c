/*
 * Holds paths that arrive before anything can open them, and turns command-line arguments and file
 * addresses into such paths. Startup paths collect until take ends that phase for good; after
 * that, offer refuses and the caller must deal with the paths itself. Each window label has its
 * own queue, which fills until take_for_window marks the window ready. The startup list and the
 * window queues have separate mutexes, and no method takes both.
 */
#include "osmirapdf/desktop/open/pending_opens.hpp"

#include <algorithm>
#include <iterator>
#include <system_error>
#include <string_view>
#include <utility>

#include <glib.h>

#include "osmirapdf/desktop/recent/recent_files.hpp"

namespace osmirapdf::desktop {

// Yields a path only for an address GLib can convert whose host is absent, empty or "localhost".
// Both GLib strings are freed before any return that follows their last use.
std::optional<std::filesystem::path> local_file_path(const std::string& address) {
  gchar* host = nullptr;
  gchar* name = g_filename_from_uri(address.c_str(), &host, nullptr);
  const bool local = host == nullptr || *host == '\0' || std::string_view(host) == "localhost";
  g_free(host);
  if (name == nullptr) return std::nullopt;
  std::filesystem::path path(name);
  g_free(name);
  if (!local) return std::nullopt;
  return path;
}

bool has_pdf_extension(const std::filesystem::path& path) {
  // path::extension() counts "." and ".." as having none, and a leading dot as part
  // of the name.
  const std::string extension = path.filename().extension().string();
  // The length test keeps an extension with an embedded NUL from matching, since the comparison
  // stops at the first NUL.
  return extension.size() == 4 && g_ascii_strcasecmp(extension.c_str(), ".pdf") == 0;
}

bool PendingOpens::offer(const std::vector<std::filesystem::path>& paths) {
  std::scoped_lock lock(startup_mutex_);
  if (!startup_) return false;
  startup_->insert(startup_->end(), paths.begin(), paths.end());
  return true;
}

std::vector<std::filesystem::path> PendingOpens::take() {
  std::scoped_lock lock(startup_mutex_);
  std::vector<std::filesystem::path> taken = startup_ ? std::move(*startup_) : std::vector<std::filesystem::path>{};
  // An empty optional, unlike an empty list, means startup is over.
  startup_.reset();
  return taken;
}

// Returns the paths the caller must open now: all of them if the window is ready, none if they
// were queued.
std::vector<std::filesystem::path> PendingOpens::queue_or_pass(std::string_view label,
                                                               std::vector<std::filesystem::path> paths) {
  std::scoped_lock lock(windows_mutex_);
  auto& opens = windows_.try_emplace(std::string(label)).first->second;
  if (opens.ready) return paths;
  opens.queue.insert(opens.queue.end(), std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
  return {};
}

std::vector<std::filesystem::path> PendingOpens::take_for_window(std::string_view label) {
  std::scoped_lock lock(windows_mutex_);
  auto& opens = windows_.try_emplace(std::string(label)).first->second;
  // Set under the same lock that empties the queue, so a path arriving meanwhile is either in this
  // result or passed back to its caller.
  opens.ready = true;
  return std::exchange(opens.queue, {});
}

// Succeeds at most once per remembered label, and not while files are queued for it.
bool PendingOpens::claim_for_first_document(std::string_view label) {
  std::scoped_lock lock(windows_mutex_);
  auto& opens = windows_.try_emplace(std::string(label)).first->second;
  if (opens.claimed || !opens.queue.empty()) return false;
  opens.claimed = true;
  return true;
}

void PendingOpens::forget_window(std::string_view label) {
  std::scoped_lock lock(windows_mutex_);
  // A label used again later starts afresh: not ready, unclaimed and with an empty queue.
  if (const auto found = windows_.find(label); found != windows_.end()) windows_.erase(found);
}

std::vector<std::filesystem::path> os_open_arguments(const std::vector<std::string>& arguments,
                                                     const std::optional<std::filesystem::path>& current_dir) {
  std::vector<std::filesystem::path> paths;
  // Index 0 is the program's own name.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    std::optional<std::filesystem::path> path;
    // A leading dash usually marks an option, so such an argument counts only if it names an
    // existing regular file, as "-notes.pdf" might. Other paths are not checked for existence.
    if (argument.starts_with("-")) {
      std::filesystem::path named = current_dir ? *current_dir / argument : std::filesystem::path(argument);
      std::error_code error;
      if (std::filesystem::is_regular_file(named, error)) path = std::move(named);
    } else if (argument.starts_with("file:")) {
      path = local_file_path(argument);
    } else {
      path = current_dir ? *current_dir / argument : std::filesystem::path(argument);
    }
    if (!path || !has_pdf_extension(*path)) continue;
    const auto same = [&](const std::filesystem::path& kept) { return same_path(kept.native(), path->native()); };
    if (std::ranges::none_of(paths, same)) paths.push_back(std::move(*path));
  }
  return paths;
}

}  // namespace osmirapdf::desktop
