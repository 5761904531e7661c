#include "osmirapdf/content/operator_scan.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "osmirapdf/syntax/lexer.hpp"

namespace osmirapdf::content {

namespace {

using syntax::BytesView;

// A dictionary with more keys than this is left to the lexer when names are
// gathered: finding a repeated key among them would cost a search per key.
constexpr std::size_t kSearchedKeys = 16;

bool is_regular(char byte) { return !syntax::is_delimiter(static_cast<unsigned char>(byte)); }

bool is_digit(char byte) { return byte >= '0' && byte <= '9'; }

// The bytes that end a literal string's run of plain text.
constexpr std::array<bool, 256> kStringSpecial = [] {
  std::array<bool, 256> special{};
  special[static_cast<unsigned char>('(')] = true;
  special[static_cast<unsigned char>(')')] = true;
  special[static_cast<unsigned char>('\\')] = true;
  return special;
}();

// Whether a regular token is a number as the object syntax's lexer reads it: a sign
// at most, then digits and one point at most, with a digit among them. Every such
// text converts (a value too large becomes infinite), so the pattern alone decides,
// without converting.
bool is_number_word(BytesView word) {
  std::size_t at = word.front() == '+' || word.front() == '-' ? 1 : 0;
  bool digit = false;
  bool point = false;
  for (; at < word.size(); ++at) {
    const char c = word[at];
    if (is_digit(c)) {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

// Whether a regular token is an operand (a number, true, false or null) rather than
// an operator.
bool is_operand_word(BytesView word) {
  const char first = word.front();
  if (is_digit(first) || first == '+' || first == '-' || first == '.') return is_number_word(word);
  return word == "true" || word == "false" || word == "null";
}

}  // namespace

void add_operand_names(const syntax::Object& operand, std::set<syntax::Bytes>& names) {
  if (const syntax::Name* name = operand.as_name()) {
    names.insert(name->to_bytes());
  } else if (const syntax::Array* array = operand.as_array()) {
    for (const syntax::Object& element : *array) add_operand_names(element, names);
  } else if (const syntax::Dictionary* dict = operand.as_dictionary()) {
    for (const syntax::DictEntry& entry : *dict) add_operand_names(entry.value, names);
  }
}

OperatorScanner::OperatorScanner(BytesView content, const cos::Limits& limits,
                                 std::set<syntax::Bytes>* names)
    : content_(content), limits_(limits), names_(names) {}

ScanItem OperatorScanner::read_next_op() {
  if (finished_) return lex::End{};
  if (!lexer_reading_) {
    const std::uint64_t start = position_;
    if (auto item = step_over_operation()) return std::move(*item);
    if (!lexer_) lexer_.emplace(content_, limits_);
    lexer_->resume_at(start);
    lexer_reading_ = true;
  }
  return read_through_lexer();
}

ScanItem OperatorScanner::read_through_lexer() {
  LexItem item = lexer_->read_next_op();
  if (auto* operation = std::get_if<lex::Operation>(&item)) {
    if (names_ != nullptr) {
      for (const syntax::Object& operand : operation->operands) add_operand_names(operand, *names_);
    }
    const std::uint64_t end = operation->inline_image
                                  ? operation->inline_image->end
                                  : operation->keyword_position + operator_name(operation->op).size();
    lexer_reading_ = false;
    position_ = lexer_->position();
    return lex::ScannedOperation{operation->op, operation->keyword_position, end,
                                 operation->operands.size()};
  }
  if (auto* skipped = std::get_if<lex::Skipped>(&item)) return *skipped;
  finished_ = true;
  if (auto* failed = std::get_if<lex::Failed>(&item)) return std::move(*failed);
  return lex::End{};
}

// One operation from position_, or none where the lexer must read it.
std::optional<ScanItem> OperatorScanner::step_over_operation() {
  const std::uint64_t size = content_.size();
  std::size_t operands = 0;
  operation_names_.clear();
  std::uint64_t at = position_;
  for (;;) {
    at = skip_space(at);
    if (at >= size) {
      if (operands > 0) return std::nullopt;  // the lexer reports the operands left over
      finished_ = true;
      position_ = size;
      return lex::End{};
    }
    if (!is_regular(content_[at])) {
      const auto end = step_over_operand(at);
      if (!end) return std::nullopt;
      at = *end;
      ++operands;
      continue;
    }
    const std::uint64_t end = regular_end(at);
    const BytesView word = content_.substr(at, end - at);
    if (is_operand_word(word)) {
      at = end;
      ++operands;
      continue;
    }
    const Operator op = operator_from_name(word);
    if (op.kind == OperatorKind::BeginInlineImage) return std::nullopt;
    if (names_ != nullptr) {
      // The lexer keeps only the last operands, and so only their names.
      if (operands > kMaxOperands) return std::nullopt;
      for (const BytesView name : operation_names_) names_->insert(syntax::Bytes(name));
    }
    position_ = end;
    return lex::ScannedOperation{op, at, end, std::min(operands, kMaxOperands)};
  }
}

std::optional<std::uint64_t> OperatorScanner::step_over_operand(std::uint64_t at) {
  const char first = content_[at];
  if (first == '[') {
    if (const auto end = flat_array_end(at)) return end;
    return step_over_container(at);
  }
  if (first == '<' && at + 1 < content_.size() && content_[at + 1] == '<') return step_over_container(at);
  return step_over_scalar(at);
}

// An array of strings and numbers only, as text-showing operations give, stepped over
// without the frames a nested container needs; none where anything else is in it,
// for the container step to read.
std::optional<std::uint64_t> OperatorScanner::flat_array_end(std::uint64_t at) const {
  if (limits_.max_nesting_depth == 0) return std::nullopt;
  const std::uint64_t size = content_.size();
  for (++at;;) {
    at = skip_space(at);
    if (at >= size) return std::nullopt;
    const char c = content_[at];
    std::optional<std::uint64_t> end;
    if (c == ']') return at + 1;
    if (c == '(') {
      end = literal_string_end(at);
    } else if (c == '<') {
      if (at + 1 < size && content_[at + 1] == '<') return std::nullopt;
      end = hex_string_end(at);
    } else if (is_regular(c)) {
      const std::uint64_t word_end = regular_end(at);
      if (!is_number_word(content_.substr(at, word_end - at))) return std::nullopt;
      end = word_end;
    } else {
      return std::nullopt;
    }
    if (!end) return std::nullopt;
    at = *end;
  }
}

// A string or a name; none for anything else that is no regular token.
std::optional<std::uint64_t> OperatorScanner::step_over_scalar(std::uint64_t at) {
  switch (content_[at]) {
    case '(': return literal_string_end(at);
    case '<': return hex_string_end(at);
    case '/': {
      const auto end = name_end(at);
      if (end && names_ != nullptr) operation_names_.push_back(content_.substr(at + 1, *end - at - 1));
      return end;
    }
    default: return std::nullopt;
  }
}

// An array or dictionary the parser reads without fault: elements and values that
// are numbers, true, false, null, strings, names and containers; keys that are
// names. Anything else (a reference among them) is left to the lexer.
std::optional<std::uint64_t> OperatorScanner::step_over_container(std::uint64_t at) {
  const std::uint64_t size = content_.size();
  frames_.clear();
  keys_.clear();
  const auto open = [&](bool dictionary) {
    if (frames_.size() >= limits_.max_nesting_depth) return false;
    frames_.push_back(Frame{dictionary, false, keys_.size()});
    at += dictionary ? 2 : 1;
    return true;
  };
  // Closes the innermost container; true when it was the outermost.
  const auto close = [&](std::uint64_t closer_size) {
    keys_.resize(frames_.back().first_key);
    frames_.pop_back();
    at += closer_size;
    if (frames_.empty()) return true;
    frames_.back().value_next = false;
    return false;
  };
  if (!open(content_[at] == '<')) return std::nullopt;
  for (;;) {
    at = skip_space(at);
    if (at >= size) return std::nullopt;
    Frame& frame = frames_.back();
    const char c = content_[at];
    const bool dict_close = c == '>' && at + 1 < size && content_[at + 1] == '>';
    if (frame.dictionary && dict_close) {  // a key before ">>" has the value null
      if (close(2)) return at;
      continue;
    }
    if (frame.dictionary && !frame.value_next) {
      if (c != '/') return std::nullopt;
      const auto end = name_end(at);
      if (!end) return std::nullopt;
      const BytesView key = content_.substr(at + 1, *end - at - 1);
      if (names_ != nullptr) {
        // A repeated key keeps only its last value, and so only that value's names.
        const auto keys = std::span(keys_).subspan(frame.first_key);
        if (keys.size() >= kSearchedKeys || std::find(keys.begin(), keys.end(), key) != keys.end()) {
          return std::nullopt;
        }
        keys_.push_back(key);
      }
      frame.value_next = true;
      at = *end;
      continue;
    }
    if (c == ']') {
      if (frame.dictionary) return std::nullopt;
      if (close(1)) return at;
      continue;
    }
    if (c == '[' || (c == '<' && at + 1 < size && content_[at + 1] == '<')) {
      if (!open(c == '<')) return std::nullopt;
      continue;
    }
    if (is_regular(c)) {
      const std::uint64_t end = regular_end(at);
      if (!is_operand_word(content_.substr(at, end - at))) return std::nullopt;
      at = end;
    } else {
      const auto end = step_over_scalar(at);
      if (!end) return std::nullopt;
      at = *end;
    }
    frame.value_next = false;
  }
}

// Just past the ')' that closes a literal string whose text fits the token limit;
// none where it runs into the end. Its decoded bytes are never more than its text.
std::optional<std::uint64_t> OperatorScanner::literal_string_end(std::uint64_t at) const {
  const std::uint64_t size = content_.size();
  const char* const data = content_.data();
  std::uint64_t depth = 0;
  for (std::uint64_t i = at + 1; i < size; ++i) {
    const char c = data[i];
    if (!kStringSpecial[static_cast<unsigned char>(c)]) continue;
    if (c == '\\') {
      ++i;  // an escape's second byte is never a parenthesis that counts
      continue;
    }
    if (c == '(') {
      ++depth;
    } else if (depth == 0) {
      if (i - at - 1 > limits_.max_token_bytes) return std::nullopt;
      return i + 1;
    } else {
      --depth;
    }
  }
  return std::nullopt;
}

// Just past the '>' of a hexadecimal string of hex digits and white space only.
std::optional<std::uint64_t> OperatorScanner::hex_string_end(std::uint64_t at) const {
  const std::uint64_t size = content_.size();
  for (std::uint64_t i = at + 1; i < size; ++i) {
    const auto c = static_cast<unsigned char>(content_[i]);
    if (c == '>') {
      if (i - at - 1 > limits_.max_token_bytes) return std::nullopt;
      return i + 1;
    }
    const bool hex = is_digit(static_cast<char>(c)) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && !syntax::is_white_space(c)) return std::nullopt;
  }
  return std::nullopt;
}

// The end of a name without "#" escapes within the token limit: its bytes are then
// its text.
std::optional<std::uint64_t> OperatorScanner::name_end(std::uint64_t at) const {
  const std::uint64_t end = regular_end(at + 1);
  const BytesView raw = content_.substr(at + 1, end - at - 1);
  if (raw.size() > limits_.max_token_bytes || raw.find('#') != BytesView::npos) return std::nullopt;
  return end;
}

std::uint64_t OperatorScanner::regular_end(std::uint64_t at) const {
  const std::uint64_t size = content_.size();
  while (at < size && is_regular(content_[at])) ++at;
  return at;
}

// Past white space and comments, as the object syntax's lexer moves.
std::uint64_t OperatorScanner::skip_space(std::uint64_t at) const {
  const std::uint64_t size = content_.size();
  for (;;) {
    while (at < size && syntax::is_white_space(static_cast<unsigned char>(content_[at]))) ++at;
    if (at >= size || content_[at] != '%') return at;
    while (at < size && content_[at] != '\r' && content_[at] != '\n') ++at;
  }
}

}  // namespace osmirapdf::content
