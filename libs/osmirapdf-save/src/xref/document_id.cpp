#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <utility>

#include "osmirapdf/save/encrypt.hpp"
#include "osmirapdf/save/id.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::save {

using syntax::Object;
using syntax::PdfString;

struct Sha256State::Context {
  EVP_MD_CTX* ctx = nullptr;
  Context() : ctx(EVP_MD_CTX_new()) {
    if (ctx == nullptr || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
      EVP_MD_CTX_free(ctx);
      throw std::bad_alloc();
    }
  }
  Context(const Context& other) : ctx(EVP_MD_CTX_new()) {
    if (ctx == nullptr || EVP_MD_CTX_copy_ex(ctx, other.ctx) != 1) {
      EVP_MD_CTX_free(ctx);
      throw std::bad_alloc();
    }
  }
  Context& operator=(const Context&) = delete;
  ~Context() { EVP_MD_CTX_free(ctx); }
};

Sha256State::Sha256State() : context_(std::make_unique<Context>()) {}
Sha256State::~Sha256State() = default;
Sha256State::Sha256State(const Sha256State& other)
    : context_(std::make_unique<Context>(*other.context_)) {}
Sha256State& Sha256State::operator=(const Sha256State& other) {
  if (this != &other) context_ = std::make_unique<Context>(*other.context_);
  return *this;
}
Sha256State::Sha256State(Sha256State&&) noexcept = default;
Sha256State& Sha256State::operator=(Sha256State&&) noexcept = default;

void Sha256State::update(syntax::BytesView bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(context_->ctx, bytes.data(), bytes.size());
}

syntax::Bytes Sha256State::digest() const {
  Context copy(*context_);
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  unsigned int size = 0;
  EVP_DigestFinal_ex(copy.ctx, out.data(), &size);
  return syntax::Bytes(reinterpret_cast<const char*>(out.data()), size);
}

namespace {

// The value, or the object a reference names (null when it names none).
std::expected<Object, cos::ReadError> followed(const cos::ObjectStore& document,
                                               const Object& value) {
  const syntax::ObjectId* ref = value.as_reference();
  if (ref == nullptr) return value;
  OSMIRA_TRY(auto target, document.get_object(*ref));
  if (!target || !*target) return Object();
  return **target;
}

}  // namespace

std::expected<std::optional<PdfString>, cos::ReadError> trailer_first_id(
    const cos::ObjectStore& document, const syntax::Dictionary& trailer) {
  const Object* id = syntax::dict_get(trailer, "ID");
  if (id == nullptr) return std::nullopt;
  OSMIRA_TRY(const Object array, followed(document, *id));
  const syntax::Array* elements = array.as_array();
  if (elements == nullptr || elements->empty()) return std::nullopt;
  OSMIRA_TRY(const Object first, followed(document, elements->front()));
  const PdfString* text = first.as_string();
  if (text == nullptr || text->bytes.empty()) return std::nullopt;
  return *text;
}

std::expected<std::optional<PdfString>, cos::ReadError> kept_first_id(
    const cos::ObjectStore& document, const syntax::Dictionary& trailer,
    const EncryptionContext* encryption) {
  OSMIRA_TRY(auto first, trailer_first_id(document, trailer));
  if (encryption != nullptr && encryption->handler.r < 5) {
    const syntax::Bytes& key_id = encryption->handler.id0;
    if (!first || first->bytes != key_id) return PdfString{key_id, true};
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
