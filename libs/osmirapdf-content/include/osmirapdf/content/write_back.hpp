#pragma once

// Writing parsed content back: only touched streams are rebuilt, and inside them
// every byte outside the removed ranges is copied as it was; only new operations are
// written fresh.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "osmirapdf/content/page_content.hpp"
#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::content {

struct SegmentOutput {
  // Absent when the segment is unchanged and its stream is left alone.
  std::optional<syntax::Bytes> bytes;
  std::size_t segment = 0;
  friend bool operator==(const SegmentOutput&, const SegmentOutput&) = default;
};

// The bytes of each changed segment (of every segment with force), in segment order.
std::vector<SegmentOutput> serialize_page_content(const PageContent& content, bool force);

// Source text borrowed from the content, or bytes written for it.
class SourceText {
 public:
  explicit SourceText(syntax::BytesView borrowed) : text_(borrowed) {}
  explicit SourceText(syntax::Bytes owned) : text_(std::move(owned)) {}

  syntax::BytesView view() const {
    return std::visit([](const auto& text) { return syntax::BytesView(text); }, text_);
  }
  bool borrowed() const { return std::holds_alternative<syntax::BytesView>(text_); }

 private:
  std::variant<syntax::BytesView, syntax::Bytes> text_;
};

// The text of operations [start, end): the source bytes from the first one's first
// token to the last one's end when all come from the source, else the operations
// written out, one per line.
SourceText ops_source_text(const PageContent& content, std::size_t start, std::size_t end);

// Appends one operation as the writer puts it: its inline-image bytes, or each
// operand and a space, then the operator. No line end.
void write_op(const ContentOp& op, syntax::Bytes& out);

}  // namespace osmirapdf::content
