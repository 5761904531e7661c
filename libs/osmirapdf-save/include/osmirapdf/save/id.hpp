#pragma once

// The document ID of a written file: the kept permanent element and the element
// that changes with every save, which is the digest of the bytes written so far.

#include <expected>
#include <optional>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/ciphers.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::save {

class EncryptionContext;

// A running SHA-256 whose digest can be taken while it goes on.
class Sha256State {
 public:
  void update(syntax::BytesView bytes) { stream_.feed(bytes); }
  // The digest of everything so far; the state itself goes on unchanged.
  [[nodiscard]] syntax::Bytes digest() const {
    const auto digest = stream_.digest();
    return syntax::Bytes(reinterpret_cast<const char*>(digest.data()), digest.size());
  }

 private:
  syntax::Sha256Stream stream_;
};

// The first string of the trailer's /ID (references followed), with its form.
[[nodiscard]] std::expected<std::optional<syntax::PdfString>, cos::ReadError> trailer_first_id(
    const cos::ObjectStore& document, const syntax::Dictionary& trailer);

// The first element the output keeps: under encryption below revision 5 it must be
// the one the file key was derived from.
[[nodiscard]] std::expected<std::optional<syntax::PdfString>, cos::ReadError> kept_first_id(
    const cos::ObjectStore& document, const syntax::Dictionary& trailer,
    const EncryptionContext* encryption);

// [first second]: second is the first 16 bytes of the running digest (hex); first is
// the kept element, or the same bytes when there is none.
syntax::Object document_id(const std::optional<syntax::PdfString>& first,
                           const Sha256State& hash);

}  // namespace osmirapdf::save
