/*
 * Walks an already parsed Value tree through the pull calls the readers use. One slot, current_,
 * holds the value about to be read: next_element and next_key fill it, take empties it, and the
 * reads, skip and capture all go through take. Opening a container pushes a frame that remembers
 * its next child, and running out of children pops that frame. The size and error helpers look at
 * the slot or the top frame without consuming a value.
 */
#include "osmirapdf/json/tree_source.hpp"

#include "osmirapdf/json/messages.hpp"
#include <utility>

#include "osmirapdf/syntax/overloaded.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::json {

namespace {

// The secret flag matters for strings alone: found_string then decides how much of the text to
// show.
std::string describe_tree_value(const Value& value, bool secret) {
  return std::visit(syntax::Overloaded{
                        [](std::nullptr_t) { return found_null(); },
                        [](bool b) { return found_bool(b); },
                        [](std::uint64_t n) { return found_integer(n); },
                        [](std::int64_t n) { return found_integer(n); },
                        [](double n) { return found_float(n); },
                        [&](const Text& t) { return found_string(t.view(), secret); },
                        [](const Array&) { return std::string(kFoundSequence); },
                        [](const Object&) { return std::string(kFoundMap); },
                    },
                    value.data());
}

}  // namespace

template <Path P>
ReadResult<const Value*> TreeSource<P>::take() {
  // The readers peek before they pull, so a missing value is a reader's bug; it is
  // refused rather than dereferenced.
  if (current_ == nullptr) return std::unexpected(ReadError{"EOF while parsing a value"});
  // Emptying the slot lets a value be read once; a second read without a new element or key gets
  // the error above.
  return std::exchange(current_, nullptr);
}

template <Path P>
ReadResult<Kind> TreeSource<P>::peek() {
  if (current_ == nullptr) return std::unexpected(ReadError{"EOF while parsing a value"});
  return current_->kind();
}

template <Path P>
ReadResult<void> TreeSource<P>::read_null() {
  OSMIRA_TRY_VOID(take());
  return {};
}

template <Path P>
ReadResult<bool> TreeSource<P>::read_bool() {
  OSMIRA_TRY(const Value* value, take());
  // The caller has peeked Kind::boolean: take checks that a value is there, not what kind it is.
  return *value->as_bool();
}

template <Path P>
ReadResult<Number> TreeSource<P>::read_number() {
  OSMIRA_TRY(const Value* value, take());
  if (const auto* n = value->as_uint()) return Number(*n);
  if (const auto* n = value->as_int()) return Number(*n);
  // Neither integer form matched, so a value peeked as a number can only be a double here.
  return Number(*value->as_double());
}

template <Path P>
ReadResult<std::string_view> TreeSource<P>::read_string() {
  OSMIRA_TRY(const Value* value, take());
  return value->as_text()->view();
}

template <Path P>
ReadResult<void> TreeSource<P>::begin_array() {
  OSMIRA_TRY(const Value* value, take());
  push(Frame{value});
  return {};
}

// The first kInlineFrames levels live in frames_, the rest in deeper_frames_, and depth_ counts
// both.
template <Path P>
void TreeSource<P>::push(Frame frame) {
  if (depth_ < kInlineFrames) {
    frames_[depth_] = frame;
  } else {
    deeper_frames_.push_back(frame);
  }
  ++depth_;
}

template <Path P>
void TreeSource<P>::pop() {
  // Tested before depth_ drops: at kInlineFrames + 1 the top frame is the vector's only one, at
  // kInlineFrames it is an inline one.
  if (depth_ > kInlineFrames) deeper_frames_.pop_back();
  --depth_;
}

template <Path P>
ReadResult<void> TreeSource<P>::begin_object() {
  // Both containers need the same frame; it is next_key that takes the container for an object.
  return begin_array();
}

template <Path P>
ReadResult<bool> TreeSource<P>::next_element() {
  Frame& frame = top();
  const Array& array = *frame.container->as_array();
  if (frame.next < array.size()) {
    current_ = &array[frame.next++];
    return true;
  }
  // The end of the array closes it, with no separate call. For [7,8] the third call returns false
  // and pops; a fourth would act on the enclosing container's frame.
  pop();
  return false;
}

template <Path P>
ReadResult<std::optional<std::string_view>> TreeSource<P>::next_key() {
  Frame& frame = top();
  const Object& object = *frame.container->as_object();
  if (frame.next < object.size()) {
    const Member& member = object[frame.next++];
    // The member's value becomes current as its key is handed out; if left unread, the following
    // key replaces it.
    current_ = &member.value;
    return member.key.view();
  }
  pop();
  return std::nullopt;
}

template <Path P>
ReadResult<void> TreeSource<P>::skip() {
  // Dropping the pointer passes over the whole subtree, however deep.
  OSMIRA_TRY_VOID(take());
  return {};
}

template <Path P>
ReadResult<Value> TreeSource<P>::capture() {
  OSMIRA_TRY(const Value* value, take());
  // The owned tree is not const: the pointers into it are only typed so.
  if (owned_) return std::move(*const_cast<Value*>(value));
  // A borrowed tree still belongs to someone else, so its value is copied.
  return *value;
}

template <Path P>
ReadError TreeSource<P>::extra_elements(std::size_t fields) {
  // The array's frame must still be on top. The length is that of the whole array, not the count
  // read so far.
  const std::size_t length = top().container->as_array()->size();
  static_assert(policy.surplus != Surplus::trailing_characters);
  if constexpr (policy.surplus == Surplus::fewer_elements) {
    return ReadError{invalid_length(length, "fewer elements in array")};
  } else {
    return ReadError{invalid_length(length, elements_in_sequence(fields))};
  }
}

template <Path P>
ReadError TreeSource<P>::enum_wrong_type() {
  const std::string found = current_ == nullptr ? found_null() : describe_tree_value(*current_, secret_);
  return ReadError{invalid_type(found, "string or map")};
}

template <Path P>
ReadError TreeSource<P>::enum_map_size() {
  return ReadError{invalid_value(kFoundMap, "map with a single key")};
}

template <Path P>
ReadResult<void> TreeSource<P>::end_single_key_map() {
  // Asking for another key does two jobs: when there is none, next_key also pops the map's frame.
  OSMIRA_TRY(const auto key, next_key());
  if (key) return std::unexpected(enum_map_size());
  return {};
}

template <Path P>
std::optional<std::size_t> TreeSource<P>::array_size() const {
  if (current_ == nullptr) return std::nullopt;
  if (const auto* array = current_->as_array()) return array->size();
  return std::nullopt;
}

template <Path P>
std::optional<std::size_t> TreeSource<P>::object_size() const {
  if (current_ == nullptr) return std::nullopt;
  if (const auto* object = current_->as_object()) return object->size();
  return std::nullopt;
}

// The member templates are defined in this source file, so other files can link only against the
// paths instantiated here.
template class TreeSource<Path::value>;
template class TreeSource<Path::buffered>;

}  // namespace osmirapdf::json
