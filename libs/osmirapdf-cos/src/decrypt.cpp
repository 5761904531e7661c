#include "osmirapdf/cos/decrypt.hpp"

#include <utility>

#include "object_values.hpp"

namespace osmirapdf::cos {

namespace {

using syntax::CryptMethod;
using syntax::Dictionary;
using syntax::Object;
using syntax::ObjectId;

using detail::first_name_is;

bool names_crypt_first(const Object& filter) {
  if (const syntax::Name* name = filter.as_name()) return *name == syntax::BytesView("Crypt");
  if (const syntax::Array* array = filter.as_array()) {
    if (array->empty()) return false;
    const syntax::Name* name = array->front().as_name();
    return name != nullptr && *name == syntax::BytesView("Crypt");
  }
  return false;
}

bool decrypt_string(const SecurityHandler& handler, syntax::PdfString& string, ObjectId id) {
  auto result =
      syntax::decrypt_data(handler.string_method, handler.file_key.view(), id, string.bytes());
  string = syntax::PdfString(result.bytes, string.hex());
  return result.intact;
}

bool decrypt_dictionary(const SecurityHandler& handler, Dictionary& dict, ObjectId id);

bool decrypt_in(const SecurityHandler& handler, Object& value, ObjectId id) {
  switch (value.kind()) {
    case syntax::ObjectKind::String:
      return decrypt_string(handler, std::get<syntax::PdfString>(value.variant()), id);
    case syntax::ObjectKind::Array: {
      bool intact = true;
      for (Object& element : *value.as_array()) intact = decrypt_in(handler, element, id) && intact;
      return intact;
    }
    case syntax::ObjectKind::Dictionary:
      return decrypt_dictionary(handler, *value.as_dictionary(), id);
    case syntax::ObjectKind::Stream:
      return decrypt_dictionary(handler, value.as_stream()->dict(), id);
    default:
      return true;
  }
}

bool decrypt_dictionary(const SecurityHandler& handler, Dictionary& dict, ObjectId id) {
  const bool signature = is_signature_dict(dict);
  bool intact = true;
  for (auto& entry : dict) {
    if (signature && entry.key == syntax::BytesView("Contents")) continue;
    intact = decrypt_in(handler, entry.value, id) && intact;
  }
  return intact;
}

}  // namespace

bool is_signature_dict(const Dictionary& dict) {
  if (first_name_is(dict, "Type", "Sig") || first_name_is(dict, "Type", "DocTimeStamp"))
    return true;
  if (!syntax::dict_contains(dict, "ByteRange")) return false;
  const Object* contents = syntax::dict_get(dict, "Contents");
  return contents != nullptr && contents->is_string();
}

CryptMethod stream_crypt_method(const SecurityHandler& handler, const Dictionary& dict,
                                const CryptValueResolver& resolve) {
  if (!handler.encrypt_metadata && first_name_is(dict, "Type", "Metadata"))
    return CryptMethod::None;
  const auto resolved = [&](const Object& value) -> std::optional<Object> {
    if (!value.is_reference()) return value;
    return resolve ? resolve(value) : std::nullopt;
  };
  std::optional<Object> filter;
  if (const Object* value = syntax::dict_get(dict, "Filter")) filter = resolved(*value);
  if (filter && names_crypt_first(*filter)) {
    const Object* parms_value = syntax::dict_get(dict, "DecodeParms");
    if (parms_value == nullptr) return CryptMethod::None;
    std::optional<Object> parms = resolved(*parms_value);
    if (parms && parms->is_array()) {
      const syntax::Array& array = *parms->as_array();
      parms = array.empty() ? std::nullopt : resolved(array.front());
    }
    const Dictionary* parms_dict = parms ? parms->as_dictionary() : nullptr;
    if (parms_dict == nullptr) return CryptMethod::None;
    const auto name = syntax::dict_get_name(*parms_dict, "Name");
    if (!name) return CryptMethod::None;
    if (*name == "Identity") return CryptMethod::None;
    if (const auto method = handler.crypt_filter(*name)) return *method;
    return handler.stream_method;
  }
  if (first_name_is(dict, "Type", "EmbeddedFile")) return handler.embedded_file_method;
  return handler.stream_method;
}

bool decrypt_value(const SecurityHandler& handler, Object& value, ObjectId id) {
  return decrypt_in(handler, value, id);
}

bool decrypt_object(const SecurityHandler& handler, Object& object, ObjectId id,
                    const CryptValueResolver& resolve) {
  if (handler.encrypt_is_ref && id.number == handler.encrypt_ref_number) return true;
  syntax::Stream* stream = object.as_stream();
  if (stream == nullptr) return decrypt_value(handler, object, id);
  if (first_name_is(stream->dict(), "Type", "XRef")) return true;
  bool intact = decrypt_dictionary(handler, stream->dict(), id);
  const CryptMethod method = stream_crypt_method(handler, stream->dict(), resolve);
  auto result = syntax::decrypt_data(method, handler.file_key.view(), id, stream->data());
  stream->data() = std::move(result.bytes);
  return result.intact && intact;
}

void strip_crypt_filter(Dictionary& filter_entries) {
  Object* filter = syntax::dict_get(filter_entries, "Filter");
  if (filter == nullptr) return;
  if (const syntax::Name* name = filter->as_name()) {
    if (*name != syntax::BytesView("Crypt")) return;
    syntax::dict_remove(filter_entries, "Filter");
    syntax::dict_remove(filter_entries, "DecodeParms");
    return;
  }
  syntax::Array* array = filter->as_array();
  if (array == nullptr || !names_crypt_first(*filter)) return;
  array->erase(array->begin());
  Object* parms = syntax::dict_get(filter_entries, "DecodeParms");
  if (parms == nullptr) return;
  if (parms->is_dictionary()) {
    syntax::dict_remove(filter_entries, "DecodeParms");
  } else if (syntax::Array* parms_array = parms->as_array();
             parms_array != nullptr && !parms_array->empty()) {
    parms_array->erase(parms_array->begin());
  }
}

}  // namespace osmirapdf::cos
