#pragma once

// Writing one indirect object of a full rewrite: references mapped to the output's
// numbers, stream dictionaries rebuilt, the copy encrypted when the output is, the
// stream's Length fixed and the result framed as "obj" ... "endobj".

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/save/encrypt.hpp"
#include "osmirapdf/save/id.hpp"
#include "osmirapdf/save_error.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::save {

// Appends to the sink, counting the bytes and feeding them to the running digest the
// document ID is taken from; the closing bytes of a file go in unhashed.
class HashingWriter {
 public:
  explicit HashingWriter(syntax::Bytes& sink) : sink_(sink) {}
  // Goes on after bytes already written elsewhere: their count and their digest.
  HashingWriter(syntax::Bytes& sink, Sha256State hash, std::uint64_t position)
      : sink_(sink), position_(position), hash_(std::move(hash)) {}
  void write(syntax::BytesView bytes);
  void write_unhashed(syntax::BytesView bytes);
  // The bytes written so far (saturating).
  std::uint64_t position() const { return position_; }
  const Sha256State& hash() const { return hash_; }
  // Digest input that is not written (the rows of a cross-reference stream).
  void hash_only(syntax::BytesView bytes) { hash_.update(bytes); }

 private:
  syntax::Bytes& sink_;
  std::uint64_t position_ = 0;
  Sha256State hash_;
};

// The numbers a rewrite writes, ascending, each with the generation a reference to it
// carries. Only the numbers are kept: the values are read again as they are written,
// so that a rewrite never holds a second copy of the document.
class LiveNumbers {
 public:
  struct Entry {
    std::uint32_t number = 0;
    std::uint16_t generation = 0;
    bool stream = false;
  };

  LiveNumbers() = default;
  // Each number at most once, in any order.
  explicit LiveNumbers(std::vector<Entry> entries);

  const Entry* find(std::uint32_t number) const;
  // The place of an entry of this set among its numbers, from 0.
  std::size_t rank(const Entry& entry) const { return static_cast<std::size_t>(&entry - entries_.data()); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const Entry& back() const { return entries_.back(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
};

// How references of the document become references of the output. The identity maps
// everything to itself; the live mapping keeps references to live objects of the
// right generation, renumbered from 1 in number order when asked, and drops the rest.
class ReferenceMapping {
 public:
  static ReferenceMapping identity() { return ReferenceMapping(); }
  static ReferenceMapping live(const LiveNumbers& numbers, bool renumber) {
    ReferenceMapping mapping;
    mapping.live_ = &numbers;
    mapping.renumber_ = renumber;
    return mapping;
  }
  std::optional<syntax::ObjectId> map(syntax::ObjectId id) const;

 private:
  ReferenceMapping() = default;
  const LiveNumbers* live_ = nullptr;
  bool renumber_ = false;
};

struct MappingContext {
  ReferenceMapping mapping;
  std::uint64_t depth_limit = 0;
  // The document whose objects resolve an indirect Filter or DecodeParms, present
  // when the base's Crypt filters must go.
  const cos::ObjectStore* crypt_source = nullptr;
};

// Writes "n g obj" ... "endobj"; `store` encrypts the copy when `encryption` is given.
[[nodiscard]] std::expected<void, SaveError> seal_object(
    HashingWriter& writer, std::uint32_t number, std::uint16_t generation,
    const syntax::Object& value, const MappingContext& context, EncryptionContext* encryption,
    const cos::ObjectStore& store);

// Where a signature value's placeholders landed, as offsets the writer counted.
struct SignaturePlaceholders {
  std::uint64_t byte_range = 0;  // the "[" of /ByteRange
  std::size_t byte_range_width = 0;
  std::uint64_t contents = 0;  // the "<" of /Contents
  std::size_t contents_width = 0;  // "<", two hex digits per reserved byte, ">"
};

// As seal_object, for a signature value whose /Contents string gives the bytes
// reserved: its other entries first, then a /ByteRange wide enough for any offsets and
// the /Contents of zeros, neither encrypted.
[[nodiscard]] std::expected<SignaturePlaceholders, SaveError> seal_signature_value(
    HashingWriter& writer, std::uint32_t number, std::uint16_t generation,
    const syntax::Object& value, const MappingContext& context, EncryptionContext* encryption,
    const cos::ObjectStore& store);

[[nodiscard]] std::expected<syntax::Object, SaveError> map_value(const syntax::Object& value,
                                                                 const MappingContext& context,
                                                                 std::uint64_t depth);

// Appends the text object_cos_write gives of map_value's result, without building
// the mapped copy; on an error `out` holds part of it.
[[nodiscard]] std::expected<void, SaveError> write_mapped_value(const syntax::Object& value,
                                                                const MappingContext& context,
                                                                std::uint64_t depth, syntax::Bytes& out);

[[nodiscard]] std::expected<syntax::Dictionary, SaveError> map_stream_dictionary(
    const syntax::Stream& stream, const MappingContext& context);

[[nodiscard]] std::expected<syntax::Dictionary, SaveError> strip_crypt_from_dictionary(
    const syntax::Dictionary& dict, const cos::ObjectStore& document);

}  // namespace osmirapdf::save
