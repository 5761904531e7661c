#pragma once

// A parsed Value as a pull source, for the value path (an argument read from the
// parsed tree) and the buffered path (content captured before its shape was known).
// Neither has positions. A source given a tree to own hands its parts out by move
// on capture(): reading an operation's arguments copies none of them.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "osmirapdf/json/read_error.hpp"
#include "osmirapdf/json/source.hpp"
#include "osmirapdf/json/value.hpp"

namespace osmirapdf::json {

template <Path P>
class TreeSource {
 public:
  static_assert(P != Path::text);
  static constexpr Path path = P;

  static constexpr PathPolicy policy = policy_of(P);

  // Reads a tree that outlives the source; capture() copies.
  explicit TreeSource(const Value& root, bool secret = false) : current_(&root), secret_(secret) {}
  // Reads a tree of its own; capture() moves out of it.
  explicit TreeSource(Value&& root, bool secret = false)
      : owned_(std::move(root)), current_(&*owned_), secret_(secret) {}
  TreeSource(const TreeSource&) = delete;
  TreeSource& operator=(const TreeSource&) = delete;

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

  void take_container_open() {}
  ReadError extra_elements(std::size_t fields);
  ReadError enum_wrong_type();
  ReadError enum_map_size();
  [[nodiscard]] ReadResult<void> end_single_key_map();
  // The length of the array about to be read.
  std::optional<std::size_t> array_size() const;

  // The entry count of the object about to be read.
  std::optional<std::size_t> object_size() const;
  bool secret() const { return secret_; }
  void set_secret(bool secret) { secret_ = secret; }

 private:
  struct Frame {
    const Value* container = nullptr;
    std::size_t next = 0;
  };
  [[nodiscard]] ReadResult<const Value*> take();
  Frame& top() { return depth_ <= kInlineFrames ? frames_[depth_ - 1] : deeper_frames_.back(); }
  const Frame& top() const { return const_cast<TreeSource*>(this)->top(); }
  void push(Frame frame);
  void pop();

  // Set when the tree is the source's own: only then may capture() move from it.
  // Held in place (the source neither copies nor moves), as are the first open
  // containers: a source made for each operation's arguments allocates nothing.
  std::optional<Value> owned_;
  const Value* current_;
  static constexpr std::size_t kInlineFrames = 8;
  std::array<Frame, kInlineFrames> frames_{};
  std::vector<Frame> deeper_frames_;
  std::size_t depth_ = 0;
  bool secret_;
};

using ValueSource = TreeSource<Path::value>;
using BufferedSource = TreeSource<Path::buffered>;

extern template class TreeSource<Path::value>;
extern template class TreeSource<Path::buffered>;

}  // namespace osmirapdf::json
