#include "osmirapdf/syntax/parser.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "osmirapdf/syntax/ascii.hpp"
#include "osmirapdf/syntax/number_text.hpp"

namespace osmirapdf::syntax {
namespace {

// A lexeme's kind is the index of the Token alternative it stands for.
template <TokenKind kind>
using TokenOf = std::variant_alternative_t<static_cast<std::size_t>(kind), Token>;
static_assert(std::is_same_v<TokenOf<TokenKind::Keyword>, token::Keyword> &&
              std::is_same_v<TokenOf<TokenKind::EndOfInput>, token::EndOfInput>);

// Dictionaries up to this size find a repeated key by scanning as it comes.
constexpr std::size_t kScannedEntries = 16;

constexpr std::int64_t kMaxObjectNumber = std::numeric_limits<std::uint32_t>::max();
constexpr std::int64_t kMaxGeneration = std::numeric_limits<std::uint16_t>::max();

bool is_structure_keyword(BytesView word) {
  return word == "obj" || word == "endobj" || word == "stream" || word == "endstream";
}

// The entries of a large dictionary with every repeated key folded into its first
// entry, which takes the last value given for it. Sorting keeps this O(n log n)
// whatever the keys are.
Dictionary::Entries fold_repeated_keys(Dictionary::Entries& entries) {
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    return entries[x].key.bytes() < entries[y].key.bytes();
  });
  std::vector<bool> dropped(entries.size(), false);
  for (std::size_t group = 0; group < order.size();) {
    std::size_t next = group + 1;
    while (next < order.size() && entries[order[next]].key == entries[order[group]].key) {
      dropped[order[next]] = true;
      ++next;
    }
    if (next - group > 1) entries[order[group]].value = std::move(entries[order[next - 1]].value);
    group = next;
  }
  Dictionary::Entries folded;
  folded.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!dropped[i]) folded.push_back(std::move(entries[i]));
  }
  return folded;
}

std::unexpected<SyntaxError> unexpected_token(std::uint64_t position) {
  return std::unexpected(SyntaxError::syntax("unexpected token", position));
}

// The value of a regular token's text when it reads as an Integer in 0 to 65535.
// Decided on the digits, so that a lookahead that fails never converts anything.
std::optional<std::uint16_t> generation_of(BytesView text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const std::size_t first = text.find_first_not_of('0');
  if (first == BytesView::npos) return std::uint16_t{0};  // zero, with any sign
  if (negative) return std::nullopt;
  const BytesView digits = text.substr(first);
  if (digits.size() > 5 || (digits.size() == 5 && digits > "65535")) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : digits) value = value * 10 + static_cast<std::uint32_t>(c - '0');
  return static_cast<std::uint16_t>(value);
}

// What the bytes after an integer plainly say: "g R" follows, surely not, or the
// token-by-token lookahead must tell. Most integers of a file are decided here, and
// only where that lookahead would answer the same and would stay inside the input
// (so it would not have set at_end). Inside a container that last condition is
// not needed where the byte after the generation already rules out R: the parser
// reads those tokens next anyway, so at_end is set as it would have been before
// the value is done.
enum class Lookahead : std::uint8_t { Reference, NoReference, Undecided };

class QuickLookahead {
 public:
  QuickLookahead(const Lexer& lexer, bool inside_container)
      : begin_(lexer.input.data()),
        p_(lexer.input.data() + std::min<std::uint64_t>(lexer.position, lexer.input.size())),
        end_(lexer.input.data() + lexer.input.size()),
        inside_container_(inside_container) {}

