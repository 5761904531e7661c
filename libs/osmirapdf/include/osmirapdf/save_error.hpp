#pragma once

// The error of saving.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/op_error.hpp"

namespace osmirapdf {

// The signatures, rewrite reasons, violations and malformed flag behind a refusal;
// derived by the saving library, which is the only one that looks inside.
class RefusalDetails {
 public:
  virtual ~RefusalDetails() = default;
};

// Why the output sink took no bytes: it already held some, or it failed.
struct SinkError {
  struct NotEmpty {
    std::uint64_t length = 0;  // bytes the sink held already
  };
  struct Failed {
    std::string message;
  };
  std::variant<NotEmpty, Failed> reason;
};

class SaveError {
 public:
  // Copied, moved and destroyed out of line: the payload variant's members cost
  // seconds to compile in every unit that passes the error along.
  SaveError(const SaveError&);
  SaveError(SaveError&&) noexcept;
  SaveError& operator=(const SaveError&);
  SaveError& operator=(SaveError&&) noexcept;
  ~SaveError();

  enum class Kind : std::uint8_t {
    WouldInvalidateSignatures,
    RequiresRewrite,
    EncryptedBase,
    EncryptionIncomplete,
    EncryptionNoEntropy,
    Read,
    Edit,
    Sink,
    NotRebased,
    Signing,
  };

  struct WouldInvalidateSignatures {
    std::shared_ptr<const RefusalDetails> refusal;
  };
  struct RequiresRewrite {
    std::vector<std::uint8_t> reasons;  // rewrite reason codes
  };
  struct EncryptedBase {};
  struct EncryptionIncomplete {};
  struct EncryptionNoEntropy {};
  struct NotRebased {};
  // A signature the save was to complete could not be made. The detail says why in
  // words a user can act on; it never holds key material or a password.
  struct Signing {
    enum class Reason : std::uint8_t {
      PlaceholderTooSmall,
      KeyUnsupported,
      SignerFailed,
      DocumentChanged,
    };
    Reason reason = Reason::SignerFailed;
    std::string detail;
  };

  using Payload = std::variant<WouldInvalidateSignatures, RequiresRewrite, EncryptedBase,
                               EncryptionIncomplete, EncryptionNoEntropy, cos::ReadError,
                               OpError, SinkError, NotRebased, Signing>;

  // An OpError that holds a ReadError is carried as that ReadError.
  SaveError(OpError error);  // NOLINT: implicit, wrapping is the common case
  template <class T>
    requires std::is_constructible_v<Payload, T&&> &&
             (!std::is_same_v<std::remove_cvref_t<T>, SaveError>) &&
             (!std::is_same_v<std::remove_cvref_t<T>, OpError>)
  SaveError(T&& payload) : payload_(std::forward<T>(payload)) {}  // NOLINT: implicit by design

  Kind kind() const { return static_cast<Kind>(payload_.index()); }
  const Payload& payload() const { return payload_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&payload_);
  }
  const cos::ReadError* read_error() const { return get_if<cos::ReadError>(); }
  const OpError* op_error() const { return get_if<OpError>(); }

  // The kebab-case code: a held error's own code, else the kind's.
  std::string_view code() const;
  std::string message() const;

 private:
  Payload payload_;
};

inline std::string_view save_error_code(const SaveError& error) { return error.code(); }

}  // namespace osmirapdf
