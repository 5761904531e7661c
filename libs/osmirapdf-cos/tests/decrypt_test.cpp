/*
 * Checks which strings and streams are decrypted, by which method, and how the Crypt filter is
 * removed from a stream's dictionary. Test data is encrypted with rc4_for, using the key of the
 * object it is later decrypted as, so readable text afterwards proves that decryption ran. Values
 * that must stay untouched are stored in the clear and compared unchanged. The method and filter
 * tests work on tables of dictionaries alone and decrypt nothing.
 */
#include "osmirapdf/cos/decrypt.hpp"

#include <gtest/gtest.h>

#include <string>

namespace osmirapdf::cos {
namespace {

using syntax::CryptMethod;
using syntax::Dictionary;
using syntax::Name;
using syntax::Object;
using syntax::ObjectId;
using syntax::PdfString;

SecurityHandler rc4_handler() {
  SecurityHandler handler;
  handler.file_key = syntax::SecretBytes(syntax::BytesView("0123456789abcdef"));
  handler.v = 2;
  handler.r = 3;
  return handler;
}

// RC4 is its own inverse: encrypting with the object key is decrypting.
std::string rc4_for(const SecurityHandler& handler, ObjectId id, const std::string& plain) {
  const auto key = syntax::object_key(CryptMethod::V2, handler.file_key.view(), id);
  return syntax::rc4(key.view(), plain);
}

Object name(const char* text) { return Object(Name(text)); }

TEST(DecryptTest, SignatureContentsStayAsStored) {
  const SecurityHandler handler = rc4_handler();
  const ObjectId id{12, 0};
  // Only /Reason is encrypted. /Contents goes in as plain text, so decrypting it by mistake would
  // garble it, and skipping /Reason would leave it unreadable.
  const std::string reason = rc4_for(handler, id, "reason");
  Dictionary sig;
  sig.push_back({Name("Type"), name("Sig")});
  sig.push_back({Name("Contents"), Object(PdfString{"<pkcs7>", true})});
  sig.push_back({Name("Reason"), Object(PdfString{reason, false})});
  Object value(sig);
  EXPECT_TRUE(decrypt_value(handler, value, id));
  EXPECT_EQ(syntax::dict_get(*value.as_dictionary(), "Contents")->as_string()->bytes(), "<pkcs7>");
  EXPECT_EQ(syntax::dict_get(*value.as_dictionary(), "Reason")->as_string()->bytes(), "reason");

  // Without /Type, /ByteRange with a string /Contents marks a signature too; a
  // /Contents that is not a string does not.
  Dictionary by_range;
  // An empty array is enough; what /ByteRange holds does not matter for this check.
  by_range.push_back({Name("ByteRange"), Object(syntax::Array{})});
  by_range.push_back({Name("Contents"), Object(PdfString{"x", false})});
  EXPECT_TRUE(is_signature_dict(by_range));
  syntax::dict_set_object(by_range, "Contents", Object(ObjectId{4, 0}));
  EXPECT_FALSE(is_signature_dict(by_range));
  // This /Type marks a signature by itself, with neither /Contents nor /ByteRange present.
  Dictionary timestamp;
  timestamp.push_back({Name("Type"), name("DocTimeStamp")});
  EXPECT_TRUE(is_signature_dict(timestamp));
}

TEST(DecryptTest, ObjectsThatAreNeverDecrypted) {
  SecurityHandler handler = rc4_handler();
  handler.encrypt_is_ref = true;
  handler.encrypt_ref_number = 9;
  // Arbitrary bytes, not encrypted with any key: if one of the exempt objects were decrypted, they
  // would come out different.
  const std::string stored = "\x01\x02\x03";
  // The Encrypt dictionary's own object.
  Object encrypt(Dictionary{{Name("O"), Object(PdfString{stored, false})}});
  // The object is recognised by its number, 9, which matches encrypt_ref_number; its dictionary
  // has nothing to mark it.
  EXPECT_TRUE(decrypt_object(handler, encrypt, {9, 0}, {}));
  EXPECT_EQ(syntax::dict_get(*encrypt.as_dictionary(), "O")->as_string()->bytes(), stored);
  // A cross-reference stream.
  Object xref(syntax::Stream(Dictionary{{Name("Type"), name("XRef")}}, stored));
  EXPECT_TRUE(decrypt_object(handler, xref, {3, 0}, {}));
  EXPECT_EQ(xref.as_stream()->data(), stored);
  // A metadata stream when metadata stays clear, and nothing else.
  handler.encrypt_metadata = false;
  Object metadata(syntax::Stream(Dictionary{{Name("Type"), name("Metadata")}}, stored));
  EXPECT_TRUE(decrypt_object(handler, metadata, {4, 0}, {}));
  EXPECT_EQ(metadata.as_stream()->data(), stored);
  // The same id as the metadata stream but without its /Type: this one is decrypted, so the
  // exemption goes by the dictionary and not by the number.
  Object other(syntax::Stream(Dictionary{}, rc4_for(handler, {4, 0}, "data")));
  EXPECT_TRUE(decrypt_object(handler, other, {4, 0}, {}));
  EXPECT_EQ(other.as_stream()->data(), "data");
}

TEST(DecryptTest, CryptMethodOfAStream) {
  SecurityHandler handler = rc4_handler();
  // The three methods differ, so each result below shows which rule chose it: the default for
  // streams, the one for embedded files or the named filter.
  handler.stream_method = CryptMethod::AESV2;
  handler.embedded_file_method = CryptMethod::V2;
  handler.crypt_filters[syntax::Bytes("Mine")] = CryptMethod::AESV3;
  const auto crypt_parms = [](Object parms) {
    Dictionary dict;
    // Crypt comes first in the list, with a second filter after it, so parameters given as an
    // array have to be matched by position.
    dict.push_back({Name("Filter"), Object(syntax::Array{name("Crypt"), name("FlateDecode")})});
    dict.push_back({Name("DecodeParms"), std::move(parms)});
    return dict;
  };
  const auto named = [](const char* filter) {
    return Object(
        Dictionary{{Name("Type"), name("CryptFilterDecodeParms")}, {Name("Name"), name(filter)}});
  };
  struct Case {
    Dictionary dict;
    CryptMethod method;
  };
  std::vector<Case> cases;
  cases.push_back({Dictionary{}, CryptMethod::AESV2});
  cases.push_back({Dictionary{{Name("Type"), name("EmbeddedFile")}}, CryptMethod::V2});
  // Identity gives None without being listed in crypt_filters.
  cases.push_back({crypt_parms(named("Identity")), CryptMethod::None});
  cases.push_back({crypt_parms(named("Mine")), CryptMethod::AESV3});
  // A filter name the handler does not know falls back to the method for streams.
  cases.push_back({crypt_parms(named("Other")), CryptMethod::AESV2});
  cases.push_back(
      {crypt_parms(Object(syntax::Array{named("Mine"), Object()})), CryptMethod::AESV3});
  // Parameters that are not a dictionary, or are absent as in the next case, name no filter, and
  // the result is None.
  cases.push_back({crypt_parms(Object(5)), CryptMethod::None});
  cases.push_back({Dictionary{{Name("Filter"), name("Crypt")}}, CryptMethod::None});
  // A reference to the parameters goes through the resolver.
  cases.push_back({crypt_parms(Object(ObjectId{7, 0})), CryptMethod::AESV3});
  // Knows the reference 7 0 alone and answers nullopt for other values, so the last case can reach
  // AESV3 only by asking it.
  const CryptValueResolver resolver = [&](const Object& value) -> std::optional<Object> {
    if (value == Object(ObjectId{7, 0})) return named("Mine");
    return std::nullopt;
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(stream_crypt_method(handler, cases[i].dict, resolver), cases[i].method) << i;
}

TEST(DecryptTest, StripCryptFilter) {
  // Without parameters the key is left out altogether, which matters because whole dictionaries
  // are compared.
  const auto filters = [](Object filter, std::optional<Object> parms) {
    Dictionary dict;
    dict.push_back({Name("Filter"), std::move(filter)});
    if (parms) dict.push_back({Name("DecodeParms"), std::move(*parms)});
    return dict;
  };
  const Object crypt_parms(Dictionary{{Name("Name"), name("StdCF")}});
  const Object flate_parms(Dictionary{{Name("Predictor"), Object(12)}});
  struct Case {
    Dictionary before;
    Dictionary after;
  };
  std::vector<Case> cases;
  // With Crypt as the only filter, both /Filter and /DecodeParms disappear.
  cases.push_back({filters(name("Crypt"), crypt_parms), Dictionary{}});
  // Filters and parameters are parallel arrays, so the first element goes from both. What is left
  // stays an array, even with one element.
  cases.push_back(
      {filters(Object(syntax::Array{name("Crypt"), name("FlateDecode")}),
               Object(syntax::Array{crypt_parms, flate_parms})),
       filters(Object(syntax::Array{name("FlateDecode")}), Object(syntax::Array{flate_parms}))});
  // A single dictionary beside two filters belongs to the Crypt filter here, so it goes with it
  // and the remaining filter has no parameters.
  cases.push_back({filters(Object(syntax::Array{name("Crypt"), name("FlateDecode")}), crypt_parms),
                   filters(Object(syntax::Array{name("FlateDecode")}), std::nullopt)});
  // Crypt that is not first, and other filters, stay.
  cases.push_back(
      {filters(Object(syntax::Array{name("FlateDecode"), name("Crypt")}), std::nullopt),
       filters(Object(syntax::Array{name("FlateDecode"), name("Crypt")}), std::nullopt)});
  cases.push_back(
      {filters(name("FlateDecode"), flate_parms), filters(name("FlateDecode"), flate_parms)});
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The dictionary is changed in place, so the entry named before holds the result from here on.
    strip_crypt_filter(cases[i].before);
    EXPECT_EQ(cases[i].before, cases[i].after) << i;
  }
}

}  // namespace
}  // namespace osmirapdf::cos
