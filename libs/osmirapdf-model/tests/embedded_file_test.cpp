/*
 * Builds small PDFs in memory and checks the model helpers that write an embedded file, set a
 * value by path, recognise signature dictionaries, split field names and collect references from
 * an entry. Object numbers follow the order of the body strings, counting from 1, so references
 * inside the bodies depend on that order. The writing tests change an ObjectStore and read the
 * result back from the same store, while the reading tests work on a cos::Reader. The lookup
 * helpers record a test failure or hand back an empty value instead of dereferencing null.
 */
#include "osmirapdf/model/embedded_file.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/model/values.hpp"
#include "osmirapdf/syntax/ciphers.hpp"
#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

using testing::open_objects;

cos::ObjectStore store_of(const std::vector<std::string>& bodies) {
  return cos::ObjectStore(open_objects(bodies));
}

// Returns a copy, and a default Object after recording a failure, so the calling test runs on.
// Callers keep the copy in a named variable because dict() returns a reference into it.
syntax::Object object_in(const cos::ObjectStore& store, syntax::ObjectId id) {
  auto value = store.get_object(id);
  EXPECT_TRUE(value && *value);
  return value && *value ? ***value : syntax::Object{};
}

// The result points into the argument, so a temporary passed here must not outlive the full
// expression. A stream yields its own dictionary. Anything else yields the shared static empty
// one, so later lookups find no key instead of dereferencing null.
const syntax::Dictionary& dict(const syntax::Object& object) {
  static const syntax::Dictionary empty;
  const syntax::Dictionary* d = object.as_dictionary();
  if (d == nullptr && object.as_stream() != nullptr) d = &object.as_stream()->dict();
  return d ? *d : empty;
}

std::string hex(syntax::BytesView bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    // The cast to unsigned comes first because a plain char may be signed, and a byte such as 0xD4
    // would then give a negative index. With the cast, 0xD4 gives digits[13] and digits[4], that
    // is "d4".
    out += digits[static_cast<unsigned char>(c) >> 4];
    out += digits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

TEST(EmbeddedFileWriterTest, WritesStreamAndFilespec) {
  cos::ObjectStore store = store_of({"<< /Type /Catalog >>"});
  EmbeddedFileSpec spec;
  spec.name = "r\xC3\xA9sum\xC3\xA9.pdf";
  // 3000 repeated letters plus three more make 3003 bytes. The long run lets the size comparison
  // below prove that compression took place, and the different tail shows that the end survives
  // decoding.
  spec.data = std::string(3000, 'z') + "end";
  spec.mime = "application/pdf";
  spec.description = "CV";
  spec.created = syntax::PdfDate{0, 2024, 5, 6, 7, 8, 9};
  spec.relationship = AfRelationship::Source;
  auto id = write_embedded_file(store, spec);
  ASSERT_TRUE(id) << id.error().message();

  const syntax::Object filespec = object_in(store, *id);
  const syntax::Dictionary& fs = dict(filespec);
  std::vector<std::string> keys;
  for (const auto& entry : fs) keys.push_back(entry.key.to_bytes());
  // Comparing vectors checks the order of the keys as well as their presence, so a writer that
  // emits the same keys in another order fails here.
  EXPECT_EQ(keys, (std::vector<std::string>{"Type", "F", "UF", "EF", "Desc", "AFRelationship"}));
  // The two UTF-8 bytes C3 A9 of each accented letter become the single byte E9, since the whole
  // name fits the one-byte text encoding. F and UF can therefore hold the same string.
  EXPECT_EQ(syntax::dict_get(fs, "F")->as_string()->bytes(), "r\xE9sum\xE9.pdf");
  EXPECT_EQ(*syntax::dict_get(fs, "F"), *syntax::dict_get(fs, "UF"));
  EXPECT_EQ(syntax::dict_get_name(fs, "AFRelationship"), "Source");

  const syntax::Dictionary& ef = *syntax::dict_get(fs, "EF")->as_dictionary();
  const syntax::ObjectId stream_id = *syntax::dict_get(ef, "F")->as_reference();
  // Both keys of EF must refer to one stream object, so the file data is stored once.
  EXPECT_EQ(*syntax::dict_get(ef, "UF")->as_reference(), stream_id);
  const syntax::Object stream = object_in(store, stream_id);
  ASSERT_TRUE(stream.is_stream());
  const syntax::Dictionary& sd = stream.as_stream()->dict();
  EXPECT_EQ(syntax::dict_get_name(sd, "Type"), "EmbeddedFile");
  EXPECT_EQ(syntax::dict_get_name(sd, "Subtype"), "application/pdf");
  EXPECT_EQ(syntax::dict_get_name(sd, "Filter"), "FlateDecode");
  EXPECT_LT(stream.as_stream()->data().size(), spec.data.size());
  auto decoded = store.stream_data(*stream.as_stream());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, spec.data);

  const syntax::Dictionary& params = *syntax::dict_get(sd, "Params")->as_dictionary();
  // Size counts the bytes before compression: 3000 + 3 = 3003, not the length of the Flate data.
  EXPECT_EQ(syntax::dict_get_int(params, "Size"), 3003);
  EXPECT_EQ(syntax::dict_get(params, "CreationDate")->as_string()->bytes(), "D:20240506070809Z");
  // The spec set a creation date and no modification date, so the key must be left out rather than
  // written with a placeholder.
  EXPECT_FALSE(syntax::dict_contains(params, "ModDate"));
  const syntax::PdfString& sum = *syntax::dict_get(params, "CheckSum")->as_string();
  EXPECT_TRUE(sum.hex());
  // The digest is taken over the uncompressed data and stored as raw bytes. The hex() flag checked
  // above concerns how the string is written in the file, not its contents.
  EXPECT_EQ(sum.bytes(), std::string(syntax::md5_parts({spec.data}).view()));
}

