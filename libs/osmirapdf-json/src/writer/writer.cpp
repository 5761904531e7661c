/*
 * Builds JSON text in one growing string. Each value method first calls before_value, which
 * settles the comma and, in the pretty layout, the line break; key settles them for its member and
 * sets after_key_, so that the value behind it gets neither. filled_ has one entry for each open
 * container, nonzero once something was written in it, and its size gives the indent. Callers pair
 * each begin with its end and give a key before each member's value.
 */
#include "osmirapdf/json/writer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "osmirapdf/json/escape.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/overloaded.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::json {

namespace {

constexpr std::size_t kInitialCapacity = 128;

// Text that a JSON string holds as it stands: no byte to escape and no multi-byte
// character to check. Member names and most values are, and go out in one append.
bool plain_ascii(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x80 || byte == '"' || byte == '\\') return false;
  }
  return true;
}

// Appends `count` bytes that `fill` writes from the first free byte on: the buffer
// grows at most once, and no part is appended on its own.
template <typename Fill>
void append_with(std::string& buffer, std::size_t count, Fill fill) {
  const std::size_t at = buffer.size();
  // The size handed to the callback is not used: libstdc++ 12 passes the capacity.
  buffer.resize_and_overwrite(at + count, [&](char* data, std::size_t) {
    // fill must write exactly count bytes: fewer would leave unset characters in the string, more
    // would run past the room made.
    fill(data + at);
    return at + count;
  });
}

char* copy(char* out, std::string_view text) {
  // An empty view may hold no pointer at all, which memcpy must not be given.
  if (text.empty()) return out;
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

}  // namespace

void write_json_number(std::string& buffer, double value) {
  // JSON has no notation for NaN or the infinities.
  if (!std::isfinite(value)) {
    buffer += "null";
    return;
  }
  syntax::append_shortest(buffer, value, -5, 15);
}

// Kept apart from the double overload because widening brings out digits the float does not need:
// 0.1f as a double is 0.10000000149011612.
void write_json_number(std::string& buffer, float value) {
  if (!std::isfinite(value)) {
    buffer += "null";
    return;
  }
  syntax::append_shortest(buffer, value, -6, 12);
}

Writer::Writer(Layout layout) : layout_(layout) { buffer_.reserve(kInitialCapacity); }

Writer::Writer(Layout layout, std::string buffer) : layout_(layout), buffer_(std::move(buffer)) {
  // Asks the member for its size, as the parameter has just been moved from.
  buffer_.reserve(buffer_.size() + kInitialCapacity);
}

void Writer::newline_indent() {
  buffer_ += '\n';
  buffer_.append(2 * filled_.size(), ' ');
}

// Tells whether a comma is due and marks the container as filled. In [1,2] the first call returns
// false and sets the mark, the second returns true. A value after its key belongs to an entry
// already counted, and a top-level value has no container, so neither gets a comma.
bool Writer::next_entry() {
  if (after_key_) {
    after_key_ = false;
    return false;
  }
  if (filled_.empty()) return false;
  const bool comma = filled_.back() != 0;
  filled_.back() = 1;
  return comma;
}

void Writer::before_value() {
  // Worked out first, because next_entry clears after_key_.
  const bool opens_entry = !after_key_ && !filled_.empty();
  if (next_entry()) buffer_ += ',';
  if (opens_entry && layout_ == Layout::pretty) newline_indent();
}

void Writer::open(char bracket) {
  before_value();
  buffer_ += bracket;
  // Pushed only now, so that before_value judged the comma and indent by the enclosing container.
  filled_.push_back(0);
}

void Writer::close(char bracket) {
  const bool filled = filled_.back() != 0;
  // Popped before the line break, so the bracket lines up with the enclosing level. An empty
  // container closes on its own line, as [] or {}.
  filled_.pop_back();
  if (filled && layout_ == Layout::pretty) newline_indent();
  buffer_ += bracket;
}

void Writer::begin_object() { open('{'); }
void Writer::end_object() { close('}'); }
void Writer::begin_array() { open('['); }
void Writer::end_array() { close(']'); }

