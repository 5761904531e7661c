/*
 * Reads whole files into strings and replaces files by writing a temporary sibling and renaming it
 * over the target. write_text_file holds a per-target mutex around write_unshared_text_file, which
 * creates the folder, writes, syncs, closes and renames in that order. Failures come back as
 * values; read_stored_file reduces them to an empty optional and logs those other than a missing
 * file.
 */
#include "osmirapdf/desktop/store/stored_json.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "error/log.hpp"
#include "osmirapdf/syntax/overloaded.hpp"
#include "osmirapdf/syntax/scope_guard.hpp"

namespace osmirapdf::desktop {
namespace {

SystemError last_error() { return SystemError::from_errno(errno); }

// One lock per target, kept while some writer holds it: writers of one file (the
// graphics starts are written from several threads) must not mix their bytes in the
// shared temporary file before the rename.
std::shared_ptr<std::mutex> target_lock(const std::filesystem::path& target) {
  // This mutex guards only the map and is released on return, so a slow write to one target
  // doesn't hold up lookups for another.
  static std::mutex registry_mutex;
  static std::map<std::string, std::weak_ptr<std::mutex>> registry;
  const std::lock_guard lock(registry_mutex);
  // Entries hold weak pointers, so a lock dies with its last writer; sweeping here keeps the map
  // from growing with every path ever written.
  std::erase_if(registry, [](const auto& entry) { return entry.second.expired(); });
  // Normalising lets different spellings share a lock: "/a/x/../b" and "/a/b" both become "/a/b".
  auto& slot = registry[std::filesystem::absolute(target).lexically_normal().native()];
  auto held = slot.lock();
  if (!held) {
    held = std::make_shared<std::mutex>();
    slot = held;
  }
  return held;
}

// Loops because write may accept only part of the text; the view shrinks by what was taken until
// it is empty. Success also means fsync has succeeded, and an empty text skips straight to that
// sync.
std::expected<void, StoreError> write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(StoreError(last_error()));
    }
    if (written == 0) {
      return std::unexpected(StoreError(SystemError::with_kind(IoKind::other, "failed to write whole buffer")));
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return std::unexpected(StoreError(last_error()));
  }
  return {};
}

}  // namespace

std::string store_error_text(const StoreError& error) {
  return std::visit(syntax::Overloaded{[](const SystemError& e) { return e.text(); },
                                       [](const json::WriteError& e) { return e.message; }},
                    error);
}

std::expected<void, StoreError> write_text_file(const std::filesystem::path& target, std::string_view text) {
  // The shared pointer is declared before the guard and so destroyed after it, which keeps the
  // mutex alive until it has been unlocked.
  const auto lock = target_lock(target);
  const std::lock_guard hold(*lock);
  return write_unshared_text_file(target, text);
}

// Takes no lock itself. The caller must make sure nobody else writes the same target meanwhile,
// since both would use the same ".tmp" name.
std::expected<void, StoreError> write_unshared_text_file(const std::filesystem::path& target, std::string_view text) {
  if (const auto folder = target.parent_path(); !folder.empty()) {
    std::error_code failed;
    std::filesystem::create_directories(folder, failed);
    if (failed) return std::unexpected(StoreError(SystemError::from_errno(failed.value())));
  }
  // Appending to the full name keeps the temporary in the target's folder, hence normally on one
  // filesystem, which rename requires. "prefs.json" becomes "prefs.json.tmp".
  std::filesystem::path temporary = target;
  temporary += ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(StoreError(last_error()));
  auto written = write_all(fd, text);
  // The descriptor is closed whether or not the write worked, but a close error is reported only
  // when there is no earlier one to keep.
  if (::close(fd) != 0 && written) written = std::unexpected(StoreError(last_error()));
  if (!written) return written;
  // Rename swaps the file in one step, so a reader opening the target sees the old content or the
  // new, not a mixture.
  if (::rename(temporary.c_str(), target.c_str()) != 0) return std::unexpected(StoreError(last_error()));
  return {};
}

std::expected<std::string, SystemError> read_file_bytes(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  syntax::ScopeGuard close_file([fd] { ::close(fd); });
  std::string bytes;
  char chunk[16384];
  while (true) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      // The error is built from errno before the guard closes the descriptor on the way out, so
      // close can't overwrite it.
      return std::unexpected(last_error());
    }
    if (got == 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
}

std::optional<std::string> read_stored_file(const std::filesystem::path& file, std::string_view name) {
  auto bytes = read_file_bytes(file);
  if (bytes) return std::move(*bytes);
  if (bytes.error().kind() != IoKind::not_found) {
    logger(kStoreLogTarget)->warn("could not read the {}; starting afresh: {}", name, bytes.error().text());
  }
  return std::nullopt;
}

void warn_damaged(std::string_view name, std::string_view error) {
  logger(kStoreLogTarget)->warn("the {} was damaged; starting afresh: {}", name, error);
}

}  // namespace osmirapdf::desktop
