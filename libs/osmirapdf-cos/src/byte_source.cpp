/*
 * Turns byte sources of several kinds into ranges the rest of the reader can hold. A range read
 * prefers contents or blocks the source already has in memory, then chooses between a private
 * buffer and a shared cache of fixed-size chunks. Ranges that have not arrived are gathered and
 * reported together as one pending error, so that a caller can supply them and read again. The
 * partial source keeps supplied bytes as merged spans, and both it and the cache guard their maps
 * with a mutex.
 */
#include "osmirapdf/cos/byte_source.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

namespace osmirapdf::cos {
namespace {

using syntax::Bytes;
using syntax::BytesView;

std::string at_offset(std::string_view what, std::uint64_t offset) {
  return std::string(what) + " at offset " + std::to_string(offset);
}

// Fills `buffer` with the source's bytes from `offset`. Bytes not available yet are
// recorded as the one missing range of this buffer (false); a failure of the source,
// or a read that yields nothing, is the read's error.
std::expected<bool, ReadError> fill(const ByteSource& source, std::uint64_t offset,
                                    std::span<char> buffer, std::vector<ByteRange>& missing) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ReadAnswer answer = source.read_at(offset + done, buffer.subspan(done));
    if (const auto* count = std::get_if<std::size_t>(&answer)) {
      // Zero must be an error here: the loop would otherwise ask for the same offset forever.
      if (*count == 0) {
        return std::unexpected(
            ReadError::source(at_offset("the byte source ended early", offset + done)));
      }
      // Checked before adding, since a larger count would carry `done` past the size and make the
      // unsigned remainder wrap.
      if (*count > buffer.size() - done) {
        return std::unexpected(ReadError::source(
            at_offset("the byte source answered more bytes than asked", offset + done)));
      }
      done += *count;
    } else if (std::holds_alternative<NotAvailableYet>(answer)) {
      // Everything from the first absent byte is named, even if later parts are held: a 100-byte
      // buffer at 1000 that got 40 bytes records offset 1040, length 60.
      missing.push_back(ByteRange{offset + done, buffer.size() - done});
      return false;
    } else {
      return std::unexpected(ReadError::source(std::get<SourceFailure>(answer).message));
    }
  }
  return true;
}

// Callers test this before each chunk and a chunk adds at most one range, so a pending error never
// lists more than the limit.
bool collection_full(const std::vector<ByteRange>& missing) {
  return missing.size() >= kMostPendingRanges;
}

}  // namespace

ReadAnswer MemoryByteSource::read_at(std::uint64_t offset, std::span<char> buffer) const {
  if (offset >= bytes_.size()) return std::size_t{0};
  const std::size_t count = std::min<std::uint64_t>(buffer.size(), bytes_.size() - offset);
  std::memcpy(buffer.data(), bytes_.data() + offset, count);
  return count;
}

ReadAnswer PartialByteSource::read_at(std::uint64_t offset, std::span<char> buffer) const {
  if (offset >= length_) return std::size_t{0};
  const std::lock_guard lock(mutex_);
  // Spans never overlap, so only the last one starting at or before the offset can hold it.
  auto it = spans_.upper_bound(offset);
  if (it == spans_.begin()) return NotAvailableYet{};
  --it;
  const std::uint64_t end = it->first + it->second.size();
  if (offset >= end) return NotAvailableYet{};
  // Stops at the span's end. Touching spans are merged when supplied, so the byte after it is
  // absent and the next read says so.
  const std::size_t count = std::min<std::uint64_t>(buffer.size(), end - offset);
  std::memcpy(buffer.data(), it->second.data() + (offset - it->first), count);
  return count;
}

bool PartialByteSource::supply(std::uint64_t offset, BytesView bytes) {
  // Bytes reaching past the declared length are refused whole. The offset is compared first so
  // that the subtraction cannot wrap.
  if (offset > length_ || bytes.size() > length_ - offset) return false;
  if (bytes.empty()) return true;
  const std::lock_guard lock(mutex_);
  std::uint64_t start = offset;
  std::uint64_t end = offset + bytes.size();
  // Every span that overlaps or touches the new bytes merges with them into one.
  auto first = spans_.upper_bound(start);
  // The span before counts too when it ends exactly at the new start. With 0..9 and 20..29 held,
  // supplying 10..19 joins all three into one span of 30 bytes.
  if (first != spans_.begin()) {
    const auto before = std::prev(first);
    if (before->first + before->second.size() >= start) first = before;
  }
  auto last = first;
  while (last != spans_.end() && last->first <= end) {
    start = std::min(start, last->first);
    end = std::max<std::uint64_t>(end, last->first + last->second.size());
    ++last;
  }
  Bytes merged(end - start, '\0');
  for (auto it = first; it != last; ++it) {
    std::memcpy(merged.data() + (it->first - start), it->second.data(), it->second.size());
  }
  // Copied last, so the new bytes replace held ones where they overlap.
  std::memcpy(merged.data() + (offset - start), bytes.data(), bytes.size());
  // Erasing comes first because the merged span may start at an old span's key, and emplace would
  // then keep the old span and drop the merged one.
  spans_.erase(first, last);
  spans_.emplace(start, std::move(merged));
  return true;
}

