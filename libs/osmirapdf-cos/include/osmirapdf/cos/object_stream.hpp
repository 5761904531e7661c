#pragma once

// Object streams: a container stream whose decoded data begin with a header of
// number and offset pairs and then hold the objects' values one after another.
// A container is decoded, and its header read, once per reader.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/filters.hpp"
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

// One container as the reader keeps it. Most members of a container are never asked
// for, and their values would outweigh the decoded text many times over: the reader
// keeps the text and each member's start, and parses a member only when it is asked
// for (the object cache then holds it), so a member's damage is found, and warned of,
// when that member is read. A container deflated without a predictor is decoded only
// as far as the members asked for reach, the encoded stream held until its text is
// whole.
struct ParsedObjectStream {
  // In header order; their starts are clamped to the text's end once it is whole.
  std::vector<ObjectStreamMember> members;
  syntax::Bytes data;  // the whole text
  syntax::SharedObject container;  // while the text is partial
  std::optional<syntax::PartialInflate> partial;
  // Its zlib state was let go once: the next need decodes it to the end, so that no
  // container is decoded more than twice over, however members are asked for.
  bool state_dropped = false;
  // The warning that making it whole gave failed the read (a strict reader): every
  // later read fails alike.
  std::optional<ReadError> failure;

  syntax::BytesView text() const { return partial ? partial->decoded() : syntax::BytesView(data); }
  bool whole() const { return !partial; }
};

using SharedObjectStream = std::shared_ptr<ParsedObjectStream>;

// The reader's containers by number, and the few whose zlib state is held: taking up
// a partial text where it stopped needs that state, and a file of a thousand
// containers cannot hold a thousand of them.
class ObjectStreamCache {
 public:
  static constexpr std::size_t kHeldStates = 8;

  SharedObjectStream find(std::uint32_t container) const;
  void insert(std::uint32_t container, SharedObjectStream stream);
  // The container's state is held now; the one held longest is let go past the bound.
  void holds_state(const SharedObjectStream& stream);
  std::size_t size() const { return streams_.size(); }
  void clear();

 private:
  std::unordered_map<std::uint32_t, SharedObjectStream> streams_;
  std::vector<SharedObjectStream> held_;  // oldest first
};

// Reads /N, /First and the header of a container: the members it names, in its order,
// without reading their values. `data_whole` false: the data are a prefix that holds
// /First at least, and the starts are left unclamped (nor is /First checked against
// their end).
// `index_from_data`: for a damaged file, a dictionary that lost /N or /First does not
// fail; the header is read from the data, its number and offset pairs up to the first
// object, which starts at the token after them (or at /First when that survived).
[[nodiscard]] std::expected<std::vector<ObjectStreamMember>, ReadError> read_object_stream_header(
    const syntax::Dictionary& dict, syntax::BytesView data, std::uint64_t max_token_bytes,
    bool index_from_data = false, bool data_whole = true);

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
// `reached_end`, when given, tells whether the read reached the end of the data, so
// that more data could have read otherwise.
[[nodiscard]] std::expected<MemberValue, syntax::SyntaxError> parse_object_stream_member(
    syntax::BytesView data, std::uint64_t start, std::uint64_t max_nesting_depth,
    std::uint64_t max_token_bytes, bool* reached_end = nullptr);

}  // namespace osmirapdf::cos
