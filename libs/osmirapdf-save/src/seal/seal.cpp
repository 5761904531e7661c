/*
 * Turns one object into its final bytes in the output. seal_object and seal_signature_value first
 * get a copy from sealed_copy, stripped of crypt filters and encrypted where needed, then write it
 * with its references mapped and pass the text to HashingWriter, which tracks offset and hash.
 * Encryption thus comes before mapping and uses the output's object number. map_value builds a
 * mapped copy of a value, while write_mapped_value produces text directly; the two must agree on
 * repeated keys, dead references and depth.
 */
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>

#include "osmirapdf/cos/decrypt.hpp"
#include "osmirapdf/save/seal.hpp"
#include "osmirapdf/save/xref.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::save {

using syntax::Bytes;
using syntax::Dictionary;
using syntax::Object;

void HashingWriter::write(syntax::BytesView bytes) {
  hash_.update(bytes);
  write_unhashed(bytes);
}

void HashingWriter::write_unhashed(syntax::BytesView bytes) {
  sink_.append(bytes);
  // The position stops at the largest 64-bit value instead of wrapping round to a small, plausible
  // offset.
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - position_;
  position_ = bytes.size() > room ? std::numeric_limits<std::uint64_t>::max()
                                  : position_ + bytes.size();
}

LiveNumbers::LiveNumbers(std::vector<Entry> entries) : entries_(std::move(entries)) {
  // The binary search in `find` and the ranks used for renumbering both depend on this order.
  std::ranges::sort(entries_, {}, &Entry::number);
}

const LiveNumbers::Entry* LiveNumbers::find(std::uint32_t number) const {
  const auto found = std::ranges::lower_bound(entries_, number, {}, &Entry::number);
  return found != entries_.end() && found->number == number ? &*found : nullptr;
}

// Without a live list each id maps to itself. Otherwise number and generation must both match, or
// there is no target. When renumbering, live objects 3, 7 and 9 become 1, 2 and 3, so 7 0 maps to
// 2 0.
std::optional<syntax::ObjectId> ReferenceMapping::map(syntax::ObjectId id) const {
  if (live_ == nullptr) return id;
  const LiveNumbers::Entry* found = live_->find(id.number);
  if (found == nullptr || found->generation != id.generation) return std::nullopt;
  if (!renumber_) return id;
  return syntax::ObjectId{static_cast<std::uint32_t>(live_->rank(*found) + 1), 0};
}

namespace {

SaveError nesting_exceeded() {
  return cos::ReadError::limit_exceeded(syntax::LimitKind::MaxNestingDepth);
}

// Follows a reference at the top and one in each array item, which are the places a filter name or
// its parameters can stand. The first read failure is kept in `failure` and the value becomes
// null, so the caller has to check it before using the result.
Object resolved_filter_value(const cos::ObjectStore& document, const Object& value,
                             std::optional<cos::ReadError>& failure) {
  const auto follow = [&](const Object& item) -> Object {
    const syntax::ObjectId* ref = item.as_reference();
    if (ref == nullptr) return item;
    auto target = document.get_object(*ref);
    if (!target) {
      if (!failure) failure = std::move(target.error());
      return Object();
    }
    return *target && **target ? ***target : Object();
  };
  Object direct = follow(value);
  if (syntax::Array* items = direct.as_array()) {
    for (Object& item : *items) item = follow(item);
  }
  return direct;
}

void append_header(Bytes& out, std::uint32_t number, std::uint16_t generation) {
  out += syntax::write_int64(number);
  out.push_back(' ');
  out += syntax::write_int64(generation);
  out += " obj\n";
}

}  // namespace

