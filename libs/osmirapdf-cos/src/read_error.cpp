/*
 * Turns a read error's payload variant into the code and the sentence that a user sees. The index
 * of the held alternative picks the code from a table, while a visitor builds the message from
 * that alternative's fields. A wrapped syntax error answers both questions itself. A new
 * alternative therefore needs a table row at its own position and a handler in the visitor.
 */
#include "osmirapdf/cos/read_error.hpp"

#include <array>
#include <string>

#include "osmirapdf/error_code.hpp"
#include "osmirapdf/syntax/overloaded.hpp"

namespace osmirapdf::cos {

namespace {

// Indexed by kind; the syntax-level kind names itself through its SyntaxError.
constexpr auto kKindCodes = std::to_array<ErrorCode>({
    ErrorCode::Syntax,
    ErrorCode::LimitExceeded,
    ErrorCode::Strict,
    ErrorCode::DataPending,
    ErrorCode::Source,
    ErrorCode::NotPdf,
    ErrorCode::MissingRoot,
    ErrorCode::ReferenceCycle,
    ErrorCode::Type,
    ErrorCode::InvalidStructure,
    ErrorCode::UnsetObject,
    ErrorCode::RepairedBase,
    ErrorCode::EncryptedBase,
    ErrorCode::PasswordRequired,
    ErrorCode::WrongPassword,
    ErrorCode::UnsupportedSecurityHandler,
});
// The check compares counts only: two swapped rows would still compile and report each other's
// code, so the rows must follow the order of Payload's alternatives.
static_assert(kKindCodes.size() == std::variant_size_v<ReadError::Payload>);

std::string number(std::uint64_t n) { return std::to_string(n); }

// The Limits field a limit kind stands for, as a user sets it.
std::string limit_name(syntax::LimitKind limit) {
  // Because of the default label, a new enumerator compiles without a missing-case warning; an
  // unlisted kind with value 20 reads as "limit 20".
  switch (limit) {
    case syntax::LimitKind::MaxNestingDepth: return "max_nesting_depth";
    case syntax::LimitKind::MaxDecodedStreamBytes: return "max_decoded_stream_bytes";
    case syntax::LimitKind::DecodeBudget: return "decode_budget";
    case syntax::LimitKind::MaxFilters: return "max_filters";
    case syntax::LimitKind::MaxReferenceDepth: return "max_reference_depth";
    case syntax::LimitKind::MaxTokenBytes: return "max_token_bytes";
    case syntax::LimitKind::MaxReadWindow: return "max_read_window";
    case syntax::LimitKind::MaxContentOperations: return "max_content_operations";
    case syntax::LimitKind::MaxFormNesting: return "max_form_nesting";
    default: break;  // a kind added later reads by its number
  }
  return "limit " + number(static_cast<std::uint64_t>(limit));
}

using syntax::Overloaded;

}  // namespace

// The syntax case has to come first, since the table holds only the general code for it.
std::string_view ReadError::code() const {
  if (const auto* s = get_if<syntax::SyntaxError>()) return s->code();
  return code_name(kKindCodes[payload_.index()]);
}

std::string ReadError::message() const {
  // std::visit does not compile when an alternative has no matching handler. The handlers must
  // also agree on one result type, which is why bare literals are wrapped in std::string.
  return std::visit(
      Overloaded{
          [](const syntax::SyntaxError& e) { return e.message(); },
          [](const LimitExceeded& e) {
            // Both details are optional: with object 12 and offset 340 a filter limit reads
            // "Limits::max_filters exceeded resolving object 12 at offset 340".
            std::string m = "Limits::" + limit_name(e.limit) + " exceeded";
            if (e.object) m += " resolving object " + number(*e.object);
            if (e.position) m += " at offset " + number(*e.position);
            return m;
          },
          [](const Strict& e) {
            return "strict mode refused a warning: " + std::string(e.warning.code_text()) + ": " +
                   std::string(e.warning.message());
          },
          [](const DataPending& e) {
            // One range reads "1 byte range is"; zero or several take the plural.
            return "data pending: " + number(e.ranges.size()) +
                   (e.ranges.size() == 1 ? " byte range is" : " byte ranges are") +
                   " not available yet";
          },
          [](const Source& e) {
            // An empty message gets a sentence of its own, so that the text does not end in a
            // dangling colon.
            return e.message.empty() ? std::string("the byte source failed")
                                     : "the byte source failed: " + e.message;
          },
          [](const NotPdf& e) {
            return e.message.empty() ? std::string("not a PDF file") : "not a PDF file: " + e.message;
          },
          [](const MissingRoot&) { return std::string("the trailer has no /Root"); },
          [](const ReferenceCycle& e) {
            return "reference cycle through object " + number(e.object);
          },
          [](const Type& e) { return "expected " + e.expected + " for " + e.where; },
          [](const InvalidStructure& e) { return e.context + ": " + e.message; },
          [](const UnsetObject&) { return std::string("an object was used before it was set"); },
          [](const RepairedBase&) {
            return std::string("the file was repaired, so it has no base to update incrementally");
          },
          [](const EncryptedBase&) { return std::string("the base file is encrypted"); },
          [](const PasswordRequired&) { return std::string("a password is required"); },
          [](const WrongPassword&) { return std::string("the password is wrong"); },
          [](const UnsupportedSecurityHandler& e) {
            // /V and /R appear only when present: filter Foo with V 4 and no R reads "unsupported
            // security handler Foo /V 4".
            std::string m = "unsupported security handler";
            m += e.filter.empty() ? std::string(" (no /Filter)") : " " + e.filter;
            if (e.v) m += " /V " + std::to_string(*e.v);
            if (e.r) m += " /R " + std::to_string(*e.r);
            return m;
          },
      },
      payload_);
}

ReadError::ReadError(const ReadError&) = default;
// The move is promised not to throw, so a std::vector of errors can move its elements when it
// grows instead of copying them.
ReadError::ReadError(ReadError&&) noexcept = default;
ReadError& ReadError::operator=(const ReadError&) = default;
ReadError& ReadError::operator=(ReadError&&) noexcept = default;
ReadError::~ReadError() = default;

// Compares member by member, so two errors of the same kind with different details are not equal.
bool operator==(const ReadError&, const ReadError&) = default;

}  // namespace osmirapdf::cos
