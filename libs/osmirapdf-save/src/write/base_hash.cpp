/*
 * Reads a base file in order as a run of pieces and hashes it, remembering the hash state so that
 * a later save over the same source need not read it again. base_hash asks the process-wide cache
 * first and falls back to hash_base_bytes, which runs on read_base_bytes; only a complete hash is
 * stored.
 */
#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "osmirapdf/save/base_hash.hpp"

namespace osmirapdf::save {

namespace {

constexpr std::uint64_t chunk_size = 64 * 1024;
constexpr std::size_t cache_capacity = 4;

struct CacheEntry {
  // Weak, so that a cached hash does not keep a closed document's source alive.
  std::weak_ptr<cos::SharedSource> source;
  std::uint64_t length = 0;
  Sha256State state;
};

class BaseHashCache {
 public:
  // A hit needs the same source object at the same length; the bytes themselves are not compared.
  std::optional<Sha256State> find(const std::shared_ptr<cos::SharedSource>& source,
                                  std::uint64_t length) {
    std::lock_guard lock(mutex_);
    prune();
    for (const CacheEntry& entry : entries_)
      if (entry.length == length && entry.source.lock() == source) return entry.state;
    return std::nullopt;
  }
  void insert(const std::shared_ptr<cos::SharedSource>& source, std::uint64_t length,
              const Sha256State& state) {
    std::lock_guard lock(mutex_);
    prune();
    // Expired entries are gone by now, so what is dropped at capacity is the oldest entry whose
    // source still lives.
    if (entries_.size() >= cache_capacity) entries_.pop_front();
    entries_.push_back(CacheEntry{source, length, state});
  }

 private:
  void prune() {
    std::erase_if(entries_, [](const CacheEntry& entry) { return entry.source.expired(); });
  }
  std::mutex mutex_;
  std::deque<CacheEntry> entries_;
};

BaseHashCache& cache() {
  static BaseHashCache instance;
  return instance;
}

}  // namespace

// Pieces arrive in file order without gaps, but some may have been delivered before an error is
// returned, so a caller must discard what it gathered on failure.
std::expected<void, cos::ReadError> read_base_bytes(
    const cos::SharedSource& shared, const std::function<void(syntax::BytesView)>& piece) {
  const cos::ByteSource& source = shared.source();
  if (const auto whole = source.whole_contents()) {
    piece(*whole);
    return {};
  }
  const std::uint64_t length = source.length();
  // Every chunk is tried, so that one answer names all the bytes still to fetch.
  std::vector<cos::ByteRange> missing;
  for (std::uint64_t offset = 0; offset < length; offset += chunk_size) {
    const std::uint64_t count = std::min(chunk_size, length - offset);
    auto read = cos::read_range(shared, offset, count, true);
    if (!read) {
      if (const auto* pending = read.error().get_if<cos::ReadError::DataPending>()) {
        missing.insert(missing.end(), pending->ranges.begin(), pending->ranges.end());
        continue;
      }
      return std::unexpected(std::move(read.error()));
    }
    // Once a chunk is missing, later ones are still requested but no longer delivered, since they
    // would follow a hole.
    if (!missing.empty()) continue;
    const syntax::BytesView bytes = read->bytes();
    // A read may begin before the offset asked for: offset 65536 in a read starting at 65000 skips
    // 536 bytes. If it begins after, the subtraction wraps, and the check below rejects it before
    // the value is used.
    const std::uint64_t skip = offset - read->start();
    if (read->start() > offset || skip + count > bytes.size())
      return std::unexpected(cos::ReadError::source("the base file ended early"));
    piece(bytes.substr(static_cast<std::size_t>(skip), static_cast<std::size_t>(count)));
  }
  if (!missing.empty()) return std::unexpected(cos::ReadError::data_pending(std::move(missing)));
  return {};
}

std::expected<void, cos::ReadError> hash_base_bytes(const cos::SharedSource& source,
                                                    Sha256State& state) {
  // Works on a copy, so a read that fails halfway leaves the caller's state as it was.
  Sha256State fed = state;
  auto read = read_base_bytes(source, [&fed](syntax::BytesView bytes) { fed.update(bytes); });
  if (!read) return read;
  state = std::move(fed);
  return {};
}

std::expected<BaseHash, cos::ReadError> base_hash(
    const std::shared_ptr<cos::SharedSource>& source) {
  const std::uint64_t length = source->source().length();
  if (auto found = cache().find(source, length)) return BaseHash{std::move(*found), true};
  BaseHash fresh;
  if (auto hashed = hash_base_bytes(*source, fresh.state); !hashed)
    return std::unexpected(std::move(hashed.error()));
  cache().insert(source, length, fresh.state);
  return fresh;
}

}  // namespace osmirapdf::save