// `depth` is the number of container levels still allowed; an array or dictionary met at 0 fails.
// Scalars are copied unchanged.
std::expected<Object, SaveError> map_value(const Object& value, const MappingContext& context,
                                           std::uint64_t depth) {
  switch (value.kind()) {
    case syntax::ObjectKind::Array: {
      if (depth == 0) return std::unexpected(nesting_exceeded());
      syntax::Array out;
      out.reserve(value.as_array()->size());
      for (const Object& item : *value.as_array()) {
        OSMIRA_TRY(Object mapped, map_value(item, context, depth - 1));
        out.push_back(std::move(mapped));
      }
      return Object(std::move(out));
    }
    case syntax::ObjectKind::Dictionary: {
      if (depth == 0) return std::unexpected(nesting_exceeded());
      Dictionary out;
      out.entries().reserve(value.as_dictionary()->size());
      for (const syntax::DictEntry& entry : *value.as_dictionary()) {
        // A repeated key keeps its first value: that is the one the engine reads and
        // edits, so what was shown is what is saved.
        if (syntax::dict_contains(out, entry.key.bytes())) continue;
        OSMIRA_TRY(Object mapped, map_value(entry.value, context, depth - 1));
        out.push_back(syntax::DictEntry{entry.key, std::move(mapped)});
      }
      return Object(std::move(out));
    }
    case syntax::ObjectKind::Stream: {
      // A stream's dictionary starts again from the context's full limit, not from what is left of
      // `depth`.
      OSMIRA_TRY(Dictionary dict, map_stream_dictionary(*value.as_stream(), context));
      return Object(syntax::Stream(std::move(dict), value.as_stream()->data()));
    }
    case syntax::ObjectKind::Reference: {
      // A reference to an object that is not in the output becomes null, so it cannot point at
      // whatever takes that number.
      const auto mapped = context.mapping.map(*value.as_reference());
      return mapped ? Object(*mapped) : Object();
    }
    default:
      return value;
  }
}

namespace {

// The dictionary as map_value gives it, and with `length`, as a stream's dictionary
// whose /Length is then set to it: at its first place, or last when it has none.
std::expected<void, SaveError> write_mapped_dictionary(const Dictionary& dict, const MappingContext& context,
                                                       std::uint64_t depth, std::optional<std::int64_t> length,
                                                       Bytes& out) {
  if (depth == 0) return std::unexpected(nesting_exceeded());
  bool length_written = false;
  out.append("<<");
  for (std::size_t i = 0; i < dict.size(); ++i) {
    const syntax::DictEntry& entry = dict.entries()[i];
    // A repeated key keeps its first value, as map_value does.
    bool repeated = false;
    // Looks back over the earlier keys rather than building a set, which costs quadratic time but
    // no memory.
    for (std::size_t j = 0; j < i && !repeated; ++j) repeated = dict.entries()[j].key == entry.key;
    if (repeated) continue;
    out.push_back(' ');
    syntax::write_name(entry.key.bytes(), out);
    out.push_back(' ');
    // The given length replaces whatever value stood here, a reference included, without mapping
    // it.
    if (length && entry.key == syntax::BytesView("Length")) {
      syntax::object_cos_write(Object(*length), out);
      length_written = true;
    } else {
      OSMIRA_TRY_VOID(write_mapped_value(entry.value, context, depth - 1, out));
    }
  }
  if (length && !length_written) {
    out.append(" /Length ");
    syntax::object_cos_write(Object(*length), out);
  }
  // An empty dictionary comes out as `<< >>`. seal_signature_value cuts off exactly these three
  // bytes, so the two have to change together.
  out.append(" >>");
  return {};
}

}  // namespace

// Appends to `out` as it goes, so after an error the buffer holds a partial value and must be
// thrown away.
std::expected<void, SaveError> write_mapped_value(const Object& value, const MappingContext& context,
                                                  std::uint64_t depth, Bytes& out) {
  switch (value.kind()) {
    case syntax::ObjectKind::Array: {
      if (depth == 0) return std::unexpected(nesting_exceeded());
      const syntax::Array& items = *value.as_array();
      out.push_back('[');
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != 0) out.push_back(' ');
        OSMIRA_TRY_VOID(write_mapped_value(items[i], context, depth - 1, out));
      }
      out.push_back(']');
      return {};
    }
    case syntax::ObjectKind::Dictionary:
      return write_mapped_dictionary(*value.as_dictionary(), context, depth, std::nullopt, out);
    case syntax::ObjectKind::Stream: {
      // Streams take the slower way through a mapped copy, which also handles their crypt filters.
      OSMIRA_TRY(const Object mapped, map_value(value, context, depth));
      syntax::object_cos_write(mapped, out);
      return {};
    }
    case syntax::ObjectKind::Reference: {
      const auto mapped = context.mapping.map(*value.as_reference());
      syntax::object_cos_write(mapped ? Object(*mapped) : Object(), out);
      return {};
    }
    default:
      syntax::object_cos_write(value, out);
      return {};
  }
}

