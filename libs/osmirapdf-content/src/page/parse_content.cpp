/*
 * Turns the decoded streams of one element into a PageContent. The streams are joined into a
 * single text, the lexer reads operations from it one by one, and each is stored with the range of
 * text it came from. Once the list of operations is complete, Grouping walks it to form content
 * objects and marked sequences, which refer to operations by index. A read failure or an exceeded
 * limit returns an error instead of partial content.
 */
#include <limits>
#include <utility>

#include "osmirapdf/content/lexer.hpp"
#include "osmirapdf/content/page_content.hpp"
#include "osmirapdf/syntax/lexer.hpp"
#include "osmirapdf/syntax/overloaded.hpp"
#include "saturating.hpp"

namespace osmirapdf::content {

namespace {

using K = OperatorKind;

// The position of the first token at or after from, not past limit.
std::uint64_t skip_space_and_comments(syntax::BytesView text, std::uint64_t from,
                                      std::uint64_t limit) {
  // A comment is passed up to its line end, which the next round then takes as white space. The
  // limit must lie within the text, as it is the only bound checked before a byte is read.
  std::uint64_t at = from;
  while (at < limit) {
    const char c = text[at];
    if (syntax::is_white_space(c)) {
      ++at;
    } else if (c == '%') {
      while (at < limit && text[at] != '\r' && text[at] != '\n') ++at;
    } else {
      break;
    }
  }
  // Matters only when from already lies past limit; the loops themselves stop there.
  return std::min(at, limit);
}

// Reads the identifier only from a dictionary given directly as the second operand. Properties
// given by name, a missing MCID and one that is no integer all yield none.
std::optional<std::int64_t> mcid_of(const ContentOp& op) {
  if (op.operands.size() < 2) return std::nullopt;
  const syntax::Dictionary* properties = op.operands[1].as_dictionary();
  if (properties == nullptr) return std::nullopt;
  const syntax::Object* mcid = syntax::dict_get(*properties, "MCID");
  if (mcid == nullptr || !mcid->is_integer()) return std::nullopt;
  return *mcid->as_integer();
}

// Groups operations into content objects and marked sequences.
class Grouping {
 public:
  explicit Grouping(PageContent& content) : content_(content) {}

  void run() {
    const std::vector<ContentOp>& ops = content_.ops;
    // Objects are large (two optional graphics states each): counted first, they are
    // made in place instead of being moved each time the list grows.
    std::size_t count = 0;
    for (std::size_t j = 0; j < ops.size();) {
      std::optional<ContentObjectKind> kind;
      j = object_end(j, kind);
      if (kind) ++count;
    }
    // The counting pass and the one below step with the same object_end, so the count is exact and
    // the list does not grow again.
    content_.objects.reserve(count);
    std::size_t j = 0;
    while (j < ops.size()) {
      std::optional<ContentObjectKind> kind;
      const std::size_t end = object_end(j, kind);
      if (kind) {
        ContentObject object;
        // Copied before this object's own operations are marked, so it holds only the sequences
        // already open when the object starts. Those opened inside it are found later by their
        // opening index.
        object.enclosing = open_;
        object.first_op = j;
        object.end_op = end;
        // The id is the object's index, held at the largest 32-bit value rather than wrapping to
        // 0. Ids thus never decrease, as the binary search in find_content_object needs.
        object.id = content_.objects.size() >= std::numeric_limits<std::uint32_t>::max()
                        ? std::numeric_limits<std::uint32_t>::max()
                        : static_cast<std::uint32_t>(content_.objects.size());
        object.kind = *kind;
        content_.objects.push_back(std::move(object));
      }
      // Operations inside an object are marked too, so a sequence may open within a text object
      // and close after it.
      for (std::size_t i = j; i < end; ++i) mark(i);
      j = end;
    }
  }

 private:
  // The end of the object or lone operation that starts at `j`, and the object's kind.
  std::size_t object_end(std::size_t j, std::optional<ContentObjectKind>& kind) const {
    const std::vector<ContentOp>& ops = content_.ops;
    const Operator op = ops[j].op();
    // At least one operation is always consumed, which keeps both loops in run moving forward.
    std::size_t end = j + 1;
    if (op.is_path_construction()) {
      kind = ContentObjectKind::Path;
      // Clipping operators may stand between construction and painting, so "re W f" is one path of
      // three operations. Any other operator ends the path, and "re q" leaves a path of one.
      while (end < ops.size()) {
        const Operator next = ops[end].op();
        if (!next.is_path_construction() && !next.is_clipping()) break;
        ++end;
      }
      if (end < ops.size() && ops[end].op().is_path_painting()) ++end;
    } else if (op.kind == K::BeginText) {
      // Everything up to the first ET belongs to the text object, whatever the operators are;
      // without an ET it runs to the last operation.
      kind = ContentObjectKind::Text;
      while (end < ops.size() && ops[end].op().kind != K::EndText) ++end;
      if (end < ops.size()) ++end;  // the ET
    } else if (op.kind == K::Shade) {
      kind = ContentObjectKind::Shading;
    } else if (op.kind == K::BeginInlineImage) {
      kind = ContentObjectKind::Image;
    } else if (op.kind == K::PaintXObject) {
      kind = ContentObjectKind::XObject;
    }
    return end;
  }

