/*
 * Builds Encrypt dictionaries in memory and checks what read_encrypt_dictionary makes of them:
 * which it refuses and with which error, and what handler the others yield. The dictionary builder
 * derives /O and /U from a pair of passwords, and the tests read the result back with the same
 * file identifier, so a password is accepted when both sides arrive at the same key. Some tests
 * then hand the handler to the owner check and the permission check, which depend on its fields.
 * Tests share only constants and helpers, so they can run in any order.
 */
#include "osmirapdf/cos/security.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace osmirapdf::cos {
namespace {

using syntax::Bytes;
using syntax::BytesView;
using syntax::CryptMethod;
using syntax::DictEntry;
using syntax::Dictionary;
using syntax::Name;
using syntax::Object;
using syntax::PdfString;
using syntax::SecretBytes;

// Goes into the key derivation and /U in standard_dictionary and is passed again by open. The two
// uses must stay the same value, or correct passwords stop matching.
constexpr BytesView kId0 = "0123456789abcdef";

Object str(BytesView bytes) { return Object(PdfString{Bytes(bytes), true}); }
Object name_value(const char* text) { return Object(Name(text)); }

// A revision 2 to 4 Encrypt dictionary whose /O and /U are made for the passwords,
// so that opening it exercises the whole derivation. `key_length` is the key length
// the dictionary is expected to select; `extra` entries come after the required ones.
Dictionary standard_dictionary(int v, int r, unsigned key_length, BytesView user,
                               BytesView owner, std::int64_t p,
                               std::vector<DictEntry> extra = {},
                               bool encrypt_metadata = true) {
  // Revision 2 always uses a 5-byte key. Later revisions use the requested length held to 5 to 16
  // bytes, 16 being all that an MD5 digest can supply.
  const unsigned n = r == 2 ? 5 : std::clamp(key_length, 5u, 16u);
  // An empty owner password falls back to the user password, so /O is still made from a defined
  // key.
  SecretBytes digest = syntax::md5_parts({pad_password(owner.empty() ? user : owner).view()});
  // From revision 3 the whole 16-byte digest is hashed 50 more times; it is cut to n bytes only
  // afterwards.
  if (r >= 3) {
    for (int i = 0; i < 50; ++i) digest = syntax::md5_parts({digest.view()});
  }
  // A view into digest, not a copy, so digest must stay alive and unchanged until /O has been
  // encrypted.
  const BytesView owner_key = digest.view().substr(0, n);
  // /O is the padded user password encrypted under the owner key. Decrypting it with the owner
  // password gives the user password back, which is how either password leads to one file key.
  Bytes o(pad_password(user).view());
  if (r == 2) {
    syntax::rc4_in_place(owner_key, o);
  } else {
    syntax::rc4_twenty_rounds_in_place(owner_key, o, syntax::Rc4Direction::Encrypt);
  }

  AuthInput input;
  input.o = o;
  input.id0 = kId0;
  input.key_length = key_length;
  // The derivation takes /P as 32 bits, while the dictionary entry below keeps the full integer:
  // 4294967292 goes in here as -4.
  input.p = static_cast<std::int32_t>(p);
  input.r = static_cast<std::uint8_t>(r);
  input.encrypt_metadata = encrypt_metadata;
  // The key comes from the library's own function, which takes /O as input, so /O has to be
  // complete before this call and /U can only be made after it.
  const SecretBytes key = compute_file_key(input, pad_password(user).view());
  // Padding an empty password yields the bare 32-byte padding string, which revision 2 encrypts
  // once to form /U.
  Bytes u(pad_password("").view());
  if (r == 2) {
    syntax::rc4_in_place(key.view(), u);
  } else {
    // From revision 3 /U starts as the MD5 of the padding string and the file identifier, which
    // ties it to this file.
    u = Bytes(syntax::md5_parts({pad_password("").view(), kId0}).view());
    syntax::rc4_twenty_rounds_in_place(key.view(), u, syntax::Rc4Direction::Encrypt);
    // The digest fills only 16 bytes; the zeros bring /U to 32, the same length as /O.
    u += Bytes(16, '\0');
  }

  Dictionary dict{{Name("Filter"), name_value("Standard")}, {Name("V"), Object(v)},
                  {Name("R"), Object(r)},           {Name("O"), str(o)},
                  {Name("U"), str(u)},              {Name("P"), Object(p)}};
  for (DictEntry& entry : extra) dict.push_back(std::move(entry));
  return dict;
}

Password given(BytesView bytes, PasswordMode mode = PasswordMode::UserOrOwner) {
  return Password{mode, SecretBytes(bytes)};
}

// The arguments true and 12 say that the dictionary was reached through a reference to object 12.
// The password test looks for both in the handler.
std::expected<SecurityHandler, ReadError> open(const Dictionary& dict, const Password& password) {
  return read_encrypt_dictionary(dict, true, 12, kId0, password);
}

// A success becomes nullopt, so comparing with an expected error fails the check instead of
// reading an error that is not there. The value itself is never touched, so T may be void.
template <typename T>
std::optional<ReadError> error_in(const std::expected<T, ReadError>& result) {
  if (result) return std::nullopt;
  return result.error();
}

ReadError structure(const char* message) {
  return ReadError::invalid_structure("encryption dictionary", message);
}

// These dictionaries have no /O, /U or /P and no password is given, so the refusal has to come
// before those entries are checked and before a password is asked for.
TEST(SecurityTest, RefusesHandlersItDoesNotSupport) {
  const auto with = [](std::vector<DictEntry> entries) {
    Dictionary dict;
    for (DictEntry& e : entries) dict.push_back(std::move(e));
    return dict;
  };
  const Object standard = name_value("Standard");
  struct Case {
    const char* label;
    Dictionary dict;
    ReadError expected;
  };
  // The error carries what could be read. A missing /V is reported as 0, a missing or non-integer
  // /R as nullopt, and a /Filter that is not a name as empty text. The invalid byte FF in a filter
  // name becomes EF BF BD, the UTF-8 replacement character. The later cases pair known numbers
  // wrongly: 2 with 4, or 4 with 3, is refused although each number is accepted in another pair.
  const Case cases[] = {
      {"empty", {}, ReadError::unsupported_security_handler("", 0, std::nullopt)},
      {"other filter",
       with({{Name("Filter"), name_value("Adobe.PubSec")}, {Name("V"), Object(2)}, {Name("R"), Object(3)}}),
       ReadError::unsupported_security_handler("Adobe.PubSec", 2, 3)},
      {"filter not a name", with({{Name("Filter"), str("Standard")}, {Name("V"), Object(2)}}),
       ReadError::unsupported_security_handler("", 2, std::nullopt)},
      {"ill-formed filter name", with({{Name("Filter"), Object(Name(Bytes("A\xFF")))}}),
       ReadError::unsupported_security_handler("A\xEF\xBF\xBD", 0, std::nullopt)},
      {"no /R", with({{Name("Filter"), standard}, {Name("V"), Object(2)}}),
       ReadError::unsupported_security_handler("Standard", 2, std::nullopt)},
      {"/R not an integer", with({{Name("Filter"), standard}, {Name("V"), Object(2)}, {Name("R"), name_value("3")}}),
       ReadError::unsupported_security_handler("Standard", 2, std::nullopt)},
      {"V 2 R 4", with({{Name("Filter"), standard}, {Name("V"), Object(2)}, {Name("R"), Object(4)}}),
       ReadError::unsupported_security_handler("Standard", 2, 4)},
      {"V 4 R 3", with({{Name("Filter"), standard}, {Name("V"), Object(4)}, {Name("R"), Object(3)}}),
       ReadError::unsupported_security_handler("Standard", 4, 3)},
      {"V 3", with({{Name("Filter"), standard}, {Name("V"), Object(3)}, {Name("R"), Object(3)}}),
       ReadError::unsupported_security_handler("Standard", 3, 3)},
      {"V 5 R 4", with({{Name("Filter"), standard}, {Name("V"), Object(5)}, {Name("R"), Object(4)}}),
       ReadError::unsupported_security_handler("Standard", 5, 4)},
      {"no /V", with({{Name("Filter"), standard}, {Name("R"), Object(2)}}),
       ReadError::unsupported_security_handler("Standard", 0, 2)},
  };
  for (const Case& c : cases) {
    const auto error = error_in(open(c.dict, Password{}));
    EXPECT_EQ(error, c.expected) << c.label;
    EXPECT_EQ(error ? error->code() : "", "unsupported-security-handler") << c.label;
  }
}

TEST(SecurityTest, ReportsBrokenDictionaries) {
  // The starting point opens with "user", so the error in a case built from it is due to what that
  // case changes.
  const Dictionary good = standard_dictionary(2, 3, 5, "user", "owner", -4);
  // Sets /V and /R first, then overwrites the key or, given nullopt, removes it. /O and /U are not
  // derived again, so the cases that move to revision 5 or 6 keep 32-byte values unless they
  // replace them.
  const auto replaced = [&](const char* key, std::optional<Object> value, int v = 2, int r = 3) {
    Dictionary dict = good;
    syntax::dict_set_int(dict, "V", v);
    syntax::dict_set_int(dict, "R", r);
    if (value) {
      syntax::dict_set_object(dict, key, *value);
    } else {
      syntax::dict_remove(dict, key);
    }
    return dict;
  };
  const auto v4 = [&](std::vector<DictEntry> extra) {
    return standard_dictionary(4, 4, 16, "user", "owner", -4, std::move(extra));
  };
  // Defines StdCF only, so a reference to Other has nothing to resolve to.
  const Object aesv2_cf(Dictionary{{Name("StdCF"), Object(Dictionary{{Name("CFM"), name_value("AESV2")}})}});
  struct Case {
    const char* label;
    Dictionary dict;
    ReadError expected;
  };
  // The required length depends on the revision: 40 bytes of /O are too few under R 6, while 48
  // pass under R 5 and the error moves on to the 32-byte /U. A real /P counts as missing. A
  // dangling /EFF fails even with no /StmF or /StrF, and an unknown /CFM fails although no entry
  // refers to its filter F.
  const Case cases[] = {
      {"/O of 31 bytes", replaced("O", str(Bytes(31, 'o'))), structure("bad /O")},
      {"/O a name", replaced("O", name_value("O")), structure("bad /O")},
      {"/O of 40 bytes under R 6", replaced("O", str(Bytes(40, 'o')), 5, 6), structure("bad /O")},
      {"no /U", replaced("U", std::nullopt), structure("bad /U")},
      {"/U of 32 bytes under R 5", replaced("O", str(Bytes(48, 'o')), 5, 5), structure("bad /U")},
      {"no /P", replaced("P", std::nullopt), structure("missing /P")},
      {"/P a real", replaced("P", Object(-4.0)), structure("missing /P")},
      {"/StrF not in /CF",
       v4({{Name("CF"), aesv2_cf}, {Name("StmF"), name_value("StdCF")}, {Name("StrF"), name_value("Other")}}),
       structure("crypt filter not in /CF")},
      {"no /CF", v4({{Name("StmF"), name_value("StdCF")}}), structure("crypt filter not in /CF")},
      {"/EFF not in /CF", v4({{Name("CF"), aesv2_cf}, {Name("EFF"), name_value("Other")}}),
       structure("crypt filter not in /CF")},
      {"/CFM /AESV4",
       v4({{Name("CF"), Object(Dictionary{{Name("F"), Object(Dictionary{{Name("CFM"), name_value("AESV4")}})}})}}),
       ReadError::unsupported_security_handler("Standard /CFM /AESV4", std::nullopt, std::nullopt)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_in(open(c.dict, given("user"))), c.expected) << c.label;
  }
}

TEST(SecurityTest, KeyLengthFollowsVersionRevisionAndLength) {
  // This filter gives its /Length in bytes: 5 means a 40-bit key.
  const Object aes_cf_length_5(
      Dictionary{{Name("StdCF"), Object(Dictionary{{Name("CFM"), name_value("V2")}, {Name("Length"), Object(5)}})}});
  struct Case {
    const char* label;
    int v;
    int r;
    std::vector<DictEntry> extra;
    unsigned expected_bytes;
  };
  // /Length is normally in bits, so 128 gives 16 bytes and 64 gives 8, but 16 is taken as a byte
  // count and gives 16. Zero, 136 and a real fall back to 5. V 1 or R 2 fixes the length at 5
  // whatever /Length says. Under V 4 the default is 16, and the length in the filter used for
  // streams, or for strings when streams are Identity, overrides the outer one.
  const Case cases[] = {
      {"V 2 /Length 128", 2, 3, {{Name("Length"), Object(128)}}, 16},
      {"V 2 /Length 16 bytes", 2, 3, {{Name("Length"), Object(16)}}, 16},
      {"V 2 /Length 64", 2, 3, {{Name("Length"), Object(64)}}, 8},
      {"V 2 /Length 41", 2, 3, {{Name("Length"), Object(41)}}, 5},
      {"V 2 /Length 0", 2, 3, {{Name("Length"), Object(0)}}, 5},
      {"V 2 /Length 136", 2, 3, {{Name("Length"), Object(136)}}, 5},
      {"V 2 /Length a real", 2, 3, {{Name("Length"), Object(128.0)}}, 5},
      {"V 2 no /Length", 2, 3, {}, 5},
      {"V 1 ignores /Length", 1, 3, {{Name("Length"), Object(128)}}, 5},
      {"R 2 ignores /Length", 2, 2, {{Name("Length"), Object(128)}}, 5},
      {"V 4 default", 4, 4, {}, 16},
      {"V 4 /Length of the Encrypt dictionary", 4, 4, {{Name("Length"), Object(40)}}, 5},
      {"V 4 the stream filter's /Length wins",
       4,
       4,
       {{Name("Length"), Object(128)}, {Name("CF"), aes_cf_length_5}, {Name("StmF"), name_value("StdCF")}},
       5},
      {"V 4 /StrF when /StmF is Identity",
       4,
       4,
       {{Name("Length"), Object(128)},
        {Name("CF"), aes_cf_length_5},
        {Name("StmF"), name_value("Identity")},
        {Name("StrF"), name_value("StdCF")}},
       5},
  };
  for (const Case& c : cases) {
    // The dictionary is built with the expected length. If the reader chose another, it would
    // derive a different key, the password would not match, and the case would stop at the
    // assertion that the handler opened.
    const Dictionary dict =
        standard_dictionary(c.v, c.r, c.expected_bytes, "user", "owner", -4, c.extra);
    const auto handler = open(dict, given("user"));
    ASSERT_TRUE(handler) << c.label << ": " << handler.error().message();
    EXPECT_EQ(handler->file_key.size(), c.expected_bytes) << c.label;
    EXPECT_EQ(handler->key_bits, c.expected_bytes * 8) << c.label;
  }
}

TEST(SecurityTest, CryptMethodsComeFromTheFilterMap) {
  const auto cf = [](std::vector<DictEntry> filters) {
    Dictionary dict;
    for (DictEntry& f : filters) dict.push_back(std::move(f));
    return Object(std::move(dict));
  };
  const auto filter = [](const char* cfm) {
    return Object(Dictionary{{Name("CFM"), name_value(cfm)}});
  };
  {
    // Only /StmF is set. Strings therefore fall back to no encryption, while embedded files follow
    // the stream method.
    const Dictionary dict = standard_dictionary(
        4, 4, 16, "user", "owner", -4,
        {{Name("CF"), cf({{Name("StdCF"), filter("AESV2")},
                          {Name("Mine"), filter("V2")},
                          {Name("Mine"), filter("None")},
                          {Name("Broken"), Object(3)},
                          {Name("Bare"), Object(Dictionary{})}})},
         {Name("StmF"), name_value("StdCF")}});
    const auto handler = open(dict, given("user"));
    ASSERT_TRUE(handler);
    EXPECT_EQ(handler->stream_method, CryptMethod::AESV2);
    EXPECT_EQ(handler->string_method, CryptMethod::None);
    EXPECT_EQ(handler->embedded_file_method, CryptMethod::AESV2);
    EXPECT_TRUE(handler->encrypt_metadata);
    // A later entry of the same name replaces the earlier; a non-dictionary is left out.
    const std::map<Bytes, CryptMethod> expected{
        {"StdCF", CryptMethod::AESV2}, {"Mine", CryptMethod::None}, {"Bare", CryptMethod::None}};
    EXPECT_EQ(handler->crypt_filters, expected);
    // None means a known filter that leaves data as it is; nullopt means that no such filter was
    // recorded. Callers have to keep the two apart.
    EXPECT_EQ(handler->crypt_filter("Mine"), CryptMethod::None);
    EXPECT_EQ(handler->crypt_filter("Broken"), std::nullopt);
  }
  {
    // /EncryptMetadata is given twice, as an entry and as the builder's last argument, because at
    // revision 4 the flag takes part in the key. If the two disagreed, "user" would no longer open
    // the dictionary.
    const Dictionary dict = standard_dictionary(
        4, 4, 16, "user", "owner", -4,
        {{Name("CF"), cf({{Name("StdCF"), filter("AESV2")}})},
         {Name("StrF"), name_value("StdCF")},
         {Name("StmF"), name_value("Identity")},
         {Name("EFF"), name_value("StdCF")},
         {Name("EncryptMetadata"), Object(false)}},
        false);
    const auto handler = open(dict, given("user"));
    ASSERT_TRUE(handler) << handler.error().message();
    EXPECT_EQ(handler->stream_method, CryptMethod::None);
    EXPECT_EQ(handler->string_method, CryptMethod::AESV2);
    EXPECT_EQ(handler->embedded_file_method, CryptMethod::AESV2);
    EXPECT_FALSE(handler->encrypt_metadata);
  }
  {
    // V 2 ignores every crypt filter entry.
    const Dictionary dict = standard_dictionary(
        2, 3, 5, "user", "owner", -4,
        {{Name("CF"), cf({{Name("StdCF"), filter("AESV2")}})},
         {Name("StmF"), name_value("StdCF")},
         {Name("EncryptMetadata"), Object(false)}});
    const auto handler = open(dict, given("user"));
    ASSERT_TRUE(handler);
    EXPECT_EQ(handler->stream_method, CryptMethod::V2);
    EXPECT_EQ(handler->string_method, CryptMethod::V2);
    EXPECT_EQ(handler->embedded_file_method, CryptMethod::V2);
    // The dictionary says false, but the flag stays true because /V 2 does not read it.
    EXPECT_TRUE(handler->encrypt_metadata);
    EXPECT_TRUE(handler->crypt_filters.empty());
  }
}

TEST(SecurityTest, PasswordDecidesWhetherAndAsWhomTheFileOpens) {
  const Dictionary protected_file = standard_dictionary(2, 3, 5, "user", "owner", -8);
  const Dictionary open_file = standard_dictionary(2, 3, 5, "", "owner", -8);
  const Dictionary same_passwords = standard_dictionary(4, 4, 16, "both", "both", -8);
  const Bytes long_user(40, 'L');
  const Dictionary long_password = standard_dictionary(2, 3, 5, long_user, "owner", -8);

  // A default Password means that none was supplied, and the caller is told to ask for one. An
  // empty password that was supplied explicitly counts as a wrong one.
  EXPECT_EQ(error_in(open(protected_file, Password{})), ReadError::password_required());
  EXPECT_EQ(error_in(open(protected_file, given("usr"))), ReadError::wrong_password());
  EXPECT_EQ(error_in(open(protected_file, given(""))), ReadError::wrong_password());
  // "user" is valid here, but OwnerOnly leaves the user check out.
  EXPECT_EQ(error_in(open(protected_file, given("user", PasswordMode::OwnerOnly))),
            ReadError::wrong_password());

  const auto as_user = open(protected_file, given("user"));
  const auto as_owner = open(protected_file, given("owner"));
  ASSERT_TRUE(as_user && as_owner);
  EXPECT_FALSE(as_user->owner);
  EXPECT_TRUE(as_owner->owner);
  // Who opened the file changes only the owner flag; the key must be the same, or the two would
  // decrypt the data differently.
  EXPECT_EQ(as_user->file_key, as_owner->file_key);
  EXPECT_EQ(as_user->perms_check, PermsCheck::NotChecked);
  EXPECT_EQ(as_user->p, -8);
  EXPECT_EQ(as_user->id0, kId0);
  EXPECT_TRUE(as_user->encrypt_is_ref);
  EXPECT_EQ(as_user->encrypt_ref_number, 12u);
  EXPECT_EQ(as_user->encrypt_entries, protected_file);

  // The user password is empty, so a default Password is enough, and the file opens with user
  // rights.
  const auto without_password = open(open_file, Password{});
  ASSERT_TRUE(without_password);
  EXPECT_FALSE(without_password->owner);

  // Revisions 2 to 4 try the user password first.
  const auto both = open(same_passwords, given("both"));
  ASSERT_TRUE(both);
  EXPECT_FALSE(both->owner);

  // Only the first 32 bytes of a password count.
  EXPECT_TRUE(open(long_password, given(Bytes(32, 'L') + "other tail")));
  // With 31 bytes the 32nd comes from the padding string instead of another L, so the key differs.
  EXPECT_FALSE(open(long_password, given(Bytes(31, 'L'))));
}

TEST(SecurityTest, PIsKeptAsItsLow32Bits) {
  // 4294967292 is 2^32 - 4, which read as a signed 32-bit number is -4.
  const Dictionary dict = standard_dictionary(2, 3, 5, "user", "owner", 4294967292);
  const auto handler = open(dict, given("user"));
  ASSERT_TRUE(handler);
  EXPECT_EQ(handler->p, -4);
}

TEST(SecurityTest, PreviousHandlerIsTrustedWithoutPassword) {
  const Dictionary dict = standard_dictionary(2, 3, 5, "user", "owner", -4);
  auto previous = open(dict, given("owner"));
  ASSERT_TRUE(previous);
  // These values could not come from the dictionary, whose /P is -4 and whose revision has no
  // /Perms to compare. Finding them in the second handler shows that they were carried over.
  previous->perms_check = PermsCheck::Match;
  previous->p = 77;
  // Without the previous handler, a default Password would be answered with password_required.
  // Whether the dictionary is a reference still follows this call's own arguments, not the earlier
  // handler.
  const auto again = read_encrypt_dictionary(dict, false, 0, kId0, Password{}, &*previous);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->file_key, previous->file_key);
  EXPECT_TRUE(again->owner);
  EXPECT_EQ(again->perms_check, PermsCheck::Match);
  EXPECT_EQ(again->p, 77);
  EXPECT_FALSE(again->encrypt_is_ref);
}

