#include "osmirapdf/json/writer.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "osmirapdf/json/escape.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/overloaded.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::json {

namespace {

constexpr std::size_t kInitialCapacity = 128;

}  // namespace

void write_json_number(std::string& buffer, double value) {
  if (!std::isfinite(value)) {
    buffer += "null";
    return;
  }
  syntax::append_shortest(buffer, value, -5, 15);
}

void write_json_number(std::string& buffer, float value) {
  if (!std::isfinite(value)) {
    buffer += "null";
    return;
  }
  syntax::append_shortest(buffer, value, -6, 12);
}

Writer::Writer(Layout layout) : layout_(layout) { buffer_.reserve(kInitialCapacity); }

Writer::Writer(Layout layout, std::string buffer) : layout_(layout), buffer_(std::move(buffer)) {
  buffer_.reserve(buffer_.size() + kInitialCapacity);
}

void Writer::newline_indent() {
  buffer_ += '\n';
  buffer_.append(2 * filled_.size(), ' ');
}

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (filled_.empty()) return;
  if (filled_.back()) buffer_ += ',';
  filled_.back() = true;
  if (layout_ == Layout::pretty) newline_indent();
}

void Writer::open(char bracket) {
  before_value();
  buffer_ += bracket;
  filled_.push_back(false);
}

void Writer::close(char bracket) {
  const bool filled = filled_.back();
  filled_.pop_back();
  if (filled && layout_ == Layout::pretty) newline_indent();
  buffer_ += bracket;
}

void Writer::begin_object() { open('{'); }
void Writer::end_object() { close('}'); }
void Writer::begin_array() { open('['); }
void Writer::end_array() { close(']'); }

void Writer::key(std::string_view name) {
  before_value();
  buffer_ += '"';
  write_json_string(buffer_, name);
  buffer_ += layout_ == Layout::pretty ? "\": " : "\":";
  after_key_ = true;
}

void Writer::null() {
  before_value();
  buffer_ += "null";
}

void Writer::boolean(bool value) {
  before_value();
  buffer_ += value ? "true" : "false";
}

void Writer::number(std::uint64_t value) {
  before_value();
  buffer_ += syntax::write_uint64(value);
}

void Writer::number(std::int64_t value) {
  before_value();
  buffer_ += syntax::write_int64(value);
}

void Writer::number(double value) {
  before_value();
  write_json_number(buffer_, value);
}

void Writer::number(float value) {
  before_value();
  write_json_number(buffer_, value);
}

void Writer::number_text(std::string_view text) {
  before_value();
  buffer_ += text;
}

void Writer::string(std::string_view text) {
  before_value();
  buffer_ += '"';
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