  Lookahead decide() {
    if (!skip_space()) return Lookahead::Undecided;
    std::uint32_t value = 0;
    const char* const digits = p_;
    while (p_ < end_ && is_digit(*p_) && p_ - digits < 5) value = value * 10 + static_cast<std::uint32_t>(*p_++ - '0');
    if (p_ == digits) return not_a_generation();
    if (p_ == end_ || value > kMaxGeneration) return Lookahead::Undecided;
    if (is_white_space(static_cast<unsigned char>(*p_))) {
      // A whole integer token: the read after this value need not read it again.
      known = {static_cast<std::uint64_t>(digits - begin_),
               static_cast<std::uint64_t>(p_ - begin_), static_cast<std::int64_t>(value)};
    } else {
      // "n g]" and the like: a delimiter other than a comment's ends the generation,
      // and no token that begins with one is R.
      const bool delimiter = is_delimiter(static_cast<unsigned char>(*p_)) && *p_ != '%';
      return inside_container_ && delimiter ? Lookahead::NoReference : Lookahead::Undecided;
    }
    if (!skip_space()) return Lookahead::Undecided;
    if (inside_container_ && *p_ != 'R') return Lookahead::NoReference;
    if (*p_ == 'R') {
      if (end_ - p_ < 2 || !is_delimiter(static_cast<unsigned char>(p_[1])))
        return Lookahead::Undecided;
      generation = static_cast<std::uint16_t>(value);
      after = p_ + 1;
      return Lookahead::Reference;
    }
    return not_a_generation();
  }

  std::uint16_t generation = 0;
  const char* after = nullptr;  // just past the R of a reference
  Lexer::KnownInteger known;    // the generation's digits, when they make a token

 private:
  // Past white space; false at the end of the input or at a comment.
  bool skip_space() {
    while (p_ < end_ && is_white_space(static_cast<unsigned char>(*p_))) ++p_;
    return p_ < end_ && *p_ != '%';
  }

