#pragma once

// The content lexer: a pull reader that turns decoded content bytes into operations.
// Tokens come from the object syntax's own lexer and parser, so numbers, names and
// strings follow the same rules in content as in the rest of the file. Bad syntax
// never stops it: bytes that are no token are reported as Skipped, the operands
// gathered before them are dropped, and reading goes on. Only a limit is fatal.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <variant>
#include <vector>

#include "osmirapdf/content/operators.hpp"
#include "osmirapdf/cos/limits.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/syntax/parser.hpp"

namespace osmirapdf::content {

// An operation keeps at most this many operands, the last ones read.
inline constexpr std::size_t kMaxOperands = 64;

struct InlineImage {
  // The entries between BI and ID, keys as written (abbreviations not expanded); a
  // repeated key replaces the earlier value in its place.
  syntax::Dictionary dict;
  syntax::BytesView data;  // a view into the content bytes
  std::uint64_t data_start = 0;
  std::uint64_t end = 0;  // just after EI
};

namespace lex {

struct Operation {
  Operator op;  // Other borrows its text from the content bytes
  std::vector<syntax::Object> operands;
  std::uint64_t keyword_position = 0;
  std::optional<InlineImage> inline_image;  // BI only
};

enum class SkipKind : std::uint8_t {
  NotAToken = 0,              // the caller's warning is content-syntax
  UnterminatedInlineImage = 1,  // inline-image-unterminated
};

struct Skipped {
  std::uint64_t position = 0;
  SkipKind kind = SkipKind::NotAToken;
  friend bool operator==(const Skipped&, const Skipped&) = default;
};

// A limit was exceeded; the lexer is finished.
struct Failed {
  cos::ReadError error;
};

struct End {
  friend bool operator==(End, End) { return true; }
};

}  // namespace lex

using LexItem = std::variant<lex::Operation, lex::Skipped, lex::Failed, lex::End>;

// One pass over borrowed bytes, which must outlive the lexer and its items.
class ContentLexer {
 public:
  ContentLexer(syntax::BytesView content, const cos::Limits& limits);
  ContentLexer(syntax::Bytes&&, const cos::Limits&) = delete;

  // The next item; after End or Failed every call gives End.
  LexItem read_next_op();

  std::uint64_t position() const { return parser_.lexer.position; }

  // Reads on from position as from the end of an operation: queued operands, items
  // not yet taken and the end already met are forgotten. Position must be where an
  // operation or a skip left the lexer (or the start) for the items to be the ones a
  // single pass gives.
  void resume_at(std::uint64_t position);

 private:
  // One token's worth of reading: an operand, a keyword, a skip, a failure or the end.
  struct KeywordToken {
    syntax::BytesView text;
    std::uint64_t position = 0;
  };
  struct EndOfData {};
  using TokenRead = std::variant<syntax::Object, KeywordToken, lex::Skipped, lex::Failed, EndOfData>;

  TokenRead read_token(std::uint64_t& token_start);
  void push_operand(syntax::Object operand, std::uint64_t position);
  std::vector<syntax::Object> take_operands();
  void clear_operands();
  LexItem read_inline_image(lex::Operation operation);
  std::optional<std::uint64_t> find_data_end(const syntax::Dictionary& dict,
                                             std::uint64_t data_start,
                                             std::uint64_t& resume) const;
  LexItem pop_pending();

  syntax::BytesView content_;
  syntax::Parser parser_;
  // Where operand strings and escaped names are decoded before their value takes them.
  syntax::Bytes buffer_;
  bool finished_ = false;
  // The operand ring: the last kMaxOperands operands since the last operator.
  std::array<syntax::Object, kMaxOperands> ring_{};
  std::size_t ring_head_ = 0;
  std::size_t ring_size_ = 0;
  std::optional<std::uint64_t> first_operand_;
  std::deque<LexItem> pending_;
};

}  // namespace osmirapdf::content
