#pragma once

// Opening a user's file for reading without letting a FIFO or a device named like a
// document hang the thread: the open does not block, and only a regular file is
// kept, switched back to blocking reads.

#include <sys/stat.h>

#include <expected>
#include <cstdint>
#include <filesystem>
#include <span>
#include <utility>

#include "osmirapdf/desktop/error/system_error.hpp"

namespace osmirapdf::desktop {

// Owns one descriptor and closes it.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();

  int get() const { return fd_; }
  // Hands the descriptor over to the caller.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

struct RegularFile {
  FileDescriptor fd;
  struct stat status {};
};

// Read-only and close-on-exec; anything but a regular file is the failure of kind
// invalid input.
[[nodiscard]] std::expected<RegularFile, SystemError> open_regular_file(const std::filesystem::path& path);

// Positioned reads into `out` until it is full, retried when interrupted and
// continued after short reads; the count read, short only at the end of the file.
[[nodiscard]] std::expected<std::size_t, SystemError> read_fully_at(int fd, std::uint64_t offset,
                                                                    std::span<char> out);

}  // namespace osmirapdf::desktop