  // A token that can be neither a generation nor R, read no further than the full
  // lookahead would: a closing bracket or ">>", a name or a word other than a
  // number with a sign.
  Lookahead not_a_generation() {
    const char c = *p_;
    // Only a number with a sign might still read as a generation ("+0").
    if (inside_container_ && c != '+' && c != '-') return Lookahead::NoReference;
    if (c == ']') return Lookahead::NoReference;
    if (c == '>')
      return end_ - p_ >= 2 && p_[1] == '>' ? Lookahead::NoReference : Lookahead::Undecided;
    if (c == '+' || c == '-' || (c != '/' && is_delimiter(static_cast<unsigned char>(c))))
      return Lookahead::Undecided;
    ++p_;
    while (p_ < end_ && !is_delimiter(static_cast<unsigned char>(*p_))) ++p_;
    return p_ < end_ ? Lookahead::NoReference : Lookahead::Undecided;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  bool inside_container_;
};

// The reference "value g R" when the next two tokens are a generation and R. In every
// other case the lexer goes back to where it was; an at_end the lookahead set stays.
std::optional<ObjectId> reference_after(Lexer& lexer, std::int64_t value, bool inside_container) {
  if (value < 0 || value > kMaxObjectNumber) return std::nullopt;
  QuickLookahead quick(lexer, inside_container);
  const Lookahead decision = quick.decide();
  if (quick.known.at != UINT64_MAX) lexer.known_integer = quick.known;
  switch (decision) {
    case Lookahead::Reference:
      lexer.position = static_cast<std::uint64_t>(quick.after - lexer.input.data());
      return ObjectId{static_cast<std::uint32_t>(value), quick.generation};
    case Lookahead::NoReference:
      return std::nullopt;
    case Lookahead::Undecided:
      break;
  }
  const std::uint64_t resume = lexer.position;
  if (const auto text = lexer.next_regular_token()) {
    if (const auto generation = generation_of(*text)) {
      if (const auto r = lexer.next_regular_token(); r && *r == "R") {
        return ObjectId{static_cast<std::uint32_t>(value), *generation};
      }
    }
  }
  lexer.position = resume;
  return std::nullopt;
}

// Hands the value of a lexeme that does not open a container to store, taking the
// buffer's bytes for a string or an escaped name. Answers false for a container
// opener, an error for a token that begins no value.
template <typename Store>
std::expected<bool, SyntaxError> scalar_value(Lexer& lexer, const Lexeme& lexeme, Bytes& buffer,
                                              bool inside_container, Store&& store) {
  switch (lexeme.kind) {
    case TokenKind::Integer: {
      if (const auto reference = reference_after(lexer, lexeme.integer, inside_container)) {
        store(*reference);
      } else {
        store(lexeme.integer);
      }
      return true;
    }
    case TokenKind::Real:
      store(lexeme.real);
      return true;
    case TokenKind::Name:
      store(Name(lexeme.in_buffer ? BytesView(buffer) : lexeme.text));
      return true;
    case TokenKind::LiteralString:
      store(PdfString(buffer, false));
      return true;
    case TokenKind::HexString:
      store(PdfString(buffer, true));
      return true;
    case TokenKind::ArrayOpen:
    case TokenKind::DictOpen:
      return false;
    case TokenKind::Keyword: {
      const BytesView word = lexeme.text;
      if (word == "true") {
        store(true);
      } else if (word == "false") {
        store(false);
      } else if (word == "null") {
        store(Null{});
      } else {
        return unexpected_token(lexer.position);
      }
      return true;
    }
    case TokenKind::ArrayClose:
    case TokenKind::DictClose:
      return unexpected_token(lexer.position);
    case TokenKind::EndOfInput:
      break;
  }
  return std::unexpected(SyntaxError::unexpected_eof(lexer.position));
}

// A token that stands inside an array but begins no element: a stray ">>" or a word
// that is no value. The words that end an object or begin its stream are not
// stepped over: they mean the array was never closed, and reading on would swallow
// what follows it.
bool begins_no_element(const Lexeme& lexeme) {
  if (lexeme.kind == TokenKind::DictClose) return true;
  if (lexeme.kind != TokenKind::Keyword) return false;
  const BytesView word = lexeme.text;
  return word != "true" && word != "false" && word != "null" && !is_structure_keyword(word);
}

// A token handed in by a caller as the lexeme it was read from, its bytes in buffer.
Lexeme lexeme_of(Token& token, Bytes& buffer) {
  Lexeme lexeme;
  lexeme.kind = static_cast<TokenKind>(token.index());
  std::visit(
      [&](auto& t) {
        using T = std::remove_cvref_t<decltype(t)>;
        if constexpr (std::is_same_v<T, token::Integer>) {
          lexeme.integer = t.value;
        } else if constexpr (std::is_same_v<T, token::Real>) {
          lexeme.real = t.value;
        } else if constexpr (std::is_same_v<T, token::Keyword>) {
          lexeme.text = t.bytes;
        } else if constexpr (requires { t.bytes; }) {  // a name or a string
          buffer = std::move(t.bytes);
          lexeme.in_buffer = true;
          lexeme.text = buffer;
        }
      },
      token);
  return lexeme;
}

}  // namespace

std::expected<Object, SyntaxError> Parser::parse_value_at() {
  const Lexeme lexeme = lexer.next_lexeme(buffer_);
  if (lexeme.failed()) return std::unexpected(lexeme.error());
  return parse_lexeme(lexeme, 0);
}

std::expected<Object, SyntaxError> Parser::parse_value(Token token, std::uint64_t depth) {
  return parse_lexeme(lexeme_of(token, buffer_), depth);
}

