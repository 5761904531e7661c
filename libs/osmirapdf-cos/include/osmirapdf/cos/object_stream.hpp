#pragma once

// Object streams: a container stream whose decoded data begin with a header of
// number and offset pairs and then hold the objects' values one after another.
// A container is decoded and parsed once per reader.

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

struct ObjectStreamEntry {
  std::uint32_t number = 0;
  // Where the value starts in the decoded data, clamped to their end.
  std::uint64_t start = 0;
  // The parsed value, or the parser's failure, kept so that it is reported whenever
  // that object is asked for.
  std::variant<syntax::SharedObject, syntax::SyntaxError> value;
  bool key_skipped = false;
};

// One container as the reader keeps it, shared and immutable once built. Most
// members of a container are never asked for, and their values would outweigh the
// decoded text many times over: the reader only checks each member (its failure and
// skips), keeps the text and each member's start, and parses a member when it is
// asked for (the object cache then holds it). Failures stay, so that they are
// reported every time. A member costs 16 bytes; the few failures are kept apart.
struct ParsedObjectStream {
  struct Member {
    std::uint32_t number = 0;
    // 1 + the index of the member's failure in failures; 0 for a member that reads.
    std::uint32_t failure = 0;
    std::uint64_t start = 0;
  };
  std::vector<Member> members;  // in header order
  std::vector<syntax::SyntaxError> failures;
  syntax::Bytes data;
};

using SharedObjectStream = std::shared_ptr<const ParsedObjectStream>;

// What parse_object_stream keeps of a member that reads cleanly.
enum class MemberValues : std::uint8_t {
  Kept,     // its parsed value
  Checked,  // nothing (a null slot): the member is walked without being built, which
            // finds the same failures and skips at a fraction of the cost
};

// Reads /N, /First and the header of a container, then parses each object the header
// names. A damaged entry keeps its failure and does not spoil the others.
// `index_from_data`: for a damaged file, a dictionary that lost /N or /First does not
// fail; the header is read from the data, its number and offset pairs up to the first
// object, which starts at the token after them (or at /First when that survived).
[[nodiscard]] std::expected<std::vector<ObjectStreamEntry>, ReadError> parse_object_stream(
    const syntax::Dictionary& dict, syntax::BytesView data, std::uint64_t max_nesting_depth,
    std::uint64_t max_token_bytes, bool index_from_data = false,
    MemberValues values = MemberValues::Kept);

// The value of one member parsed again from the decoded data, as parse_object_stream
// parsed it.
[[nodiscard]] std::expected<syntax::Object, syntax::SyntaxError> parse_object_stream_member(
    syntax::BytesView data, std::uint64_t start, std::uint64_t max_nesting_depth,
    std::uint64_t max_token_bytes);

}  // namespace osmirapdf::cos
