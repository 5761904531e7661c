#include "osmirapdf/cos/security.hpp"

#include <string>
#include <utility>

#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::cos {

using syntax::BytesView;
using syntax::CryptMethod;
using syntax::Dictionary;
using syntax::Object;

namespace {

constexpr const char* kContext = "encryption dictionary";

ReadError structure(const char* message) { return ReadError::invalid_structure(kContext, message); }

// Lookups take the first entry with the key; a value of another type counts as missing.
std::optional<std::int64_t> get_int(const Dictionary& dict, BytesView key) {
  const Object* value = syntax::dict_get(dict, key);
  if (value == nullptr || !value->is_integer()) return std::nullopt;
  return *value->as_integer();
}

std::optional<BytesView> get_name(const Dictionary& dict, BytesView key) {
  const Object* value = syntax::dict_get(dict, key);
  if (value == nullptr || !value->is_name()) return std::nullopt;
  return value->as_name()->bytes();
}

std::optional<BytesView> get_string(const Dictionary& dict, BytesView key) {
  const Object* value = syntax::dict_get(dict, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return BytesView(value->as_string()->bytes());
}

const Dictionary* get_dict(const Dictionary& dict, BytesView key) {
  const Object* value = syntax::dict_get(dict, key);
  return value == nullptr ? nullptr : value->as_dictionary();
}

// A /Length in bits (40 to 128, a multiple of 8) or in bytes (5 to 16).
unsigned key_length_from(std::optional<std::int64_t> length, unsigned fallback) {
  if (!length) return fallback;
  const std::int64_t value = *length;
  if (value >= 40 && value <= 128 && value % 8 == 0) return static_cast<unsigned>(value / 8);
  if (value >= 5 && value <= 16) return static_cast<unsigned>(value);
  return fallback;
}

// The filter whose /Length sets the key length under V 4: /StmF, else /StrF, leaving
// out Identity.
std::optional<BytesView> key_length_filter(const Dictionary& entries) {
  for (const BytesView key : {BytesView("StmF"), BytesView("StrF")}) {
    const auto name = get_name(entries, key);
    if (name && *name != "Identity") return name;
  }
  return std::nullopt;
}

std::expected<CryptMethod, ReadError> method_of_name(BytesView cfm) {
  if (cfm == "None") return CryptMethod::None;
  if (cfm == "V2") return CryptMethod::V2;
  if (cfm == "AESV2") return CryptMethod::AESV2;
  if (cfm == "AESV3") return CryptMethod::AESV3;
  return std::unexpected(ReadError::unsupported_security_handler(
      "Standard /CFM /" + syntax::utf8_decode_lossy(cfm), std::nullopt, std::nullopt));
}

std::expected<std::map<syntax::Bytes, CryptMethod>, ReadError> read_crypt_filters(
    const Dictionary& entries) {
  std::map<syntax::Bytes, CryptMethod> filters;
  const Dictionary* cf = get_dict(entries, "CF");
  if (cf == nullptr) return filters;
  for (const syntax::DictEntry& entry : *cf) {
    const Dictionary* filter = entry.value.as_dictionary();
    if (filter == nullptr) continue;
    CryptMethod method = CryptMethod::None;
    if (const auto cfm = get_name(*filter, "CFM")) {
      auto known = method_of_name(*cfm);
      if (!known) return std::unexpected(std::move(known.error()));
      method = *known;
    }
    filters.insert_or_assign(entry.key.to_bytes(), method);
  }
  return filters;
}

// The method of /StmF, /StrF or /EFF: Identity (or nothing usable) is None, any other
// name must be one of /CF.
std::expected<CryptMethod, ReadError> method_of_filter(
    const std::map<syntax::Bytes, CryptMethod>& filters, std::optional<BytesView> name) {
  if (!name || *name == "Identity") return CryptMethod::None;
  const auto it = filters.find(syntax::Bytes(*name));
  if (it == filters.end()) return std::unexpected(structure("crypt filter not in /CF"));
  return it->second;
}

}  // namespace

std::optional<CryptMethod> SecurityHandler::crypt_filter(BytesView name) const {
  const auto it = crypt_filters.find(syntax::Bytes(name));
  if (it == crypt_filters.end()) return std::nullopt;
  return it->second;
}

std::expected<SecurityHandler, ReadError> read_encrypt_dictionary(
    const Dictionary& entries, bool encrypt_is_ref, std::uint32_t encrypt_ref_number,
    BytesView id0, const Password& password, const SecurityHandler* previous) {
  const std::int64_t v = get_int(entries, "V").value_or(0);
  const std::optional<std::int64_t> r = get_int(entries, "R");

  const auto filter = get_name(entries, "Filter");
  if (!filter || *filter != "Standard") {
    return std::unexpected(ReadError::unsupported_security_handler(
        filter ? syntax::utf8_decode_lossy(*filter) : std::string(), v, r));
  }
  if (!r) return std::unexpected(ReadError::unsupported_security_handler("Standard", v, r));

  unsigned key_length = 0;
  std::size_t min_ou = 32;
  if ((v == 1 || v == 2) && (*r == 2 || *r == 3)) {
    key_length = v == 2 ? key_length_from(get_int(entries, "Length"), 5) : 5;
  } else if (v == 4 && *r == 4) {
    std::optional<std::int64_t> length = get_int(entries, "Length");
    const Dictionary* cf = get_dict(entries, "CF");
    if (const auto name = key_length_filter(entries); name && cf != nullptr) {
      if (const Dictionary* chosen = get_dict(*cf, *name)) length = get_int(*chosen, "Length");
    }
    key_length = key_length_from(length, 16);
  } else if (v == 5 && (*r == 5 || *r == 6)) {
    key_length = 32;
    min_ou = 48;
  } else {
    return std::unexpected(ReadError::unsupported_security_handler("Standard", v, r));
  }

  const auto o = get_string(entries, "O");
  if (!o || o->size() < min_ou) return std::unexpected(structure("bad /O"));
  const auto u = get_string(entries, "U");
  if (!u || u->size() < min_ou) return std::unexpected(structure("bad /U"));

  std::optional<BytesView> oe;
  std::optional<BytesView> ue;
  if (v == 5) {
    oe = get_string(entries, "OE");
    if (oe && oe->size() < 32) oe.reset();
    ue = get_string(entries, "UE");
    if (ue && ue->size() < 32) ue.reset();
  }

  const auto p_value = get_int(entries, "P");
  if (!p_value) return std::unexpected(structure("missing /P"));
  const auto p = static_cast<std::int32_t>(static_cast<std::uint32_t>(*p_value));

  SecurityHandler handler;
  handler.v = static_cast<std::uint8_t>(v);
  handler.r = static_cast<std::uint8_t>(*r);
  handler.p = p;
  if (v == 4 || v == 5) {
    const Object* metadata = syntax::dict_get(entries, "EncryptMetadata");
    handler.encrypt_metadata = metadata == nullptr || metadata->as_bool() == nullptr ||
                               *metadata->as_bool();
    auto filters = read_crypt_filters(entries);
    if (!filters) return std::unexpected(std::move(filters.error()));
    handler.crypt_filters = std::move(*filters);

    auto stream = method_of_filter(handler.crypt_filters, get_name(entries, "StmF"));
    if (!stream) return std::unexpected(std::move(stream.error()));
    auto string = method_of_filter(handler.crypt_filters, get_name(entries, "StrF"));
    if (!string) return std::unexpected(std::move(string.error()));
    handler.stream_method = *stream;
    handler.string_method = *string;
    if (const auto eff = get_name(entries, "EFF")) {
      auto embedded = method_of_filter(handler.crypt_filters, eff);
      if (!embedded) return std::unexpected(std::move(embedded.error()));
      handler.embedded_file_method = *embedded;
    } else {
      handler.embedded_file_method = handler.stream_method;
    }
  }

  const auto perms = get_string(entries, "Perms");

  if (previous != nullptr) {
    handler.file_key = previous->file_key;
    handler.owner = previous->owner;
    handler.perms_check = previous->perms_check;
    handler.p = previous->p;
  } else {
    AuthInput input;
    input.o = *o;
    input.u = *u;
    input.oe = oe;
    input.ue = ue;
    input.perms = perms;
    input.id0 = id0;
    input.key_length = key_length;
    input.p = p;
    input.r = handler.r;
    input.encrypt_metadata = handler.encrypt_metadata;
    const BytesView given = password.bytes ? password.bytes->view() : BytesView();
    auto result = authenticate_password(input, given, password.mode);
    if (!result) {
      if (v == 5 && !ue) return std::unexpected(structure("bad /UE"));
      if (v == 5 && !oe) return std::unexpected(structure("bad /OE"));
      if (!password.bytes) return std::unexpected(ReadError::password_required());
      return std::unexpected(ReadError::wrong_password());
    }
    handler.file_key = std::move(result->file_key);
    handler.owner = result->owner;
    handler.perms_check = result->perms_check;
  }

  handler.encrypt_entries = entries;
  handler.id0 = syntax::Bytes(id0);
  handler.encrypt_is_ref = encrypt_is_ref;
  handler.encrypt_ref_number = encrypt_ref_number;
  const std::size_t bytes = handler.file_key.size();
  handler.key_bits = bytes >= 8192 ? 0xFFFF : static_cast<std::uint16_t>(bytes * 8);
  return handler;
}

std::expected<void, ReadError> check_owner_password(SecurityHandler* handler,
                                                    BytesView password) {
  if (handler == nullptr) return {};
  Password owner_password{PasswordMode::OwnerOnly, syntax::SecretBytes(password)};
  // The temporary handler, and its copy of the key, are wiped when this returns.
  auto checked = read_encrypt_dictionary(handler->encrypt_entries, handler->encrypt_is_ref,
                                         handler->encrypt_ref_number, handler->id0,
                                         owner_password, nullptr);
  if (!checked) return std::unexpected(std::move(checked.error()));
  if (!checked->owner) return std::unexpected(ReadError::wrong_password());
  if (checked->file_key != handler->file_key) {
    return std::unexpected(structure("the owner password unlocks a different file key"));
  }
  handler->owner = true;
  return {};
}

namespace {

bool permissions_trusted(const SecurityHandler& handler) {
  return handler.r < 5 || handler.perms_check == PermsCheck::Match;
}

}  // namespace

bool permissions_unrestricted(const SecurityHandler* handler) {
  if (handler == nullptr || handler->owner) return true;
  if (!permissions_trusted(*handler)) return false;
  const std::uint32_t mask = handler->r < 3 ? 0x3Cu : 0xF3Cu;
  return (static_cast<std::uint32_t>(handler->p) & mask) == mask;
}

bool copy_permitted(const SecurityHandler* handler) {
  if (handler == nullptr || handler->owner) return true;
  constexpr std::uint32_t kCopyBit = 0x10;
  return permissions_trusted(*handler) && (static_cast<std::uint32_t>(handler->p) & kCopyBit) != 0;
}

}  // namespace osmirapdf::cos