// Containers are built with an explicit stack of frames rather than by recursion:
// values go straight from the bytes into the container they belong to, and no
// nesting the limit allows can exhaust the call stack.
std::expected<Object, SyntaxError> Parser::parse_lexeme(const Lexeme& first,
                                                        std::uint64_t depth) {
  {
    Object value;
    auto scalar = scalar_value(lexer, first, buffer_, false, [&](auto&& v) {
      value = Object(std::forward<decltype(v)>(v));
    });
    if (!scalar) return std::unexpected(std::move(scalar.error()));
    if (*scalar) return value;
  }

  const std::size_t base = open_;
  struct Unwind {
    Parser& parser;
    std::size_t base;
    ~Unwind() { parser.unwind(base); }
  } unwind_on_exit{*this, base};

  if (auto opened = take(first, depth, base); !opened) {
    return std::unexpected(std::move(opened.error()));
  }
  for (;;) {
    const bool dictionary = frames_[open_ - 1].dictionary;
    const bool lenient_array = !dictionary && lenient_arrays;
    if (lenient_array) step_over_stray_close();
    if (!dictionary && put_plain_element()) continue;
    Lexeme next;
    if (dictionary) {
      auto entry = next_in_dictionary();
      if (!entry) return std::unexpected(std::move(entry.error()));
      next = *entry;
    } else {
      next = lexer.next_lexeme(buffer_);
      if (next.failed()) return std::unexpected(next.error());
    }
    const TokenKind kind = next.kind;
    if (lenient_array && begins_no_element(next)) {
      key_skipped = true;
      continue;
    }
    if (dictionary ? kind == TokenKind::DictClose : kind == TokenKind::ArrayClose) {
      if (dictionary) {
        Dictionary done = close_dictionary();
        if (open_ == base) return Object(std::move(done));
        put(std::move(done));
      } else {
        Array done = close_array();
        if (open_ == base) return Object(std::move(done));
        put(std::move(done));
      }
      continue;
    }
    if (kind == TokenKind::EndOfInput) {
      return std::unexpected(SyntaxError::unexpected_eof(lexer.input.size()));
    }
    if (auto taken = take(next, depth, base); !taken) {
      return std::unexpected(std::move(taken.error()));
    }
  }
}

// Stores the value that begins with lexeme in the innermost frame, or opens the
// container it begins. base is the number of frames open when parse_lexeme began.
std::expected<void, SyntaxError> Parser::take(const Lexeme& lexeme, std::uint64_t depth,
                                              std::size_t base) {
  auto scalar = scalar_value(lexer, lexeme, buffer_, true,
                             [&](auto&& v) { put(std::forward<decltype(v)>(v)); });
  if (!scalar) return std::unexpected(std::move(scalar.error()));
  if (*scalar) return {};
  const std::size_t nested = open_ - base;
  if (depth >= max_nesting_depth || nested >= max_nesting_depth - depth) {
    return std::unexpected(
        SyntaxError::limit_exceeded(LimitKind::MaxNestingDepth, lexer.position));
  }
  if (open_ == frames_.size()) frames_.emplace_back();
  Frame& frame = frames_[open_++];
  frame.dictionary = lexeme.kind == TokenKind::DictOpen;
  frame.target = Frame::Target::Element;
  return {};
}

template <typename T>
void Parser::put(T&& value) {
  Frame& frame = frames_[open_ - 1];
  switch (frame.target) {
    case Frame::Target::Element:
      frame.elements.emplace_back(std::forward<T>(value));
      break;
    case Frame::Target::Entry:
      frame.entries[frame.slot].value.variant().template emplace<std::remove_cvref_t<T>>(
          std::forward<T>(value));
      break;
    case Frame::Target::Discard:
      key_skipped = true;
      break;
  }
}

// Integers, references and names without escapes, most elements of most arrays, are
// answered in registers and go straight into the innermost array.
bool Parser::put_plain_element() {
  if (const auto number = lexer.next_plain_integer()) {
    if (const auto reference = reference_after(lexer, *number, true)) {
      put(*reference);
    } else {
      put(*number);
    }
    return true;
  }
  if (const auto name = lexer.next_plain_name()) {
    put(Name(*name));
    return true;
  }
  return false;
}

// One stray closing byte is stepped over; the token after it is read as it stands,
// so a second stray ")" fails as an unbalanced delimiter.
void Parser::step_over_stray_close() {
  const BytesView input = lexer.input;
  lexer.skip_white_space();
  const std::uint64_t start = lexer.position;
  if (start >= input.size()) return;
  const char c = input[start];
  const bool lone_close = c == '>' && (start + 1 >= input.size() || input[start + 1] != '>');
  if (c != ')' && !lone_close) return;
  key_skipped = true;
  if (lone_close && start + 1 >= input.size()) hit_end = true;
  lexer.position = start + 1;
  lexer.skip_white_space();
}