std::vector<std::uint64_t> SharedSource::cached_chunks() const {
  const std::lock_guard lock(mutex_);
  std::vector<std::uint64_t> numbers;
  for (const auto& [number, chunk] : chunks_) numbers.push_back(number);
  return numbers;
}

std::shared_ptr<const Bytes> SharedSource::cached(std::uint64_t chunk) const {
  const std::lock_guard lock(mutex_);
  const auto it = chunks_.find(chunk);
  if (it == chunks_.end()) return nullptr;
  // Renews the stamp, by which the eviction in `insert` finds the least recently used chunk.
  it->second.stamp = ++use_counter_;
  // Shared ownership keeps the bytes alive for the reader even if the chunk is evicted meanwhile.
  return it->second.bytes;
}

void SharedSource::insert(std::uint64_t chunk, std::shared_ptr<const Bytes> bytes) const {
  const std::lock_guard lock(mutex_);
  // Another thread may have read the same chunk meanwhile: either copy will do.
  chunks_.insert_or_assign(chunk, CachedChunk{std::move(bytes), ++use_counter_});
  if (chunks_.size() <= kCachedChunks) return;
  const auto oldest = std::min_element(
      chunks_.begin(), chunks_.end(),
      [](const auto& a, const auto& b) { return a.second.stamp < b.second.stamp; });
  chunks_.erase(oldest);
}

std::shared_ptr<SharedSource> share_source(std::shared_ptr<const ByteSource> source) {
  return std::make_shared<SharedSource>(std::move(source));
}

