#pragma once

// The registry of open documents, shared by every window. The desktop program, not
// the engine, owns the user's files: it keeps each document's file open read-only
// for as long as the document is open and answers the engine's byte-range reads from
// that descriptor, so a file renamed over the document is still read as it was
// opened, and one truncated in place is reported as shorter. The registry's lock is
// never held during file input or output.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/desktop/client/secret_buffer.hpp"
#include "osmirapdf/desktop/error/system_error.hpp"
#include "osmirapdf/desktop/files/file_stamp.hpp"
#include "osmirapdf/protocol/wire.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/secret_bytes.hpp"

namespace osmirapdf::desktop {

// The largest read the engine may ask for.
inline constexpr std::uint32_t kMaxFileRead = 16'777'216;

// A document's file as it was opened; the descriptor closes with its last holder.
class OpenedFile {
 public:
  OpenedFile(int fd, std::optional<FileTime> modified, std::uint64_t len)
      : fd_(fd), modified_(modified), len_(len) {}
  ~OpenedFile();
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;

  int fd() const { return fd_; }
  const std::optional<FileTime>& modified() const { return modified_; }
  // Every read is bounded by this length.
  std::uint64_t len() const { return len_; }

 private:
  int fd_;
  std::optional<FileTime> modified_;
  std::uint64_t len_;
};

struct OpenedFileEntry {
  std::optional<SecretBuffer> password;  // the one that unlocked it, for reopening
  StampResult stamp;
  std::filesystem::path path;  // as registered
  std::string window;
  std::optional<std::filesystem::path> canonical;
  std::shared_ptr<const OpenedFile> file;
};

class OpenedFiles {
 public:
  struct Registered {
    protocol::DocId doc = 0;
    std::uint64_t len = 0;
  };
  // Opens the file (only a regular file) and registers it for the window under a new
  // DocId, the first being 1; ids are never reused.
  [[nodiscard]] std::expected<Registered, SystemError> register_file(const std::filesystem::path& path,
                                                                     std::string_view window);
  // After a save: the document reads from the new path; an open failure leaves the
  // entry as it was; an unknown id is ignored.
  [[nodiscard]] std::expected<void, SystemError> rebind(protocol::DocId doc, const std::filesystem::path& path);

  struct Reopen {
    protocol::DocId doc = 0;
    std::uint64_t len = 0;
    std::optional<syntax::SecretBytes> password;
  };
  // The window's documents in ascending id order.
  std::vector<Reopen> reopen_list(std::string_view window) const;
  void remove_window(std::string_view window);
  bool remove(protocol::DocId doc);
  bool belongs_to(protocol::DocId doc, std::string_view window) const;
  bool has_documents(std::string_view window) const;
  void move_to_window(protocol::DocId doc, std::string_view window);

  // A copy of the kept password as text (invalid UTF-8 replaced).
  std::optional<syntax::SecretBytes> kept_password(protocol::DocId doc) const;
  // Replaces the kept password; the previous one is wiped.
  void keep_password(protocol::DocId doc, SecretBuffer password);
  void forget_password(protocol::DocId doc);

  std::optional<std::filesystem::path> path_of(protocol::DocId doc) const;
  // The last component of the path as text, empty when there is none.
  std::string name_of(protocol::DocId doc) const;
  std::optional<std::uint64_t> len_of(protocol::DocId doc) const;
  // The file kept open for the engine's reads: the bytes the engine's document was
  // read from, up to its recorded length, whatever has since happened at its path.
  std::shared_ptr<const OpenedFile> opened_file(protocol::DocId doc) const;

  struct Found {
    protocol::DocId doc = 0;
    std::string window;
  };
  // The first document, by id, whose canonical path is the path's.
  std::optional<Found> find_by_path(const std::filesystem::path& path) const;

  enum class DiskState { unknown_document, changed, unchanged };
  // Changed when the stamp kept at registration is a failure, when a fresh one cannot
  // be taken, or when the two differ.
  DiskState changed_on_disk(protocol::DocId doc) const;
  // The descriptor still reports the recorded length and modification time.
  bool unchanged_since_open(protocol::DocId doc) const;

  // The engine's read, on behalf of the window's engine; failures are texts for the
  // engine: "no such document", "read too large", "read past the end of the file",
  // "the file is shorter than when it was opened", or the system's.
  [[nodiscard]] std::expected<syntax::Bytes, SystemError> read_range(std::string_view window, protocol::DocId doc,
                                                                     std::uint64_t offset,
                                                                     std::uint32_t length) const;

 private:
  struct Opened {
    std::shared_ptr<const OpenedFile> file;
    std::optional<std::filesystem::path> canonical;
    StampResult stamp;
  };
  static std::expected<Opened, SystemError> open(const std::filesystem::path& path);

  const OpenedFileEntry* find(protocol::DocId doc) const;
  OpenedFileEntry* find(protocol::DocId doc);

  std::atomic<std::uint32_t> next_doc_{0};
  mutable std::mutex mutex_;
  std::map<protocol::DocId, OpenedFileEntry> entries_;
};

}  // namespace osmirapdf::desktop
