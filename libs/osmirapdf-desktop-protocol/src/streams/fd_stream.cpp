#include "osmirapdf/protocol/fd_stream.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "osmirapdf/syntax/secret_bytes.hpp"

namespace osmirapdf::protocol {

FdReader::FdReader(int fd, std::size_t buffer_size) : fd_(fd), buffer_(std::max<std::size_t>(buffer_size, 1)) {}

std::expected<std::size_t, std::error_code> FdReader::read_fd(std::span<char> buffer) {
  while (true) {
    const ssize_t count = ::read(fd_, buffer.data(), buffer.size());
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno == EINTR) continue;
    // A standard input that was closed or never opened has nothing to give.
    if (errno == EBADF) return 0;
    return std::unexpected(std::error_code(errno, std::system_category()));
  }
}

std::expected<std::size_t, std::error_code> FdReader::read_some(std::span<char> buffer) {
  if (buffer.empty()) return 0;
  if (start_ == end_) {
    if (buffer.size() >= buffer_.size()) return read_fd(buffer);
    auto count = read_fd(buffer_);
    if (!count) return count;
    start_ = 0;
    end_ = *count;
    if (end_ == 0) return 0;
  }
  const std::size_t count = std::min(buffer.size(), end_ - start_);
  std::memcpy(buffer.data(), buffer_.data() + start_, count);
  syntax::secure_wipe(buffer_.data() + start_, count);
  start_ += count;
  return count;
}

FdWriter::FdWriter(int fd, std::size_t buffer_size) : fd_(fd), capacity_(buffer_size) {
  buffer_.reserve(capacity_);
}

std::expected<void, std::error_code> FdWriter::write_fd(syntax::BytesView bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd_, bytes.data(), bytes.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::error_code(errno, std::system_category()));
    }
    if (count == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return {};
}

std::expected<void, std::error_code> FdWriter::write_all(syntax::BytesView bytes) {
  if (buffer_.size() + bytes.size() <= capacity_) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return {};
  }
  if (auto flushed = flush(); !flushed) return flushed;
  if (bytes.size() >= capacity_) return write_fd(bytes);
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return {};
}

std::expected<void, std::error_code> FdWriter::flush() {
  if (buffer_.empty()) return {};
  auto written = write_fd({buffer_.data(), buffer_.size()});
  syntax::secure_wipe(buffer_.data(), buffer_.size());
  buffer_.clear();
  return written;
}

FdWriter& standard_error_writer() {
  static FdWriter writer(STDERR_FILENO, 0);
  return writer;
}

}  // namespace osmirapdf::protocol
