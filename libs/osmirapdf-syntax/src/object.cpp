/*
 * Implements the document object model's containers: a stream that owns its dictionary and bytes
 * through a heap-allocated body, and a dictionary kept as a sequence of entries. Lookups go
 * through one linear search, and the typed setters build an Object and hand it to one routine that
 * replaces or appends. A moved-from stream has no body, and the stream functions here treat that
 * state as an empty stream.
 */
#include "osmirapdf/syntax/object.hpp"

#include <algorithm>

namespace osmirapdf::syntax {

Dictionary::Dictionary(std::initializer_list<DictEntry> entries) : entries_(entries) {}

void Dictionary::push_back(DictEntry entry) { entries_.push_back(std::move(entry)); }

bool operator==(const Dictionary& a, const Dictionary& b) { return a.entries_ == b.entries_; }

struct Stream::Body {
  Dictionary dict;
  Bytes data;
};

Stream::Stream() : body_(std::make_unique<Body>()) {}
Stream::Stream(Dictionary dict, Bytes data)
    : body_(std::make_unique<Body>(Body{std::move(dict), std::move(data)})) {}
// Copies deeply, so the two streams share nothing; copying a moved-from stream yields a fresh
// empty body.
Stream::Stream(const Stream& other)
    : body_(other.body_ ? std::make_unique<Body>(*other.body_) : std::make_unique<Body>()) {}
Stream& Stream::operator=(const Stream& other) {
  // body() first restores a body if this stream was moved from, so the assignment has a target.
  if (this != &other) body() = other.body_ ? *other.body_ : Body{};
  return *this;
}
// Moving transfers the pointer and leaves the source's body_ null, which is why the accessors
// below check it.
Stream::Stream(Stream&&) noexcept = default;
Stream& Stream::operator=(Stream&&) noexcept = default;
Stream::~Stream() = default;

Stream::Body& Stream::body() {
  if (!body_) body_ = std::make_unique<Body>();
  return *body_;
}

const Dictionary& Stream::dict() const {
  // A const read cannot create the missing body, so it answers with a shared empty value instead.
  static const Dictionary empty;
  return body_ ? body_->dict : empty;
}
Dictionary& Stream::dict() { return body().dict; }

const Bytes& Stream::data() const {
  static const Bytes empty;
  return body_ ? body_->data : empty;
}
Bytes& Stream::data() { return body().data; }

bool operator==(const Stream& a, const Stream& b) {
  return a.dict() == b.dict() && a.data() == b.data();
}

std::optional<double> Object::number() const {
  // Integers beyond 2^53 in magnitude may be rounded by this conversion.
  if (const auto* i = as_integer()) return static_cast<double>(*i);
  if (const auto* r = as_real()) return *r;
  return std::nullopt;
}

namespace {

// Returns the first entry whose key has these bytes, so a later duplicate stays hidden.
template <typename Dict>
auto find_entry(Dict& dict, BytesView key) {
  return std::find_if(dict.begin(), dict.end(),
                      [key](const DictEntry& entry) { return entry.key.bytes() == key; });
}

}  // namespace

bool dict_contains(const Dictionary& dict, BytesView key) {
  return find_entry(dict, key) != dict.end();
}

// The pointer refers into the dictionary's own entry; adding or removing entries can invalidate
// it.
const Object* dict_get(const Dictionary& dict, BytesView key) {
  const auto it = find_entry(dict, key);
  return it == dict.end() ? nullptr : &it->value;
}

Object* dict_get(Dictionary& dict, BytesView key) {
  const auto it = find_entry(dict, key);
  return it == dict.end() ? nullptr : &it->value;
}

const Object* dict_find(const Dictionary& dict, BytesView key) { return dict_get(dict, key); }

// An absent key and a value of another type, such as a real or a reference, both give nullopt;
// references are not followed.
std::optional<std::int64_t> dict_get_int(const Dictionary& dict, BytesView key) {
  const Object* value = dict_get(dict, key);
  if (value == nullptr) return std::nullopt;
  if (const auto* i = value->as_integer()) return *i;
  return std::nullopt;
}

// The view borrows the stored name's bytes, so it must not outlive that entry.
std::optional<BytesView> dict_get_name(const Dictionary& dict, BytesView key) {
  const Object* value = dict_get(dict, key);
  if (value == nullptr) return std::nullopt;
  if (const auto* name = value->as_name()) return name->bytes();
  return std::nullopt;
}

std::optional<Object> dict_remove(Dictionary& dict, BytesView key) {
  auto& entries = dict.entries();
  const auto it = find_entry(entries, key);
  if (it == entries.end()) return std::nullopt;
  // The value is moved out before erase destroys its entry.
  Object removed = std::move(it->value);
  entries.erase(it);
  return removed;
}

// Replacing keeps the entry's place: setting B in A, B, C leaves that order, while a new D goes
// last.
void dict_set_object(Dictionary& dict, std::string_view key, Object value) {
  if (Object* existing = dict_get(dict, key)) {
    *existing = std::move(value);
  } else {
    dict.push_back(DictEntry{new_name(key), std::move(value)});
  }
}

void dict_set_dict(Dictionary& dict, std::string_view key, Dictionary value) {
  dict_set_object(dict, key, Object(std::move(value)));
}

void dict_set_name(Dictionary& dict, std::string_view key, BytesView name) {
  dict_set_object(dict, key, new_name_object(name));
}

void dict_set_ref(Dictionary& dict, std::string_view key, std::uint32_t number,
                  std::uint16_t generation) {
  dict_set_object(dict, key, Object(ObjectId{number, generation}));
}

void dict_set_string(Dictionary& dict, std::string_view key, PdfString value) {
  dict_set_object(dict, key, Object(std::move(value)));
}

void dict_set_int(Dictionary& dict, std::string_view key, std::int64_t value) {
  dict_set_object(dict, key, Object(value));
}

Name new_name(std::string_view text) { return Name(text); }

Object new_name_object(BytesView bytes) { return Object(Name(bytes)); }

}  // namespace osmirapdf::syntax