  void mark(std::size_t i) {
    const ContentOp& op = content_.ops[i];
    const OperatorKind kind = op.op().kind;
    if (kind == K::BeginMarked || kind == K::BeginMarkedProperties) {
      MarkedSequence sequence;
      if (!op.operands.empty()) {
        if (const syntax::Name* tag = op.operands.front().as_name()) sequence.tag = tag->to_bytes();
      }
      sequence.mcid = mcid_of(op);
      sequence.opening = i;
      // The index is taken before the sequence is added, so it is that of the new entry.
      open_.push_back(content_.sequences.size());
      content_.sequences.push_back(std::move(sequence));
    } else if (kind == K::EndMarked && !open_.empty()) {
      content_.sequences[open_.back()].end = i;
      open_.pop_back();
    }
  }

  PageContent& content_;
  // Indexes into content_.sequences of those still open, outermost first.
  std::vector<std::size_t> open_;
};

}  // namespace

std::expected<PageContent, cos::ReadError> parse_content(model::ElementId owner,
                                                         std::span<const DecodedStream> streams,
                                                         const cos::Limits& limits) {
  // The sum saturates, so an enormous total cannot wrap round to a small one and pass the budget.
  std::uint64_t total = 0;
  for (const DecodedStream& stream : streams) total = detail::saturating_add(total, stream.bytes.size());
  if (total > limits.decode_budget) {
    return std::unexpected(cos::ReadError::limit_exceeded(syntax::LimitKind::DecodeBudget));
  }

  PageContent content;
  content.owner = std::move(owner);
  content.source_text.reserve(total + streams.size());
  for (const DecodedStream& stream : streams) {
    // Keeps the last token of one stream apart from the first of the next: "1" and "0 m" must not
    // become "10 m". The added line break lies in no segment.
    if (!content.segments.empty()) content.source_text.push_back('\n');
    const std::uint64_t start = content.source_text.size();
    content.source_text += stream.bytes;
    content.segments.push_back(
        ContentSegment{stream.entry_index, start, content.source_text.size(), stream.object});
  }
  content.segment_changed.assign(content.segments.size(), 0);

  // The lexer reads through this view, so source_text must not be altered from here on.
  const syntax::BytesView text = content.source_text;
  ContentLexer lexer(text, limits);
  std::uint64_t previous_end = 0;
  bool skipped_since_last_op = false;
  for (;;) {
    LexItem item = lexer.read_next_op();
    if (std::holds_alternative<lex::End>(item)) break;
    if (auto* failed = std::get_if<lex::Failed>(&item)) return std::unexpected(std::move(failed->error));
    if (std::holds_alternative<lex::Skipped>(item)) {
      skipped_since_last_op = true;
      content.bytes_skipped = true;
      continue;
    }
    lex::Operation& operation = std::get<lex::Operation>(item);
    // Tested before the operation is added, so exactly the permitted number is accepted and the
    // next one fails.
    if (content.ops.size() >= limits.max_content_operations) {
      return std::unexpected(
          cos::ReadError::limit_exceeded(syntax::LimitKind::MaxContentOperations));
    }
    const syntax::BytesView name = operator_name(operation.op);
    ContentOp op;
    op.operator_text = syntax::Bytes(name);
    op.operands = std::move(operation.operands);
    const std::uint64_t end = operation.inline_image ? operation.inline_image->end
                                                     : operation.keyword_position + name.size();
    // Each range starts where the previous one ended and so takes in the operands, white space,
    // comments and skipped bytes before the keyword. In "q 1 w" the q has 0 to 1 and the w has 1
    // to 5, with token_start 2.
    op.source = SourceRange{previous_end, end};
    if (operation.inline_image && end <= text.size()) {
      op.inline_image = syntax::Bytes(
          text.substr(operation.keyword_position, end - operation.keyword_position));
    }
    op.token_start = skip_space_and_comments(text, previous_end, operation.keyword_position);
    previous_end = end;
    skipped_since_last_op = false;
    content.ops.push_back(std::move(op));
  }
  // Set only when bytes were skipped after the last operation; a skip followed by another
  // operation clears the flag.
  if (skipped_since_last_op) content.readable_end = previous_end;

  Grouping(content).run();
  return content;
}

}  // namespace osmirapdf::content
