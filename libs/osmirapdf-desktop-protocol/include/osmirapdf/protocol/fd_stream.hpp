#pragma once

// Byte streams over file descriptors, with the system calls read and write only.
// Interrupted calls are retried. Neither owns its descriptor.

#include <cstddef>
#include <vector>

#include "osmirapdf/protocol/byte_stream.hpp"

namespace osmirapdf::protocol {

// A buffered reader: small reads come from its buffer, reads of at least a buffer's
// size go straight into the caller's memory. A descriptor that is closed or invalid
// reads as the end of the stream. Bytes handed out are wiped from the buffer, since
// frame headers pass through it.
class FdReader final : public ByteReader {
 public:
  explicit FdReader(int fd, std::size_t buffer_size = 64 * 1024);

  [[nodiscard]] std::expected<std::size_t, std::error_code> read_some(
      std::span<char> buffer) override;

 private:
  [[nodiscard]] std::expected<std::size_t, std::error_code> read_fd(std::span<char> buffer);

  int fd_;
  std::vector<char> buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

// A buffered writer: small writes gather in its buffer until flush, large ones go
// straight to the descriptor after what is buffered; gathered parts go out with
// what is buffered in one writev, copied nowhere. The buffer is wiped once written,
// since what passes through it may be a secret. A buffer size of 0 writes through.
class FdWriter final : public ByteWriter {
 public:
  explicit FdWriter(int fd, std::size_t buffer_size = 64 * 1024);
  // Bytes still buffered are not written: a writer is flushed by its user, who can
  // see the failure.
  ~FdWriter() override = default;

  [[nodiscard]] std::expected<void, std::error_code> write_all(syntax::BytesView bytes) override;
  [[nodiscard]] std::expected<void, std::error_code> write_parts(
      std::span<const syntax::BytesView> parts) override;
  [[nodiscard]] std::expected<void, std::error_code> flush() override;

 private:
  [[nodiscard]] std::expected<void, std::error_code> write_fd(syntax::BytesView bytes);

  int fd_;
  std::size_t capacity_;
  std::vector<char> buffer_;
};

// Standard error, unbuffered: every write goes straight to descriptor 2, so threads
// may share it.
FdWriter& standard_error_writer();

}  // namespace osmirapdf::protocol