void Writer::key(std::string_view name) {
  if (layout_ == Layout::compact && plain_ascii(name)) {
    // The usual member name: its comma, the quoted name and the colon in one append.
    const bool comma = next_entry();
    // The 3 is for two quotes and the colon: a second member named id takes 2 + 3 + 1 = 6 bytes,
    // the comma included.
    append_with(buffer_, name.size() + 3 + (comma ? 1 : 0), [&](char* out) {
      if (comma) *out++ = ',';
      *out++ = '"';
      out = copy(out, name);
      *out++ = '"';
      *out = ':';
    });
  } else {
    // after_key_ is not set at this point, so a key starts a new entry, with its line break in the
    // pretty layout.
    before_value();
    buffer_ += '"';
    write_json_string(buffer_, name);
    buffer_ += layout_ == Layout::pretty ? "\": " : "\":";
  }
  after_key_ = true;
}

void Writer::null() {
  before_value();
  buffer_ += "null";
}

void Writer::boolean(bool value) {
  before_value();
  buffer_ += value ? std::string_view("true") : std::string_view("false");
}

void Writer::number(std::uint64_t value) {
  before_value();
  syntax::append_uint64(buffer_, value);
}

void Writer::number(std::int64_t value) {
  before_value();
  syntax::append_int64(buffer_, value);
}

void Writer::number(double value) {
  before_value();
  write_json_number(buffer_, value);
}

void Writer::number(float value) {
  before_value();
  write_json_number(buffer_, value);
}

// The text goes out unchanged, so it must already be a valid JSON number.
void Writer::number_text(std::string_view text) {
  before_value();
  buffer_ += text;
}

void Writer::string(std::string_view text) {
  before_value();
  if (plain_ascii(text)) {
    append_with(buffer_, text.size() + 2, [&](char* out) {
      *out++ = '"';
      out = copy(out, text);
      *out = '"';
    });
    return;
  }
  buffer_ += '"';
  // write_json_string copies bytes from 0x80 up as they stand, so ill-formed text is repaired
  // before it gets there.
  if (syntax::is_valid_utf8(text)) {
    write_json_string(buffer_, text);
  } else {
    write_json_string(buffer_, syntax::utf8_decode_lossy(text));
  }
  buffer_ += '"';
}

void Writer::value(const Value& value) {
  std::visit(syntax::Overloaded{
                 [&](std::nullptr_t) { null(); },
                 [&](bool b) { boolean(b); },
                 [&](std::uint64_t n) { number(n); },
                 [&](std::int64_t n) { number(n); },
                 [&](double n) { number(n); },
                 [&](const Text& t) { string(t.view()); },
                 [&](const Array& array) {
                   begin_array();
                   // The parameter hides the method of the same name, hence this->.
                   for (const auto& element : array) this->value(element);
                   end_array();
                 },
                 [&](const Object& object) {
                   begin_object();
                   for (const auto& member : object) {
                     key(member.key.view());
                     this->value(member.value);
                   }
                   end_object();
                 },
             },
             value.data());
}

// Sorts members by the bytes of their keys at every depth; array elements keep their order.
void Writer::value_sorted(const Value& value) {
  if (const auto* array = value.as_array()) {
    begin_array();
    for (const auto& element : *array) value_sorted(element);
    end_array();
    return;
  }
  const auto* object = value.as_object();
  if (object == nullptr) {
    this->value(value);
    return;
  }
  // Sorts indices, so the const tree is neither changed nor copied. For keys b, a, b the order is
  // 1, 0, 2; index 0 is passed over because the next key is equal, which leaves a and then the
  // last b.
  std::vector<std::size_t> order(object->size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return (*object)[a].key.view() < (*object)[b].key.view();
  });
  begin_object();
  for (std::size_t i = 0; i < order.size(); ++i) {
    const Member& member = (*object)[order[i]];
    // Of equal keys, the stable sort leaves the last given last.
    if (i + 1 < order.size() && (*object)[order[i + 1]].key == member.key) continue;
    key(member.key.view());
    value_sorted(member.value);
  }
  end_object();
}

}  // namespace osmirapdf::json
