#pragma once

// Object streams: a container stream whose decoded data begin with a header of
// number and offset pairs and then hold the objects' values one after another.
// A container is decoded, and its header read, once per reader.

#include <cstdint>
#include <expected>
#include <memory>
#include <variant>
#include <vector>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/syntax/syntax_error.hpp"

namespace osmirapdf::cos {

// A member as the header names it: its number and where its value starts in the
// decoded data, clamped to their end.
struct ObjectStreamMember {
  std::uint32_t number = 0;
  std::uint64_t start = 0;
};

struct ObjectStreamEntry {
  std::uint32_t number = 0;
  // Where the value starts in the decoded data, clamped to their end.
  std::uint64_t start = 0;
  // The parsed value, or the parser's failure.
  std::variant<syntax::SharedObject, syntax::SyntaxError> value;
  bool key_skipped = false;
};

// One container as the reader keeps it, shared and immutable once built. Most
// members of a container are never asked for, and their values would outweigh the
// decoded text many times over: the reader keeps the text and each member's start,
// and parses a member only when it is asked for (the object cache then holds it), so
// a member's damage is found, and warned of, when that member is read.
struct ParsedObjectStream {
  std::vector<ObjectStreamMember> members;  // in header order
  syntax::Bytes data;
};

using SharedObjectStream = std::shared_ptr<const ParsedObjectStream>;

// Reads /N, /First and the header of a container: the members it names, in its order,
// without reading their values.
// `index_from_data`: for a damaged file, a dictionary that lost /N or /First does not
// fail; the header is read from the data, its number and offset pairs up to the first
// object, which starts at the token after them (or at /First when that survived).
[[nodiscard]] std::expected<std::vector<ObjectStreamMember>, ReadError> read_object_stream_header(
    const syntax::Dictionary& dict, syntax::BytesView data, std::uint64_t max_token_bytes,
    bool index_from_data = false);

// The header, then every member it names parsed. A damaged entry keeps its failure
// and does not spoil the others.
[[nodiscard]] std::expected<std::vector<ObjectStreamEntry>, ReadError> parse_object_stream(
    const syntax::Dictionary& dict, syntax::BytesView data, std::uint64_t max_nesting_depth,
    std::uint64_t max_token_bytes, bool index_from_data = false);

// One member's value, and whether reading it skipped something in a key's place.
struct MemberValue {
  syntax::Object value;
  bool key_skipped = false;
};

// The value of one member, read from the decoded data as parse_object_stream reads it.
[[nodiscard]] std::expected<MemberValue, syntax::SyntaxError> parse_object_stream_member(
    syntax::BytesView data, std::uint64_t start, std::uint64_t max_nesting_depth,
    std::uint64_t max_token_bytes);

}  // namespace osmirapdf::cos
