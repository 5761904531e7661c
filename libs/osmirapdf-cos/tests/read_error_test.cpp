/*
 * Builds ReadError values through their factory functions and checks what callers see of them:
 * kind, text code, message, and whether the error must get through to the caller. One test runs a
 * table of cases through the same checks, the other compares whole messages. No document is read,
 * so a change of a code or of wording in ReadError shows up here by itself.
 */
#include "osmirapdf/cos/read_error.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace osmirapdf::cos {
namespace {

using syntax::LimitKind;
using syntax::SyntaxError;

TEST(ReadErrorTest, EachKindNamesItsCode) {
  // Kind and code are listed separately because they do not map one to one.
  struct Case {
    ReadError error;
    ReadError::Kind kind;
    std::string_view code;
  };
  // A wrapped SyntaxError has Kind::Syntax and passes on its own code. So limit-exceeded, type and
  // invalid-structure each occur twice, once wrapped and once as a kind of ReadError, and the code
  // alone does not tell which.
  const Case cases[] = {
      {ReadError::syntax(SyntaxError::unexpected_eof(3)), ReadError::Kind::Syntax,
       "unexpected-eof"},
      {ReadError::syntax(SyntaxError::syntax("bad token", 1)), ReadError::Kind::Syntax, "syntax"},
      {ReadError::syntax(SyntaxError::limit_exceeded(LimitKind::MaxTokenBytes, 0)),
       ReadError::Kind::Syntax, "limit-exceeded"},
      {ReadError::syntax(SyntaxError::type("integer", "/Length")), ReadError::Kind::Syntax,
       "type"},
      {ReadError::syntax(SyntaxError::unsupported_filter("JBIG2Decode")), ReadError::Kind::Syntax,
       "unsupported-filter"},
      {ReadError::syntax(SyntaxError::decompress("bad zlib header")), ReadError::Kind::Syntax,
       "decompress"},
      {ReadError::syntax(SyntaxError::invalid_structure("filter", "bad parms")),
       ReadError::Kind::Syntax, "invalid-structure"},
      {ReadError::limit_exceeded(LimitKind::MaxReferenceDepth, {}, 33),
       ReadError::Kind::LimitExceeded, "limit-exceeded"},
      {ReadError::strict(warning::MissingHeader{}), ReadError::Kind::Strict, "strict"},
      {ReadError::data_pending({{0, 10}, {65536, 10}}), ReadError::Kind::DataPending,
       "data-pending"},
      {ReadError::source("read failed"), ReadError::Kind::Source, "source"},
      {ReadError::not_pdf("empty input"), ReadError::Kind::NotPdf, "not-pdf"},
      {ReadError::missing_root(), ReadError::Kind::MissingRoot, "missing-root"},
      {ReadError::reference_cycle(5), ReadError::Kind::ReferenceCycle, "reference-cycle"},
      {ReadError::type("dictionary", "/Root"), ReadError::Kind::Type, "type"},
      {ReadError::invalid_structure("xref", "no startxref"), ReadError::Kind::InvalidStructure,
       "invalid-structure"},
      {ReadError::unset_object(), ReadError::Kind::UnsetObject, "unset-object"},
      {ReadError::repaired_base(), ReadError::Kind::RepairedBase, "repaired-base"},
      {ReadError::encrypted_base(), ReadError::Kind::EncryptedBase, "encrypted-base"},
      {ReadError::password_required(), ReadError::Kind::PasswordRequired, "password-required"},
      {ReadError::wrong_password(), ReadError::Kind::WrongPassword, "wrong-password"},
      {ReadError::unsupported_security_handler("Standard", 3, {}),
       ReadError::Kind::UnsupportedSecurityHandler, "unsupported-security-handler"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.code(), c.code);
    // The free function has to agree with the member.
    EXPECT_EQ(read_error_name(c.error), c.code);
    EXPECT_FALSE(c.error.message().empty());
    // Only a strict refusal, data-pending and a failed source answer true. A case for another kind
    // is expected to answer false until that kind is added here.
    const bool passes = c.kind == ReadError::Kind::Strict ||
                        c.kind == ReadError::Kind::DataPending ||
                        c.kind == ReadError::Kind::Source;
    EXPECT_EQ(c.error.always_reaches_caller(), passes);
  }
}

TEST(ReadErrorTest, MessagesCarryWhatTheErrorHolds) {
  EXPECT_EQ(ReadError::invalid_structure("xref", "/Prev chain loops").message(),
            "xref: /Prev chain loops");
  EXPECT_EQ(ReadError::type("dictionary", "/Root").message(), "expected dictionary for /Root");
  // Empty values for /V and /R drop out of the text. In the next case /V is 0, which counts as
  // given and is printed, and an empty filter name becomes (no /Filter).
  EXPECT_EQ(ReadError::unsupported_security_handler("Standard /CFM /AESV4", {}, {}).message(),
            "unsupported security handler Standard /CFM /AESV4");
  EXPECT_EQ(ReadError::unsupported_security_handler("", 0, 2).message(),
            "unsupported security handler (no /Filter) /V 0 /R 2");
  // The refused warning is quoted with its code and its own text, so rewording that warning
  // changes this string too.
  EXPECT_EQ(ReadError::strict(warning::XrefRepaired{}).message(),
            "strict mode refused a warning: xref-repaired: the stored cross-reference data was "
            "unusable and was rebuilt by scanning");
  // The limit appears under its field name in Limits. The last argument is the object number; the
  // empty one before it leaves no trace in the message.
  EXPECT_EQ(ReadError::limit_exceeded(LimitKind::MaxReferenceDepth, {}, 33).message(),
            "Limits::max_reference_depth exceeded resolving object 33");
  // The number counts ranges and not bytes.
  EXPECT_EQ(ReadError::data_pending({{0, 1}, {9, 1}}).message(),
            "data pending: 2 byte ranges are not available yet");
}

}  // namespace
}  // namespace osmirapdf::cos