// The dictionary loop: skips what stands where a key belongs, and answers the lexeme
// that begins the next value (with the frame's target set), or the closing ">>".
std::expected<Lexeme, SyntaxError> Parser::next_in_dictionary() {
  const BytesView input = lexer.input;
  for (;;) {
    step_over_stray_close();
    const std::uint64_t start = lexer.position;
    // Names without escapes, the usual keys and many values, are answered in
    // registers; anything else is read once, as a lexeme.
    std::optional<Name> key;
    if (const auto plain = lexer.next_plain_name()) {
      key.emplace(*plain);
    } else {
      const Lexeme next = lexer.next_lexeme(buffer_);
      if (next.failed()) return std::unexpected(next.error());
      switch (next.kind) {
        case TokenKind::Name:  // an escaped one, decoded in the buffer
          key.emplace(BytesView(buffer_));
          break;
        case TokenKind::DictClose:
          return next;
        case TokenKind::ArrayClose:
          key_skipped = true;
          continue;
        case TokenKind::Keyword:
          if (is_structure_keyword(next.text)) {
            return std::unexpected(SyntaxError::syntax("dictionary key must be a name", start));
          }
          key_skipped = true;
          continue;
        case TokenKind::EndOfInput:
          return std::unexpected(SyntaxError::unexpected_eof(input.size()));
        default:  // a number, a string or a container in a key's place: read and dropped
          frames_[open_ - 1].target = Frame::Target::Discard;
          return next;
      }
    }
    Frame& frame = frames_[open_ - 1];
    frame.slot = entry_slot(frame, std::move(*key));
    frame.target = Frame::Target::Entry;
    Object::Variant& value = frame.entries[frame.slot].value.variant();
    if (const auto name = lexer.next_plain_name()) {
      value.emplace<Name>(*name);
      continue;
    }
    if (const auto number = lexer.next_plain_integer()) {
      if (const auto reference = reference_after(lexer, *number, true)) {
        value.emplace<ObjectId>(*reference);
      } else {
        value.emplace<std::int64_t>(*number);
      }
      continue;
    }
    const Lexeme following = lexer.next_lexeme(buffer_);
    if (following.failed()) return std::unexpected(following.error());
    // A key right before ">>" has the value null.
    if (following.kind == TokenKind::DictClose) frame.entries[frame.slot].value = Object();
    return following;
  }
}

// The entry a key's value goes to: in a small dictionary the first entry with that
// key, which keeps its place, or a new one appended with the value null until the
// value is read. A large dictionary appends every key and folds repeats on closing.
std::size_t Parser::entry_slot(Frame& frame, Name&& key) {
  auto& entries = frame.entries;
  if (entries.size() < kScannedEntries) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].key == key) return i;
    }
  }
  entries.emplace_back().key = std::move(key);
  return entries.size() - 1;
}

Array Parser::close_array() {
  Frame& frame = frames_[--open_];
  Array array(std::make_move_iterator(frame.elements.begin()),
              std::make_move_iterator(frame.elements.end()));
  frame.elements.clear();
  return array;
}

Dictionary Parser::close_dictionary() {
  Frame& frame = frames_[--open_];
  Dictionary dict;
  if (frame.entries.size() > kScannedEntries) {
    dict.entries() = fold_repeated_keys(frame.entries);
  } else {
    dict.entries().assign(std::make_move_iterator(frame.entries.begin()),
                          std::make_move_iterator(frame.entries.end()));
  }
  frame.entries.clear();
  return dict;
}

Parser::Frames Parser::release_frames() && {
  // A huge dictionary or array read once should not hold its room for good.
  constexpr std::size_t kKeptRoom = 1024;
  unwind(0);
  std::erase_if(frames_, [](const Frame& frame) {
    return frame.elements.capacity() > kKeptRoom || frame.entries.capacity() > kKeptRoom;
  });
  return std::move(frames_);
}

