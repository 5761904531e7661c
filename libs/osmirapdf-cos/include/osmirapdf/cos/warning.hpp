#pragma once

// The findings a lenient read records: one `Warning` payload per code of the reader,
// model, content and text lists, each library's payloads in its own header.

#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "osmirapdf/cos/warning_code.hpp"
#include "osmirapdf/cos/warnings/content.hpp"
#include "osmirapdf/cos/warnings/model.hpp"
#include "osmirapdf/cos/warnings/reader.hpp"
#include "osmirapdf/cos/warnings/text.hpp"

namespace osmirapdf::cos {

namespace warning {

namespace detail {
struct ListStart;
template <class... T>
struct VariantOf;
template <class... T>
struct VariantOf<ListStart, T...> {
  using type = std::variant<T...>;
};
}  // namespace detail

// Every payload once, in the order of the lists; a payload names its own code, so
// the order carries no meaning.
using Payload = detail::VariantOf<detail::ListStart
#define OSMIRA_WARNING_CODE(enumerator, number, text, kind, message, hint) , enumerator
#include "osmirapdf/cos/warnings/reader.def"
#include "osmirapdf/cos/warnings/model.def"
#include "osmirapdf/cos/warnings/content.def"
#include "osmirapdf/cos/warnings/text.def"
#undef OSMIRA_WARNING_CODE
                                  >::type;

}  // namespace warning

// A number that takes part in a warning's identity: an offset or page index, or a
// page-label start, which may be negative.
using WarningNumber = std::variant<std::uint64_t, std::int64_t>;

// What makes two warnings the same finding: the code text, the object number, the
// number and the detail text, compared in that order. Texts compare bytewise, then
// by length.
struct WarningIdentity {
  std::string_view code;
  std::optional<std::uint32_t> object;
  std::optional<WarningNumber> number;
  std::optional<std::string_view> detail;

  friend bool operator==(const WarningIdentity&, const WarningIdentity&) = default;
  friend bool operator<(const WarningIdentity& a, const WarningIdentity& b);
};

// One finding of a lenient read: a plain value that copies freely.
class Warning {
 public:
  template <class T>
    requires std::is_constructible_v<warning::Payload, T&&> &&
             (!std::is_same_v<std::remove_cvref_t<T>, Warning>)
  Warning(T&& payload) : payload_(std::forward<T>(payload)) {}  // NOLINT: implicit by design

  // Out of line, like the comparison: a visit over every payload is costly to compile,
  // and nearly every unit asks a warning for its code.
  WarningCode code() const;
  const warning::Payload& payload() const { return payload_; }

  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&payload_);
  }

  // The object number, when the variant carries one and it is known.
  std::optional<std::uint32_t> object() const;
  // The number and detail text that take part in the identity, when the variant has them.
  std::optional<WarningNumber> number() const;
  std::optional<std::string_view> detail() const;
  WarningIdentity identity() const;

  std::string_view code_text() const { return warning_code_text(code()); }
  std::string_view message() const { return warning_message(code()); }
  std::string_view hint() const { return warning_hint(code()); }
  FindingKind kind() const { return warning_kind(code()); }

  friend bool operator==(const Warning&, const Warning&);

 private:
  warning::Payload payload_;
};

// The warning's object number when it carries a known one.
inline std::optional<std::uint32_t> warning_object(const Warning& w) { return w.object(); }

}  // namespace osmirapdf::cos