std::expected<Dictionary, SaveError> map_stream_dictionary(const syntax::Stream& stream,
                                                           const MappingContext& context) {
  Dictionary source;
  const Dictionary* dict = &stream.dict();
  if (context.crypt_source != nullptr) {
    // Stripping comes before mapping, because it follows references through the document by their
    // old numbers.
    OSMIRA_TRY(source, strip_crypt_from_dictionary(stream.dict(), *context.crypt_source));
    dict = &source;
  }
  OSMIRA_TRY(Object mapped, map_value(Object(*dict), context, context.depth_limit));
  Dictionary out = std::move(*mapped.as_dictionary());
  const Object* length = syntax::dict_get(stream.dict(), "Length");
  // collect_references does not follow a stream's /Length, so the referenced number may be absent
  // from the output and map to null; a direct integer takes its place.
  if (length != nullptr && length->is_reference()) syntax::dict_set_object(out, "Length", Object(0));
  return out;
}

// Filter and DecodeParms are resolved into a small dictionary of their own, because a crypt filter
// may be hidden behind a reference.
std::expected<Dictionary, SaveError> strip_crypt_from_dictionary(const Dictionary& dict,
                                                                 const cos::ObjectStore& document) {
  std::optional<cos::ReadError> failure;
  Dictionary filters;
  for (const char* key : {"Filter", "DecodeParms"}) {
    if (const Object* value = syntax::dict_get(dict, key))
      filters.push_back({syntax::new_name(key), resolved_filter_value(document, *value, failure)});
  }
  if (failure) return std::unexpected(SaveError(std::move(*failure)));
  Dictionary stripped = filters;
  cos::strip_crypt_filter(stripped);
  // With no crypt filter found, the original is returned and its references stay as they were
  // instead of being replaced by resolved values.
  if (stripped == filters) return dict;

  Dictionary out = dict;
  syntax::dict_remove(out, "Filter");
  syntax::dict_remove(out, "DecodeParms");
  const Object* filter = syntax::dict_get(stripped, "Filter");
  // When the crypt filter was the only one, neither key is put back, so no parameters remain
  // without a filter.
  const bool none_left =
      filter == nullptr || (filter->as_array() != nullptr && filter->as_array()->empty());
  if (!none_left) {
    for (syntax::DictEntry& entry : stripped) out.push_back(std::move(entry));
  }
  return out;
}

namespace {

// The copy that is written, encrypted when the output is; `written` points at it, or
// at the value itself in the clear.
std::expected<const Object*, SaveError> sealed_copy(const Object& value, std::uint32_t number,
                                                    std::uint16_t generation, MappingContext& plain_context,
                                                    EncryptionContext* encryption, const cos::ObjectStore& store,
                                                    Object& encrypted) {
  // In the clear nothing is copied, and the crypt filters are left for the caller to strip.
  if (encryption == nullptr) return &value;
  // Encryption changes the object in place, so it works on a copy. The returned pointer refers to
  // the caller's `encrypted`, which must live until the object is written.
  encrypted = value;
  if (syntax::Stream* stream = encrypted.as_stream();
      stream != nullptr && plain_context.crypt_source != nullptr) {
    OSMIRA_TRY(stream->dict(), strip_crypt_from_dictionary(stream->dict(), *plain_context.crypt_source));
    // Already stripped: the mapping below must not resolve the filters again.
    plain_context.crypt_source = nullptr;
  }
  if (encryption->borrowed) std::abort();  // one object at a time on the worker
  encryption->borrowed = true;
  // The key can depend on number and generation, so they must be the ones the object has in the
  // output, not in the base.
  const bool complete = store.encrypt_object(encryption->handler, encrypted,
                                             syntax::ObjectId{number, generation},
                                             encryption->generator);
  encryption->borrowed = false;
  // A partly encrypted object is never written; the whole save fails instead.
  if (!complete) return std::unexpected(SaveError(SaveError::EncryptionIncomplete{}));
  return &encrypted;
}

// Room for three offsets of fifteen digits each: files up to a petabyte.
constexpr std::size_t kSignatureByteRangeWidth = 2 + 1 + 3 * 16;

}  // namespace