// Drops every container opened above base, with whatever it held so far.
void Parser::unwind(std::size_t base) {
  while (open_ > base) {
    Frame& frame = frames_[--open_];
    frame.elements.clear();
    frame.entries.clear();
  }
}

std::expected<ObjectId, SyntaxError> Parser::parse_object_header() {
  const std::uint64_t start = lexer.position;
  const auto bad_header = [&] {
    return std::unexpected(SyntaxError::syntax("expected `n g obj`", start));
  };
  const Lexeme number = lexer.next_lexeme(buffer_);
  if (number.failed()) return std::unexpected(number.error());
  if (number.kind != TokenKind::Integer || number.integer < 0 ||
      number.integer > kMaxObjectNumber) {
    return bad_header();
  }
  const Lexeme generation = lexer.next_lexeme(buffer_);
  if (generation.failed()) return std::unexpected(generation.error());
  if (generation.kind != TokenKind::Integer || generation.integer < 0 ||
      generation.integer > kMaxGeneration) {
    return bad_header();
  }
  const Lexeme keyword = lexer.next_lexeme(buffer_);
  if (keyword.failed()) return std::unexpected(keyword.error());
  if (keyword.kind != TokenKind::Keyword || keyword.text != "obj") return bad_header();
  return ObjectId{static_cast<std::uint32_t>(number.integer),
                  static_cast<std::uint16_t>(generation.integer)};
}

std::expected<IndirectObjectRead, SyntaxError> Parser::parse_indirect_object(
    LengthResolver resolve_length) {
  const auto id = parse_object_header();
  if (!id) return std::unexpected(id.error());
  // The result tells whether this object skipped a key; the parser's own flag
  // keeps counting across objects.
  const bool skipped_before = key_skipped;
  key_skipped = false;
  auto value = parse_value_at();
  const bool skipped = key_skipped;
  key_skipped = skipped_before || skipped;
  if (!value) return std::unexpected(std::move(value.error()));
  if (!value->is_dictionary()) return PlainObject{*id, std::move(*value), skipped};

  const std::uint64_t resume = lexer.position;
  if (const auto keyword = lexer.next_regular_token(); keyword && *keyword == "stream") {
    Dictionary& dict = *value->as_dictionary();
    std::optional<std::int64_t> length;
    if (const Object* entry = dict_get(dict, "Length")) {
      if (const auto* direct = entry->as_integer()) {
        length = *direct;
      } else if (const auto* ref = entry->as_reference()) {
        length = resolve_length(ref->number, ref->generation);
      }
    }
    const std::uint64_t data_start = stream_data_start(lexer.input, lexer.position, hit_end);
    lexer.position = data_start;
    return StreamHead{*id, std::move(dict), length, data_start, skipped};
  }
  lexer.position = resume;
  return PlainObject{*id, std::move(*value), skipped};
}

std::uint64_t stream_data_start(BytesView input, std::uint64_t offset, bool& hit_end) {
  const std::uint64_t size = input.size();
  std::uint64_t pos = std::min(offset, size);
  while (pos < size && (input[pos] == ' ' || input[pos] == '\t')) ++pos;
  if (pos < size) {
    if (input[pos] == '\r') {
      pos += pos + 1 < size && input[pos + 1] == '\n' ? 2 : 1;
    } else if (input[pos] == '\n') {
      ++pos;
    }
  }
  // Data that would begin at the end, or a CR whose LF may be past it, mean the
  // input was too short to tell.
  if (pos >= size) hit_end = true;
  return pos;
}

bool endstream_follows(BytesView input, std::uint64_t offset, bool& hit_end) {
  constexpr std::string_view keyword = "endstream";
  std::uint64_t pos = std::min<std::uint64_t>(offset, input.size());
  while (pos < input.size() && is_white_space(static_cast<unsigned char>(input[pos]))) ++pos;
  if (input.size() - pos < keyword.size()) {
    hit_end = true;
    return false;
  }
  return input.substr(pos, keyword.size()) == keyword;
}

}  // namespace osmirapdf::syntax
