// Encrypted variants of a real document, made by qpdf at test time: the keys,
// permissions, password outcomes and decrypted objects must agree with qpdf's.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/cos/security.hpp"
#include "osmirapdf/syntax/parser.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/objects.hpp"

namespace osmirapdf::cos {
namespace {

using syntax::Bytes;
using syntax::BytesView;
using syntax::CryptMethod;
using syntax::Dictionary;
using syntax::Object;
using syntax::ObjectId;
using syntax::SecretBytes;
using osmirapdf::testing::run_command;

// One way of calling qpdf together with the values the handler must report for the result. The
// passwords go unchanged to both qpdf and the handler.
struct EncryptionVariant {
  const char* name;
  std::vector<std::string> options;  // key length and permission options of --encrypt
  Bytes user;
  Bytes owner;
  int r;
  unsigned key_bits;
  bool unrestricted;  // every permission granted to the user
};

// The list is static because each EncryptedFile keeps a pointer to its variant. Non-ASCII
// passwords are spelled as UTF-8 bytes, \xC3\xA4 being one letter. A hex escape runs on as long as
// hex digits follow, so a letter from a to f right after one would need the literal to be split.
const std::vector<EncryptionVariant>& variants() {
  static const std::vector<EncryptionVariant> list = {
      {"rc4-40", {"40", "--print=n", "--modify=n"}, "user", "owner", 2, 40, false},
      {"rc4-128", {"128", "--use-aes=n", "--extract=n"}, "user", "owner", 3, 128, false},
      {"rc4-128-latin1", {"128", "--use-aes=n"}, "p\xC3\xA4ssw\xC3\xB6rd", "owner", 3, 128, true},
      {"aes-128-empty-user", {"128", "--use-aes=y"}, "", "owner", 4, 128, true},
      {"aes-128-clear-metadata", {"128", "--use-aes=y", "--cleartext-metadata", "--print=low"},
       "user", "owner", 4, 128, false},
      {"aes-256-r5", {"256", "--force-R5"}, "user", "owner", 5, 256, true},
      {"aes-256", {"256", "--print=none"}, "user", "owner", 6, 256, false},
      {"aes-256-utf8", {"256"}, "p\xC3\xA4ssw\xC3\xB6rd", "\xC3\x96wner\xE2\x82\xAC", 6, 256, true},
      {"aes-256-empty", {"256"}, "", "", 6, 256, true},
  };
  return list;
}

// Takes two digits at a time, so "4a6f" gives the bytes 0x4a and 0x6f. A leftover single digit is
// ignored, and a pair that does not start with a hex digit makes stoi throw.
Bytes unhex(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// The arguments are taken by value so that the program name can be put in front. Callers put a
// file path last, and that is what a failure message shows.
std::string qpdf(std::vector<std::string> args) {
  args.insert(args.begin(), "qpdf");
  const auto result = run_command(args);
  // 0 is success, 3 success with warnings.
  EXPECT_TRUE(osmirapdf::testing::qpdf_succeeded(result)) << args.back();
  return result.output;
}

// What qpdf reports for a password: the key, the revision, /P and whether the
// password was the owner password.
struct QpdfView {
  // Defaults stay in place when qpdf prints no matching line. An empty key therefore means that
  // none was reported, which the test checks before comparing.
  Bytes key;
  int r = 0;
  std::int64_t p = 0;
  bool owner = false;
};

QpdfView qpdf_view(const std::filesystem::path& file, BytesView password) {
  const std::string out = qpdf({"--show-encryption", "--show-encryption-key",
                                "--password=" + Bytes(password), file.string()});
  QpdfView view;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // 17 is the length of the prefix "Encryption key = ", and the prefixes below are 4 long. These
    // lengths must change together with the strings.
    if (line.starts_with("Encryption key = ")) view.key = unhex(line.substr(17));
    if (line.starts_with("R = ")) view.r = std::stoi(line.substr(4));
    // The value can be negative, as the permission bits are printed as a signed number.
    if (line.starts_with("P = ")) view.p = std::stoll(line.substr(4));
    if (line == "Supplied password is owner password") view.owner = true;
  }
  return view;
}

// Object number to file offset of every uncompressed object.
std::map<std::uint32_t, std::uint64_t> xref_offsets(const std::filesystem::path& file,
                                                    BytesView password) {
  std::map<std::uint32_t, std::uint64_t> offsets;
  std::istringstream lines(qpdf({"--show-xref", "--password=" + Bytes(password), file.string()}));
  for (std::string line; std::getline(lines, line);) {
    // A line such as "12/0: uncompressed; offset = 3456" gives 12 -> 3456: the number stands
    // before the slash and the offset 23 characters after the start of the searched phrase. Lines
    // without that phrase, such as those of compressed objects, are left out. The generation is
    // not kept.
    const auto slash = line.find('/');
    const auto at = line.find("uncompressed; offset = ");
    if (slash == std::string::npos || at == std::string::npos) continue;
    offsets[static_cast<std::uint32_t>(std::stoul(line.substr(0, slash)))] =
        std::stoull(line.substr(at + 23));
  }
  return offsets;
}

syntax::IndirectObjectRead read_at(BytesView file, std::uint64_t offset) {
  syntax::Parser parser(file);
  // The parser gets the whole file and is moved to the offset, not handed a slice. Positions it
  // reports, such as a stream's data_start, therefore count from the start of the file, as
  // stream_data needs.
  parser.lexer.position = offset;
  auto read = parser.parse_indirect_object();
  EXPECT_TRUE(read) << "object at " << offset;
  // A failed parse has already marked the test as failed; the default value merely lets the caller
  // go on.
  return read ? std::move(*read) : syntax::IndirectObjectRead{};
}

// One variant on disk, with what the handler needs from its trailer.
struct EncryptedFile {
  const EncryptionVariant* variant = nullptr;
  std::filesystem::path path;
  std::filesystem::path decrypted;  // qpdf --decrypt of it, stream data preserved
  Bytes bytes;
  // Number of the object holding the encryption dictionary. Its strings are stored unencrypted, so
  // the decryption test has to leave it out.
  std::uint32_t encrypt_number = 0;
  // Taken from the file's own bytes and handed to the handler unchanged. The damage tests alter
  // copies of it.
  Dictionary encrypt;
  // First element of the trailer's /ID, which goes into the file key for revisions up to 4.
  Bytes id0;
};

// The directory and the list share one lifetime because the paths in the list lead into the
// directory.
struct Corpus {
  osmirapdf::testing::TempDir dir;
  std::vector<EncryptedFile> files;
};

const Corpus& corpus() {
  // Built once, on first use, and shared by the tests below, since each variant takes several qpdf
  // runs. The tests get it as const and must copy a file before changing it.
  static const std::unique_ptr<Corpus> made = [] {
    auto corpus = std::make_unique<Corpus>();
    const auto sources = osmirapdf::testing::corpus_files();
    // Without source documents the list stays empty. The tests then fail on their first assertion
    // rather than passing over an empty loop.
    if (sources.empty()) return corpus;
    // The smallest document keeps the run short.
    const auto source = *std::min_element(sources.begin(), sources.end(), [](auto& a, auto& b) {
      return std::filesystem::file_size(a) < std::filesystem::file_size(b);
    });
    for (const EncryptionVariant& variant : variants()) {
      EncryptedFile file;
      file.variant = &variant;
      file.path = corpus->dir.path() / (std::string(variant.name) + ".pdf");
      file.decrypted = corpus->dir.path() / (std::string(variant.name) + "-plain.pdf");
      // With object streams disabled, each object stands in the file on its own. xref_offsets can
      // then locate all of them, and their strings are encrypted one by one instead of as part of
      // a container. qpdf refuses to write the weaker ciphers without --allow-weak-crypto.
      std::vector<std::string> args = {"--allow-weak-crypto", "--object-streams=disable",
                                        "--encrypt", variant.user, variant.owner};
      args.insert(args.end(), variant.options.begin(), variant.options.end());
      // "--" closes the group opened by --encrypt, so the two paths after it are read as input and
      // output.
      args.insert(args.end(), {"--", source.string(), file.path.string()});
      qpdf(args);
      // Preserving stream data keeps the existing compression, which allows the decrypted streams
      // to be compared byte for byte.
      qpdf({"--decrypt", "--stream-data=preserve", "--password=" + variant.owner,
            file.path.string(), file.decrypted.string()});
      file.bytes = osmirapdf::testing::read_file(file.path);

      const Object trailer = osmirapdf::testing::parse(
          qpdf({"--show-object=trailer", "--password=" + variant.owner, file.path.string()}));
      const Dictionary* t = trailer.as_dictionary();
      const Object* encrypt_ref = t ? syntax::dict_get(*t, "Encrypt") : nullptr;
      const Object* id = t ? syntax::dict_get(*t, "ID") : nullptr;
      EXPECT_TRUE(encrypt_ref && encrypt_ref->is_reference() && id && id->is_array())
          << variant.name;
      // The lambda returns a value, so a gtest ASSERT cannot be used in it. Skipping the variant
      // leaves the list short, and the size check at the start of the tests reports that too.
      if (!encrypt_ref || !encrypt_ref->is_reference() || !id || !id->is_array()) continue;
      file.encrypt_number = encrypt_ref->as_reference()->number;
      file.id0 = id->as_array()->at(0).as_string()->bytes();
      // The Encrypt dictionary as the file holds it.
      const auto offsets = xref_offsets(file.path, variant.owner);
      // at() throws if qpdf listed no offset for the dictionary, for instance because the object
      // is not stored uncompressed.
      const auto read = read_at(file.bytes, offsets.at(file.encrypt_number));
      file.encrypt = std::get<syntax::PlainObject>(read).value.as_dictionary()
                         ? *std::get<syntax::PlainObject>(read).value.as_dictionary()
                         : Dictionary{};
      corpus->files.push_back(std::move(file));
    }
    return corpus;
  }();
  return *made;
}

// Distinguishes no password from an empty one: nullopt leaves the bytes unset, while "" supplies
// zero bytes. The first can end in password_required, whereas a supplied password that fails ends
// in wrong_password.
std::expected<SecurityHandler, ReadError> open(const EncryptedFile& file,
                                               std::optional<Bytes> password,
                                               PasswordMode mode = PasswordMode::UserOrOwner) {
  Password given{mode, std::nullopt};
  if (password) given.bytes = SecretBytes(*password);
  return read_encrypt_dictionary(file.encrypt, true, file.encrypt_number, file.id0, given);
}

template <typename T>
std::optional<ReadError> failure_of(const std::expected<T, ReadError>& result) {
  // Success becomes nullopt, which equals no ReadError. A test that expects a failure thus gets an
  // ordinary mismatch, without error() being called on a result that holds a value.
  if (result) return std::nullopt;
  return result.error();
}

TEST(EncryptedCorpusTest, KeysPermissionsAndPasswordsAgreeWithQpdf) {
  // Needed because the loop below would pass without checking anything if the corpus were empty or
  // short.
  ASSERT_EQ(corpus().files.size(), variants().size());
  for (const EncryptedFile& file : corpus().files) {
    const EncryptionVariant& v = *file.variant;
    SCOPED_TRACE(v.name);
    const QpdfView expected = qpdf_view(file.path, v.user);
    ASSERT_EQ(expected.r, v.r);
    ASSERT_FALSE(expected.key.empty());

    const auto as_user = open(file, v.user);
    ASSERT_TRUE(as_user) << as_user.error().message();
    // This is the strongest check here: the key derived from the password must be the one qpdf
    // derived, byte for byte.
    EXPECT_EQ(as_user->file_key.view(), expected.key);
    EXPECT_EQ(as_user->key_bits, v.key_bits);
    EXPECT_EQ(as_user->r, v.r);
    EXPECT_EQ(as_user->p, expected.p);
    // /Perms exists from revision 5 on, so older variants must report that nothing was checked.
    EXPECT_EQ(as_user->perms_check, v.r >= 5 ? PermsCheck::Match : PermsCheck::NotChecked);
    // Revisions 5 and 6 try the owner password first, so a shared empty password
    // opens as owner there.
    EXPECT_EQ(as_user->owner, v.r >= 5 && v.user == v.owner);
    // Opening as owner lifts any restriction, so the variant's own permissions matter only when
    // the user password did not count as the owner's.
    EXPECT_EQ(permissions_unrestricted(&*as_user), v.unrestricted || as_user->owner);

    const auto as_owner = open(file, v.owner);
    ASSERT_TRUE(as_owner) << as_owner.error().message();
    // Both passwords must lead to the same file key, since the file is encrypted just once.
    EXPECT_EQ(as_owner->file_key.view(), expected.key);
    EXPECT_TRUE(as_owner->owner);
    EXPECT_TRUE(permissions_unrestricted(&*as_owner));
    EXPECT_TRUE(qpdf_view(file.path, v.owner).owner);

    const auto without = open(file, std::nullopt);
    // An empty user password means the file opens without being asked for one. The other variants
    // must answer that a password is required, not that one was wrong.
    if (v.user.empty()) {
      ASSERT_TRUE(without);
      EXPECT_EQ(without->file_key.view(), expected.key);
    } else {
      EXPECT_EQ(failure_of(without), ReadError::password_required());
    }
    // Holds for the variants with an empty user password as well: a wrong password that was
    // supplied must not fall back to the empty one.
    EXPECT_EQ(failure_of(open(file, Bytes("not the password"))), ReadError::wrong_password());

    // Confirming the owner password later grants what opening with it grants.
    SecurityHandler confirmed = *as_user;
    // When both passwords are the same, the user password is a valid owner password, so there is
    // no rejection to test.
    if (v.user != v.owner) {
      EXPECT_EQ(failure_of(check_owner_password(&confirmed, v.user)), ReadError::wrong_password());
    }
    // The check changes the handler it is given, which is why it works on a copy and as_user stays
    // as it was.
    EXPECT_TRUE(check_owner_password(&confirmed, v.owner));
    EXPECT_TRUE(confirmed.owner);
  }
}

// Decrypts every string inside the value; answers how many there were.
int decrypt_strings(Object& value, CryptMethod method, BytesView key, ObjectId id) {
  // Walks arrays and dictionaries and replaces each string in place. Every nested string uses the
  // id of the enclosing indirect object, because older revisions derive the cipher key from that
  // id. Dictionary keys are names and are not encrypted, so entry values alone are visited. The
  // count lets the test show that there was something to decrypt.
  int count = 0;
  if (auto* s = std::get_if<syntax::PdfString>(&value.variant())) {
    const auto result = syntax::decrypt_data(method, key, id, s->bytes());
    EXPECT_TRUE(result.intact) << "object " << id.number;
    *s = syntax::PdfString(result.bytes, s->hex());
    ++count;
  } else if (auto* array = value.as_array()) {
    for (Object& element : *array) count += decrypt_strings(element, method, key, id);
  } else if (auto* dict = value.as_dictionary()) {
    for (auto& entry : *dict) count += decrypt_strings(entry.value, method, key, id);
  }
  return count;
}

// The written form of strings (hex or literal) is the writer's choice.

void forget_string_forms(Object& value) {
  // Rebuilding a string from its bytes alone gives it the default form. Applied to both sides,
  // this leaves the content as the only thing that can differ.
  if (auto* s = std::get_if<syntax::PdfString>(&value.variant())) {
    *s = syntax::PdfString(s->bytes());
  } else if (auto* array = value.as_array()) {
    for (Object& element : *array) forget_string_forms(element);
  } else if (auto* dict = value.as_dictionary()) {
    for (auto& entry : *dict) forget_string_forms(entry.value);
  }
}

Bytes stream_data(BytesView file, const syntax::StreamHead& head) {
  // A head without a known length fails the test and yields empty data, so the comparison that
  // follows fails as well.
  EXPECT_TRUE(head.length.has_value());
  return Bytes(file.substr(head.data_start, static_cast<std::size_t>(head.length.value_or(0))));
}

TEST(EncryptedCorpusTest, DecryptedStringsAndStreamsEqualQpdfDecrypt) {
  ASSERT_EQ(corpus().files.size(), variants().size());
  for (const EncryptedFile& file : corpus().files) {
    const EncryptionVariant& v = *file.variant;
    SCOPED_TRACE(v.name);
    const auto handler = open(file, v.user);
    ASSERT_TRUE(handler);
    const BytesView key = handler->file_key.view();
    const Bytes plain_bytes = osmirapdf::testing::read_file(file.decrypted);
    const auto encrypted_at = xref_offsets(file.path, v.owner);
    // The decrypted copy needs no password, so an empty one is passed.
    const auto plain_at = xref_offsets(file.decrypted, "");

    int strings = 0;
    int streams = 0;
    int clear_metadata = 0;
    for (const auto& [number, offset] : encrypted_at) {
      // The encryption dictionary is itself not encrypted, and the decrypted file has no use for
      // it.
      if (number == file.encrypt_number) continue;
      // Objects are paired by number, which relies on qpdf numbering them alike in both files. The
      // next assertion checks that the two at least are of the same kind, plain object or stream.
      ASSERT_TRUE(plain_at.contains(number)) << number;
      auto encrypted = read_at(file.bytes, offset);
      auto plain = read_at(plain_bytes, plain_at.at(number));
      ASSERT_EQ(encrypted.index(), plain.index()) << number;
      if (auto* object = std::get_if<syntax::PlainObject>(&encrypted)) {
        Object& expected = std::get<syntax::PlainObject>(plain).value;
        strings += decrypt_strings(object->value, handler->string_method, key, object->id);
        forget_string_forms(object->value);
        forget_string_forms(expected);
        EXPECT_EQ(object->value, expected) << number;
        continue;
      }
      auto& head = std::get<syntax::StreamHead>(encrypted);
      auto& expected = std::get<syntax::StreamHead>(plain);
      const bool metadata = syntax::dict_get_name(head.dict, "Type") == BytesView("Metadata");
      // A metadata stream is left as it is when the handler says metadata is not encrypted.
      // Running a cipher over it would turn readable data into noise.
      const CryptMethod method =
          metadata && !handler->encrypt_metadata ? CryptMethod::None : handler->stream_method;
      // The comparison adds 0 or 1, counting the streams that were read without decryption.
      clear_metadata += method == CryptMethod::None;
      const auto data = syntax::decrypt_data(method, key, head.id, stream_data(file.bytes, head));
      EXPECT_TRUE(data.intact) << number;
      // qpdf writes the metadata of an unencrypted file uncompressed; its own reading
      // of the still-compressed data is the reference there.
      const bool refiltered =
          syntax::dict_get(head.dict, "Filter") != nullptr &&
          syntax::dict_get(expected.dict, "Filter") == nullptr;
      // The fallback asks qpdf for the object's data from the encrypted file, decrypted but with
      // its filter still applied, which is the same stage that decrypt_data has reached.
      const Bytes reference =
          refiltered ? qpdf({"--show-object=" + std::to_string(number), "--raw-stream-data",
                             "--password=" + v.owner, file.path.string()})
                     : stream_data(plain_bytes, expected);
      EXPECT_EQ(data.bytes, reference) << number;
      ++streams;
    }
    // An object loop that met no string or no stream would have compared nothing of that kind.
    EXPECT_GT(strings, 0);
    EXPECT_GT(streams, 0);
    // The variant with clear metadata must have met at least one such stream, and the others none.
    // The source document therefore has to contain a metadata stream.
    EXPECT_EQ(clear_metadata > 0, !handler->encrypt_metadata);
  }
}

// Revision 6 dictionaries damaged on purpose, starting from a real one.
TEST(EncryptedCorpusTest, Revision6ChecksUeOeAndPerms) {
  const auto& files = corpus().files;
  const auto it = std::find_if(files.begin(), files.end(), [](const EncryptedFile& f) {
    // The names are C strings, so one side is made a string_view to compare the text and not the
    // pointers.
    return std::string_view(f.variant->name) == "aes-256";
  });
  ASSERT_NE(it, files.end());
  // Applies the change to a copy's encryption dictionary. The corpus is shared between tests, and
  // the encrypted file on disk is not touched.
  const auto with = [&](auto change) {
    EncryptedFile copy = *it;
    change(copy.encrypt);
    return copy;
  };
  const auto good = open(*it, it->variant->user);
  ASSERT_TRUE(good);
  const auto structure = [](const char* message) {
    return ReadError::invalid_structure("encryption dictionary", message);
  };

  // /UE is needed for the user password, /OE for the owner password.
  const auto no_ue = with([](Dictionary& d) { syntax::dict_remove(d, "UE"); });
  EXPECT_EQ(failure_of(open(no_ue, Bytes("user"))), structure("bad /UE"));
  EXPECT_TRUE(open(no_ue, Bytes("owner")));
  const auto no_oe = with([](Dictionary& d) { syntax::dict_remove(d, "OE"); });
  EXPECT_EQ(failure_of(open(no_oe, Bytes("owner"))), structure("bad /OE"));
  // With /OE gone, a password that matches neither entry is answered with the structure error and
  // not with wrong_password.
  EXPECT_EQ(failure_of(open(no_oe, Bytes("wrong"))), structure("bad /OE"));
  EXPECT_TRUE(open(no_oe, Bytes("user")));
  const auto short_ue = with([](Dictionary& d) {
    // The entry holds 32 bytes, so 31 is one short and must be refused like a missing one.
    syntax::dict_set_string(d, "UE", syntax::PdfString{Bytes(31, 'u'), true});
  });
  EXPECT_EQ(failure_of(open(short_ue, Bytes("user"))), structure("bad /UE"));

  // /Perms: the decrypted block must hold /P, the metadata flag and "adb".
  const auto perms_plain =
      syntax::aes_cbc_decrypt_raw(good->file_key.view(), Bytes(16, '\0'),
                                  syntax::dict_get(it->encrypt, "Perms")->as_string()->bytes());
  ASSERT_TRUE(perms_plain);
  const auto with_perms_block = [&](std::size_t index, char byte) {
    // Starts from a fresh copy of the decrypted block each time, so one case's change does not
    // leak into the next. The block is then encrypted again with the real file key, which makes
    // the changed byte the one difference the handler sees.
    Bytes block(perms_plain->view());
    block[index] = byte;
    EXPECT_TRUE(syntax::aes_cbc_encrypt_in_place(good->file_key.view(), Bytes(16, '\0'), block));
    return with([&](Dictionary& d) { syntax::dict_set_string(d, "Perms", syntax::PdfString(block, true)); });
  };
  struct Case {
    const char* label;
    EncryptedFile file;
    PermsCheck expected;
  };
  // In the decrypted block, bytes 0 to 3 hold /P, byte 8 the metadata flag and bytes 9 to 11
  // "adb". Changing byte 5 must therefore go unnoticed, while changing 0 or 9 must not. An entry
  // of the wrong length counts as a mismatch, whereas an absent one counts as not checked.
  const Case cases[] = {
      {"as written", *it, PermsCheck::Match},
      {"untested byte changed", with_perms_block(5, 'x'), PermsCheck::Match},
      {"not adb", with_perms_block(9, 'x'), PermsCheck::Mismatch},
      {"other /P", with_perms_block(0, 'x'), PermsCheck::Mismatch},
      {"metadata flag differs",
       with([](Dictionary& d) { syntax::dict_set_object(d, "EncryptMetadata", Object(false)); }),
       PermsCheck::Mismatch},
      {"15 bytes", with([](Dictionary& d) {
         syntax::dict_set_string(d, "Perms", syntax::PdfString(Bytes(15, 'p'), true));
       }),
       PermsCheck::Mismatch},
      {"missing", with([](Dictionary& d) { syntax::dict_remove(d, "Perms"); }),
       PermsCheck::NotChecked},
  };
  for (const Case& c : cases) {
    const auto handler = open(c.file, Bytes("user"));
    // A bad /Perms does not stop the file from opening; it shows up in perms_check alone.
    ASSERT_TRUE(handler) << c.label;
    EXPECT_EQ(handler->perms_check, c.expected) << c.label;
    // This variant denies printing, so the user stays restricted even where /Perms matches.
    EXPECT_EQ(permissions_unrestricted(&*handler), false) << c.label;
  }
  // An unrestricted /P is trusted only when /Perms matched.
  const auto unrestricted = with([](Dictionary& d) { syntax::dict_set_int(d, "P", -4); });
  const auto opened = open(unrestricted, Bytes("user"));
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->perms_check, PermsCheck::Mismatch);
  EXPECT_FALSE(permissions_unrestricted(&*opened));
}

}  // namespace
}  // namespace osmirapdf::cos
