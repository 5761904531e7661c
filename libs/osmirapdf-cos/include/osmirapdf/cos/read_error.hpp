#pragma once

// The error of the file reader, the object store and the security handler.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "osmirapdf/cos/warning.hpp"
#include "osmirapdf/syntax/syntax_error.hpp"

namespace osmirapdf::cos {

// A stretch of the file: where it starts and how many bytes it spans.
struct ByteRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

class ReadError {
 public:
  // Copied, moved and destroyed out of line: the payload variant's members cost
  // seconds to compile in every unit that passes the error along.
  ReadError(const ReadError&);
  ReadError(ReadError&&) noexcept;
  ReadError& operator=(const ReadError&);
  ReadError& operator=(ReadError&&) noexcept;
  ~ReadError();

  // In declared order; the payload alternative of each kind has the same index.
  enum class Kind : std::uint8_t {
    Syntax,
    LimitExceeded,
    Strict,
    DataPending,
    Source,
    NotPdf,
    MissingRoot,
    ReferenceCycle,
    Type,
    InvalidStructure,
    UnsetObject,
    RepairedBase,
    EncryptedBase,
    PasswordRequired,
    WrongPassword,
    UnsupportedSecurityHandler,
  };

  struct LimitExceeded {
    syntax::LimitKind limit = syntax::LimitKind::MaxNestingDepth;
    std::optional<std::uint64_t> position;
    // The object being resolved when a reference chain grew too long.
    std::optional<std::uint32_t> object;
    friend bool operator==(const LimitExceeded&, const LimitExceeded&) = default;
  };
  // Strict mode refused this warning.
  struct Strict {
    Warning warning;
    friend bool operator==(const Strict&, const Strict&) = default;
  };
  // The byte ranges the byte source has not delivered yet.
  struct DataPending {
    std::vector<ByteRange> ranges;
    friend bool operator==(const DataPending&, const DataPending&) = default;
  };
  // The byte source failed.
  struct Source {
    std::string message;
    friend bool operator==(const Source&, const Source&) = default;
  };
  struct NotPdf {
    std::string message;
    friend bool operator==(const NotPdf&, const NotPdf&) = default;
  };
  struct MissingRoot {
    friend bool operator==(const MissingRoot&, const MissingRoot&) = default;
  };
  // The object whose reference closed the cycle.
  struct ReferenceCycle {
    std::uint32_t object = 0;
    friend bool operator==(const ReferenceCycle&, const ReferenceCycle&) = default;
  };
  struct Type {
    std::string expected;
    std::string where;
    friend bool operator==(const Type&, const Type&) = default;
  };
  // A context word ("xref", "encryption dictionary", "object stream", "overlay",
  // "journal mark", ...) and what was wrong there.
  struct InvalidStructure {
    std::string context;
    std::string message;
    friend bool operator==(const InvalidStructure&, const InvalidStructure&) = default;
  };
  struct UnsetObject {
    friend bool operator==(const UnsetObject&, const UnsetObject&) = default;
  };
  struct RepairedBase {
    friend bool operator==(const RepairedBase&, const RepairedBase&) = default;
  };
  struct EncryptedBase {
    friend bool operator==(const EncryptedBase&, const EncryptedBase&) = default;
  };
  struct PasswordRequired {
    friend bool operator==(const PasswordRequired&, const PasswordRequired&) = default;
  };
  struct WrongPassword {
    friend bool operator==(const WrongPassword&, const WrongPassword&) = default;
  };
  // The /Filter as text (empty when missing or not a name), and /V and /R when given.
  struct UnsupportedSecurityHandler {
    std::string filter;
    std::optional<std::int64_t> v;
    std::optional<std::int64_t> r;
    friend bool operator==(const UnsupportedSecurityHandler&,
                           const UnsupportedSecurityHandler&) = default;
  };

  using Payload = std::variant<syntax::SyntaxError, LimitExceeded, Strict, DataPending, Source,
                               NotPdf, MissingRoot, ReferenceCycle, Type, InvalidStructure,
                               UnsetObject, RepairedBase, EncryptedBase, PasswordRequired,
                               WrongPassword, UnsupportedSecurityHandler>;

  template <class T>
    requires std::is_constructible_v<Payload, T&&> &&
             (!std::is_same_v<std::remove_cvref_t<T>, ReadError>)
  ReadError(T&& payload) : payload_(std::forward<T>(payload)) {}  // NOLINT: implicit by design

  static ReadError syntax(syntax::SyntaxError error) { return ReadError(std::move(error)); }
  static ReadError limit_exceeded(syntax::LimitKind limit,
                                  std::optional<std::uint64_t> position = std::nullopt,
                                  std::optional<std::uint32_t> object = std::nullopt) {
    return ReadError(LimitExceeded{limit, position, object});
  }
  static ReadError strict(Warning warning) { return ReadError(Strict{warning}); }
  static ReadError data_pending(std::vector<ByteRange> ranges) {
    return ReadError(DataPending{std::move(ranges)});
  }
  static ReadError source(std::string message) { return ReadError(Source{std::move(message)}); }
  static ReadError not_pdf(std::string message) { return ReadError(NotPdf{std::move(message)}); }
  static ReadError missing_root() { return ReadError(MissingRoot{}); }
  static ReadError reference_cycle(std::uint32_t object) {
    return ReadError(ReferenceCycle{object});
  }
  static ReadError type(std::string expected, std::string where) {
    return ReadError(Type{std::move(expected), std::move(where)});
  }
  static ReadError invalid_structure(std::string context, std::string message) {
    return ReadError(InvalidStructure{std::move(context), std::move(message)});
  }
  static ReadError unset_object() { return ReadError(UnsetObject{}); }
  static ReadError repaired_base() { return ReadError(RepairedBase{}); }
  static ReadError encrypted_base() { return ReadError(EncryptedBase{}); }
  static ReadError password_required() { return ReadError(PasswordRequired{}); }
  static ReadError wrong_password() { return ReadError(WrongPassword{}); }
  static ReadError unsupported_security_handler(std::string filter,
                                                std::optional<std::int64_t> v,
                                                std::optional<std::int64_t> r) {
    return ReadError(UnsupportedSecurityHandler{std::move(filter), v, r});
  }

  Kind kind() const { return static_cast<Kind>(payload_.index()); }
  const Payload& payload() const { return payload_; }

  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&payload_);
  }

  // The kebab-case code name; a syntax-level failure gives its own kind's name.
  std::string_view code() const;
  // A lower-case English description without a final full stop.
  std::string message() const;

  // Strict refusals, missing data and source failures: the three kinds that no
  // lenient read absorbs, which always reach the caller.
  bool always_reaches_caller() const {
    const Kind k = kind();
    return k == Kind::Strict || k == Kind::DataPending || k == Kind::Source;
  }

  friend bool operator==(const ReadError&, const ReadError&);

 private:
  Payload payload_;
};

// The code name of a reader error (the same as `ReadError::code`).
inline std::string_view read_error_name(const ReadError& error) { return error.code(); }

}  // namespace osmirapdf::cos