TEST(SecurityTest, OwnerCheckConfirmsOnlyTheOwnerPasswordOfTheSameKey) {
  // A null handler has no password to compare with, so the check succeeds.
  EXPECT_TRUE(check_owner_password(nullptr, "anything"));

  const Dictionary dict = standard_dictionary(4, 4, 16, "user", "owner", -8);
  auto handler = open(dict, given("user"));
  ASSERT_TRUE(handler);
  EXPECT_EQ(error_in(check_owner_password(&*handler, "user")), ReadError::wrong_password());
  EXPECT_EQ(error_in(check_owner_password(&*handler, "nope")), ReadError::wrong_password());
  EXPECT_FALSE(handler->owner);
  EXPECT_FALSE(permissions_unrestricted(&*handler));
  // Success sets owner on the handler passed in. That alone lifts the restrictions, since /P is
  // still -8; the failed attempts above had to leave the flag alone.
  EXPECT_TRUE(check_owner_password(&*handler, "owner"));
  EXPECT_TRUE(handler->owner);
  EXPECT_TRUE(permissions_unrestricted(&*handler));

  auto tampered = open(dict, given("user"));
  ASSERT_TRUE(tampered);
  // Flipping one bit leaves /O and /U intact, so the owner password still verifies but leads to a
  // key other than the stored one. That is reported as a structure error, not a wrong password,
  // and owner stays false.
  tampered->file_key[0] = static_cast<char>(tampered->file_key[0] ^ 1);
  EXPECT_EQ(error_in(check_owner_password(&*tampered, "owner")),
            structure("the owner password unlocks a different file key"));
  EXPECT_FALSE(tampered->owner);
}

