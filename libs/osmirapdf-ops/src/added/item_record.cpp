/*
 * Stores what an added item is on the item's own form XObject, and reads it back.
 * write_item_record nests the fields under /PieceInfo, the engine's entry and /Private;
 * item_record_dict walks the same path down and read_item_record turns the dictionary it finds
 * into an ItemRecord. The key names are shared by both directions, so a change on one side needs
 * the same change on the other. The id and the kind are required on reading, while the rest is
 * optional.
 */
#include "osmirapdf/ops/added/item_record.hpp"

#include <array>
#include <utility>

#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::ops {

namespace {

// The entry of /PieceInfo that is this engine's own; other applications keep theirs
// under their own names.
constexpr std::string_view kPieceInfoOwner = "OsmiraPDF";

// The bytes go in as they stand, with no text string encoding; /Alt goes through pdf_text_string
// instead.
syntax::Object plain_string(std::string_view bytes) {
  return syntax::Object(syntax::PdfString{syntax::Bytes(bytes), false});
}

// A level of the record's path: a direct dictionary, or the dictionary of a stream.
const syntax::Dictionary* direct_dict(const syntax::Object* value) {
  // References are not followed: an indirect value on the path counts as missing.
  if (value == nullptr) return nullptr;
  if (const syntax::Dictionary* dict = value->as_dictionary()) return dict;
  if (const syntax::Stream* stream = value->as_stream()) return &stream->dict();
  return nullptr;
}

bool is_true(const syntax::Object* value) {
  const bool* flag = value ? value->as_bool() : nullptr;
  return flag != nullptr && *flag;
}

// A spec text as a stored string: UTF-8 bytes that read as a spec, else none.
template <class Spec, class Read>
std::optional<Spec> stored_spec(const syntax::Object* value, Read read) {
  // Damage here costs only the spec: the caller keeps the record, with that field empty.
  const syntax::PdfString* text = value ? value->as_string() : nullptr;
  if (text == nullptr || !syntax::is_valid_utf8(text->bytes())) return std::nullopt;
  auto spec = read(text->bytes());
  if (!spec) return std::nullopt;
  return std::move(*spec);
}

}  // namespace

std::string_view item_kind_name(const build::ContentObjectSpec& spec) {
  // Indexed by the variant's alternative, so the names must keep the order of the alternatives.
  // The array's size follows the variant, and an alternative added without a name here would
  // compile and give an empty one. The names are stored in documents as /Kind.
  static constexpr std::array<std::string_view, std::variant_size_v<build::ContentObjectSpec>> names{
      "Image", "Shape", "Form", "Text"};
  return names[spec.index()];
}

std::string_view item_kind_name(const build::PageMarkSpec& mark) {
  static constexpr std::array<std::string_view, std::variant_size_v<build::PageMarkSpec>> names{
      "Watermark", "Background", "HeaderFooter", "Bates"};
  return names[mark.index()];
}

// One to 64 bytes of ASCII letters, digits, "-", "." and "_": "logo-1" passes, "logo 1" does not.
// An id to be written should pass this, as read_item_record drops a record whose id fails.
bool is_content_id(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  for (const char c : text) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

std::expected<void, cos::ReadError> write_item_record(cos::ObjectStore& store, syntax::ObjectId form,
                                                      const ItemRecord& record, const syntax::PdfDate& modified) {
  const std::string date = syntax::fmt_pdf_date(modified);
  syntax::Dictionary fields;
  fields.push_back({syntax::Name("Id"), plain_string(record.id)});
  fields.push_back({syntax::Name("Kind"), syntax::new_name_object(record.kind)});
  if (record.spec) fields.push_back({syntax::Name("Spec"), plain_string(build::write_content_object_spec(*record.spec))});
  if (record.mark) fields.push_back({syntax::Name("Mark"), plain_string(build::write_page_mark_spec(*record.mark))});
  if (record.behind) fields.push_back({syntax::Name("Layer"), syntax::new_name_object("Behind")});
  // Three states are kept apart: a text writes /Alt, decorative writes /Decorative true, and no
  // choice at all writes neither key.
  if (record.alt) {
    if (const std::string* text = alt_text_of(*record.alt))
      fields.push_back({syntax::Name("Alt"), syntax::Object(syntax::pdf_text_string(*text))});
    else
      fields.push_back({syntax::Name("Decorative"), syntax::Object(true)});
  }
  // The same date string goes here and on the form itself, so the two always agree.
  syntax::Dictionary data;
  data.push_back({syntax::Name("LastModified"), plain_string(date)});
  data.push_back({syntax::Name("Private"), syntax::Object(std::move(fields))});
  syntax::Dictionary piece_info;
  piece_info.push_back({syntax::Name(kPieceInfoOwner), syntax::Object(std::move(data))});

  OSMIRA_TRY(const auto current, store.get_object(form));
  // A form that is absent or no stream is left alone, and that counts as success.
  if (!current || !*current || !(*current)->is_stream()) return {};
  // The stored object is read-only here, so the change is made on a clone that then replaces it
  // under the same id.
  syntax::Object copy = clone_object(**current);
  syntax::Dictionary& dict = copy.as_stream()->dict();
  syntax::dict_set_object(dict, "PieceInfo", syntax::Object(std::move(piece_info)));
  syntax::dict_set_object(dict, "LastModified", plain_string(date));
  return store.put_object(form, std::move(copy));
}

// The result points into the dictionary passed in and is valid only as long as that one is. A
// missing level gives null, which read_item_record accepts and answers with no record.
const syntax::Dictionary* item_record_dict(const syntax::Dictionary& form) {
  const syntax::Dictionary* piece_info = direct_dict(syntax::dict_get(form, "PieceInfo"));
  if (piece_info == nullptr) return nullptr;
  const syntax::Dictionary* data = direct_dict(syntax::dict_get(*piece_info, kPieceInfoOwner));
  if (data == nullptr) return nullptr;
  return direct_dict(syntax::dict_get(*data, "Private"));
}

std::optional<ItemRecord> read_item_record(const syntax::Dictionary* dict) {
  if (dict == nullptr) return std::nullopt;
  const syntax::Object* id = syntax::dict_get(*dict, "Id");
  const syntax::PdfString* id_text = id ? id->as_string() : nullptr;
  if (id_text == nullptr || !is_content_id(id_text->bytes())) return std::nullopt;
  const syntax::Object* kind = syntax::dict_get(*dict, "Kind");
  if (kind == nullptr || !kind->is_name()) return std::nullopt;

  ItemRecord record;
  record.id = id_text->bytes();
  // A kind is not checked against the known names; bytes that are no UTF-8 are replaced rather
  // than refused.
  record.kind = syntax::utf8_decode_lossy(kind->as_name()->bytes());
  record.spec = stored_spec<build::ContentObjectSpec>(syntax::dict_get(*dict, "Spec"), build::read_content_object_spec);
  record.mark = stored_spec<build::PageMarkSpec>(syntax::dict_get(*dict, "Mark"), build::read_page_mark_spec);
  const auto layer = syntax::dict_get_name(*dict, "Layer");
  record.behind = layer && *layer == "Behind";
  // A string under /Alt wins over /Decorative when both are there; with neither, alt stays empty,
  // as it was when written.
  if (const syntax::Object* alt = syntax::dict_get(*dict, "Alt"); alt && alt->is_string())
    record.alt = alt_text(syntax::decode_text_string(alt->as_string()->bytes()));
  else if (is_true(syntax::dict_get(*dict, "Decorative")))
    record.alt = AltChoice(Decorative{});
  return record;
}

}  // namespace osmirapdf::ops
