/*
 * Packs a group of objects into one deflated PDF object stream and returns it with a
 * cross-reference entry per member, touching no shared state beyond the mapping context so that
 * several can be built in parallel.
 */
#include <cstdint>
#include <utility>

#include "osmirapdf/save/object_stream.hpp"
#include "osmirapdf/syntax/filters.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::save {

using syntax::Bytes;
using syntax::Object;

namespace {

void append_number(Bytes& out, std::uint64_t value) {
  out += syntax::write_int64(static_cast<std::int64_t>(value));
}

}  // namespace

std::expected<BuiltObjectStream, SaveError> write_object_stream(
    std::uint32_t stream_number, std::span<const ObjectStreamMember> members,
    const MappingContext& context) {
  BuiltObjectStream built;
  built.entries.reserve(members.size());
  Bytes header;
  Bytes body;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const ObjectStreamMember& member = members[i];
    // The entry holds the stream's number and the member's place in it, counted from 0.
    built.entries.emplace_back(
        member.number, XrefEntry::compressed(stream_number, static_cast<std::uint16_t>(i)));
    if (i != 0) header.push_back(' ');
    append_number(header, member.number);
    header.push_back(' ');
    // Offsets count from the start of the body: after a first member `null` and its newline, the
    // second is at 5.
    append_number(header, body.size());
    OSMIRA_TRY_VOID(write_mapped_value(*member.value, context, context.depth_limit, body));
    body.push_back('\n');
  }
  header.push_back('\n');
  syntax::Dictionary dict;
  syntax::dict_set_object(dict, "Type", Object(syntax::new_name("ObjStm")));
  syntax::dict_set_object(dict, "N", Object(members.size()));
  syntax::dict_set_object(dict, "First", Object(header.size()));
  syntax::dict_set_object(dict, "Filter", Object(syntax::new_name("FlateDecode")));
  header += body;
  // Frees the separate body before deflating, as the header buffer now holds both.
  body = Bytes();
  built.stream = syntax::Stream(std::move(dict), syntax::flate_encode(header));
  return built;
}

}  // namespace osmirapdf::save
