/*
 * Owns file descriptors, opens regular files for reading and reads them at given offsets. The type
 * is tested after a non-blocking open, and the flag is cleared before the file is handed out.
 */
#include "files/regular_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace osmirapdf::desktop {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    // Leaves -1 in the source, so its destructor does not close the descriptor that now belongs
    // here.
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<RegularFile, SystemError> open_regular_file(const std::filesystem::path& path) {
  RegularFile file;
  file.fd = FileDescriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.fd.get() < 0) return std::unexpected(SystemError::from_errno(errno));
  // Asks the open descriptor, not the path, so the type tested is that of the very file that will
  // be read, even if the path is renamed meanwhile.
  if (::fstat(file.fd.get(), &file.status) != 0) return std::unexpected(SystemError::from_errno(errno));
  if (!S_ISREG(file.status.st_mode)) {
    return std::unexpected(SystemError::with_kind(IoKind::invalid_input, "not a regular file"));
  }
  const int flags = ::fcntl(file.fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return std::unexpected(SystemError::from_errno(errno));
  }
  return file;
}

std::expected<std::size_t, SystemError> read_fully_at(int fd, std::uint64_t offset, std::span<char> out) {
  std::size_t have = 0;
  while (have < out.size()) {
    const ssize_t got = ::pread(fd, out.data() + have, out.size() - have, static_cast<off_t>(offset + have));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(SystemError::from_errno(errno));
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  return have;
}

}  // namespace osmirapdf::desktop
