#pragma once

// One cross-reference section: a classic table with its trailer, or a
// cross-reference stream. Merging sections and following /Prev is the opener's work.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/limits.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/xref_entries.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::cos {

struct XrefSection {
  // The dictionary after "trailer", or the cross-reference stream's own dictionary.
  syntax::Dictionary trailer;
  XrefEntries entries;
  // The next-free number of object 0's free entry, when it fits in 32 bits.
  std::optional<std::uint32_t> free_head;
  bool from_stream = false;
  // The trailer or stream object was parsed with a dictionary key skipped.
  bool key_skipped = false;
  // ASCIIHex or ASCII85 data of a stream section had characters skipped.
  bool filter_chars_skipped = false;
};

// The entries and free-list head of a decoded cross-reference stream.
struct XrefStreamEntries {
  XrefEntries entries;
  std::optional<std::uint32_t> free_head;
};

// What reading a classic table at a position gave: the position held no table, a
// section, or a failure.
struct NotATable {
  friend bool operator==(const NotATable&, const NotATable&) = default;
};
using XrefTableOutcome = std::variant<NotATable, XrefSection, ReadError>;

struct XrefTableParse {
  XrefTableOutcome outcome;
  // The reading touched the end of the buffer: with more bytes it might have gone on.
  bool reached_end = false;
};

// Reads a classic table token by token from the position (so line ends, spacing and
// comments between entries do not matter), then its trailer dictionary under the two
// parser limits. Failure positions are offsets into the buffer.
XrefTableParse parse_xref_table(syntax::BytesView buffer, std::uint64_t position,
                                std::uint64_t max_nesting_depth, std::uint64_t max_token_bytes);

// Reads the section that starts at a file offset: a classic table, or else a
// cross-reference stream, decoded under the limits and the decoding budget. A file
// not held in memory is read through windows that double while the table runs past
// them, up to max_read_window.
[[nodiscard]] std::expected<XrefSection, ReadError> read_xref_section(const SharedSource& source,
                                                        std::uint64_t offset, const Limits& limits,
                                                        std::uint64_t& budget);

// The values of the elements when every one is a direct integer; nothing as soon as
// one is anything else. An empty array gives an empty list.
std::optional<std::vector<std::int64_t>> integer_list(std::span<const syntax::Object> elements);

// Reads the rows of a cross-reference stream's decoded data as its /W and /Index
// describe them. Data that end early stop the reading without a failure.
[[nodiscard]] std::expected<XrefStreamEntries, ReadError> parse_xref_stream(const syntax::Dictionary& dict,
                                                              syntax::BytesView data);

}  // namespace osmirapdf::cos
