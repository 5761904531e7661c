#pragma once

// The bytes of a document's file. A file is either held whole in memory or arrives
// piecewise from another process, so a read may answer that its bytes are not there
// yet. Ranged reads never wait: they collect every missing range and fail with
// data-pending, so that the caller can have the ranges fetched and run its whole
// request again.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::cos {

// What one read at an offset answered: the count of bytes read, that they are not
// available yet, or that the source failed.
struct NotAvailableYet {
  friend bool operator==(const NotAvailableYet&, const NotAvailableYet&) = default;
};
struct SourceFailure {
  std::string message;
  friend bool operator==(const SourceFailure&, const SourceFailure&) = default;
};
using ReadAnswer = std::variant<std::size_t, NotAvailableYet, SourceFailure>;

// The input of a reader, shared by reference counting between the opener, the reader
// and the open document. Implementations must allow reads from several threads at once.
class ByteSource {
 public:
  virtual ~ByteSource() = default;

  virtual std::uint64_t length() const = 0;
  bool is_empty() const { return length() == 0; }

  // Fills `buffer` from `offset`, or part of it: the count may be short. A count of
  // 0 is only right at or past the end.
  virtual ReadAnswer read_at(std::uint64_t offset, std::span<char> buffer) const = 0;

  // The complete bytes at once, for a file held in memory: parsing then works in place
  // on them and neither ranged reads nor the chunk cache are involved.
  virtual std::optional<syntax::BytesView> whole_contents() const { return std::nullopt; }

  // Told which ranges a reader is about to read, in the order it will read them, so
  // that a source whose bytes come from elsewhere can ask for them before they are
  // needed. Only a hint: reads work the same without it.
  virtual void expect_reads(std::span<const ByteRange> ranges) const { (void)ranges; }

  // A source that keeps the blocks it read lends the one holding `offset` (none past
  // the end): the shared chunk cache would only hold a second copy of them. Reads
  // within the block take its bytes as they are; others copy from the source.
  struct HeldBlock {
    std::uint64_t start = 0;
    std::shared_ptr<const syntax::Bytes> bytes;
  };
  using LentBlock = std::expected<HeldBlock, SourceFailure>;
  virtual bool lends_blocks() const { return false; }
  virtual LentBlock held_block(std::uint64_t offset) const {
    (void)offset;
    return std::unexpected(SourceFailure{"the byte source lends no blocks"});
  }
};

// A file held whole in memory. The bytes are moved in, never copied.
class MemoryByteSource final : public ByteSource {
 public:
  explicit MemoryByteSource(syntax::Bytes bytes) : bytes_(std::move(bytes)) {}

  std::uint64_t length() const override { return bytes_.size(); }
  ReadAnswer read_at(std::uint64_t offset, std::span<char> buffer) const override;
  std::optional<syntax::BytesView> whole_contents() const override { return bytes_; }

 private:
  syntax::Bytes bytes_;
};

// A file of a known length whose bytes arrive piecewise (the desktop program serves
// the engine the ranges it asks for). Reads of bytes that have not arrived answer
// NotAvailableYet; supply() may run on another thread than the reads.
class PartialByteSource final : public ByteSource {
 public:
  explicit PartialByteSource(std::uint64_t length) : length_(length) {}

  std::uint64_t length() const override { return length_; }
  ReadAnswer read_at(std::uint64_t offset, std::span<char> buffer) const override;

  // Adds bytes that start at `offset`. Bytes past the length are refused whole
  // (answer false); bytes that overlap ones already held replace them.
  bool supply(std::uint64_t offset, syntax::BytesView bytes);

 private:
  std::uint64_t length_;
  mutable std::mutex mutex_;
  std::map<std::uint64_t, syntax::Bytes> spans_;  // by start; disjoint, never adjacent
};

inline constexpr std::uint64_t kSourceChunkSize = 65'536;
// Chunks the shared cache keeps; the least recently used goes first.
inline constexpr std::size_t kCachedChunks = 64;
// A read touching more chunks than this bypasses the cache.
inline constexpr std::uint64_t kMostCachedChunksPerRead = 4;
// A data-pending failure names at most this many ranges.
inline constexpr std::size_t kMostPendingRanges = 1024;

// The record through which all ranged reads of one document go: the source and a
// cache of 64 KiB chunks. The cache is the one state shared between threads holding
// the record; its lock is held only around map lookups and updates, never while the
// source is read.
class SharedSource {
 public:
  explicit SharedSource(std::shared_ptr<const ByteSource> source) : source_(std::move(source)) {}
  SharedSource(const SharedSource&) = delete;
  SharedSource& operator=(const SharedSource&) = delete;

