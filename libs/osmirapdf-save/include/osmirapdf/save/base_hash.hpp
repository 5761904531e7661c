#pragma once

// The digest of a base file's bytes, which every incremental update continues: the
// document ID of the update digests the whole file. Repeated saves of one base take
// the state from a small process-wide cache instead of reading the base again.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/save/id.hpp"
#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::save {

// Feeds every byte of the source to the state, in 64 KiB chunks unless the source
// holds them whole. Missing bytes fail with data-pending naming every missing chunk.
[[nodiscard]] std::expected<void, cos::ReadError> hash_base_bytes(const cos::SharedSource& source,
                                                                  Sha256State& state);

// Calls `piece` with the source's bytes in order, under the same rules.
[[nodiscard]] std::expected<void, cos::ReadError> read_base_bytes(
    const cos::SharedSource& source, const std::function<void(syntax::BytesView)>& piece);

struct BaseHash {
  Sha256State state;
  // Taken from the cache rather than computed now.
  bool cached = false;
};

// The state after all of the base's bytes. At most four bases are kept; an entry
// dies with its source.
[[nodiscard]] std::expected<BaseHash, cos::ReadError> base_hash(
    const std::shared_ptr<cos::SharedSource>& source);

}  // namespace osmirapdf::save
