/*
 * Serves a document's bytes by asking for them in fixed chunks through the read registry and
 * keeping the recently used ones. read_at and held_block both go through chunk_at, which tries the
 * cache, then a request already sent ahead, then a new one. expect_reads fills the queue that
 * ask_ahead turns into requests. The mutex guards the cache, the queue and the requests ahead, and
 * is released while a request is sent or waited for.
 */
#include "osmirapdf/engine/source/remote_source.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace osmirapdf::engine {


RemoteSource::RemoteSource(std::shared_ptr<ReadRegistry> reads, std::uint64_t length,
                           protocol::DocId doc, std::chrono::milliseconds timeout)
    : reads_(std::move(reads)), length_(length), doc_(doc), timeout_(timeout) {}

RemoteSource::~RemoteSource() {
  // These requests were sent ahead and claimed by no read; this object alone holds their ids in
  // ahead_, so they are given up here.
  for (const auto& [index, asked] : ahead_) reads_->forget(asked.request);
}

std::uint32_t RemoteSource::chunk_length(std::uint64_t start) const {
  // The last chunk is shorter: with chunks of 100 bytes and a length of 250, start 200 gives 50.
  // The start must lie below the length, or the unsigned subtraction wraps; the callers check this
  // first.
  return static_cast<std::uint32_t>(std::min(kRemoteChunkSize, length_ - start));
}

RemoteSource::Chunk RemoteSource::cached(std::uint64_t index) const {
  const std::lock_guard lock(mutex_);
  const auto found =
      std::ranges::find_if(chunks_, [&](const Entry& entry) { return entry.index == index; });
  if (found == chunks_.end()) return nullptr;
  // Moves the hit to the front, which keeps the list in order of last use, so that keep drops the
  // chunk unused for longest. The caller shares ownership of the bytes, so a chunk dropped later
  // stays valid for it.
  chunks_.splice(chunks_.begin(), chunks_, found);
  return chunks_.front().bytes;
}

void RemoteSource::keep(std::uint64_t index, Chunk bytes) const {
  const std::lock_guard lock(mutex_);
  // Two readers that missed the same chunk both fetched it; one entry is enough.
  std::erase_if(chunks_, [&](const Entry& entry) { return entry.index == index; });
  chunks_.push_front(Entry{index, std::move(bytes)});
  while (chunks_.size() > kRemoteCachedChunks) chunks_.pop_back();
}

std::expected<RemoteSource::Chunk, std::string> RemoteSource::fetch(std::uint64_t start,
                                                                    std::uint32_t length) const {
  return received(start, length, reads_->read_range(doc_, start, length, timeout_));
}

std::expected<RemoteSource::Chunk, std::string> RemoteSource::received(
    std::uint64_t start, std::uint32_t length,
    std::expected<syntax::Bytes, AskFailure> answer) const {
  if (!answer) {
    auto message = ask_failure_text(answer.error(), timeout_);
    reads_->diagnose(fmt::format("document {}: bytes at {} failed: {}", doc_, start, message));
    return std::unexpected(std::move(message));
  }
  // Only an answer of exactly the asked length is accepted, so a cached chunk has no gap at its
  // end.
  if (answer->size() != length) {
    auto message = fmt::format("document {}: asked for {} bytes at {}, got {}", doc_, length,
                               start, answer->size());
    reads_->diagnose(message);
    return std::unexpected(std::move(message));
  }
  return std::make_shared<const syntax::Bytes>(std::move(*answer));
}

std::optional<RemoteSource::Asked> RemoteSource::claim(std::uint64_t index) const {
  const std::lock_guard lock(mutex_);
  const auto found = ahead_.find(index);
  if (found == ahead_.end()) return std::nullopt;
  const Asked asked = found->second;
  // Taken out under the lock, so one reader alone waits for this request; another that wants the
  // same chunk finds nothing and fetches it itself. It also frees a place for ask_ahead.
  ahead_.erase(found);
  return asked;
}

void RemoteSource::expect_reads(std::span<const cos::ByteRange> ranges) const {
  {
    const std::lock_guard lock(mutex_);
    // New expectations replace the queued ones, while requests already sent stay in ahead_ and can
    // still be claimed.
    wanted_.clear();
    for (const cos::ByteRange& range : ranges) {
      if (range.length == 0 || range.offset >= length_) continue;
      // Clipped by subtraction, so that offset plus length cannot overflow: in 250 bytes, a range
      // of 100 at 240 ends at 250.
      const std::uint64_t end = range.offset + std::min(range.length, length_ - range.offset);
      for (std::uint64_t index = range.offset / kRemoteChunkSize;
           index <= (end - 1) / kRemoteChunkSize; ++index) {
        // Drops a repeat only when it directly follows, as when two small ranges share a chunk.
        // Other repeats are left to the check in ask_ahead.
        if (wanted_.empty() || wanted_.back() != index) wanted_.push_back(index);
      }
    }
  }
  ask_ahead();
}