  const ByteSource& source() const { return *source_; }
  const std::shared_ptr<const ByteSource>& source_ptr() const { return source_; }

  // The numbers of the chunks cached now, ascending.
  std::vector<std::uint64_t> cached_chunks() const;

  // The cached chunk, marked as just used; null when it is not cached.
  std::shared_ptr<const syntax::Bytes> cached(std::uint64_t chunk) const;
  // Caches a chunk just read, evicting the least recently used beyond 64.
  void insert(std::uint64_t chunk, std::shared_ptr<const syntax::Bytes> bytes) const;

 private:
  struct CachedChunk {
    std::shared_ptr<const syntax::Bytes> bytes;
    std::uint64_t stamp = 0;
  };

  std::shared_ptr<const ByteSource> source_;
  mutable std::mutex mutex_;
  mutable std::map<std::uint64_t, CachedChunk> chunks_;
  mutable std::uint64_t use_counter_ = 0;
};

std::shared_ptr<SharedSource> share_source(std::shared_ptr<const ByteSource> source);

// The answer of a ranged read: bytes that start at file offset `start`. They may
// begin before and end after the range asked for (a cached chunk is answered whole,
// the whole contents of a memory source likewise). The view stays valid while the
// SourceBytes lives, also after the cache has dropped the chunk.
class SourceBytes {
 public:
  SourceBytes() = default;
  SourceBytes(syntax::BytesView bytes, std::uint64_t start, bool reaches_end,
              std::shared_ptr<const void> owner)
      : bytes_(bytes), start_(start), reaches_end_(reaches_end), owner_(std::move(owner)) {}

  syntax::BytesView bytes() const { return bytes_; }
  std::uint64_t start() const { return start_; }
  // The part of the bytes that lies in [offset, offset + length): what was asked for,
  // where the answer began before it. Empty when the answer holds none of it.
  syntax::BytesView within(std::uint64_t offset, std::uint64_t length) const {
    if (offset < start_ || offset - start_ >= bytes_.size()) return {};
    const auto skip = static_cast<std::size_t>(offset - start_);
    return bytes_.substr(skip, static_cast<std::size_t>(std::min<std::uint64_t>(length, bytes_.size() - skip)));
  }
  // The last byte is the source's last byte (or there are none, at the end).
  bool reaches_end() const { return reaches_end_; }

 private:
  syntax::BytesView bytes_;
  std::uint64_t start_ = 0;
  bool reaches_end_ = false;
  std::shared_ptr<const void> owner_;
};

// Reads `length` bytes at `offset`, clipped to the source. A one-off read, or one
// touching more than four chunks, bypasses the cache and answers exactly the clipped
// range. Fails with data-pending (every missing range) or source.
[[nodiscard]] std::expected<SourceBytes, ReadError> read_range(const SharedSource& shared, std::uint64_t offset,
                                                 std::uint64_t length, bool one_off);

// Feeds the whole source in order to `piece`, in pieces of at most 64 KiB, until it
// answers false. Answers why the source ended the walk early, if it did.
std::optional<SourceFailure> walk_source_chunks(
    const ByteSource& source, const std::function<bool(syntax::BytesView)>& piece);

// The same walk for a `sink` answering std::expected<void, E> per piece: a sink failure
// ends the walk with that failure. A source that fails, or yields no bytes before a
// piece is complete, ends it with source_failure(SourceFailure), the caller's wording
// of that as an E. An empty source feeds nothing.
template <class Sink, class OnSourceFailure>
auto for_each_source_chunk(const ByteSource& source, Sink&& sink, OnSourceFailure&& source_failure)
    -> std::expected<void, typename std::invoke_result_t<Sink&, syntax::BytesView>::error_type> {
  using Error = typename std::invoke_result_t<Sink&, syntax::BytesView>::error_type;
  std::optional<Error> sink_error;
  const std::optional<SourceFailure> failure =
      walk_source_chunks(source, [&](syntax::BytesView piece) {
        auto fed = sink(piece);
        if (fed) return true;
        sink_error.emplace(std::move(fed.error()));
        return false;
      });
  if (sink_error) return std::unexpected(std::move(*sink_error));
  if (failure) return std::unexpected(Error(source_failure(*failure)));
  return {};
}

}  // namespace osmirapdf::cos
