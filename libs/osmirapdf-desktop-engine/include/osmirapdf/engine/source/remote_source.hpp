#pragma once

// A document's file as the engine reads it: the engine may not open files, so every
// byte comes from the desktop program, asked for with ReadRange one 256 KiB chunk at
// a time. The most recently used chunks are kept, so that the reader's many small
// reads cost no round trip each. Chunks the reader says it is about to read are
// asked for a few ahead, so that their answers cross the pipe while it works.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/engine/loop/read_registry.hpp"
#include "osmirapdf/protocol/wire.hpp"
#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::engine {

inline constexpr std::uint64_t kRemoteChunkSize = 262'144;
inline constexpr std::size_t kRemoteCachedChunks = 64;
// Chunks asked for ahead of the reader and not yet read, at most.
inline constexpr std::size_t kRemoteChunksAhead = 8;

class RemoteSource final : public cos::ByteSource {
 public:
  RemoteSource(std::shared_ptr<ReadRegistry> reads, std::uint64_t length, protocol::DocId doc,
               std::chrono::milliseconds timeout = kAnswerTimeout);
  // Questions still open are forgotten, so that their answers are dropped.
  ~RemoteSource() override;
  RemoteSource(const RemoteSource&) = delete;
  RemoteSource& operator=(const RemoteSource&) = delete;

  std::uint64_t length() const override { return length_; }
  protocol::DocId doc() const { return doc_; }

  // Blocks while a chunk that is not cached is fetched. A failure names the chunk.
  cos::ReadAnswer read_at(std::uint64_t offset, std::span<char> buffer) const override;

  // Replaces the chunks to ask for ahead with those of these ranges, in order, and
  // asks for the first few. Each chunk read of those asks for the next one.
  void expect_reads(std::span<const cos::ByteRange> ranges) const override;

  // The chunks fetched stay cached here and are lent whole; blocks like read_at.
  bool lends_blocks() const override { return true; }
  LentBlock held_block(std::uint64_t offset) const override;

 private:
  using Chunk = std::shared_ptr<const syntax::Bytes>;
  struct Entry {
    std::uint64_t index = 0;
    Chunk bytes;
  };
  struct Asked {
    protocol::ReqId request = 0;
    std::chrono::steady_clock::time_point when;
  };

  Chunk cached(std::uint64_t index) const;
  // The chunk from the cache, else fetched and kept; a failure names the chunk.
  [[nodiscard]] std::expected<Chunk, std::string> chunk_at(std::uint64_t index) const;
  void keep(std::uint64_t index, Chunk bytes) const;
  std::uint32_t chunk_length(std::uint64_t start) const;
  // The chunk's bytes, or the failure's message.
  [[nodiscard]] std::expected<Chunk, std::string> fetch(std::uint64_t start, std::uint32_t length) const;
  // The answer to a question for the chunk at start checked and turned into its bytes.
  [[nodiscard]] std::expected<Chunk, std::string> received(
      std::uint64_t start, std::uint32_t length,
      std::expected<syntax::Bytes, AskFailure> answer) const;
  // The question asked ahead for the chunk, taken out for its caller to wait on.
  std::optional<Asked> claim(std::uint64_t index) const;
  // Asks for wanted chunks until kRemoteChunksAhead are open.
  void ask_ahead() const;

  std::shared_ptr<ReadRegistry> reads_;
  std::uint64_t length_;
  protocol::DocId doc_;
  std::chrono::milliseconds timeout_;
  mutable std::mutex mutex_;
  mutable std::list<Entry> chunks_;  // the most recently used first
  mutable std::deque<std::uint64_t> wanted_;     // chunk indexes, in the order expected
  mutable std::map<std::uint64_t, Asked> ahead_;  // by chunk index
};

}  // namespace osmirapdf::engine