void RemoteSource::ask_ahead() const {
  for (;;) {
    std::uint64_t index = 0;
    {
      const std::lock_guard lock(mutex_);
      if (wanted_.empty() || ahead_.size() >= kRemoteChunksAhead) return;
      index = wanted_.front();
      wanted_.pop_front();
      // A chunk already asked for or cached is skipped without using up a place.
      const bool held = ahead_.contains(index) || std::ranges::any_of(chunks_, [&](const Entry& entry) {
                          return entry.index == index;
                        });
      if (held) continue;
    }
    // Sent without the lock, like every question: writing may block on the pipe.
    const std::uint64_t start = index * kRemoteChunkSize;
    const std::uint32_t length = chunk_length(start);
    auto sent = reads_->send([&](protocol::ReqId request) -> protocol::EngineEvent {
      return protocol::event::ReadRange{request, doc_, start, length};
    });
    const std::lock_guard lock(mutex_);
    if (!sent) {
      // The read that needs the chunk asks again and reports the failure.
      wanted_.clear();
      return;
    }
    // The lock was released during the send, so another thread may have asked for the same chunk
    // meanwhile. The earlier request stays and this one is given up.
    if (!ahead_.try_emplace(index, Asked{*sent, std::chrono::steady_clock::now()}).second) {
      reads_->forget(*sent);
    }
  }
}

std::expected<RemoteSource::Chunk, std::string> RemoteSource::chunk_at(std::uint64_t index) const {
  if (Chunk chunk = cached(index)) return chunk;
  const std::uint64_t start = index * kRemoteChunkSize;
  const std::uint32_t length = chunk_length(start);
  std::expected<Chunk, std::string> fetched;
  if (const auto asked = claim(index)) {
    // The next wanted chunk goes out before this one is waited for.
    ask_ahead();
    const auto waited = std::chrono::steady_clock::now() - asked->when;
    // The time since the request was sent counts towards the timeout: with 1000 ms allowed and 300
    // ms gone, 700 are left, and a request older than the timeout gets zero, not a negative wait.
    const auto left = std::max(std::chrono::milliseconds(0),
                               timeout_ - std::chrono::duration_cast<std::chrono::milliseconds>(waited));
    fetched = received(start, length, reads_->wait(asked->request, left));
  } else {
    fetched = fetch(start, length);
  }
  // A failure is not cached, so the next read of this chunk asks again.
  if (!fetched) return std::unexpected(fmt::format("{} bytes at {}: {}", length, start, fetched.error()));
  keep(index, *fetched);
  return fetched;
}

RemoteSource::LentBlock RemoteSource::held_block(std::uint64_t offset) const {
  // At or past the end the answer is an empty block, not a failure. Otherwise the block starts at
  // its chunk, which may lie before the offset: with chunks of 100 bytes, offset 250 gives the
  // block at 200.
  if (offset >= length_) return HeldBlock{offset, std::make_shared<const syntax::Bytes>()};
  const std::uint64_t index = offset / kRemoteChunkSize;
  auto chunk = chunk_at(index);
  if (!chunk) return std::unexpected(cos::SourceFailure{std::move(chunk.error())});
  return HeldBlock{index * kRemoteChunkSize, std::move(*chunk)};
}

cos::ReadAnswer RemoteSource::read_at(std::uint64_t offset, std::span<char> buffer) const {
  std::size_t placed = 0;
  while (placed < buffer.size()) {
    const std::uint64_t position = offset + placed;
    // The first test catches a position that wrapped around. A read across the end returns the
    // bytes placed so far, and one that starts past it returns 0.
    if (position < offset || position >= length_) break;
    const std::uint64_t index = position / kRemoteChunkSize;
    const std::uint64_t start = index * kRemoteChunkSize;
    auto fetched = chunk_at(index);
    // A failed chunk fails the whole read, even if earlier chunks have already been copied into
    // the buffer.
    if (!fetched) return cos::SourceFailure{std::move(fetched.error())};
    const Chunk chunk = std::move(*fetched);
    const std::uint64_t within = position - start;
    if (within >= chunk->size()) break;
    // With chunks of 100 bytes, a read of 80 at offset 70 takes 30 bytes from the first chunk and
    // 50 from the second.
    const std::size_t count =
        std::min<std::size_t>(buffer.size() - placed, chunk->size() - within);
    std::memcpy(buffer.data() + placed, chunk->data() + within, count);
    placed += count;
  }
  return placed;
}

}  // namespace osmirapdf::engine
