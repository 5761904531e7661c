#pragma once

// Packing small objects of a full rewrite into compressed object streams.

#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "osmirapdf/save/seal.hpp"
#include "osmirapdf/save/xref.hpp"
#include "osmirapdf/save_error.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::save {

// At most this many objects go into one object stream.
inline constexpr std::size_t object_stream_chunk = 100;

struct ObjectStreamMember {
  std::uint32_t number = 0;  // output number
  syntax::SharedObject value;  // never a stream
};

struct BuiltObjectStream {
  syntax::Stream stream;
  // (member number, compressed entry) in member order.
  std::vector<std::pair<std::uint32_t, XrefEntry>> entries;
};

// The deflated object stream of the members, their values mapped with `context`.
[[nodiscard]] std::expected<BuiltObjectStream, SaveError> write_object_stream(
    std::uint32_t stream_number, std::span<const ObjectStreamMember> members,
    const MappingContext& context);

}  // namespace osmirapdf::save