// The result may start before the offset and reach past the requested end, since whole contents,
// blocks and chunks are returned uncut; callers must locate their bytes by the start it carries.
// Its flag tells whether the bytes reach the end of the source.
std::expected<SourceBytes, ReadError> read_range(const SharedSource& shared, std::uint64_t offset,
                                                 std::uint64_t length, bool one_off) {
  const ByteSource& source = shared.source();
  if (const std::optional<BytesView> whole = source.whole_contents()) {
    return SourceBytes(*whole, 0, true, shared.source_ptr());
  }
  const std::uint64_t size = source.length();
  const std::uint64_t requested_end = length > std::numeric_limits<std::uint64_t>::max() - offset
                                          ? std::numeric_limits<std::uint64_t>::max()
                                          : offset + length;
  const std::uint64_t start = std::min(offset, size);
  const std::uint64_t end = std::min(requested_end, size);
  // Nothing to read: with a size of 100, offset 150 is clamped to 100 and counts as reaching the
  // end, while a length of 0 at 50 does not.
  if (start == end) return SourceBytes({}, start, requested_end >= size, nullptr);

  const std::uint64_t first = start / kSourceChunkSize;
  // The end is exclusive, so a range ending exactly on a chunk boundary does not pull in the next
  // chunk.
  const std::uint64_t last = (end - 1) / kSourceChunkSize;
  std::vector<ByteRange> missing;

  if (source.lends_blocks()) {
    auto block = source.held_block(start);
    if (!block) return std::unexpected(ReadError::source(std::move(block.error().message)));
    const Bytes& held = *block->bytes;
    // A block that covers only part of the range is not used; the read goes on to the private
    // buffer below.
    if (block->start <= start && end - block->start <= held.size()) {
      return SourceBytes(held, block->start, block->start + held.size() == size,
                         std::move(block->bytes));
    }
  }
  if (one_off || source.lends_blocks() || last - first + 1 > kMostCachedChunksPerRead) {
    // Exactly the range asked for, so that a large read does not evict the working set.
    // A large answer is allocated only once its first part has arrived, and dropped
    // at the first missing part: the rest is only looked at to name what is missing.
    std::shared_ptr<Bytes> buffer;
    if (end - start <= kSourceChunkSize) buffer = std::make_shared<Bytes>(end - start, '\0');
    Bytes scratch;
    for (std::uint64_t chunk = first; chunk <= last && !collection_full(missing); ++chunk) {
      const std::uint64_t from = std::max(start, chunk * kSourceChunkSize);
      const std::uint64_t to = std::min(end, (chunk + 1) * kSourceChunkSize);
      std::span<char> part;
      if (buffer != nullptr) {
        part = std::span<char>(buffer->data() + (from - start), to - from);
      } else {
        scratch.resize(to - from);
        part = scratch;
      }
      // The boolean is not needed here, because an absent part has also left an entry in
      // `missing`.
      auto filled = fill(source, from, part, missing);
      if (!filled) return std::unexpected(std::move(filled.error()));
      if (!missing.empty()) {
        buffer.reset();
      } else if (buffer == nullptr) {
        // Reached only for the first part, whose bytes begin at `start`, so they belong at the
        // front of the buffer. Later parts are read straight into place.
        buffer = std::make_shared<Bytes>(end - start, '\0');
        std::memcpy(buffer->data(), scratch.data(), scratch.size());
      }
    }
    if (!missing.empty()) return std::unexpected(ReadError::data_pending(std::move(missing)));
    return SourceBytes(*buffer, start, end == size, buffer);
  }

  std::vector<std::shared_ptr<const Bytes>> pieces;
  for (std::uint64_t chunk = first; chunk <= last && !collection_full(missing); ++chunk) {
    std::shared_ptr<const Bytes> bytes = shared.cached(chunk);
    if (bytes == nullptr) {
      // Read without the lock: other threads keep using the cache meanwhile.
      const std::uint64_t chunk_start = chunk * kSourceChunkSize;
      auto read = std::make_shared<Bytes>(std::min(kSourceChunkSize, size - chunk_start), '\0');
      auto filled = fill(source, chunk_start, *read, missing);
      if (!filled) return std::unexpected(std::move(filled.error()));
      // Goes on to find further absent chunks. The gap this leaves in `pieces` does no harm, as
      // the pending error is returned before they are joined.
      if (!*filled) continue;
      shared.insert(chunk, read);
      bytes = std::move(read);
    }
    pieces.push_back(std::move(bytes));
  }
  if (!missing.empty()) return std::unexpected(ReadError::data_pending(std::move(missing)));

  const std::uint64_t pieces_start = first * kSourceChunkSize;
  // A range within one chunk is returned without copying, sharing the cached bytes.
  if (pieces.size() == 1) {
    const Bytes& piece = *pieces.front();
    return SourceBytes(piece, pieces_start, pieces_start + piece.size() == size,
                       std::move(pieces.front()));
  }
  auto joined = std::make_shared<Bytes>();
  std::size_t total = 0;
  for (const auto& piece : pieces) total += piece->size();
  joined->reserve(total);
  for (const auto& piece : pieces) joined->append(*piece);
  return SourceBytes(*joined, pieces_start, pieces_start + joined->size() == size, joined);
}

// Passes the contents to the callback in order, past the chunk cache. A callback that returns
// false ends the walk with the same empty result as a completed one, so the caller must remember
// that it stopped.
std::optional<SourceFailure> walk_source_chunks(const ByteSource& source,
                                                const std::function<bool(BytesView)>& piece) {
  if (const std::optional<BytesView> whole = source.whole_contents()) {
    for (std::size_t at = 0; at < whole->size(); at += kSourceChunkSize) {
      if (!piece(whole->substr(at, kSourceChunkSize))) break;
    }
    return std::nullopt;
  }
  const std::uint64_t size = source.length();
  if (size == 0) return std::nullopt;
  Bytes buffer(kSourceChunkSize, '\0');
  for (std::uint64_t at = 0; at < size; at += kSourceChunkSize) {
    const std::size_t wanted = std::min(kSourceChunkSize, size - at);
    std::size_t done = 0;
    while (done < wanted) {
      const std::span<char> rest(buffer.data() + done, wanted - done);
      const ReadAnswer answer = source.read_at(at + done, rest);
      if (const auto* count = std::get_if<std::size_t>(&answer)) {
        if (*count == 0) {
          return SourceFailure{at_offset("the byte source yielded no bytes", at + done)};
        }
        if (*count > rest.size()) {
          return SourceFailure{
              at_offset("the byte source answered more bytes than asked", at + done)};
        }
        done += *count;
      } else if (std::holds_alternative<NotAvailableYet>(answer)) {
        // Unlike a range read, the walk cannot report pending ranges: absent bytes end it as a
        // failure, after earlier pieces have already been handed over.
        return SourceFailure{at_offset("the byte source has no bytes yet", at + done)};
      } else {
        return std::get<SourceFailure>(answer);
      }
    }
    // The view is good only during the call, since the next piece overwrites the same buffer.
    if (!piece(BytesView(buffer.data(), wanted))) break;
  }
  return std::nullopt;
}

}  // namespace osmirapdf::cos
