// The records of the attachment operations and of the removal of conformance
// claims, read on both paths.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "osmirapdf/ops/change/fold.hpp"
#include "osmirapdf/ops/log.hpp"
#include "paths.hpp"
#include "records.hpp"

namespace osmirapdf::ops {
namespace {

using testing::expect_both_paths;
using testing::read_args;

// Checks how the arguments of attachFile, updateAttachment, deleteAttachment and
// removeConformanceClaims are read from JSON. expect_both_paths takes each text with the error
// expected from either of two readers, and read_args then turns accepted texts into records whose
// values are compared. Object and array forms, absent fields and explicit nulls are set against
// each other to show which of them mean the same. The last test reads a whole log and passes an
// operation to the fold. This constant is a well-formed blob id of 64 lowercase hex digits, shared
// by the attachFile cases.
const std::string kFileBlob = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// Builds the object form with the three required fields. The extra text is pasted in before the
// closing brace, so it must be empty or start with its own comma.
std::string attach(std::string_view more) {
  return R"({"name":"response.json","file":")" + kFileBlob + R"(","mime":"application/json")" + std::string(more) + "}";
}

TEST(AttachmentRecordsTest, AttachFileDefaultsToTheEmbeddedFilesAndNoStatedRelationship) {
  const std::string targets = "expected one of `embeddedFiles`, `document`, `page`, `annotation`";
  const std::string relationships = "expected one of `source`, `data`, `alternative`, `supplement`, "
                                    "`encryptedPayload`, `formData`, `schema`, `unspecified`";
  // An array may stop early only after the required fields. Name, file and mime alone are accepted
  // and the other five take their defaults, while name and file without mime is reported as length
  // 2 out of 8.
  const std::string short_array = "invalid length 2, expected struct AttachFile with 8 elements";
  // Each row holds the arguments, then the message expected on the first path and on the second;
  // an empty message means the text is accepted. The two differ in one row here: {"document":{}}
  // passes the first path but is refused by the second, which wants a unit. A page target needs
  // its id, so the bare string "page" is refused on both.
  expect_both_paths(
      "attachFile",
      {
          {attach(""), "", ""},
          {R"(["response.json",")" + kFileBlob + R"(","application/json"])", "", ""},
          {R"(["response.json",")" + kFileBlob + R"("])", short_array, short_array},
          {attach(R"(,"description":null,"created":null,"modified":"D:20240301")"), "", ""},
          {attach(R"(,"attachTo":{"document":null})"), "", ""},
          {attach(R"(,"attachTo":{"page":"p4.0"},"relationship":"source")"), "", ""},
          {attach(R"(,"attachTo":{"document":{}})"), "", "invalid type: map, expected unit"},
          {attach(R"(,"attachTo":"page")"), "invalid type: unit variant, expected newtype variant",
           "invalid type: unit variant, expected newtype variant"},
          {attach(R"(,"attachTo":{"page":"p4.0","document":null})"), "invalid value: map, expected map with a single key",
           "invalid value: map, expected map with a single key"},
          {attach(R"(,"attachTo":null)"), "invalid type: null, expected string or map",
           "invalid type: null, expected string or map"},
          {attach(R"(,"attachTo":{"annotation":"p4.0"})"), "expected a Annot ID, found a Page ID",
           "expected a Annot ID, found a Page ID"},
          {attach(R"(,"attachTo":"pages")"), "unknown variant `pages`, " + targets,
           "unknown variant `pages`, " + targets},
          {attach(R"(,"relationship":"Source")"), "unknown variant `Source`, " + relationships,
           "unknown variant `Source`, " + relationships},
          {attach(R"(,"relationship":{"source":null})"), "invalid type: map, expected a string",
           "invalid type: map, expected a string"},
          {attach(R"(,"relationship":null)"), "invalid type: null, expected a string",
           "invalid type: null, expected a string"},
          {attach(R"(,"created":"yesterday")"), "not a PDF date", "not a PDF date"},
          {R"({"name":"a","file":"abc","mime":""})", "not a blob id (64 lowercase hex digits)",
           "not a blob id (64 lowercase hex digits)"},
          {R"({"file":")" + kFileBlob + R"(","mime":""})", "missing field `name`", "missing field `name`"},
      });

  // The record with nothing optional stated is the baseline that the other spellings below are
  // compared with.
  const auto plain = read_args<OpKind::AttachFile>(attach(""));
  EXPECT_EQ(plain.name, "response.json");
  // Dereferenced without a check, which holds because the constant is a valid id.
  EXPECT_EQ(plain.file, *blob_id_from_hex(kFileBlob));
  EXPECT_EQ(plain.mime, "application/json");
  EXPECT_FALSE(plain.description || plain.created || plain.modified);
  EXPECT_TRUE(std::holds_alternative<AttachToEmbeddedFiles>(plain.attach_to));
  EXPECT_EQ(plain.relationship, model::AfRelationship::Unspecified);
  // The array form fills the fields in declaration order and must give the same record as the
  // object form.
  EXPECT_EQ(read_args<OpKind::AttachFile>(R"(["response.json",")" + kFileBlob + R"(","application/json"])"), plain);
  // For the description, null means the same as leaving it out. The relationship has no such
  // reading: its null is refused in the table above.
  EXPECT_EQ(read_args<OpKind::AttachFile>(attach(R"(,"description":null)")), plain);

  // A target without data can be written as a bare string or as a map from its name to null, and
  // both must read as the same value.
  EXPECT_EQ(read_args<OpKind::AttachFile>(attach(R"(,"attachTo":"document")")).attach_to,
            read_args<OpKind::AttachFile>(attach(R"(,"attachTo":{"document":null})")).attach_to);
  EXPECT_TRUE(std::holds_alternative<AttachToDocument>(
      read_args<OpKind::AttachFile>(attach(R"(,"attachTo":"document")")).attach_to));
  // The id text "p4.0" is object 4, generation 0, and its letter gives the kind. That is why
  // "p4.0" under "annotation" is refused above as a Page ID.
  EXPECT_EQ(read_args<OpKind::AttachFile>(attach(R"(,"attachTo":{"page":"p4.0"})")).attach_to,
            AttachTarget(json::Newtype<PageRef>{{ElementId::of_object(IdKind::Page, {4, 0})}}));
  EXPECT_EQ(read_args<OpKind::AttachFile>(attach(R"(,"attachTo":{"annotation":"a9.0"})")).attach_to,
            AttachTarget(json::Newtype<AnnotRef>{{ElementId::of_object(IdKind::Annot, {9, 0})}}));
  EXPECT_EQ(read_args<OpKind::AttachFile>(attach(R"(,"relationship":"encryptedPayload")")).relationship,
            model::AfRelationship::EncryptedPayload);
  // The position of a name in the table must equal the value of its enumerator, since the index is
  // cast straight to the enum. Reordering one without the other fails here.
  for (std::size_t i = 0; i < kAfRelationshipNames.size(); ++i) {
    EXPECT_EQ(af_relationship_from_name(std::string(kAfRelationshipNames[i])),
              static_cast<model::AfRelationship>(i));
  }
}

TEST(AttachmentRecordsTest, UpdateAttachmentPatchesTheDescriptionAndSetsTheRest) {
  // All five fields may be given by position, and null at the second or third place is accepted.
  // Only the attachment id is required, so an empty array is refused.
  expect_both_paths("updateAttachment",
                    {
                        {R"({"attachment":"e7.0"})", "", ""},
                        {R"(["e7.0",null,null,"text/plain","data"])", "", ""},
                        {R"({"attachment":"p7.0"})", "expected a Attachment ID, found a Page ID",
                         "expected a Attachment ID, found a Page ID"},
                        {"[]", "invalid length 0, expected struct UpdateAttachment with 5 elements",
                         "invalid length 0, expected struct UpdateAttachment with 5 elements"},
                        {R"({"attachment":"e7.0","size":1})",
                         "unknown field `size`, expected one of `attachment`, `name`, `description`, `mime`, "
                         "`relationship`",
                         "unknown field `size`, expected one of `attachment`, `name`, `description`, `mime`, "
                         "`relationship`"},
                    });
  const auto unchanged = read_args<OpKind::UpdateAttachment>(R"({"attachment":"e7.0"})");
  EXPECT_EQ(unchanged.attachment, ElementId::of_object(IdKind::Attachment, {7, 0}));
  EXPECT_TRUE(unchanged.description.is_keep());
  EXPECT_FALSE(unchanged.name || unchanged.mime || unchanged.relationship);
  // A null name or relationship counts as absent, so this record equals the one that changes
  // nothing.
  EXPECT_EQ(read_args<OpKind::UpdateAttachment>(R"({"attachment":"e7.0","name":null,"relationship":null})"),
            unchanged);
  // The description is a patch with three states: absent keeps the old text, null clears it and a
  // string sets it. Treating null as absent here, as for the name, would leave no way to remove a
  // description.
  EXPECT_TRUE(read_args<OpKind::UpdateAttachment>(R"({"attachment":"e7.0","description":null})").description.is_clear());
  const auto set = read_args<OpKind::UpdateAttachment>(R"(["e7.0","a.txt","","text/plain","data"])");
  EXPECT_EQ(set.name, "a.txt");
  // An empty string is still a value to set, distinct from the clearing that null asks for.
  EXPECT_EQ(set.description, syntax::Patch<std::string>::set(""));
  EXPECT_EQ(set.mime, "text/plain");
  EXPECT_EQ(set.relationship, model::AfRelationship::Data);

  expect_both_paths("deleteAttachment",
                    {
                        {R"(["e7.0"])", "", ""},
                        {"{}", "missing field `attachment`", "missing field `attachment`"},
                        {"[]", "invalid length 0, expected struct DeleteAttachment with 1 element",
                         "invalid length 0, expected struct DeleteAttachment with 1 element"},
                    });
}

TEST(AttachmentRecordsTest, RemoveConformanceClaimsHasTwoFlagsDefaultedFalse) {
  // Both flags are optional, so an empty object and an empty array are accepted, but a flag that
  // is present must be a boolean: neither null nor 1 will do. An array that is too long is refused
  // on both paths, each in its own words.
  expect_both_paths("removeConformanceClaims",
                    {
                        {"{}", "", ""},
                        {"[]", "", ""},
                        {"[true]", "", ""},
                        {R"({"pdfa":null})", "invalid type: null, expected a boolean",
                         "invalid type: null, expected a boolean"},
                        {R"({"pdfa":1})", "invalid type: integer `1`, expected a boolean",
                         "invalid type: integer `1`, expected a boolean"},
                        {R"({"pdfx":true})", "unknown field `pdfx`, expected `pdfa` or `pdfua`",
                         "unknown field `pdfx`, expected `pdfa` or `pdfua`"},
                        {"[true,true,true]", "invalid length 3, expected 2 elements in sequence",
                         "invalid length 3, expected fewer elements in array"},
                    });
  EXPECT_EQ(read_args<OpKind::RemoveConformanceClaims>("[]"), RemoveConformanceClaims{});
  // One element fills only the first flag, pdfa, and leaves pdfua false. The next line sets the
  // second by name and leaves the first false.
  EXPECT_EQ(read_args<OpKind::RemoveConformanceClaims>("[true]"), (RemoveConformanceClaims{true, false}));
  EXPECT_EQ(read_args<OpKind::RemoveConformanceClaims>(R"({"pdfua":true})"), (RemoveConformanceClaims{false, true}));
}

// What the attachments tool sends, and the target the fold reads from the record.
TEST(AttachmentRecordsTest, TheAttachmentsToolsLogsReadAndTheFoldSeesTheTarget) {
  // The operations are written in the object form, each with "op" and "args", and their order in
  // the log is the order of the indexes used below.
  const auto log = parse_op_log(
      R"({"v":1,"ops":[{"op":"attachFile","args":{"name":"data.csv","file":")" + kFileBlob +
      R"(","mime":"text/csv","modified":"D:20240301120000+01'00'","attachTo":"document",)"
      R"("relationship":"unspecified"}},)"
      R"({"op":"updateAttachment","args":{"attachment":"e7.0","description":"Figures","relationship":"data"}},)"
      R"({"op":"deleteAttachment","args":{"attachment":"e8.0"}}]})");
  ASSERT_TRUE(log) << log.error().message();
  ASSERT_EQ(log->ops.size(), 3u);
  // op_as yields a pointer that is null when the operation is of another kind, so it is checked
  // before the arguments are read.
  const auto* attached = op_as<OpKind::AttachFile>(*log->ops[0]);
  ASSERT_NE(attached, nullptr);
  EXPECT_EQ(attached->args().modified, syntax::parse_pdf_date("D:20240301120000+01'00'"));
  // A file attached to the document counts as an added attachment and is marked as no change of
  // structure. The page target further down is the opposite case.
  EXPECT_EQ(op_facts(*log->ops[0]).facts, KindFact::attachment_added | KindFact::not_structure);
  EXPECT_EQ(op_as<OpKind::UpdateAttachment>(*log->ops[1])->args().description,
            syntax::Patch<std::string>::set("Figures"));
  EXPECT_EQ(op_as<OpKind::DeleteAttachment>(*log->ops[2])->args().attachment,
            ElementId::of_object(IdKind::Attachment, {8, 0}));
  EXPECT_EQ(op_facts(*log->ops[1]).facts, KindFact::attachment_updated | KindFact::not_structure);

  const auto to_page = parse_op_log(testing::object_form_log("attachFile", attach(R"(,"attachTo":{"page":"p4.0"})")));
  ASSERT_TRUE(to_page);
  ChangeSets sets;
  // The change record passed in is empty, so what the fold reports here can come only from the
  // operation's own arguments.
  fold(sets, *to_page->ops[0], OpChangeRecord{});
  EXPECT_TRUE(sets.structure) << "a file attached to a page changes the structure";
  // The page target is recorded as a structure change instead of an attachment change, not as
  // both.
  EXPECT_TRUE(sets.attachment_changes.empty());
}

}  // namespace
}  // namespace osmirapdf::ops
