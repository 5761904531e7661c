#pragma once

// Builds Object values straight from the bytes, without tokens between: direct
// values, indirect objects "n g obj" and the head of a stream. The parser accepts
// some damage (stray bytes where a dictionary key belongs, a missing "endobj") and
// reports what it skipped through flags. It never reads stream data and never
// follows a reference.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/lexer.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/syntax/syntax_error.hpp"

namespace osmirapdf::syntax {

// The nesting bound that readers use unless told otherwise.
inline constexpr std::uint64_t kDefaultMaxNestingDepth = 256;

// An indirect object whose value is not followed by the keyword "stream".
struct PlainObject {
  ObjectId id;
  Object value;
  bool key_skipped = false;  // parsing this object skipped something in a key's place
};

// The head of a stream object: its dictionary and where its data begin. The data
// themselves are the reader's to take.
struct StreamHead {
  ObjectId id;
  Dictionary dict;
  // The direct /Length, or what the length resolver gave for an indirect one.
  std::optional<std::int64_t> length;
  std::uint64_t data_start = 0;
  bool key_skipped = false;
};

using IndirectObjectRead = std::variant<PlainObject, StreamHead>;

// The caller's answer to "how long is the stream whose /Length is n g R": a
// non-owning reference to any callable taking the object number and generation.
// Like any reference, it must not outlive what it refers to; passing a lambda
// straight to parse_indirect_object is safe.
class LengthResolver {
 public:
  LengthResolver() = default;

  template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, LengthResolver> &&
             std::is_invocable_r_v<std::optional<std::int64_t>, F&, std::uint32_t,
                                   std::uint16_t>)
  LengthResolver(F&& resolve)  // implicit: any such callable converts
      : target_(const_cast<void*>(static_cast<const void*>(std::addressof(resolve)))),
        call_([](void* target, std::uint32_t number,
                 std::uint16_t generation) -> std::optional<std::int64_t> {
          return (*static_cast<std::remove_reference_t<F>*>(target))(number, generation);
        }) {}

  std::optional<std::int64_t> operator()(std::uint32_t number, std::uint16_t generation) const {
    if (call_ == nullptr) return std::nullopt;
    return call_(target_, number, generation);
  }

 private:
  void* target_ = nullptr;
  std::optional<std::int64_t> (*call_)(void*, std::uint32_t, std::uint16_t) = nullptr;
};

namespace detail {

// One array or dictionary being built. The parser keeps these between values so
// that their storage is reused; a finished container is copied out at its exact size.
struct ParseFrame {
  enum class Target : std::uint8_t { Element, Entry, Discard };

  bool dictionary = false;
  // Where the value being read goes: appended to elements, into entries[slot] (its
  // key came first), or nowhere, because it stands where a key belongs.
  Target target = Target::Element;
  std::size_t slot = 0;
  Array elements;
  Dictionary::Entries entries;
};

}  // namespace detail

class Parser {
 public:
  // The room of the containers being built. Handed from one parser to the next, it
  // spares each object the growing of its arrays and dictionaries from nothing.
  using Frames = std::vector<detail::ParseFrame>;

  // Most nested arrays and dictionaries allowed in one value.
  std::uint64_t max_nesting_depth = kDefaultMaxNestingDepth;
  Lexer lexer;
  // Data expected after a stream keyword, or a stray '>' inside a dictionary or a
  // lenient array, met the end of the input.
  bool hit_end = false;
  // A dictionary dropped something that stood where a key belongs, or a lenient
  // array dropped something that was no element.
  bool key_skipped = false;
  // Inside an array, a word that is no value, a stray ">>" and one stray ")" or ">"
  // are skipped (setting key_skipped) rather than failing the value, as the
  // dictionary loop skips what stands in a key's place. Objects of a file want this;
  // a content stream does not, where an array left open would swallow operators.
  bool lenient_arrays = false;

  Parser() = default;
  explicit Parser(BytesView input, std::uint64_t max_nesting = kDefaultMaxNestingDepth,
                  std::uint64_t max_token_bytes = kDefaultMaxTokenBytes)
      : max_nesting_depth(max_nesting), lexer(input, max_token_bytes) {}
  explicit Parser(const char* input, std::uint64_t max_nesting = kDefaultMaxNestingDepth,
                  std::uint64_t max_token_bytes = kDefaultMaxTokenBytes)
      : Parser(BytesView(input), max_nesting, max_token_bytes) {}
  // The parser only views its input: a temporary buffer would be gone before use.
  Parser(Bytes&&, std::uint64_t = 0, std::uint64_t = 0) = delete;
  Parser(Lexer lexer_state, std::uint64_t max_nesting)
      : max_nesting_depth(max_nesting), lexer(lexer_state) {}
  Parser(BytesView input, Frames frames, std::uint64_t max_nesting, std::uint64_t max_token_bytes)
      : max_nesting_depth(max_nesting), lexer(input, max_token_bytes), frames_(std::move(frames)) {}

  // The room for the next parser: empty containers, none that grew very large.
  [[nodiscard]] Frames release_frames() &&;

  // The value that begins with a token already read, at a nesting depth (0 for a
  // top-level value). Containers are built without recursion, so no depth the
  // limit allows can exhaust the stack.
  [[nodiscard]] std::expected<Object, SyntaxError> parse_value(Token token, std::uint64_t depth);

  // Reads a token and the top-level value that begins with it.
  [[nodiscard]] std::expected<Object, SyntaxError> parse_value_at();

  // Reads "n g obj".
  [[nodiscard]] std::expected<ObjectId, SyntaxError> parse_object_header();

  // Reads an indirect object up to its value, and the head of its stream when the
  // keyword "stream" follows a dictionary; "endobj" is neither read nor required.
  // After a plain object the lexer stands just past the value, after a stream head
  // at the data start. The resolver is asked only when /Length is a reference.
  [[nodiscard]] std::expected<IndirectObjectRead, SyntaxError> parse_indirect_object(
      LengthResolver resolve_length = {});

 private:
  using Frame = detail::ParseFrame;

  [[nodiscard]] std::expected<Object, SyntaxError> parse_lexeme(const Lexeme& first,
                                                               std::uint64_t depth);
  [[nodiscard]] std::expected<void, SyntaxError> take(const Lexeme& lexeme, std::uint64_t depth,
                                                      std::size_t base);
  template <typename T>
  void put(T&& value);
  bool put_plain_element();
  void step_over_stray_close();
  [[nodiscard]] std::expected<Lexeme, SyntaxError> next_in_dictionary();
  std::size_t entry_slot(Frame& frame, Name&& key);
  Array close_array();
  Dictionary close_dictionary();
  void unwind(std::size_t base);

  std::vector<Frame> frames_;
  std::size_t open_ = 0;  // frames_ in use, innermost last
  // Where strings and escaped names are decoded before their value takes the bytes.
  Bytes buffer_;
};

// Where stream data begin after the keyword "stream" that ends at offset: spaces
// and tabs are skipped, then one CR LF, CR or LF. Meeting the end of the input sets
// hit_end, and the data start is then that end.
std::uint64_t stream_data_start(BytesView input, std::uint64_t offset, bool& hit_end);

// Whether "endstream" follows offset after white space. Fewer than nine bytes left
// answers no and sets hit_end.
bool endstream_follows(BytesView input, std::uint64_t offset, bool& hit_end);

}  // namespace osmirapdf::syntax
