#include "osmirapdf/engine/remote_source.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace osmirapdf::engine {


RemoteSource::RemoteSource(std::shared_ptr<ReadRegistry> reads, std::uint64_t length,
                           protocol::DocId doc, std::chrono::milliseconds timeout)
    : reads_(std::move(reads)), length_(length), doc_(doc), timeout_(timeout) {}

RemoteSource::Chunk RemoteSource::cached(std::uint64_t index) const {
  const std::lock_guard lock(mutex_);
  const auto found =
      std::ranges::find_if(chunks_, [&](const Entry& entry) { return entry.index == index; });
  if (found == chunks_.end()) return nullptr;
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
  auto answer = reads_->read_range(doc_, start, length, timeout_);
  if (!answer) {
    auto message = ask_failure_text(answer.error(), timeout_);
    reads_->diagnose(fmt::format("document {}: bytes at {} failed: {}", doc_, start, message));
    return std::unexpected(std::move(message));
  }
  if (answer->size() != length) {
    auto message = fmt::format("document {}: asked for {} bytes at {}, got {}", doc_, length,
                               start, answer->size());
    reads_->diagnose(message);
    return std::unexpected(std::move(message));
  }
  return std::make_shared<const syntax::Bytes>(std::move(*answer));
}

cos::ReadAnswer RemoteSource::read_at(std::uint64_t offset, std::span<char> buffer) const {
  std::size_t placed = 0;
  while (placed < buffer.size()) {
    const std::uint64_t position = offset + placed;
    if (position < offset || position >= length_) break;
    const std::uint64_t index = position / kRemoteChunkSize;
    const std::uint64_t start = index * kRemoteChunkSize;
    Chunk chunk = cached(index);
    if (!chunk) {
      const auto length = static_cast<std::uint32_t>(std::min(kRemoteChunkSize, length_ - start));
      auto fetched = fetch(start, length);
      if (!fetched) {
        return cos::SourceFailure{
            fmt::format("{} bytes at {}: {}", length, start, fetched.error())};
      }
      chunk = std::move(*fetched);
      keep(index, chunk);
    }
    const std::uint64_t within = position - start;
    if (within >= chunk->size()) break;
    const std::size_t count =
        std::min<std::size_t>(buffer.size() - placed, chunk->size() - within);
    std::memcpy(buffer.data() + placed, chunk->data() + within, count);
    placed += count;
  }
  return placed;
}

}  // namespace osmirapdf::engine
