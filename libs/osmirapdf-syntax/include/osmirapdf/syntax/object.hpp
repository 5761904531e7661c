#pragma once

// The in-memory form of one PDF value and its companions. Objects are plain data:
// they know nothing of files, offsets or encryption, and nothing here follows a
// Reference.

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/compact_bytes.hpp"

namespace osmirapdf::syntax {

// Object number and generation, written "n g R".
struct ObjectId {
  std::uint32_t number = 0;
  std::uint16_t generation = 0;

  friend bool operator==(const ObjectId&, const ObjectId&) = default;
  friend auto operator<=>(const ObjectId&, const ObjectId&) = default;
};

// A name's bytes, without the slash and with every #xx escape resolved.
class Name {
 public:
  Name() = default;
  explicit Name(BytesView bytes) : bytes_(bytes) {}
  explicit Name(const char* bytes) : bytes_(BytesView(bytes)) {}

  BytesView bytes() const { return bytes_.view(); }
  // A copy of the bytes, for a caller that keeps them past the name's life.
  Bytes to_bytes() const { return Bytes(bytes_.view()); }
  bool empty() const { return bytes_.empty(); }

  friend bool operator==(const Name&, const Name&) = default;
  friend std::strong_ordering operator<=>(const Name& a, const Name& b) {
    return a.bytes() <=> b.bytes();
  }
  friend bool operator==(const Name& name, BytesView bytes) { return name.bytes() == bytes; }

 private:
  CompactBytes bytes_;
};

// A string's decoded bytes and whether it is written in hexadecimal form. The flag
// is part of the value: (abc) and <616263> are different strings.
class PdfString {
 public:
  PdfString() = default;
  explicit PdfString(BytesView bytes, bool hex = false) : bytes_(bytes, hex) {}

  BytesView bytes() const { return bytes_.view(); }
  // A copy of the bytes, for a caller that keeps them past the string's life.
  Bytes to_bytes() const { return Bytes(bytes_.view()); }
  bool hex() const { return bytes_.mark(); }

  friend bool operator==(const PdfString&, const PdfString&) = default;

 private:
  CompactBytes bytes_;  // its mark is the hexadecimal form
};

struct Null {
  friend bool operator==(Null, Null) { return true; }
};

class Object;
struct DictEntry;
using Array = std::vector<Object>;

// An ordered list of entries. Order is significant: lookups act on the first entry
// with a key, the serialiser writes list order, equality compares position by position.
class Dictionary {
 public:
  using Entries = std::vector<DictEntry>;

  // Special members are defined below, where DictEntry is complete.
  Dictionary();
  Dictionary(std::initializer_list<DictEntry> entries);
  Dictionary(const Dictionary&);
  Dictionary(Dictionary&&) noexcept;
  Dictionary& operator=(const Dictionary&);
  Dictionary& operator=(Dictionary&&) noexcept;
  ~Dictionary();

  const Entries& entries() const { return entries_; }
  Entries& entries() { return entries_; }
  std::size_t size() const;
  bool empty() const;
  Entries::const_iterator begin() const;
  Entries::const_iterator end() const;
  Entries::iterator begin();
  Entries::iterator end();

  // Appends without looking for an existing key (the parser and hand-built values).
  void push_back(DictEntry entry);

  friend bool operator==(const Dictionary&, const Dictionary&);

 private:
  Entries entries_;
};

// A dictionary and the data as the stream holds them (decrypted, still encoded by
// the stream's filters). The body lives on the heap so that Object stays small;
// copying a Stream copies its body.
class Stream {
 public:
  Stream();
  Stream(Dictionary dict, Bytes data);
  Stream(const Stream& other);
  Stream& operator=(const Stream& other);
  Stream(Stream&&) noexcept;
  Stream& operator=(Stream&&) noexcept;
  ~Stream();

  const Dictionary& dict() const;
  Dictionary& dict();
  const Bytes& data() const;
  Bytes& data();

  friend bool operator==(const Stream& a, const Stream& b);

 private:
  struct Body;
  Body& body();
  std::unique_ptr<Body> body_;  // null only after a move
};

enum class ObjectKind : std::uint8_t {
  Null,
  Bool,
  Integer,
  Real,
  String,
  Name,
  Array,
  Dictionary,
  Stream,
  Reference,
};

// One PDF value. Null, booleans, numbers and references are held inline and never
// allocate; containers own their elements by value, so a copy shares nothing.
class Object {
 public:
  using Variant = std::variant<Null, bool, std::int64_t, double, PdfString, Name, Array,
                               Dictionary, Stream, ObjectId>;

  Object() = default;
  Object(Null) {}
  Object(bool value) : value_(value) {}
  template <typename I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
  Object(I value) : value_(static_cast<std::int64_t>(value)) {}
  Object(double value) : value_(value) {}
  Object(PdfString value);
  Object(Name value);
  Object(Array value);
  Object(Dictionary value);
  Object(Stream value);
  Object(ObjectId value) : value_(value) {}
  Object(const char*) = delete;  // would silently become a bool

  ObjectKind kind() const { return static_cast<ObjectKind>(value_.index()); }
  const Variant& variant() const { return value_; }
  Variant& variant() { return value_; }

