/*
 * Settles the two strings of the /ID array for a save. The first is read from the existing
 * trailer, following references through the object store, and gives way to the encryption
 * handler's ID when an older revision is in use and the two differ. The second is cut from a
 * SHA-256 state and doubles as the first when there is none.
 */
#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "osmirapdf/save/encrypt.hpp"
#include "osmirapdf/save/id.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "xref/first_id.hpp"

namespace osmirapdf::save {

using syntax::Object;
using syntax::PdfString;

namespace {

// The object a value stands for, a reference followed once.
std::expected<std::optional<Object>, cos::ReadError> followed(const cos::ObjectStore& document,
                                                              const Object& value) {
  const syntax::ObjectId* ref = value.as_reference();
  if (ref == nullptr) return value;
  OSMIRA_TRY(auto target, document.get_object(*ref));
  if (!target || !*target) return std::nullopt;
  return **target;
}

}  // namespace

std::expected<std::optional<PdfString>, cos::ReadError> trailer_first_id(
    const cos::ObjectStore& document, const syntax::Dictionary& trailer) {
  return first_id_element(trailer, [&](const Object& value) { return followed(document, value); });
}

std::expected<std::optional<PdfString>, cos::ReadError> kept_first_id(
    const cos::ObjectStore& document, const syntax::Dictionary& trailer,
    const EncryptionContext* encryption) {
  OSMIRA_TRY(auto first, trailer_first_id(document, trailer));
  // Revisions below 5 mix the first ID element into the file key, so the ID written has to be the
  // one the key was made from, or readers would derive another key.
  if (encryption != nullptr && encryption->handler.r < 5) {
    const syntax::Bytes& key_id = encryption->handler.id0;
    if (!first || first->bytes() != key_id) return PdfString{key_id, true};
  }
  return first;
}

Object document_id(const std::optional<PdfString>& first, const Sha256State& hash) {
  syntax::Bytes digest = hash.digest();
  digest.resize(16);
  PdfString second{std::move(digest), true};
  PdfString one = first ? *first : second;
  return Object(syntax::Array{Object(std::move(one)), Object(std::move(second))});
}

}  // namespace osmirapdf::save
