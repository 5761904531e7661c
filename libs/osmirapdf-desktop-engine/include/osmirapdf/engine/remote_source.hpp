#pragma once

// A document's file as the engine reads it: the engine may not open files, so every
// byte comes from the desktop program, asked for with ReadRange one 256 KiB chunk at
// a time. The most recently used chunks are kept, so that the reader's many small
// reads cost no round trip each.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/engine/read_registry.hpp"
#include "osmirapdf/protocol/wire.hpp"
#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::engine {

inline constexpr std::uint64_t kRemoteChunkSize = 262'144;
inline constexpr std::size_t kRemoteCachedChunks = 64;

class RemoteSource final : public cos::ByteSource {
 public:
  RemoteSource(std::shared_ptr<ReadRegistry> reads, std::uint64_t length, protocol::DocId doc,
               std::chrono::milliseconds timeout = kAnswerTimeout);

  std::uint64_t length() const override { return length_; }
  protocol::DocId doc() const { return doc_; }

  // Blocks while a chunk that is not cached is fetched. A failure names the chunk.
  cos::ReadAnswer read_at(std::uint64_t offset, std::span<char> buffer) const override;

 private:
  using Chunk = std::shared_ptr<const syntax::Bytes>;
  struct Entry {
    std::uint64_t index = 0;
    Chunk bytes;
  };

  Chunk cached(std::uint64_t index) const;
  void keep(std::uint64_t index, Chunk bytes) const;
  // The chunk's bytes, or the failure's message.
  [[nodiscard]] std::expected<Chunk, std::string> fetch(std::uint64_t start, std::uint32_t length) const;

  std::shared_ptr<ReadRegistry> reads_;
  std::uint64_t length_;
  protocol::DocId doc_;
  std::chrono::milliseconds timeout_;
  mutable std::mutex mutex_;
  mutable std::list<Entry> chunks_;  // the most recently used first
};

}  // namespace osmirapdf::engine
