#pragma once

// The editable form of one page's or form's content: the decoded streams joined into
// one source text, the operations with the bytes each came from, the content objects
// that edits address by id, and the marked-content sequences with their MCIDs.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "osmirapdf/content/graphics_params.hpp"
#include "osmirapdf/content/operators.hpp"
#include "osmirapdf/cos/limits.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::content {

// One decoded content stream, in /Contents order.
struct ContentSegment {
  std::uint64_t entry_index = 0;  // of its entry in the /Contents list
  std::uint64_t start = 0;        // its bytes in the source text, end exclusive
  std::uint64_t end = 0;
  std::optional<syntax::ObjectId> object;  // when the entry was a reference
  friend bool operator==(const ContentSegment&, const ContentSegment&) = default;
};

enum class ContentObjectKind : std::uint8_t {
  Text = 0,
  Path = 1,
  Image = 2,
  Form = 3,     // set by the content-object locator for a Do of a form
  XObject = 4,  // a Do until the locator knows what it draws
  Shading = 5,
};

struct ContentObject {
  // The union of what it paints, in the page's view frame; filled in by the locator.
  std::optional<model::Rect> bounds;
  // The marked sequences open just before its first operation, outermost first.
  std::vector<std::size_t> enclosing;
  std::uint64_t first_op = 0;
  std::uint64_t end_op = 0;  // exclusive
  // The walk's parameters at the beginning of the first and of the last operation;
  // filled in by the locator.
  std::optional<GraphicsParams> start_state;
  std::optional<GraphicsParams> last_state;
  std::uint32_t id = 0;
  ContentObjectKind kind = ContentObjectKind::Text;
  friend bool operator==(const ContentObject&, const ContentObject&) = default;
};

struct MarkedSequence {
  std::optional<std::int64_t> mcid;
  std::optional<std::uint64_t> end;  // index of the closing EMC; none runs to the end
  syntax::Bytes tag;                 // the first operand when it is a name
  std::uint64_t opening = 0;         // index of the BMC or BDC
  friend bool operator==(const MarkedSequence&, const MarkedSequence&) = default;
};

struct PageContent {
  model::ElementId owner;
  // The decoded streams joined with one LF between consecutive streams.
  syntax::Bytes source_text;
  std::vector<ContentSegment> segments;
  std::vector<ContentOp> ops;
  std::vector<ContentObject> objects;  // in operation order
  std::vector<MarkedSequence> sequences;  // in the order of their opening operations
  // Byte ranges of the source text that edits took out.
  std::vector<SourceRange> removed_ranges;
  // One byte per segment: 1 once an edit touched it.
  std::vector<std::uint8_t> segment_changed;
  // Set by the first edit that splices operations: source positions then no longer
  // match the operation indexes.
  bool ops_changed = false;
  // Object ids are no longer ascending: lookups search linearly.
  bool ids_unsorted = false;
  // Set when the lexer skipped bytes after the last operation (an unterminated
  // string, dangling operands, an inline image without EI): the end of that
  // operation, or 0 without one. Operations anchored past it are written there, since
  // a renderer would never read them behind the skipped bytes.
  std::optional<std::uint64_t> readable_end;
  // Set when the lexer skipped any bytes it could not read: a walk of the text warns
  // of each, a walk of the operations cannot.
  bool bytes_skipped = false;

  friend bool operator==(const PageContent&, const PageContent&) = default;
};

// The decoded bytes of one content stream as the loader gives them.
struct DecodedStream {
  std::uint64_t entry_index = 0;
  std::optional<syntax::ObjectId> object;
  syntax::Bytes bytes;
  friend bool operator==(const DecodedStream&, const DecodedStream&) = default;
};

// Joins, lexes and groups the streams. Fails only on the content-byte limit
// (decode_budget), the operation limit (max_content_operations) and the lexer's
// limit failures; bad syntax only loses the operands around it.
[[nodiscard]] std::expected<PageContent, cos::ReadError> parse_content(
    model::ElementId owner, std::span<const DecodedStream> streams, const cos::Limits& limits);

const ContentObject* find_content_object(const PageContent& content, std::uint32_t id);

// Inline images, Do, sh, painting path operators but n, and text showing with at
// least one non-empty string.
bool op_paints(const ContentOp& op);

bool object_paints(const PageContent& content, std::uint32_t id);

// The MCIDs of sequences that hold a painting operation.
std::set<std::int64_t> painted_mcids(const PageContent& content);

// The MCIDs of the sequences around an object and of those that open inside it.
std::set<std::int64_t> content_object_mcids(const PageContent& content, std::uint32_t id);

// Whether an operation outside every marked sequence paints (Do never counts).
bool unmarked_painting(std::span<const ContentOp> ops);

// The same with Do counted: content a tagged page draws that no structure can own.
bool paints_outside_marked_content(std::span<const ContentOp> ops);

struct OpPosition {
  bool found = false;
  std::size_t index = 0;  // the match, else where an operation there would go
  friend bool operator==(const OpPosition&, const OpPosition&) = default;
};

// Where an operation's keyword (or its inline image) begins in the source text; none
// for an operation made by an edit.
std::optional<std::uint64_t> keyword_position(const ContentOp& op);

// The operation whose keyword begins at a byte of the source text. Once operations
// were spliced the answer is "not found" at the fallback index.
OpPosition op_at_position(const PageContent& content, std::uint64_t position,
                          std::size_t fallback);

// current narrowed by next; an empty intersection is the point at next's minimum
// corner.
model::Rect intersect_bounds(const std::optional<model::Rect>& current, const model::Rect& next);

}  // namespace osmirapdf::content