// Writes a signature dictionary with blank /ByteRange and /Contents of fixed width and returns
// where they are, so they can be filled in later without moving a byte. The value must be a
// dictionary whose /Contents is a string; that string's size says how much room to keep.
std::expected<SignaturePlaceholders, SaveError> seal_signature_value(
    HashingWriter& writer, std::uint32_t number, std::uint16_t generation, const Object& value,
    const MappingContext& context, EncryptionContext* encryption, const cos::ObjectStore& store) {
  const Dictionary* dict = value.as_dictionary();
  const Object* contents = dict != nullptr ? syntax::dict_get(*dict, "Contents") : nullptr;
  if (contents == nullptr || !contents->is_string())
    return std::unexpected(SaveError(cos::ReadError::invalid_structure("signature value", "no /Contents to reserve")));
  const std::size_t reserve = contents->as_string()->bytes().size();
  Dictionary rest = *dict;
  // Both keys leave the copy before it is encrypted, so the reserved text is not treated as a
  // string to encrypt.
  syntax::dict_remove(rest, "ByteRange");
  syntax::dict_remove(rest, "Contents");

  MappingContext plain_context = context;
  Object encrypted;
  const Object plain(std::move(rest));
  OSMIRA_TRY(const Object* written,
             sealed_copy(plain, number, generation, plain_context, encryption, store, encrypted));
  Bytes text;
  append_header(text, number, generation);
  OSMIRA_TRY_VOID(write_mapped_value(*written, plain_context, context.depth_limit, text));
  // The entries end the way write_mapped_dictionary closes them; the placeholders go
  // before the close.
  if (text.size() < 3 || text.compare(text.size() - 3, 3, " >>") != 0)
    return std::unexpected(SaveError(cos::ReadError::invalid_structure("signature value", "not a dictionary")));
  text.resize(text.size() - 3);

  SignaturePlaceholders at;
  text += " /ByteRange ";
  // The text is written in one piece at the end, so the current position plus the text so far is
  // the final offset in the file.
  at.byte_range = writer.position() + text.size();
  at.byte_range_width = kSignatureByteRangeWidth;
  text += "[0 0 0 0";
  // The opening text has 8 characters and the bracket adds one; with a width of 51 this makes 42
  // spaces.
  text.append(kSignatureByteRangeWidth - 9, ' ');
  text.push_back(']');
  text += " /Contents ";
  at.contents = writer.position() + text.size();
  // Two hex digits per byte and the angle brackets: 8192 reserved bytes take 16386 characters. The
  // offset above points at the opening bracket.
  at.contents_width = 2 * reserve + 2;
  text.push_back('<');
  text.append(2 * reserve, '0');
  text += "> >>\nendobj\n";
  writer.write(text);
  return at;
}

std::expected<void, SaveError> seal_object(HashingWriter& writer, std::uint32_t number,
                                           std::uint16_t generation, const Object& value,
                                           const MappingContext& context,
                                           EncryptionContext* encryption,
                                           const cos::ObjectStore& store) {
  // A copy of its own, because sealed_copy may clear the crypt source in it.
  MappingContext plain_context = context;
  Object encrypted;
  OSMIRA_TRY(const Object* written,
             sealed_copy(value, number, generation, plain_context, encryption, store, encrypted));

  Bytes text;
  append_header(text, number, generation);
  const syntax::Stream* stream = written->as_stream();
  if (stream == nullptr) {
    OSMIRA_TRY_VOID(write_mapped_value(*written, plain_context, context.depth_limit, text));
    text += "\nendobj\n";
    writer.write(text);
    return {};
  }
  Dictionary stripped;
  const Dictionary* dict = &stream->dict();
  // Still set just when nothing was encrypted, since sealed_copy strips an encrypted stream
  // itself.
  if (plain_context.crypt_source != nullptr) {
    OSMIRA_TRY(stripped, strip_crypt_from_dictionary(stream->dict(), *plain_context.crypt_source));
    dict = &stripped;
  }
  // The length is that of the data about to be written, measured after encryption, which can
  // change the size.
  OSMIRA_TRY_VOID(write_mapped_dictionary(*dict, plain_context, context.depth_limit,
                                          static_cast<std::int64_t>(stream->data().size()), text));
  text += "\nstream\n";
  writer.write(text);
  // The data goes straight to the writer, which spares a second copy of a large stream in `text`.
  writer.write(stream->data());
  // The newline before `endstream` is not part of the data, and /Length does not count it.
  writer.write("\nendstream\nendobj\n");
  return {};
}

}  // namespace osmirapdf::save