  bool is_null() const { return kind() == ObjectKind::Null; }
  bool is_bool() const { return kind() == ObjectKind::Bool; }
  bool is_integer() const { return kind() == ObjectKind::Integer; }
  bool is_real() const { return kind() == ObjectKind::Real; }
  bool is_number() const { return is_integer() || is_real(); }
  bool is_string() const { return kind() == ObjectKind::String; }
  bool is_name() const { return kind() == ObjectKind::Name; }
  bool is_array() const { return kind() == ObjectKind::Array; }
  bool is_dictionary() const { return kind() == ObjectKind::Dictionary; }
  bool is_stream() const { return kind() == ObjectKind::Stream; }
  bool is_reference() const { return kind() == ObjectKind::Reference; }

  // Typed access: a pointer to the payload when the object is of that variant.
  const bool* as_bool() const { return std::get_if<bool>(&value_); }
  const std::int64_t* as_integer() const { return std::get_if<std::int64_t>(&value_); }
  const double* as_real() const { return std::get_if<double>(&value_); }
  const PdfString* as_string() const { return std::get_if<PdfString>(&value_); }
  const Name* as_name() const { return std::get_if<Name>(&value_); }
  const Array* as_array() const { return std::get_if<Array>(&value_); }
  Array* as_array() { return std::get_if<Array>(&value_); }
  const Dictionary* as_dictionary() const { return std::get_if<Dictionary>(&value_); }
  Dictionary* as_dictionary() { return std::get_if<Dictionary>(&value_); }
  const Stream* as_stream() const { return std::get_if<Stream>(&value_); }
  Stream* as_stream() { return std::get_if<Stream>(&value_); }
  const ObjectId* as_reference() const { return std::get_if<ObjectId>(&value_); }

  // An Integer or a Real as a float; none for every other variant.
  std::optional<double> number() const;

  // Different variants are never equal (Integer 1 and Real 1.0 differ); reals use
  // IEEE equality, so NaN equals nothing.
  friend bool operator==(const Object& a, const Object& b);

 private:
  Variant value_;
};

// A shared, immutable value (the reader's cache, the store's slots). Never changed
// in place: an edit builds a new Object and replaces the shared one whole.
using SharedObject = std::shared_ptr<const Object>;
// A shared, immutable dictionary (the catalog, a trailer and its override).
using SharedDictionary = std::shared_ptr<const Dictionary>;

struct DictEntry {
  Name key;
  Object value;

  friend bool operator==(const DictEntry&, const DictEntry&) = default;
};

// Defined here, where DictEntry is complete, because they instantiate the containers.
inline Dictionary::Dictionary() = default;
inline Dictionary::Dictionary(const Dictionary&) = default;
inline Dictionary::Dictionary(Dictionary&&) noexcept = default;
inline Dictionary& Dictionary::operator=(const Dictionary&) = default;
inline Dictionary& Dictionary::operator=(Dictionary&&) noexcept = default;
inline Dictionary::~Dictionary() = default;
inline std::size_t Dictionary::size() const { return entries_.size(); }
inline bool Dictionary::empty() const { return entries_.empty(); }
inline Dictionary::Entries::const_iterator Dictionary::begin() const { return entries_.begin(); }
inline Dictionary::Entries::const_iterator Dictionary::end() const { return entries_.end(); }
inline Dictionary::Entries::iterator Dictionary::begin() { return entries_.begin(); }
inline Dictionary::Entries::iterator Dictionary::end() { return entries_.end(); }
inline Object::Object(PdfString value) : value_(std::move(value)) {}
inline Object::Object(Name value) : value_(std::move(value)) {}
inline Object::Object(Array value) : value_(std::move(value)) {}
inline Object::Object(Dictionary value) : value_(std::move(value)) {}
inline Object::Object(Stream value) : value_(std::move(value)) {}
inline bool operator==(const Object& a, const Object& b) { return a.value_ == b.value_; }

// Dictionary operations. Keys compare bytewise; each acts on the first entry whose
// key is equal and never resolves a Reference.
bool dict_contains(const Dictionary& dict, BytesView key);
const Object* dict_get(const Dictionary& dict, BytesView key);
Object* dict_get(Dictionary& dict, BytesView key);
const Object* dict_find(const Dictionary& dict, BytesView key);
std::optional<std::int64_t> dict_get_int(const Dictionary& dict, BytesView key);
std::optional<BytesView> dict_get_name(const Dictionary& dict, BytesView key);
std::optional<Object> dict_remove(Dictionary& dict, BytesView key);

// Setters replace the first entry with the key in place, or append a new entry.
void dict_set_object(Dictionary& dict, std::string_view key, Object value);
void dict_set_dict(Dictionary& dict, std::string_view key, Dictionary value);
void dict_set_name(Dictionary& dict, std::string_view key, BytesView name);
void dict_set_ref(Dictionary& dict, std::string_view key, std::uint32_t number,
                  std::uint16_t generation);
void dict_set_string(Dictionary& dict, std::string_view key, PdfString value);
void dict_set_int(Dictionary& dict, std::string_view key, std::int64_t value);

Name new_name(std::string_view text);
Object new_name_object(BytesView bytes);

}  // namespace osmirapdf::syntax
