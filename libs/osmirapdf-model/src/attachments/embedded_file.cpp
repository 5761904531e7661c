/*
 * Writes embedded files into an object store, replaces single values inside stored objects or the
 * trailer, and answers small structural questions about dictionaries and field names. An
 * attachment is built from the inside out: the compressed data stream is stored first, and the
 * file specification that refers to it second. The functions share no state; changes go through
 * the store passed in, and failures come back as error values.
 */
#include "osmirapdf/model/embedded_file.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/syntax/ciphers.hpp"
#include "osmirapdf/syntax/filters.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/utf8.hpp"
#include "document/array_items.hpp"

namespace osmirapdf::model {
namespace {

cos::ReadError no_value_at_path() { return cos::ReadError::type("a value at the path", "set_at_path"); }

// Text-string bytes with ESC-delimited language tags dropped.
syntax::Bytes text_string_bytes(std::string_view text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An ESC with a later partner drops both marks and all text between them, so ESC, "en", ESC,
    // "Hello" leaves "Hello". An ESC without a partner is kept as an ordinary character, so the
    // text after it is not lost.
    if (text[i] == '\x1B') {
      const auto close = text.find('\x1B', i + 1);
      if (close != std::string_view::npos) {
        i = close;
        continue;
      }
    }
    plain += text[i];
  }
  return syntax::encode_pdf_text_string(plain);
}

syntax::Object literal(syntax::Bytes bytes) { return syntax::Object(syntax::PdfString{std::move(bytes), false}); }

}  // namespace

std::array<std::uint8_t, 16> md5_digest(syntax::BytesView bytes) {
  const syntax::SecretBytes digest = syntax::md5_parts({bytes});
  std::array<std::uint8_t, 16> out{};
  // Both lengths bound the loop: the result has a fixed 16 bytes, and a shorter digest would leave
  // zeros at the end instead of being read past its end.
  for (std::size_t i = 0; i < out.size() && i < digest.size(); ++i) {
    out[i] = static_cast<std::uint8_t>(digest[i]);
  }
  return out;
}

std::expected<syntax::ObjectId, cos::ReadError> write_embedded_file(cos::ObjectStore& store,
                                                                    const EmbeddedFileSpec& spec) {
  syntax::Dictionary params;
  constexpr auto max_size = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // The cap keeps the cast below from turning a huge unsigned size into a negative integer.
  const auto size = std::min<std::uint64_t>(spec.data.size(), max_size);
  params.push_back({syntax::Name("Size"), syntax::Object(static_cast<std::int64_t>(size))});
  if (spec.created) params.push_back({syntax::Name("CreationDate"), literal(syntax::fmt_pdf_date(*spec.created))});
  if (spec.modified) params.push_back({syntax::Name("ModDate"), literal(syntax::fmt_pdf_date(*spec.modified))});
  // The checksum and the size describe spec.data as given, before the Flate encoding below.
  const auto digest = md5_digest(spec.data);
  params.push_back({syntax::Name("CheckSum"),
                    syntax::Object(syntax::PdfString{syntax::Bytes(digest.begin(), digest.end()), true})});

  syntax::Dictionary stream_dict;
  stream_dict.push_back({syntax::Name("Type"), syntax::Object(syntax::Name("EmbeddedFile"))});
  // Without a MIME type the key is left out, since an empty name would state a type that nobody
  // gave.
  if (!spec.mime.empty()) {
    stream_dict.push_back({syntax::Name("Subtype"), syntax::Object(syntax::Name(spec.mime))});
  }
  stream_dict.push_back({syntax::Name("Params"), syntax::Object(std::move(params))});
  // The stream must be stored before the file specification, because its object id goes into the
  // EF dictionary.
  auto stream =
      store.add_object(syntax::Object(syntax::flate_encode_stream(std::move(stream_dict), spec.data)));
  if (!stream) return std::unexpected(std::move(stream.error()));

  syntax::Dictionary ef;
  // Both keys hold the same id, so the file data is stored once.
  ef.push_back({syntax::Name("F"), syntax::Object(*stream)});
  ef.push_back({syntax::Name("UF"), syntax::Object(*stream)});

  syntax::Dictionary filespec;
  filespec.push_back({syntax::Name("Type"), syntax::Object(syntax::Name("Filespec"))});
  const syntax::Bytes name = text_string_bytes(spec.name);
  filespec.push_back({syntax::Name("F"), literal(name)});
  filespec.push_back({syntax::Name("UF"), literal(name)});
  filespec.push_back({syntax::Name("EF"), syntax::Object(std::move(ef))});
  if (spec.description) {
    filespec.push_back({syntax::Name("Desc"), literal(text_string_bytes(*spec.description))});
  }
  filespec.push_back({syntax::Name("AFRelationship"),
                      syntax::Object(syntax::Name(af_relationship_name(spec.relationship)))});
  return store.add_object(syntax::Object(std::move(filespec)));
}