TEST(SecurityTest, PermissionsUnrestrictedNeedsEveryBitOfTheRevision) {
  struct Case {
    std::uint8_t r;
    std::int32_t p;
    bool owner;
    PermsCheck perms;
    bool expected;
  };
  // -4 sets all bits but the lowest two, and -8 also clears bit 3, printing. 0x3C covers bits 3 to
  // 6, enough for revision 2; later revisions also need bits 9 to 12, giving 0xF3C, and taking
  // away 0x100 clears bit 9. Revisions 5 and 6 count /P only when perms_check is Match. Owner
  // access overrides all of this.
  const Case cases[] = {
      {3, -4, false, PermsCheck::NotChecked, true},
      {3, -8, false, PermsCheck::NotChecked, false},  // no print bit
      {3, -8, true, PermsCheck::NotChecked, true},
      {2, 0x3C, false, PermsCheck::NotChecked, true},
      {3, 0x3C, false, PermsCheck::NotChecked, false},  // lacks bits 9 to 12
      {4, 0xF3C, false, PermsCheck::NotChecked, true},
      {4, 0xF3C - 0x100, false, PermsCheck::NotChecked, false},
      {6, -4, false, PermsCheck::Match, true},
      {6, -4, false, PermsCheck::Mismatch, false},
      {5, -4, false, PermsCheck::NotChecked, false},
      {6, -4, true, PermsCheck::Mismatch, true},
  };
  for (const Case& c : cases) {
    // The decision rests on these four fields, so the handler needs no key or dictionary.
    SecurityHandler handler;
    handler.r = c.r;
    handler.p = c.p;
    handler.owner = c.owner;
    handler.perms_check = c.perms;
    EXPECT_EQ(permissions_unrestricted(&handler), c.expected)
        << "r " << int{c.r} << " p " << c.p << " owner " << c.owner;
  }
  EXPECT_TRUE(permissions_unrestricted(nullptr));
}

}  // namespace
}  // namespace osmirapdf::cos
