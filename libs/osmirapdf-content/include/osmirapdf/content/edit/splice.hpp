#pragma once

// The one way edits change the operations of a PageContent: an object's operations
// are copied out, their replacement is computed elsewhere, and splices put it in,
// keeping every other operation's source bytes, the marked-content nesting and the
// indexes of the objects and sequences consistent.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <vector>

#include "osmirapdf/content/operators.hpp"
#include "osmirapdf/content/page_content.hpp"

namespace osmirapdf::content {

// Why a content edit did not act; the page content is then exactly as before.
enum class ContentEditRefusal : std::uint8_t {
  Unavailable = 8,    // no such object, no recorded state, a singular matrix, unfit data
  Clips = 9,          // it changes state that outlives it, or the edit does not apply
  StateMismatch = 10,  // its state cannot be made again at the new place
};

// The byte a refusal is reported with when the edit acted.
inline constexpr std::uint8_t kContentEditDone = 255;

using ContentEditResult = std::expected<void, ContentEditRefusal>;

inline std::uint8_t content_edit_code(const ContentEditResult& result) {
  return result ? kContentEditDone : static_cast<std::uint8_t>(result.error());
}

struct OpSplice {
  // The index in `objects` of the object these operations belong to; none for a
  // plain range.
  std::optional<std::uint64_t> object;
  std::vector<ContentOp> new_ops;
  // The replaced operations [first, end); an invalid range (end before first or past
  // the operations) replaces nothing, and its operations are still inserted.
  std::uint64_t first = 0;
  std::uint64_t end = 0;
  // The source position the new operations are written at.
  std::uint64_t anchor = 0;
};

// A copy of the object's operations. Unavailable when no object has the id; Clips
// when it clips what follows it (a W or W* outside its own q .. Q, or text in a
// clipping render mode) or when its own q and Q do not pair up, since either way it
// changes state beyond itself.
[[nodiscard]] std::expected<std::vector<ContentOp>, ContentEditRefusal> collect_object_ops(
    const PageContent& content, std::uint32_t id);

// Puts the operations in place of the object's and clears its bounds until it is
// located again. An id that no object has changes nothing.
void replace_object_ops(PageContent& content, std::uint32_t id, std::vector<ContentOp> new_ops);

// Replaces every range in one pass. A marked sequence whose opening and EMC different
// splices remove survives with both, unless `remove_whole` names it (by index in
// `sequences`). An empty list changes nothing.
void splice_ops(PageContent& content, std::vector<OpSplice> splices,
                const std::set<std::size_t>& remove_whole = {});

// Puts the operation in place of the one at the index, where the writer prints it in
// the old one's place; indexes, objects and marked sequences stay as they were. Used
// where a splice would not serve: an opening or EMC a splice removes is kept whenever
// its partner stays. An index past the operations changes nothing.
void replace_op_in_place(PageContent& content, std::uint64_t index, ContentOp op);

}  // namespace osmirapdf::content