// Edits a copy and stores it only after every step of the path was found, so a path that leads
// nowhere changes nothing. An empty path replaces the whole object. A reference met along the path
// is not followed: it is neither dictionary nor array, and a further step from it fails.
std::expected<void, cos::ReadError> set_at_path(cos::ObjectStore& store, const ElementId& id,
                                                syntax::Object value) {
  const auto object = id.holder_object();
  syntax::Object working;
  if (object) {
    auto current = store.get_object(*object);
    if (!current) return std::unexpected(std::move(current.error()));
    // An object the store does not have and an empty pointer are both reported as no value at the
    // path.
    if (!*current || !**current) return std::unexpected(no_value_at_path());
    working = ***current;
  } else {
    working = syntax::Object(store.trailer());
  }

  syntax::Object* target = &working;
  for (const PathStep& step : id.path) {
    syntax::Object* next = nullptr;
    if (const std::string* key = step.as_name()) {
      syntax::Dictionary* dict = target->as_dictionary();
      // A name step on a stream goes into the stream's dictionary.
      if (dict == nullptr && target->as_stream() != nullptr) dict = &target->as_stream()->dict();
      if (dict != nullptr) next = syntax::dict_get(*dict, *key);
    } else if (syntax::Array* array = target->as_array()) {
      // Only existing elements can be replaced. With three elements, index 2 is the last that
      // works and index 3 fails; nothing is appended.
      if (*step.as_index() < array->size()) next = &(*array)[*step.as_index()];
    }
    if (next == nullptr) return std::unexpected(no_value_at_path());
    target = next;
  }
  *target = std::move(value);

  if (object) return store.put_object(*object, std::move(working));
  syntax::Dictionary* trailer = working.as_dictionary();
  // An empty path can put a non-dictionary in place of the trailer; that is refused here, before
  // the store is changed.
  if (trailer == nullptr) return std::unexpected(no_value_at_path());
  store.set_trailer(std::move(*trailer));
  return {};
}

// Either test is enough: a matching Type, or the shape of a signature, which also catches
// dictionaries without a Type. The shape is judged on entries as written, so a ByteRange or
// Contents given by reference does not count.
bool is_signature_dict(const syntax::Dictionary& dict) {
  if (const auto type = syntax::dict_get_name(dict, "Type");
      type && (*type == "Sig" || *type == "DocTimeStamp")) {
    return true;
  }
  const syntax::Object* range = syntax::dict_get(dict, "ByteRange");
  const syntax::Object* contents = syntax::dict_get(dict, "Contents");
  return range != nullptr && range->is_array() && contents != nullptr && contents->is_string();
}

// The returned parts are views into the name, so the caller must keep its text alive as long as
// they are used. "a.b" gives "a" and "b", while ".a", "a..b" and "a." fail with EmptyPart.
std::expected<std::vector<std::string_view>, FieldNameError> split_field_name(
    std::string_view name) {
  if (name.empty()) return std::unexpected(FieldNameError::Empty);
  // Code points are tested, not bytes, because UTF-8 uses the bytes 0x80 to 0x9F inside ordinary
  // letters: U+00C0 is written C3 80 and must pass. This test covers the whole name first, so a
  // control character is reported ahead of an empty part.
  for (const char32_t c : syntax::utf8_to_code_points(name)) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return std::unexpected(FieldNameError::ControlCharacter);
  }
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = name.find('.', start);
    const std::string_view part = name.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part.empty()) return std::unexpected(FieldNameError::EmptyPart);
    parts.push_back(part);
    if (dot == std::string_view::npos) return parts;
    // After a trailing dot, start equals the name's length; the next round then takes an empty
    // part and fails, as in "a.", where start becomes 2.
    start = dot + 1;
  }
}

std::expected<std::vector<syntax::ObjectId>, cos::ReadError> entry_references(
    const cos::Reader& reader, const syntax::Dictionary& dict, syntax::BytesView key,
    bool accept_single) {
  const syntax::Object* entry = syntax::dict_get(dict, key);
  if (entry == nullptr) return std::vector<syntax::ObjectId>{};
  auto resolved = cos::resolve_owned(reader, *entry);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved || (**resolved)->is_null()) return std::vector<syntax::ObjectId>{};
  // An array yields the references among its elements, even when the entry itself is a reference
  // to that array.
  if (const syntax::Array* items = (**resolved)->as_array()) return detail::references_in_array(*items);
  // The id comes from the entry as written, so a single value placed directly in the dictionary
  // has no id to give and falls through to the empty list.
  if (accept_single && entry->is_reference()) return std::vector<syntax::ObjectId>{*entry->as_reference()};
  return std::vector<syntax::ObjectId>{};
}

}  // namespace osmirapdf::model
