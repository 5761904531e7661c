/*
 * Splits a content stream into operations, each an operator with the operands read before it, and
 * reports unreadable bytes as skips so that reading can go on. read_next_op pulls tokens from
 * read_token, queues operands in a ring and empties the ring when a keyword arrives; a BI keyword
 * hands over to read_inline_image. Items found while reading an image wait in pending_, which is
 * drained before anything new is read. Exceeding a limit or reaching the end sets finished_, and
 * later calls then return End until resume_at moves the lexer.
 */
#include "osmirapdf/content/lexer.hpp"

#include <algorithm>
#include <utility>

#include "osmirapdf/syntax/lexer.hpp"

namespace osmirapdf::content {

namespace {

using syntax::BytesView;
using syntax::Object;
using syntax::SyntaxError;

cos::ReadError limit_error(const SyntaxError& error) {
  return cos::ReadError::limit_exceeded(error.limit(), error.position());
}

}  // namespace

ContentLexer::ContentLexer(BytesView content, const cos::Limits& limits)
    : content_(content), parser_(content, limits.max_nesting_depth, limits.max_token_bytes) {}

// The ring holds the operands in order from ring_head_. With room for three, pushing d onto a, b,
// c overwrites a and moves the head to b, so the order reads b, c, d. first_operand_ keeps the
// position of the first one pushed, even after it has been overwritten.
void ContentLexer::push_operand(Object operand, std::uint64_t position) {
  if (!first_operand_) first_operand_ = position;
  if (ring_size_ == kMaxOperands) {
    // The oldest operand makes room: an operation keeps its last operands.
    ring_[ring_head_] = std::move(operand);
    ring_head_ = (ring_head_ + 1) % kMaxOperands;
    return;
  }
  ring_[(ring_head_ + ring_size_) % kMaxOperands] = std::move(operand);
  ++ring_size_;
}

std::vector<Object> ContentLexer::take_operands() {
  std::vector<Object> operands;
  operands.reserve(ring_size_);
  for (std::size_t i = 0; i < ring_size_; ++i) {
    operands.push_back(std::move(ring_[(ring_head_ + i) % kMaxOperands]));
  }
  clear_operands();
  return operands;
}

void ContentLexer::clear_operands() {
  // Assigning an empty Object releases what the slot held; resetting the counters alone would keep
  // large strings or arrays alive until they were overwritten.
  for (std::size_t i = 0; i < ring_size_; ++i) ring_[(ring_head_ + i) % kMaxOperands] = Object();
  ring_head_ = 0;
  ring_size_ = 0;
  first_operand_.reset();
}

// Reads one token. A skip leaves the lexer where reading resumes and has already
// dropped the queued operands.
ContentLexer::TokenRead ContentLexer::read_token(std::uint64_t& token_start) {
  syntax::Lexer& lexer = parser_.lexer;
  const std::uint64_t size = content_.size();
  lexer.skip_white_space();
  token_start = lexer.position;
  const std::uint64_t start = token_start;

  const auto skip_to = [&](std::uint64_t at, std::uint64_t resume) -> TokenRead {
    // Resuming at least one byte past the start guarantees progress, so the loops that call this
    // cannot stall on the same bad token.
    lexer.position = std::min(size, std::max(resume, start + 1));
    clear_operands();
    return lex::Skipped{at, lex::SkipKind::NotAToken};
  };
  // A bad hexadecimal string resumes after its closing '>', not inside it.
  const auto skip_syntax = [&](const SyntaxError& error, bool compound) -> TokenRead {
    const std::uint64_t at = error.position().value_or(start);
    std::uint64_t resume = at + 1;
    // For "<4G5>" starting at 0 with the error at 2, reading resumes at 5; without a closing '>'
    // it resumes at the end. An error inside an array or dictionary resumes just after the bad
    // byte, so the rest of that value is read as separate tokens.
    if (!compound && start < size && content_[start] == '<' && at > start) {
      const std::size_t close = content_.find('>', std::min<std::uint64_t>(at, size));
      resume = close == BytesView::npos ? size : close + 1;
    }
    return skip_to(at, resume);
  };
  const auto failure = [&](const SyntaxError& error,
                           bool compound) -> std::optional<TokenRead> {
    switch (error.kind()) {
      case SyntaxError::Kind::LimitExceeded:
        return lex::Failed{limit_error(error)};
      case SyntaxError::Kind::UnexpectedEof:
        // Running out of input has no single answer, so the empty result leaves it to the caller:
        // a broken lexeme gives up the rest of the content, a broken array or dictionary resumes
        // where the parser stopped.
        return std::nullopt;
      default:
        return skip_syntax(error, compound);
    }
  };

  // Operands are built straight from the lexeme: no token stands between.
  using syntax::TokenKind;
  const syntax::Lexeme lexeme = lexer.next_lexeme(buffer_);
  if (lexeme.failed()) {
    if (auto handled = failure(lexeme.error(), false)) return std::move(*handled);
    // A token that runs into the end: nothing after it can be read.
    return skip_to(start, size);
  }
  switch (lexeme.kind) {
    case TokenKind::Integer:
      return Object(lexeme.integer);
    case TokenKind::Real:
      return Object(lexeme.real);
    case TokenKind::Name:
      return Object(syntax::Name(lexeme.in_buffer ? syntax::BytesView(buffer_) : lexeme.text));
    case TokenKind::LiteralString:
      return Object(syntax::PdfString(buffer_, false));
    case TokenKind::HexString:
      return Object(syntax::PdfString(buffer_, true));
    case TokenKind::Keyword:
      // These three words are values, so they join the operands instead of ending an operation as
      // other keywords do.
      if (lexeme.text == "true") return Object(true);
      if (lexeme.text == "false") return Object(false);
      if (lexeme.text == "null") return Object(syntax::Null{});
      return KeywordToken{lexeme.text, start};
    case TokenKind::ArrayClose:
    // A closing bracket with no opening one is skipped, and the operands queued before it are lost
    // with it.
    case TokenKind::DictClose:
      return skip_to(start, start + 1);
    case TokenKind::EndOfInput:
      return EndOfData{};
    case TokenKind::ArrayOpen:
    case TokenKind::DictOpen:
      break;
  }
  // The opening token has already been consumed, so it is passed in and the parser carries on from
  // the byte after it.
  auto value = parser_.parse_value(lexeme.kind == TokenKind::ArrayOpen
                                       ? syntax::Token(syntax::token::ArrayOpen{})
                                       : syntax::Token(syntax::token::DictOpen{}),
                                   0);
  if (value) return std::move(*value);
  if (auto handled = failure(value.error(), true)) return std::move(*handled);
  return skip_to(start, lexer.position);
}

// Drops everything tied to the old position, including finished_, so reading can restart even
// after the end or a failure. Positions past the content are clamped to its size.
void ContentLexer::resume_at(std::uint64_t position) {
  clear_operands();
  pending_.clear();
  finished_ = false;
  parser_.lexer.position = std::min<std::uint64_t>(position, content_.size());
  parser_.lexer.at_end = false;
}

LexItem ContentLexer::pop_pending() {
  LexItem front = std::move(pending_.front());
  pending_.pop_front();
  return front;
}

LexItem ContentLexer::read_next_op() {
  // The queue comes before the finished_ test because an unterminated image sets finished_ while
  // its skips are still waiting.
  if (!pending_.empty()) return pop_pending();
  if (finished_) return lex::End{};
  for (;;) {
    std::uint64_t start = 0;
    TokenRead read = read_token(start);
    if (auto* operand = std::get_if<Object>(&read)) {
      push_operand(std::move(*operand), start);
      continue;
    }
    if (auto* skipped = std::get_if<lex::Skipped>(&read)) return *skipped;
    if (auto* failed = std::get_if<lex::Failed>(&read)) {
      finished_ = true;
      clear_operands();
      return std::move(*failed);
    }
    if (std::holds_alternative<EndOfData>(read)) {
      finished_ = true;
      // Operands with no operator after them are reported as one skip at the first one's position;
      // the next call returns End.
      if (ring_size_ > 0) {
        const std::uint64_t at = *first_operand_;
        clear_operands();
        return lex::Skipped{at, lex::SkipKind::NotAToken};
      }
      return lex::End{};
    }
    const KeywordToken keyword = std::get<KeywordToken>(read);
    lex::Operation operation{operator_from_name(keyword.text), take_operands(), keyword.position,
                             std::nullopt};
    if (operation.op.kind != OperatorKind::BeginInlineImage) return operation;
    return read_inline_image(std::move(operation));
  }
}

// Reads key and value pairs up to ID, then lets find_data_end locate the data. Skips met on the
// way are queued ahead of the result, so the caller receives them in the order they occur in the
// content.
LexItem ContentLexer::read_inline_image(lex::Operation operation) {
  syntax::Dictionary dict;
  std::optional<syntax::Name> key;
  const auto unterminated = [&]() -> LexItem {
    finished_ = true;
    parser_.lexer.position = content_.size();
    pending_.push_back(lex::Skipped{operation.keyword_position,
                                    lex::SkipKind::UnterminatedInlineImage});
    return pop_pending();
  };
  std::uint64_t id_end = 0;
  for (;;) {
    std::uint64_t start = 0;
    TokenRead read = read_token(start);
    if (auto* operand = std::get_if<Object>(&read)) {
      // The first name becomes the key and the next operand its value, even if that is a name too:
      // "/W 8 /CS /G" gives W = 8 and CS = /G. A non-name where a key is expected is dropped.
      if (key) {
        syntax::dict_set_object(dict, key->bytes(), std::move(*operand));
        key.reset();
      } else if (const syntax::Name* name = operand->as_name()) {
        key = *name;
      }
      continue;
    }
    if (auto* skipped = std::get_if<lex::Skipped>(&read)) {
      pending_.push_back(*skipped);
      continue;
    }
    if (auto* failed = std::get_if<lex::Failed>(&read)) {
      finished_ = true;
      // A failure replaces the skips gathered so far; it is the last item before End.
      pending_.clear();
      return std::move(*failed);
    }
    if (std::holds_alternative<EndOfData>(read)) return unterminated();
    const KeywordToken& keyword = std::get<KeywordToken>(read);
    // Any keyword discards a key still waiting for its value. Keywords other than ID are otherwise
    // ignored.
    key.reset();
    if (keyword.text == "ID") {
      id_end = keyword.position + 2;
      break;
    }
  }
  // Keys between BI and ID are not operands: the ring was emptied by nothing else.
  clear_operands();

  std::uint64_t data_start = id_end;
  const std::uint64_t size = content_.size();
  // Just one separator is dropped after ID, with CR LF counting as one; further white space may be
  // image data. With ID at 40, data start at 44 after CR LF and at 43 after a single space.
  if (data_start + 1 < size && content_[data_start] == '\r' && content_[data_start + 1] == '\n') {
    data_start += 2;
  } else if (data_start < size && syntax::is_white_space(content_[data_start])) {
    data_start += 1;
  }
  std::uint64_t resume = 0;
  const auto data_end = find_data_end(dict, data_start, resume);
  if (!data_end) return unterminated();
  parser_.lexer.position = resume;
  operation.inline_image =
      InlineImage{std::move(dict), content_.substr(data_start, *data_end - data_start), data_start,
                  resume};
  pending_.push_back(std::move(operation));
  return pop_pending();
}

}  // namespace osmirapdf::content
