/*
 * Buffers reads and writes on file descriptors. The reader refills its buffer only once it is used
 * up, and the writer gathers small pieces until a flush or until one does not fit. Both wipe
 * buffered bytes after passing them on, since requests can carry passwords. Byte order is kept by
 * emptying the buffer before anything goes around it.
 */
#include "osmirapdf/protocol/fd_stream.hpp"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "osmirapdf/syntax/secret_bytes.hpp"

namespace osmirapdf::protocol {

FdReader::FdReader(int fd, std::size_t buffer_size) : fd_(fd), buffer_(std::max<std::size_t>(buffer_size, 1)) {}

std::expected<std::size_t, std::error_code> FdReader::read_fd(std::span<char> buffer) {
  while (true) {
    const ssize_t count = ::read(fd_, buffer.data(), buffer.size());
    if (count >= 0) return static_cast<std::size_t>(count);
    // A signal arrived before any byte was read, so trying again loses nothing.
    if (errno == EINTR) continue;
    // A standard input that was closed or never opened has nothing to give.
    if (errno == EBADF) return 0;
    return std::unexpected(std::error_code(errno, std::system_category()));
  }
}

std::expected<std::size_t, std::error_code> FdReader::read_some(std::span<char> buffer) {
  if (buffer.empty()) return 0;
  if (start_ == end_) {
    // A request at least as large as the buffer skips the extra copy. This is possible only
    // because the buffer is empty here; otherwise new bytes would overtake buffered ones.
    if (buffer.size() >= buffer_.size()) return read_fd(buffer);
    auto count = read_fd(buffer_);
    if (!count) return count;
    start_ = 0;
    end_ = *count;
    if (end_ == 0) return 0;
  }
  // This can be less than was asked for: with 3 bytes buffered and 10 wanted it returns 3, and
  // read_fully calls again for the rest.
  const std::size_t count = std::min(buffer.size(), end_ - start_);
  std::memcpy(buffer.data(), buffer_.data() + start_, count);
  syntax::secure_wipe(buffer_.data() + start_, count);
  start_ += count;
  return count;
}

FdWriter::FdWriter(int fd, std::size_t buffer_size) : fd_(fd), capacity_(buffer_size) {
  // Reserved once, and write_all never buffers more than capacity_, so the buffer does not
  // reallocate and leave old bytes behind unwiped.
  buffer_.reserve(capacity_);
}

std::expected<void, std::error_code> FdWriter::write_fd(syntax::BytesView bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd_, bytes.data(), bytes.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::error_code(errno, std::system_category()));
    }
    // No progress on a non-empty write would make this loop run forever, so it counts as an error.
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
  // Buffered bytes are older and must go out first.
  if (auto flushed = flush(); !flushed) return flushed;
  // With a capacity of 0 each non-empty piece takes this path, which makes the writer unbuffered.
  if (bytes.size() >= capacity_) return write_fd(bytes);
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return {};
}

std::expected<void, std::error_code> FdWriter::write_parts(std::span<const syntax::BytesView> parts) {
  // A frame has three parts; more are written in turns of this many.
  constexpr std::size_t kMostParts = 8;
  if (parts.size() > kMostParts) {
    for (std::size_t at = 0; at < parts.size(); at += kMostParts) {
      if (auto written = write_parts(parts.subspan(at, std::min(kMostParts, parts.size() - at))); !written) {
        return written;
      }
    }
    return {};
  }
  // The extra slot is for bytes already buffered, which go out ahead of the parts.
  std::array<iovec, kMostParts + 1> vector{};
  std::size_t count = 0;
  const auto add = [&](syntax::BytesView bytes) {
    // Skipping empty pieces means that a zero from writev below can only be a lack of progress.
    if (bytes.empty()) return;
    vector[count++] = {const_cast<char*>(bytes.data()), bytes.size()};
  };
  add({buffer_.data(), buffer_.size()});
  for (const syntax::BytesView part : parts) add(part);
  std::expected<void, std::error_code> result;
  for (std::size_t first = 0; first < count;) {
    const ssize_t written = ::writev(fd_, vector.data() + first, static_cast<int>(count - first));
    if (written < 0) {
      if (errno == EINTR) continue;
      result = std::unexpected(std::error_code(errno, std::system_category()));
      break;
    }
    if (written == 0) {
      result = std::unexpected(std::make_error_code(std::errc::io_error));
      break;
    }
    // Past the parts written whole, into the one cut short.
    auto left = static_cast<std::size_t>(written);
    while (first < count && left >= vector[first].iov_len) left -= vector[first++].iov_len;
    // With entries of 10, 5 and 20 bytes and 12 written, the first is passed whole and the second
    // now starts 2 bytes in with 3 left.
    if (first < count) {
      vector[first].iov_base = static_cast<char*>(vector[first].iov_base) + left;
      vector[first].iov_len -= left;
    }
  }
  // Cleared after a failure too: some of these bytes may already be out, and a later flush would
  // send them twice.
  syntax::secure_wipe(buffer_.data(), buffer_.size());
  buffer_.clear();
  return result;
}

std::expected<void, std::error_code> FdWriter::flush() {
  if (buffer_.empty()) return {};
  auto written = write_fd({buffer_.data(), buffer_.size()});
  syntax::secure_wipe(buffer_.data(), buffer_.size());
  buffer_.clear();
  return written;
}

// One unbuffered writer, created at the first call and shared by all callers.
FdWriter& standard_error_writer() {
  static FdWriter writer(STDERR_FILENO, 0);
  return writer;
}

}  // namespace osmirapdf::protocol
