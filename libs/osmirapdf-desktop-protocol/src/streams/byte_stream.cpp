/*
 * Supplies the loops that build whole transfers from a stream's basic calls.
 */
#include "osmirapdf/protocol/byte_stream.hpp"

namespace osmirapdf::protocol {

// Stops at the first failure, when earlier parts may already be written.
std::expected<void, std::error_code> ByteWriter::write_parts(std::span<const syntax::BytesView> parts) {
  for (const syntax::BytesView part : parts) {
    if (auto written = write_all(part); !written) return written;
  }
  return {};
}

std::expected<std::size_t, std::error_code> read_fully(ByteReader& reader,
                                                       std::span<char> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    auto count = reader.read_some(buffer.subspan(done));
    if (!count) return std::unexpected(count.error());
    // Zero marks the end of the stream; the short count is returned as a success for the caller to
    // judge.
    if (*count == 0) break;
    done += *count;
  }
  return done;
}

}  // namespace osmirapdf::protocol