TEST(EmbeddedFileWriterTest, EmptyFileAndUnencodableName) {
  cos::ObjectStore store = store_of({"<< /Type /Catalog >>"});
  EmbeddedFileSpec spec;
  spec.name = "\xE6\x96\x87.txt";  // a CJK character
  auto id = write_embedded_file(store, spec);
  ASSERT_TRUE(id);
  const syntax::Object filespec = object_in(store, *id);
  const syntax::Dictionary& fs = dict(filespec);
  // The character is U+6587, which has no one-byte form, so the name switches to UTF-16BE with a
  // byte-order mark. That gives 2 + 2 + 4 * 2 = 12 bytes. The explicit length is needed because
  // the text contains zero bytes, at which a plain C string would end.
  EXPECT_EQ(syntax::dict_get(fs, "UF")->as_string()->bytes(),
            std::string("\xFE\xFF\x65\x87\x00.\x00t\x00x\x00t", 12));
  EXPECT_FALSE(syntax::dict_contains(fs, "Desc"));
  const syntax::Object stream =
      object_in(store, *syntax::dict_get(*syntax::dict_get(fs, "EF")->as_dictionary(), "F")->as_reference());
  const syntax::Dictionary& sd = stream.as_stream()->dict();
  EXPECT_FALSE(syntax::dict_contains(sd, "Subtype"));
  const syntax::Dictionary& params = *syntax::dict_get(sd, "Params")->as_dictionary();
  EXPECT_EQ(syntax::dict_get_int(params, "Size"), 0);
  // A file without data still gets a Params dictionary with a size and a checksum. Optional
  // entries such as Desc and Subtype are left out instead.
  EXPECT_EQ(hex(syntax::dict_get(params, "CheckSum")->as_string()->bytes()),
            "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(syntax::dict_get_name(fs, "AFRelationship"), "Unspecified");
}

TEST(SetAtPathTest, ReplacesInPlaceOrFailsUnchanged) {
  cos::ObjectStore store = store_of({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Page /Rotate 0 /Annots [<< /F 1 >> 3 0 R] /Res 3 0 R >>",
      "<< /X 1 >>",
  });
  const syntax::ObjectId page{2, 0};
  ASSERT_TRUE(set_at_path(store, ElementId::of_object(IdKind::Page, page, {PathStep::name("Rotate")}),
                          syntax::Object(90)));
  // The path goes through a direct array and a direct dictionary, so the new value lands inside
  // object 2 itself. The id kind is Annot here although the object is the page: the object id and
  // the steps locate the value.
  ASSERT_TRUE(set_at_path(store,
                          ElementId::of_object(IdKind::Annot, page,
                                               {PathStep::name("Annots"), PathStep::index(0),
                                                PathStep::name("F")}),
                          syntax::Object(4)));
  const syntax::Object changed = object_in(store, page);
  EXPECT_EQ(syntax::dict_get_int(dict(changed), "Rotate"), 90);
  EXPECT_EQ(syntax::dict_get_int(*(*syntax::dict_get(dict(changed), "Annots")->as_array())[0].as_dictionary(), "F"), 4);

  // The count is taken after the two successful edits, so that a record added by one of the
  // failing calls would show up below.
  const std::size_t records = store.journal().records().size();
  // In order: the path would have to cross the reference in Res, although object 3 does have X;
  // index 5 is past a two-element array; a key that is not there is not created; object 9 does not
  // exist; and the trailer as a whole, with no steps, cannot be replaced.
  const std::vector<ElementId> bad = {
      ElementId::of_object(IdKind::Page, page, {PathStep::name("Res"), PathStep::name("X")}),
      ElementId::of_object(IdKind::Page, page, {PathStep::name("Annots"), PathStep::index(5)}),
      ElementId::of_object(IdKind::Page, page, {PathStep::name("Missing")}),
      ElementId::of_object(IdKind::Page, {9, 0}),
      ElementId::of_trailer(IdKind::Page),
  };
  for (const ElementId& id : bad) {
    auto result = set_at_path(store, id, syntax::Object(1));
    ASSERT_FALSE(result) << element_id_text(id);
    EXPECT_EQ(result.error(), cos::ReadError::type("a value at the path", "set_at_path"));
  }
  // A failed call must leave no trace, neither a journal record nor a changed page object.
  EXPECT_EQ(store.journal().records().size(), records);
  EXPECT_EQ(object_in(store, page), changed);

  ASSERT_TRUE(set_at_path(store, ElementId::of_trailer(IdKind::Page, {PathStep::name("Root")}),
                          syntax::Object(syntax::ObjectId{3, 0})));
  EXPECT_EQ(*syntax::dict_get(store.trailer(), "Root"), syntax::Object(syntax::ObjectId{3, 0}));
}

TEST(SignatureDictTest, TypeOrDirectByteRangeAndContents) {
  const cos::Reader reader = open_objects({
      "<< >>",
      "<< /Type /Sig >>",
      "<< /Type /DocTimeStamp >>",
      "<< /ByteRange [0 1 2 3] /Contents <00> >>",
      "<< /ByteRange 9 0 R /Contents <00> >>",
      "<< /ByteRange [0 1 2 3] /Contents 9 0 R >>",
      "<< /Type (Sig) >>",
  });
  // Object 1 is filler, so object n has its answer at n - 2. Without a Type name, ByteRange and
  // Contents must both be present as direct values. A reference in either place gives false, and
  // so does a Type written as a string.
  const std::vector<bool> expected = {true, true, true, false, false, false};
  for (std::uint32_t n = 2; n <= 7; ++n) {
    auto d = load_object_dict(reader, {n, 0});
    ASSERT_TRUE(d && *d);
    EXPECT_EQ(is_signature_dict(**d), expected[n - 2]) << n;
  }
}

TEST(SplitFieldNameTest, PartsAndErrors) {
  using Parts = std::vector<std::string_view>;
  EXPECT_EQ(split_field_name("a.b.c"), (Parts{"a", "b", "c"}));
  EXPECT_EQ(split_field_name("caf\xC3\xA9"), (Parts{"caf\xC3\xA9"}));
  // An empty name has its own error, distinct from an empty part. A control character takes
  // precedence over empty parts, as the last case shows, although its empty parts come first.
  // U+0085 arrives as two UTF-8 bytes, so characters above ASCII are tested too.
  const std::vector<std::pair<std::string_view, FieldNameError>> errors = {
      {"", FieldNameError::Empty},           {"a..b", FieldNameError::EmptyPart},
      {".a", FieldNameError::EmptyPart},     {"a.", FieldNameError::EmptyPart},
      {".", FieldNameError::EmptyPart},      {"a\tb", FieldNameError::ControlCharacter},
      {"a.\x7F", FieldNameError::ControlCharacter},
      {"x\xC2\x85y", FieldNameError::ControlCharacter},  // U+0085
      {"..\x01", FieldNameError::ControlCharacter},
  };
  for (const auto& [text, error] : errors) EXPECT_EQ(split_field_name(text), std::unexpected(error)) << text;
}

TEST(EntryReferencesTest, ArraysAndSingleReferences) {
  const cos::Reader reader = open_objects({
      "<< /A 2 0 R /D 3 0 R /L [4 0 R 5 /X 6 0 R] /N null /R 9 0 R /P 7 0 R >>",
      "[10 0 R 11 0 R]",
      "<< /Type /Page >>",
      "<< >>", "<< >>", "<< >>",
      "null",
  });
  auto catalog = load_object_dict(reader, {1, 0});
  ASSERT_TRUE(catalog && *catalog);
  using Ids = std::vector<syntax::ObjectId>;
  // With single set, an entry that refers to one object that is not an array yields that reference
  // itself. Without it, the same entry D yields nothing.
  const auto refs = [&](std::string_view key, bool single) {
    auto result = entry_references(reader, **catalog, key, single);
    EXPECT_TRUE(result);
    return result ? *result : Ids{};
  };
  // Object 2 is an array, so its elements are returned instead of the reference to it. Objects 10
  // and 11 do not exist, which shows that the elements are reported without being resolved.
  EXPECT_EQ(refs("A", true), (Ids{{10, 0}, {11, 0}}));
  EXPECT_EQ(refs("D", true), (Ids{{3, 0}}));
  EXPECT_EQ(refs("D", false), Ids{});
  // Elements that are not references, here 5 and /X, are skipped and the order of the others is
  // kept.
  EXPECT_EQ(refs("L", false), (Ids{{4, 0}, {6, 0}}));
  EXPECT_EQ(refs("N", true), Ids{});
  EXPECT_EQ(refs("R", true), Ids{});  // a broken reference
  EXPECT_EQ(refs("P", true), Ids{});  // a reference to null
  EXPECT_EQ(refs("Q", true), Ids{});
}

}  // namespace
}  // namespace osmirapdf::model
