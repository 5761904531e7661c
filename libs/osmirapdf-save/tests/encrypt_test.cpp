// The output's encryption: kept, new at revision 6, removed, and who may change it.

#include <gtest/gtest.h>

#include <string>

#include "osmirapdf/save/encrypt.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/saved_file.hpp"
#include "support/saves.hpp"

namespace osmirapdf::save {
namespace {

using osmirapdf::testing::read_file;
using osmirapdf::testing::cached_command;
using osmirapdf::testing::run_command;
using osmirapdf::testing::TempDir;
using syntax::Object;
using testing::corpus_file;
using testing::open_store;
using testing::rewrite;
using testing::rewrite_options;

// Checks how write_encrypt_dict builds an Encrypt dictionary and how full_rewrite carries, adds or
// drops encryption. The dictionary tests look at its result alone; the others hand that result to
// rewrite as a context, or leave the context empty so that the store's own encryption decides.
// Saved bytes are then read back by qpdf and by open_store under the user or the owner password.
// The comparisons of bytes and dictionaries hold only because rewrite_options supplies the same
// entropy on each call.
SecuritySettings settings(std::string user, std::string owner) {
  SecuritySettings out;
  out.user = syntax::SecretBytes(user);
  out.owner = syntax::SecretBytes(owner);
  return out;
}

std::string tool_output(std::vector<std::string> argv) { return cached_command(argv).output; }

TEST(EncryptDictionaryTest, PermissionsValueFollowsTheSettings) {
  // With nothing granted the value is 0xFFFFF2C0, which is -3392 as a signed 32-bit number. The
  // tests below look for the same number in the dictionary and in qpdf's report.
  EXPECT_EQ(permissions_value({}, false), -3392);
  // High resolution adds two bits, 0x4 and 0x800: -3392 + 2052 = -1340. Low resolution, in the
  // last case, adds 0x4 alone.
  EXPECT_EQ(permissions_value({PrintPermission::HighResolution}, false), -1340);
  // The second argument sets bit 0x8 even with nothing granted. A dictionary made with a generated
  // owner password carries that bit too.
  EXPECT_EQ(permissions_value({}, true) & 0x8, 0x8);
  // The sum is done unsigned and cast at the end: 0xFFFFF2C0 + 0x534 = 0xFFFFF7F4, or -2060.
  EXPECT_EQ(permissions_value({PrintPermission::LowResolution, true, true, true, true}, false),
            static_cast<std::int32_t>(0xFFFFF2C0u + 0x4 + 0x10 + 0x20 + 0x100 + 0x400));
}

// Number 5 is left out and the highest number is 8, so the next one to allocate is 9. The
// renumbering test relies on both. Info refers to 6, 7 and 8 to keep them reachable from the
// trailer.
const std::string small_pdf = [] {
  osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>")
      .object(4, "<< /Title (A title) /Six 6 0 R /Seven 7 0 R /Eight 8 0 R >>")
      .object(6, "(six)")
      .object(7, "(seven)")
      .object(8, "(eight)");
  pdf.table("/Size 9 /Root 1 0 R /Info 4 0 R /ID [<0102> <0304>]");
  return pdf.bytes();
}();

TEST(EncryptDictionaryTest, NewEncryptionIsRevisionSixAndReproducible) {
  auto store = open_store(small_pdf);
  ASSERT_TRUE(store);
  const SaveOptions options = rewrite_options();
  const SecuritySettings with_owner = settings("user", "owner");
  auto first = write_encrypt_dict(*store, options, &with_owner);
  auto second = write_encrypt_dict(*store, options, &with_owner);
  // The result has two layers: the outer one says whether the call succeeded, the inner one
  // whether there is any encryption to write. Both are tested before the context is read.
  ASSERT_TRUE(first && *first && second && *second);
  EXPECT_EQ((*first)->encrypt_dict, (*second)->encrypt_dict);
  EXPECT_FALSE((*first)->generated_owner_password);
  EXPECT_EQ(syntax::dict_get_int((*first)->encrypt_dict, "P"), -3392);
  // Entry order is part of what is written, so the first and the last key are pinned as well as
  // the values.
  EXPECT_EQ((*first)->encrypt_dict.entries().front().key, syntax::BytesView("Filter"));
  EXPECT_EQ((*first)->encrypt_dict.entries().back().key, syntax::BytesView("EncryptMetadata"));

  // An empty owner password asks for a generated one, which comes back in the context: 32
  // lowercase hexadecimal digits, enough for 16 bytes.
  const SecuritySettings generated = settings("user", "");
  auto made = write_encrypt_dict(*store, options, &generated);
  ASSERT_TRUE(made && *made && (*made)->generated_owner_password);
  const auto owner = (*made)->generated_owner_password->view();
  EXPECT_EQ(owner.size(), 32u);
  EXPECT_EQ(owner.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(*syntax::dict_get_int((*made)->encrypt_dict, "P") & 0x8, 0x8);

  // Entropy is needed only when new encryption is asked for. Without settings the same options
  // succeed and give an empty inner value, because this store has no encryption to keep.
  SaveOptions no_entropy = options;
  no_entropy.entropy.reset();
  auto refused = write_encrypt_dict(*store, no_entropy, &with_owner);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "encryption-no-entropy");
  auto plain = write_encrypt_dict(*store, no_entropy, nullptr);
  ASSERT_TRUE(plain);
  EXPECT_FALSE(*plain);
}

TEST(EncryptDictionaryTest, NewEncryptionOfACorpusFilePassesQpdfWithBothPasswords) {
  const auto source = corpus_file("icccm.pdf");
  auto store = open_store(read_file(source));
  ASSERT_TRUE(store);
  TempDir dir;
  for (const bool classic : {false, true}) {
    // The two rounds pair the cross-reference stream with renumbering and the classic table with
    // kept numbers.
    const SaveOptions options = rewrite_options(classic, !classic);
    const SecuritySettings wanted = settings("user", "owner");
    std::string bytes[2];
    // The context is moved into rewrite, so each of the two runs builds its own from the same
    // options. Equal bytes then cover the dictionary and the encrypted content together.
    for (std::string& out : bytes) {
      auto context = write_encrypt_dict(*store, options, &wanted);
      ASSERT_TRUE(context && *context);
      auto saved = rewrite(*store, options, std::move(**context));
      ASSERT_TRUE(saved);
      out = *saved;
    }
    EXPECT_TRUE(bytes[0] == bytes[1]) << "same entropy, other bytes";
    const auto written = osmirapdf::testing::expect_saved_file_matches(
        {source, "", "user", true}, bytes[0], dir.path(), classic ? "new-c.pdf" : "new-s.pdf");
    const std::string shown =
        tool_output({"qpdf", "--password=user", "--show-encryption", written.string()});
    EXPECT_NE(shown.find("R = 6\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("P = -3392\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("stream encryption method: AESv3"), std::string::npos) << shown;
    EXPECT_EQ(cached_command({"qpdf", "--password=owner", "--check", written.string()}).exit_code, 0);
    EXPECT_TRUE(open_store(bytes[0], "user"));
  }
}

TEST(EncryptDictionaryTest, RemovingRestrictedEncryptionNeedsTheOwnerPassword) {
  TempDir dir;
  const auto source = corpus_file("xlfd.pdf");
  const auto encrypted = dir.path() / "restricted.pdf";
  // The copy forbids printing and changes, and has separate user and owner passwords, so the same
  // bytes can be opened with either level of rights.
  ASSERT_EQ(run_command({"qpdf", "--encrypt", "u", "o", "256", "--print=none", "--modify=none",
                         "--", source.string(), encrypted.string()})
                .exit_code,
            0);
  const std::string bytes = read_file(encrypted);
  SaveOptions options = rewrite_options();
  options.remove_encryption = true;

  auto as_user = open_store(bytes, "u");
  ASSERT_TRUE(as_user);
  std::string sink;
  // full_rewrite is called directly here so that the sink can be inspected: a refusal must come
  // before the first byte is written.
  auto refused = full_rewrite(FullRewriteRequest{*as_user, {}, {}, {}, options}, sink);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "owner-password-required");
  EXPECT_TRUE(sink.empty());

  auto as_owner = open_store(bytes, "o");
  ASSERT_TRUE(as_owner);
  FullRewriteOutput output;
  // Same file and same options as the refused call; only the password used to open the store
  // differs.
  const auto saved = rewrite(*as_owner, options, {}, &output);
  ASSERT_TRUE(saved);
  EXPECT_TRUE(output.encryption_removed);
  EXPECT_FALSE(output.encrypted);
  const auto written =
      osmirapdf::testing::expect_saved_file_matches({source, "", "", true}, *saved, dir.path());
  EXPECT_NE(tool_output({"qpdf", "--show-encryption", written.string()}).find("File is not encrypted"),
            std::string::npos);
}

// The output's Encrypt object is the number the rewrite allocates. An object that
// renumbering puts on the base's old Encrypt number is encrypted like any other.
TEST(EncryptDictionaryTest, RenumberedObjectOnTheOldEncryptNumberIsStillEncrypted) {
  auto plain = open_store(small_pdf);
  ASSERT_TRUE(plain);
  // The classic table with kept numbers needs no object stream or cross-reference stream, so the
  // Encrypt object takes the first number after 8.
  const SaveOptions classic = rewrite_options(true, false);
  const SecuritySettings wanted = settings("u", "o");
  auto context = write_encrypt_dict(*plain, classic, &wanted);
  ASSERT_TRUE(context && *context);
  const auto base = rewrite(*plain, classic, std::move(**context));
  ASSERT_TRUE(base);

  auto store = open_store(*base, "u");
  ASSERT_TRUE(store);
  const Object* encrypt = syntax::dict_get(store->trailer(), "Encrypt");
  ASSERT_TRUE(encrypt && encrypt->as_reference());
  const std::uint32_t old_encrypt = encrypt->as_reference()->number;
  EXPECT_EQ(old_encrypt, 9u);
  // Three new objects above the old Encrypt number: renumbered, one lands on 9.
  auto old_info = store->load_base_object(4);
  ASSERT_TRUE(old_info && (*old_info)->as_dictionary());
  // This is a copy of the old Info dictionary. It is extended with the new references and put back
  // under number 4, since a rewrite leaves out objects that the trailer does not reach.
  syntax::Dictionary info = *(*old_info)->as_dictionary();
  for (const char* text : {"ten", "eleven", "twelve"}) {
    auto added = store->add_object(Object(syntax::PdfString{text, false}));
    ASSERT_TRUE(added);
    info.push_back({syntax::new_name(text), Object(*added)});
  }
  ASSERT_TRUE(store->put_object({4, 0}, Object(info)));

  FullRewriteOutput output;
  // The live objects are 1 to 4, 6 to 8 and the three added strings, ten in all. Closed up they
  // take 1 to 10, so 9 falls to an added string.
  const auto saved = rewrite(*store, rewrite_options(false, true), {}, &output);
  ASSERT_TRUE(saved);
  ASSERT_TRUE(output.renumbering);
  // Looks the map up backwards, from new number to old. Zero means that nothing landed there, and
  // a result above 9 proves that it was one of the added strings.
  std::uint32_t landed = 0;
  for (const auto& [old_number, new_number] : *output.renumbering)
    if (new_number == old_encrypt) landed = old_number;
  ASSERT_GT(landed, 9u);

  TempDir dir;
  const auto path = dir.path() / "renumbered.pdf";
  osmirapdf::testing::write_file(path, *saved);
  EXPECT_EQ(cached_command({"qpdf", "--password=u", "--check", path.string()}).exit_code, 0);
  auto reopened = open_store(*saved, "u");
  ASSERT_TRUE(reopened);
  auto value = reopened->load_base_object(old_encrypt);
  ASSERT_TRUE(value && (*value)->as_string());
  auto source_value = store->load_base_object(landed);
  ASSERT_TRUE(source_value);
  // The reader must get the original text back under number 9, the number that Encrypt held in the
  // base. An object passed over as if it were still Encrypt would not come back right.
  EXPECT_EQ((*value)->as_string()->bytes(), (*source_value)->as_string()->bytes());
  EXPECT_EQ(saved->find("(eleven)"), std::string::npos);
  EXPECT_EQ(saved->find("(ten)"), std::string::npos);
}

}  // namespace
}  // namespace osmirapdf::save
