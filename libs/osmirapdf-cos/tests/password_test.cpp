/*
 * Checks which byte strings are tried for a password at each revision, and how the file key and
 * authentication depend on that revision. The tests feed hand-made input to the password functions
 * and open no file. Candidate lists are compared whole, so their order and the absence of
 * duplicates count as well.
 */
#include "osmirapdf/cos/password.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace osmirapdf::cos {
namespace {

using syntax::Bytes;
using syntax::BytesView;

std::vector<Bytes> candidates(BytesView password, std::uint8_t revision) {
  std::vector<Bytes> out;
  for (const auto& candidate : password_candidates(password, revision)) {
    // Copies the bytes, so the returned list does not depend on the candidates, which are gone
    // after the loop.
    out.emplace_back(candidate.view());
  }
  return out;
}

TEST(PasswordTest, RevisionsTwoToFourAlsoTryLatin1) {
  struct Case {
    const char* label;
    Bytes password;
    std::vector<Bytes> expected;
  };
  // The raw bytes come first. A Latin-1 form follows only if the password is valid UTF-8, no
  // character lies above U+00FF and the result differs: C3 A4 becomes E4, while ASCII stays a
  // single candidate.
  const Case cases[] = {
      {"ascii", "secret", {"secret"}},
      {"empty", "", {""}},
      {"latin-1 text", "p\xC3\xA4ss", {"p\xC3\xA4ss", "p\xE4ss"}},
      {"a character above U+00FF", "p\xC3\xA4\xE2\x82\xAC", {"p\xC3\xA4\xE2\x82\xAC"}},
      {"not UTF-8", "p\xE4ss", {"p\xE4ss"}},
  };
  for (const Case& c : cases) {
    for (const std::uint8_t r : {2, 3, 4}) {
      // Streaming a std::uint8_t would print a character, hence the int.
      EXPECT_EQ(candidates(c.password, r), c.expected) << c.label << " r " << int{r};
    }
  }
}

TEST(PasswordTest, RevisionsFiveAndSixTrySaslprepThenRawBytes) {
  struct Case {
    const char* label;
    Bytes password;
    std::vector<Bytes> expected;
  };
  // Literals are split after a hex escape because a following b would be read as another hex
  // digit. Text that cannot be prepared is tried raw only. The cut to 127 bytes comes after
  // preparation: in the last case the two-byte space shrinks to one byte and leaves room for 126
  // x, against 125 in the raw form.
  const Case cases[] = {
      {"printable ascii", "pass word", {"pass word"}},
      {"empty", "", {""}},
      {"no-break space", "a\xC2\xA0" "b", {"a b", "a\xC2\xA0" "b"}},
      {"soft hyphen maps to nothing", "a\xC2\xAD" "b", {"ab", "a\xC2\xAD" "b"}},
      {"compatibility ligature", "\xEF\xAC\x81", {"fi", "\xEF\xAC\x81"}},
      {"already prepared", "p\xC3\xA4ss", {"p\xC3\xA4ss"}},
      {"control character", "a\x01" "b", {"a\x01" "b"}},
      {"unassigned code point", "a\xCD\xB8", {"a\xCD\xB8"}},
      {"not UTF-8", "p\xE4ss", {"p\xE4ss"}},
      {"long ascii is cut", Bytes(200, 'x'), {Bytes(127, 'x')}},
      // The cut is a byte cut; raw and prepared then agree and one candidate is left.
      {"long text cut inside a character", Bytes(126, 'x') + "\xC3\xA4", {Bytes(126, 'x') + "\xC3"}},
      {"long text that prepares differently",
       "\xC2\xA0" + Bytes(130, 'x'),
       {" " + Bytes(126, 'x'), "\xC2\xA0" + Bytes(125, 'x')}},
  };
  for (const Case& c : cases) {
    for (const std::uint8_t r : {5, 6}) {
      EXPECT_EQ(candidates(c.password, r), c.expected) << c.label << " r " << int{r};
    }
  }
  EXPECT_EQ(prepare_password_r6("a\xC2\xA0" "b").view(), "a b");
}

TEST(PasswordTest, UnencryptedMetadataMarkerCountsFromRevisionFour) {
  const Bytes o(32, 'o');
  const auto key = [&](std::uint8_t r, bool encrypt_metadata) {
    AuthInput input;
    input.o = o;
    input.id0 = "id";
    input.key_length = 16;
    input.p = -4;
    input.r = r;
    input.encrypt_metadata = encrypt_metadata;
    return Bytes(compute_file_key(input, pad_password("pw").view()).view());
  };
  // Unencrypted metadata changes the key at revision 4 but not at 3. With encrypted metadata both
  // revisions give the same key.
  EXPECT_NE(key(4, false), key(4, true));
  EXPECT_EQ(key(3, false), key(3, true));
  EXPECT_EQ(key(4, true), key(3, true));
  EXPECT_EQ(key(4, true).size(), 16u);
}

TEST(PasswordTest, UnknownRevisionsAuthenticateNothing) {
  AuthInput input;
  // Both fields are filled, so the refusal rests on the revision and not on empty strings.
  const Bytes long_string(48, 'x');
  input.o = long_string;
  input.u = long_string;
  for (const std::uint8_t r : {0, 1, 7}) {
    input.r = r;
    EXPECT_FALSE(authenticate_password(input, "", PasswordMode::UserOrOwner)) << int{r};
  }
}

}  // namespace
}  // namespace osmirapdf::cos
