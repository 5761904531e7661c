#pragma once

// JSON text as a pull source: strict UTF-8, the reader's syntax texts, a nesting
// budget of 128 (at most 127 arrays and objects open at once) and the byte offset
// where reading stopped, from which the refusal's line and column are told.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "osmirapdf/json/read_error.hpp"
#include "osmirapdf/json/source.hpp"
#include "osmirapdf/json/value.hpp"

namespace osmirapdf::json {

enum class KeyOrder {
  text,             // entries as written, repeats kept (desktop records refuse them)
  sorted_last_wins  // ascending key bytes, a repeated key holding its last value
};

struct ParseOptions {
  KeyOrder key_order = KeyOrder::text;
};

class TextSource {
 public:
  static constexpr Path path = Path::text;
  static constexpr PathPolicy policy = kTextPolicy;
  static constexpr int kNestingBudget = 128;

  explicit TextSource(std::string_view text, ParseOptions options = {})
      : text_(text), options_(options) {}

  [[nodiscard]] ReadResult<Kind> peek();
  [[nodiscard]] ReadResult<void> read_null();
  [[nodiscard]] ReadResult<bool> read_bool();
  [[nodiscard]] ReadResult<Number> read_number();
  [[nodiscard]] ReadResult<std::string_view> read_string();
  [[nodiscard]] ReadResult<void> begin_array();
  [[nodiscard]] ReadResult<bool> next_element();
  [[nodiscard]] ReadResult<void> begin_object();
  [[nodiscard]] ReadResult<std::optional<std::string_view>> next_key();
  [[nodiscard]] ReadResult<void> skip();
  [[nodiscard]] ReadResult<Value> capture();

  // Only whitespace may remain.
  [[nodiscard]] ReadResult<void> finish();

  // Policies of the text path.
  void take_container_open() { ++offset_; }
  ReadError extra_elements(std::size_t fields);
  ReadError enum_wrong_type();
  ReadError enum_map_size();
  // Closes an enum given as a map after its one entry.
  [[nodiscard]] ReadResult<void> end_single_key_map();
  // After peek() found an array: its element count, from one scan of its bytes, as
  // a hint to reserve; none where an element is an array or an object (their own
  // counts would scan those bytes again) or the array never closes.
  std::optional<std::size_t> array_size() const;

  std::optional<std::size_t> object_size() const { return std::nullopt; }
  bool secret() const { return secret_; }
  void set_secret(bool secret) { secret_ = secret; }

  std::size_t offset() const { return offset_; }
  // The refusal with " at line L column C" of where reading stopped.
  ReadError positioned(ReadError error) const;

 private:
  ReadError fail(std::size_t stop, const char* message);
  // Most values follow their separator at once.
  void skip_whitespace() {
    if (offset_ < text_.size() && static_cast<unsigned char>(text_[offset_]) > ' ') return;
    skip_whitespace_run();
  }
  void skip_whitespace_run();
  [[nodiscard]] ReadResult<void> literal(std::string_view word);
  [[nodiscard]] ReadResult<std::string_view> read_escaped(std::size_t start);
  [[nodiscard]] ReadResult<char32_t> hex_escape();
  [[nodiscard]] ReadResult<void> skip_string();
  [[nodiscard]] ReadResult<void> capture_into(Value& out);
  template <class Stack>
  [[nodiscard]] ReadResult<void> capture_slot(Stack& stack, std::size_t slot);
  Object close_object(std::size_t base);

  std::string_view text_;
  ParseOptions options_;
  std::size_t offset_ = 0;
  int budget_ = kNestingBudget;
  bool first_ = false;
  bool secret_ = false;
  Text::Storage scratch_;
  // Open containers' entries while capture() reads them; see capture_into.
  Array elements_;
  Object members_;
  std::vector<std::uint32_t> order_;
};

// The engine's reading of a log without its tree: the text read as if it had been
// parsed sorted and last-wins and then read on the value path (and on the buffered
// path where a tag follows its content). Its policy takes only what both tree paths
// take, and every reader refuses a repeated key, the one place where reading in
// text order could differ; so a text it reads, the tree reads to the same value,
// and a text it refuses must be read from the tree for the tree's refusal.
// Captured values are sorted and last-wins, as the tree's are. A secret record or
// enum is left to the tree at once: should the text be refused after a password
// was read, the tree would read it again, and one more copy would have been made.
class SortedTextSource : public TextSource {
 public:
  static constexpr PathPolicy policy = kTreePathsPolicy;

  explicit SortedTextSource(std::string_view text) : TextSource(text, {.key_order = KeyOrder::sorted_last_wins}) {}

  void set_secret(bool secret) {
    if (secret) declined_ = true;
    TextSource::set_secret(secret);
  }
  [[nodiscard]] ReadResult<Kind> peek() {
    if (declined_) return std::unexpected(declined());
    return TextSource::peek();
  }
  [[nodiscard]] ReadResult<Value> capture() {
    if (declined_) return std::unexpected(declined());
    return TextSource::capture();
  }

 private:
  static ReadError declined() { return ReadError{"a secret is read from the tree"}; }

  bool declined_ = false;
};

}  // namespace osmirapdf::json
