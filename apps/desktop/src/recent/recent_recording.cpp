/*
 * Connects opening, saving and forgetting a file with the recent files list and, where the program
 * has one, the OS's own list. Recording asks the preference first, takes a fingerprint of the
 * file's start, stores the entry and then posts the change of the OS's list to the main thread.
 * Removing goes the same way: the stored list answers which paths left it, and those are posted
 * for removal. Failures of the OS's list are logged and do not reach the caller.
 */
#include "osmirapdf/desktop/recent/recent_recording.hpp"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "error/log.hpp"
#include "files/regular_file.hpp"
#include "osmirapdf/desktop/commands/prefs.hpp"
#include "osmirapdf/desktop/recent/recent_files.hpp"
#include "osmirapdf/desktop/store/json_text.hpp"

namespace osmirapdf::desktop {
namespace {

// The kind and version of the fingerprint, its zero byte included.
constexpr std::string_view kFingerprintTag{"osmirapdf.fp/1\0", 15};
constexpr std::string_view kEndOfFile = "%%EOF";

struct DigestDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// SHA-256 over the two parts as if they were one text, in 64 hex digits. Any step that fails gives
// nullopt, so a half-made digest is never used.
std::optional<std::string> sha256_hex(std::string_view first, std::string_view second) {
  const std::unique_ptr<EVP_MD_CTX, DigestDeleter> context(EVP_MD_CTX_new());
  std::array<unsigned char, 32> digest{};
  unsigned int length = 0;
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), first.data(), first.size()) != 1 ||
      EVP_DigestUpdate(context.get(), second.data(), second.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 || length != digest.size()) {
    return std::nullopt;
  }
  return lower_hex(digest);
}

// Cuts the head after its first end marker, so an update appended behind it leaves the fingerprint
// as it was. "abc%%EOF\nxyz" gives "abc%%EOF": found at 3, plus 5. Without a marker the whole head
// counts.
std::string_view first_revision(std::string_view head) {
  const auto end = head.find(kEndOfFile);
  return end == std::string_view::npos ? head : head.substr(0, end + kEndOfFile.size());
}

void post_system_change(const SystemRecentList& system, std::function<void()> task) {
  if (auto posted = system.post_to_main(std::move(task)); !posted) {
    logger(kOpenedLogTarget)->warn("could not reach the main thread: {}", posted.error().message);
  }
}

void warn_refused(std::string_view error) {
  logger(kOpenedLogTarget)->warn("the OS's recent list refused a change: {}", error);
}

}  // namespace

// The hash covers the tag and then the first revision; the "fp1:" in front lets a reader tell this
// kind of fingerprint by its text.
std::optional<std::string> fingerprint_of_head(std::string_view head) {
  auto digest = sha256_hex(kFingerprintTag, first_revision(head));
  if (!digest) return std::nullopt;
  return "fp1:" + *digest;
}

// Reads no more than kFingerprintSpan bytes, whatever the file's size. nullopt means the file
// could not be opened, read or hashed.
std::optional<std::string> file_fingerprint(const std::filesystem::path& path) {
  auto file = open_regular_file(path);
  if (!file) return std::nullopt;
  std::string head(kFingerprintSpan, '\0');
  const auto got = read_fully_at(file->fd.get(), 0, head);
  if (!got) return std::nullopt;
  // A file shorter than the span would otherwise be hashed with the zero bytes that fill the rest
  // of the buffer.
  head.resize(*got);
  return fingerprint_of_head(head);
}

std::uint64_t wall_clock_milliseconds() {
  using namespace std::chrono;
  const auto since = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  // A clock set before 1970 gives a negative count, which the cast would turn into a huge time: -1
  // would become 18446744073709551615.
  if (since < 0) return 0;
  return static_cast<std::uint64_t>(since);
}

void record_opened(const StateRegistry& registry, const std::filesystem::path& path, std::string_view name,
                   std::uint64_t size, std::optional<std::uint32_t> pages) {
  // With the preference off nothing is recorded, neither here nor in the OS's list.
  if (!registry.state<Prefs>().preferences().remember_recent) return;
  // A file that gives no fingerprint is still recorded, without one.
  auto fingerprint = file_fingerprint(path);
  const std::uint64_t time = wall_clock_milliseconds();
  registry.state<RecentFiles>().remember(RememberedFile{.path = path,
                                                        .name = std::string(name),
                                                        .size = size,
                                                        .pages = pages,
                                                        .fingerprint = std::move(fingerprint),
                                                        .time = time});
  const SystemRecentList* system = registry.try_state<SystemRecentList>();
  if (system == nullptr) return;
  // The task may run after this call has returned, so it owns its copy of the path. It holds the
  // list by pointer, so that state must still exist when the task runs.
  post_system_change(*system, [system, path] {
    if (auto added = system->add(path); !added) {
      warn_refused(added.error());
    }
  });
}

// Takes the size from the disk, as the saved file may differ in length from what was opened. The
// page count is not known here and is left empty; a file that cannot be asked is not recorded.
void record_saved_file(const StateRegistry& registry, const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return;
  record_opened(registry, path, display_name(path), static_cast<std::uint64_t>(status.st_size), std::nullopt);
}

// Takes the paths by value and moves them into the task, for the same reason as in record_opened.
// An empty list posts nothing.
void forget_in_system_recent(const StateRegistry& registry, std::vector<std::filesystem::path> paths) {
  const SystemRecentList* system = registry.try_state<SystemRecentList>();
  if (system == nullptr || paths.empty()) return;
  post_system_change(*system, [system, paths = std::move(paths)] {
    for (const auto& path : paths) {
      if (auto removed = system->remove(path); !removed) {
        warn_refused(removed.error());
        // One refusal ends the loop, so a list that refuses everything is logged once and not for
        // each path. The paths after it are not tried.
        return;
      }
    }
  });
}

void remove_recent(const StateRegistry& registry, std::string_view id) {
  // An id that is not in the list changes nothing in either list.
  if (auto removed = registry.state<RecentFiles>().remove(id)) forget_in_system_recent(registry, {std::move(*removed)});
}

void clear_recent(const StateRegistry& registry) {
  forget_in_system_recent(registry, registry.state<RecentFiles>().clear());
}

}  // namespace osmirapdf::desktop
