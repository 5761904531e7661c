/*
 * Keeps the table of opened documents: for each id the owning window, the path, the open
 * descriptor, the file's stamp and perhaps a password. One mutex guards the entries, and the slow
 * work on files is done outside it. Readers copy the shared file out under the lock, so closing or
 * rebinding a document can't close the descriptor under a read in progress. Lengths and times are
 * those seen at opening, which the later checks for change compare against.
 */
#include "osmirapdf/desktop/client/opened_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "files/regular_file.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::desktop {
namespace {

SystemError read_refused(std::string text) { return SystemError::with_kind(IoKind::invalid_input, std::move(text)); }

std::optional<FileTime> modified_of(const struct stat& status) {
  return file_time(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
}

// The error_code overload doesn't throw, so a path that can't be resolved, such as a missing file,
// gives none.
std::optional<std::filesystem::path> canonical_of(const std::filesystem::path& path) {
  std::error_code error;
  auto canonical = std::filesystem::canonical(path, error);
  if (error) return std::nullopt;
  return canonical;
}

syntax::SecretBytes secret_copy(const SecretBuffer& password) {
  return syntax::SecretBytes(syntax::BytesView(password.bytes().data(), password.size()));
}

}  // namespace

// Runs when the last shared owner lets go, which may be a reader that outlives the table entry.
OpenedFile::~OpenedFile() { ::close(fd_); }

std::expected<OpenedFiles::Opened, SystemError> OpenedFiles::open(const std::filesystem::path& path) {
  auto opened = open_regular_file(path);
  if (!opened) return std::unexpected(opened.error());
  // Size and time come with the opened descriptor, so they describe the file that will be read
  // even if the path is replaced afterwards.
  const auto len = static_cast<std::uint64_t>(opened->status.st_size);
  const auto modified = modified_of(opened->status);
  auto file = std::make_shared<const OpenedFile>(opened->fd.release(), modified, len);
  // Neither a missing canonical path nor a missing stamp fails the open; find_by_path and
  // changed_on_disk deal with them.
  return Opened{std::move(file), canonical_of(path), take_file_stamp(path)};
}

// Takes no lock: the caller must hold mutex_ and use the pointer only while it does.
const OpenedFileEntry* OpenedFiles::find(protocol::DocId doc) const {
  const auto found = entries_.find(doc);
  return found == entries_.end() ? nullptr : &found->second;
}

OpenedFileEntry* OpenedFiles::find(protocol::DocId doc) {
  const auto found = entries_.find(doc);
  return found == entries_.end() ? nullptr : &found->second;
}

std::expected<OpenedFiles::Registered, SystemError> OpenedFiles::register_file(const std::filesystem::path& path,
                                                                               std::string_view window) {
  // Done before the lock and before an id is taken, so a file that can't be opened uses up no id.
  auto opened = open(path);
  if (!opened) return std::unexpected(opened.error());
  const std::uint64_t len = opened->file->len();
  // Ids are never reused: past the last one, nothing more registers.
  std::uint32_t taken = next_doc_.load();
  do {
    if (taken == std::numeric_limits<std::uint32_t>::max()) {
      return std::unexpected(SystemError::with_kind(IoKind::other, "too many documents were opened"));
    }
  } while (!next_doc_.compare_exchange_weak(taken, taken + 1));
  const protocol::DocId doc = taken + 1;
  std::scoped_lock lock(mutex_);
  entries_.emplace(doc, OpenedFileEntry{.password = std::nullopt,
                                        .stamp = std::move(opened->stamp),
                                        .path = path,
                                        .window = std::string(window),
                                        .canonical = std::move(opened->canonical),
                                        .file = std::move(opened->file)});
  return Registered{doc, len};
}

// Points a document at another file while its id, window and password stay. If the id is unknown,
// the newly opened file is simply closed again and the call still succeeds.
std::expected<void, SystemError> OpenedFiles::rebind(protocol::DocId doc, const std::filesystem::path& path) {
  auto opened = open(path);
  if (!opened) return std::unexpected(opened.error());
  // Declared before the lock and so destroyed after it: the old descriptor, if this was its last
  // owner, closes with the mutex released.
  std::shared_ptr<const OpenedFile> previous;
  std::scoped_lock lock(mutex_);
  if (OpenedFileEntry* entry = find(doc)) {
    entry->path = path;
    entry->canonical = std::move(opened->canonical);
    entry->stamp = std::move(opened->stamp);
    previous = std::exchange(entry->file, std::move(opened->file));
  }
  return {};
}

std::vector<OpenedFiles::Reopen> OpenedFiles::reopen_list(std::string_view window) const {
  std::vector<Reopen> list;
  std::scoped_lock lock(mutex_);
  for (const auto& [doc, entry] : entries_) {
    if (entry.window != window) continue;
    // Each password is copied, so the list stays usable after the lock is gone.
    list.push_back(Reopen{doc, entry.file->len(),
                          entry.password ? std::optional(secret_copy(*entry.password)) : std::nullopt});
  }
  return list;
}

void OpenedFiles::remove_window(std::string_view window) {
  std::vector<OpenedFileEntry> removed;  // their descriptors close after the lock
  std::scoped_lock lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.window == window) {
      // Moved out before the erase, which would otherwise destroy the entry under the lock.
      removed.push_back(std::move(it->second));
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

bool OpenedFiles::remove(protocol::DocId doc) {
  std::optional<OpenedFileEntry> removed;
  std::scoped_lock lock(mutex_);
  auto node = entries_.extract(doc);
  if (node.empty()) return false;
  // The node is declared after the lock and dies before it is released; moving the entry into
  // `removed` puts off closing the file until then.
  removed.emplace(std::move(node.mapped()));
  return true;
}

bool OpenedFiles::belongs_to(protocol::DocId doc, std::string_view window) const {
  std::scoped_lock lock(mutex_);
  const OpenedFileEntry* entry = find(doc);
  return entry != nullptr && entry->window == window;
}

bool OpenedFiles::has_documents(std::string_view window) const {
  std::scoped_lock lock(mutex_);
  return std::ranges::any_of(entries_, [&](const auto& entry) { return entry.second.window == window; });
}

void OpenedFiles::move_to_window(protocol::DocId doc, std::string_view window) {
  std::scoped_lock lock(mutex_);
  if (OpenedFileEntry* entry = find(doc)) entry->window = window;
}

// Gives a copy that is valid UTF-8. Other bytes are decoded with replacements, so the copy can
// differ from what was kept.
std::optional<syntax::SecretBytes> OpenedFiles::kept_password(protocol::DocId doc) const {
  std::scoped_lock lock(mutex_);
  const OpenedFileEntry* entry = find(doc);
  if (entry == nullptr || !entry->password) return std::nullopt;
  const syntax::BytesView bytes(entry->password->bytes().data(), entry->password->size());
  if (syntax::is_valid_utf8(bytes)) return syntax::SecretBytes(bytes);
  std::string text = syntax::utf8_decode_lossy(bytes);
  syntax::SecretBytes copy{syntax::BytesView(text)};
  // The decoded text is an ordinary string, so it is wiped before its memory is freed, over its
  // capacity and not just its length.
  syntax::secure_wipe(text.data(), text.capacity());
  return copy;
}

void OpenedFiles::keep_password(protocol::DocId doc, SecretBuffer password) {
  std::scoped_lock lock(mutex_);
  // If the document was closed meanwhile, the password is dropped.
  if (OpenedFileEntry* entry = find(doc)) entry->password = std::move(password);
}

void OpenedFiles::forget_password(protocol::DocId doc) {
  std::scoped_lock lock(mutex_);
  if (OpenedFileEntry* entry = find(doc)) entry->password.reset();
}

std::optional<std::filesystem::path> OpenedFiles::path_of(protocol::DocId doc) const {
  std::scoped_lock lock(mutex_);
  const OpenedFileEntry* entry = find(doc);
  if (entry == nullptr) return std::nullopt;
  return entry->path;
}

// The last part of the path: "/a/b.pdf" gives "b.pdf". An unknown id, a path ending in a slash and
// ".." give an empty name. path_of takes the lock itself, so it mustn't be held here.
std::string OpenedFiles::name_of(protocol::DocId doc) const {
  const auto path = path_of(doc);
  if (!path) return {};
  const std::string name = path->filename().string();
  if (name == "..") return {};
  return syntax::utf8_decode_lossy(name);
}

// The length at opening, not the file's present one.
std::optional<std::uint64_t> OpenedFiles::len_of(protocol::DocId doc) const {
  std::scoped_lock lock(mutex_);
  const OpenedFileEntry* entry = find(doc);
  if (entry == nullptr) return std::nullopt;
  return entry->file->len();
}

std::shared_ptr<const OpenedFile> OpenedFiles::opened_file(protocol::DocId doc) const {
  std::scoped_lock lock(mutex_);
  const OpenedFileEntry* entry = find(doc);
  return entry == nullptr ? nullptr : entry->file;
}

std::optional<OpenedFiles::Found> OpenedFiles::find_by_path(const std::filesystem::path& path) const {
  // Resolving the path touches the disk, so it comes before the lock. Two spellings or a symbolic
  // link to the same file then compare equal.
  const auto canonical = canonical_of(path);
  if (!canonical) return std::nullopt;
  std::scoped_lock lock(mutex_);
  for (const auto& [doc, entry] : entries_) {
    if (entry.canonical == canonical) return Found{doc, entry.window};
  }
  return std::nullopt;
}

// Looks at whatever the path names now, so a file replaced by another is noticed. A stamp missing
// from either side counts as changed.
OpenedFiles::DiskState OpenedFiles::changed_on_disk(protocol::DocId doc) const {
  std::optional<FileStamp> stored;
  std::filesystem::path path;
  {
    std::scoped_lock lock(mutex_);
    const OpenedFileEntry* entry = find(doc);
    if (entry == nullptr) return DiskState::unknown_document;
    if (!entry->stamp) return DiskState::changed;
    // Stamp and path are copied so that the disk is asked without the lock.
    stored = *entry->stamp;
    path = entry->path;
  }
  const StampResult fresh = take_file_stamp(path);
  return fresh && same_file_state(*stored, *fresh) ? DiskState::unchanged : DiskState::changed;
}

// Asks the open descriptor and not the path: this tells whether the bytes being read were altered
// in place, while a new file put at the same path goes unseen.
bool OpenedFiles::unchanged_since_open(protocol::DocId doc) const {
  std::shared_ptr<const OpenedFile> file;
  {
    std::scoped_lock lock(mutex_);
    const OpenedFileEntry* entry = find(doc);
    if (entry == nullptr) return false;
    file = entry->file;
  }
  struct stat status {};
  if (::fstat(file->fd(), &status) != 0) return false;
  return static_cast<std::uint64_t>(status.st_size) == file->len() && modified_of(status) == file->modified();
}

// Reads for the engine of the owning window. The range is cut at the length seen on opening: in a
// file of 1000 bytes, 200 bytes from offset 900 gives 100.
std::expected<syntax::Bytes, SystemError> OpenedFiles::read_range(std::string_view window, protocol::DocId doc,
                                                                  std::uint64_t offset, std::uint32_t length) const {
  std::shared_ptr<const OpenedFile> file;
  {
    std::scoped_lock lock(mutex_);
    const OpenedFileEntry* entry = find(doc);
    if (entry == nullptr || entry->window != window) return std::unexpected(read_refused("no such document"));
    file = entry->file;
  }
  if (length > kMaxFileRead) return std::unexpected(read_refused("read too large"));
  // An empty read exactly at the end is allowed, one that wants bytes there isn't. The check also
  // keeps the subtraction below from wrapping.
  if (offset > file->len() || (length != 0 && offset == file->len())) {
    return std::unexpected(read_refused("read past the end of the file"));
  }
  syntax::Bytes bytes(std::min<std::uint64_t>(file->len() - offset, length), '\0');
  const auto got = read_fully_at(file->fd(), offset, bytes);
  if (!got) return std::unexpected(got.error());
  // The buffer was sized by the recorded length, so fewer bytes mean the file has shrunk; the read
  // fails instead of returning zero padding.
  if (*got < bytes.size()) return std::unexpected(read_refused("the file is shorter than when it was opened"));
  return bytes;
}

}  // namespace osmirapdf::desktop
