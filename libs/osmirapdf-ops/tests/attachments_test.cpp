// Attaching, changing and deleting embedded files through the session's batch on
// small documents, read back through the document model's attachment inventory and
// the objects as written; the name-tree map and the annotation inventory on their own.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/model/attachments.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/embedded_file.hpp"
#include "osmirapdf/model/model_services.hpp"
#include "osmirapdf/model/name_tree.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/ops/annotations/inventory.hpp"
#include "osmirapdf/ops/attachments/embedded_files.hpp"
#include "osmirapdf/ops/log.hpp"
#include "osmirapdf/ops/op.hpp"
#include "osmirapdf/ops/records/forms.hpp"
#include "osmirapdf/ops/services.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/readers.hpp"
#include "osmirapdf/testing/session.hpp"
#include "osmirapdf/testing/sources.hpp"
#include "osmirapdf/transaction.hpp"

namespace osmirapdf::ops::attachment_tests {
namespace {

using records::ElementId;
using records::IdKind;
using records::PathStep;

// These 18 bytes serve as content, size and digest source at once: the blob id, the recorded size
// and the MD5 checksum are all compared with values computed from this string, and the limit test
// uses its length as the limit.
const std::string kFile = "the attached file\n";

// The tests run over the library's own model, edit and change-record services rather than doubles,
// so a log goes through the real parser and operations.
DocumentServices ops_services() {
  return DocumentServices{model::model_services(), edit_services(), change_record_services(), nullptr};
}

// Page 3 holds a text annotation (5), a widget (6) and a direct square; page 4 is
// written in the page tree's Kids. Annotation 7 is on no page; 8 is an empty array.
// The file specification 10 with its stream 11 is listed nowhere unless the catalog
// or the extra objects say so.
std::string fixture(std::string_view catalog, std::string_view page = "",
                    const std::map<std::uint32_t, std::string>& extra = {}) {
  ::osmirapdf::testing::PdfFixture pdf;
  // The catalog and page arguments are spliced in as raw dictionary text, so a test passes key and
  // value together, such as "/AF 8 0 R", and the entries keep that position when the object is
  // written back.
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R " + std::string(catalog) + " >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R << /Type /Page /MediaBox [0 0 50 50] >>] /Count 2 >>")
      .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + std::string(page) +
                     " /Annots [5 0 R 6 0 R << /Subtype /Square /Rect [0 0 1 1] >>] >>")
      .object(5, "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] >>")
      .object(6, "<< /Type /Annot /Subtype /Widget /Rect [0 0 10 10] /FT /Tx /T (f) >>")
      .object(7, "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] >>")
      .object(8, "[]")
      .object(10, "<< /Type /Filespec /F (a.txt) /UF (a.txt) /EF << /F 11 0 R /UF 11 0 R >> /Desc (old) >>")
      .object(11, "<< /Type /EmbeddedFile /Subtype /text#2Fplain /Length 5 >>\nstream\nhello\nendstream");
  // The extra objects come last because some reuse a number defined above: the deletion test
  // passes bodies of its own for 5 and 8 and relies on those being the ones read.
  for (const auto& [number, body] : extra) pdf.object(number, body);
  // A size of 30 leaves 28 and 29 within the table's range but undefined, and the tests refer to
  // them when they need a reference that leads to no object.
  pdf.table("/Size 30 /Root 1 0 R");
  return pdf.bytes();
}

// The limit on decoded stream bytes also bounds what may be attached, which is why it is a
// parameter: most tests take the default of 64 MiB (64 << 20 = 67,108,864 bytes), while the limit
// test passes 18.
Document open(std::string bytes, std::uint64_t limit = 64ull << 20) {
  cos::OpenOptions options;
  options.limits.max_decoded_stream_bytes = limit;
  auto document = open_document(::osmirapdf::testing::memory_source(std::move(bytes)), std::move(options),
                                ops_services());
  EXPECT_TRUE(document.has_value());
  return std::move(*document);
}

// Builds a version 1 log in the object form, for example
// {"v":1,"ops":[{"op":"attachFile","args":{...}}]}. The arguments are pasted in as JSON and not
// quoted, so they must already be a complete JSON value; the doubled braces are fmt's escape for
// single ones.
std::string log_of(const std::vector<std::pair<std::string, std::string>>& ops) {
  std::string log = R"({"v":1,"ops":[)";
  for (std::size_t i = 0; i < ops.size(); ++i)
    log += (i == 0 ? "" : ",") + fmt::format(R"({{"op":"{}","args":{}}})", ops[i].first, ops[i].second);
  return log + "]}";
}

// The batch's answer: empty when it applied, else the error's code.
std::string apply(Document& document, const std::vector<std::pair<std::string, std::string>>& ops,
                  const std::string& file = kFile) {
  // An operation names its file by blob id alone, so the bytes have to be among the edit inputs
  // before the log runs. Without this line attachFile would answer unknown-blob, which one refusal
  // row provokes with an id that was not stored.
  document.edit_inputs().blobs[blob_id(file)] = std::make_shared<const syntax::Bytes>(file);
  // The view passed to apply_ops points into this string, so it needs a name that lives until the
  // call has returned.
  const std::string log = log_of(ops);
  auto applied = apply_ops(document, syntax::BytesView(log.data(), log.size()));
  return applied ? std::string() : std::string(applied.error().code());
}

// attach_to is raw JSON, since the target is either a quoted word or an object such as
// {"page":"p3.0"}; that is why the default carries its own quotes. The name is inserted without
// escaping, so it must hold no quote or backslash. The file parameter is the content, from which
// the id is worked out.
std::string attach_args(std::string_view name, std::string_view attach_to = R"("embeddedFiles")",
                        const std::string& file = kFile) {
  return fmt::format(R"({{"name":"{}","file":"{}","mime":"text/plain","description":"notes",)"
                     R"("created":"D:20240102030405Z","attachTo":{},"relationship":"data"}})",
                     name, blob_id_hex(blob_id(file)), attach_to);
}

// Looks up generation 0 and answers "none" both when the read fails and when there is no such
// object, so a test that expects "none" cannot tell the two apart.
std::string object_text(const Document& document, std::uint32_t number) {
  auto value = document.store().get_object(syntax::ObjectId{number, 0});
  return value && *value && **value ? syntax::object_to_bytes(***value) : "none";
}

// A failed read yields the error's code as the text, so an unreadable catalog shows up in a
// comparison instead of ending the test.
std::string catalog_text(const Document& document) {
  auto catalog = cos::catalog(document.reader());
  return catalog ? syntax::object_to_bytes(syntax::Object(**catalog)) : std::string(catalog.error().code());
}

// The keys of the embedded-files tree as text, in tree order.
std::vector<std::string> tree_keys(const Document& document) {
  std::vector<std::string> keys;
  auto root = model::catalog_name_tree(document.reader(), "EmbeddedFiles");
  // An absent tree and an unreadable one both give an empty list. A test that expects keys
  // therefore also shows that the tree can be read back.
  if (!root || !*root) return keys;
  auto entries = model::name_tree_entries(document.reader(), **root);
  if (!entries) return keys;
  for (const auto& entry : *entries) keys.push_back(syntax::decode_text_string(entry.key));
  return keys;
}

std::vector<model::AttachmentRecord> attachments(const Document& document) {
  auto listed = model::list_attachments(document.reader());
  EXPECT_TRUE(listed.has_value());
  return listed ? *listed : std::vector<model::AttachmentRecord>{};
}

// In the logs these same ids are written as text: "p3.0" is the page in object 3 and "e10.0" the
// attachment in object 10, with "a5.0" as the matching form for an annotation.
const ElementId kPage3 = ElementId::of_object(IdKind::Page, {3, 0});
const ElementId kFilespec = ElementId::of_object(IdKind::Attachment, {10, 0});

// Needed where an id cannot be typed by hand, because a direct page, annotation or file
// specification is named by its holding object plus a path inside it.
std::string id_text(const ElementId& id) { return model::element_id_text(id); }

TEST(AttachFileTest, EqualNamesGetNumberedKeysAndKeepTheirName) {
  Document document = open(fixture(""));
  const std::string args = attach_args("report.pdf");
  // All three operations are in one batch, so the second and third have to see the keys added
  // earlier in the same, still uncommitted, transaction.
  ASSERT_EQ(apply(document, {{"attachFile", args}, {"attachFile", args}, {"attachFile", args}}), "");
  EXPECT_EQ(tree_keys(document), (std::vector<std::string>{"report.pdf", "report.pdf (2)", "report.pdf (3)"}));
  const auto listed = attachments(document);
  ASSERT_EQ(listed.size(), 3u);
  for (const model::AttachmentRecord& record : listed) {
    // The number belongs to the tree key alone. The file specification keeps the name as asked, so
    // all three records read the same although their keys differ.
    EXPECT_EQ(record.name, "report.pdf");
    EXPECT_EQ(record.mime, "text/plain");
    EXPECT_EQ(record.description, "notes");
    EXPECT_EQ(record.size, kFile.size());
    EXPECT_EQ(record.relationship, model::AfRelationship::Data);
    ASSERT_TRUE(record.created.has_value());
    // The digest is computed here from the content, so this also shows that the stored checksum
    // covers the file's bytes as they were sent.
    EXPECT_EQ(record.checksum, model::md5_digest(kFile));
  }
}

TEST(AttachFileTest, ListsTheFileInTheTargetsAssociatedFiles) {
  struct Row {
    std::string_view name;
    std::string_view catalog;
    std::string_view attach_to;
    std::uint32_t changed;       // the object that gains the reference
    std::string_view catalog_af; // the catalog's /AF after
  };
  // A changed value of 0 means that no object gains an association, and 1 is the catalog, checked
  // through its /AF text. An /AF that is an array object of its own is extended in place, leaving
  // "8 0 R" in the catalog; one that is a number or leads to no object is replaced by a new direct
  // array.
  const Row rows[] = {
      {"embedded files only", "", R"("embeddedFiles")", 0, ""},
      {"the document, a new array", "", R"("document")", 1, "[R]"},
      {"the document, a direct array", "/AF [10 0 R]", R"("document")", 1, "[10 0 R R]"},
      {"the document, an array object of its own", "/AF 8 0 R", R"("document")", 8, "8 0 R"},
      {"the document, /AF not an array", "/AF 5", R"("document")", 1, "[R]"},
      {"the document, /AF naming a missing object", "/AF 29 0 R", R"("document")", 1, "[R]"},
      {"a page", "", R"({"page":"p3.0"})", 3, ""},
      {"an annotation", "", R"({"annotation":"a5.0"})", 5, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Document document = open(fixture(row.catalog));
    ASSERT_EQ(apply(document, {{"attachFile", attach_args("x.txt", row.attach_to)}}), "");
    const auto listed = attachments(document);
    const model::AttachmentRecord* added = nullptr;
    // The new record is picked by name, as some rows have the catalog refer to file specification
    // 10 as well and the order of the listing is not what is tested.
    for (const auto& record : listed)
      if (record.name == "x.txt") added = &record;
    ASSERT_NE(added, nullptr);
    ASSERT_TRUE(added->id.holder_object().has_value());
    // The number given to the new object is not known beforehand, so the reference to search for
    // is built from the record's own id.
    const std::string reference = fmt::format("{} 0 R", added->id.holder_object()->number);
    EXPECT_EQ(tree_keys(document), std::vector<std::string>{"x.txt"});
    auto catalog = cos::catalog(document.reader());
    ASSERT_TRUE(catalog);
    const syntax::Object* af = syntax::dict_get(**catalog, "AF");
    std::string catalog_af = af != nullptr ? syntax::object_to_bytes(*af) : "";
    // The new reference is shortened to R so that the table needs no object number: if the file
    // became object 30, "[10 0 R 30 0 R]" would turn into "[10 0 R R]". Where the catalog just
    // points at array 8 nothing matches and the text stays as it is.
    if (const auto at = catalog_af.find(reference); at != std::string::npos) catalog_af.replace(at, reference.size(), "R");
    EXPECT_EQ(catalog_af, row.catalog_af);
    // Rows 0 and 1 are settled by the /AF comparison above; for the page, the annotation and array
    // 8 the reference is looked for in the object's own text.
    if (row.changed > 1) {
      EXPECT_NE(object_text(document, row.changed).find(reference), std::string::npos);
    }
  }
}

TEST(AttachFileTest, RefusalsWriteNothing) {
  struct Row {
    std::string_view name;
    std::string args;
    std::string_view code;
  };
  // The direct page is the second entry of object 2's /Kids and the direct annotation the third
  // entry of page 3's /Annots, so both ids are paths with zero-based indexes 1 and 2. Annotation 7
  // is a real object, but no page lists it, so the answer is unknown-annotation and not
  // annotation-not-editable.
  const Row rows[] = {
      {"an empty name", attach_args(""), "invalid-op"},
      {"a blob not sent", R"({"name":"x","file":")" + std::string(64, 'a') + R"(","mime":""})", "unknown-blob"},
      {"a direct page", attach_args("x", R"({"page":")" + id_text(ElementId{IdKind::Page, syntax::ObjectId{2, 0},
                                                                               {PathStep::name("Kids"), PathStep::index(1)}}) + R"("})"),
       "direct-page"},
      {"a page of another document", attach_args("x", R"({"page":"p40.0"})"), "unknown-page"},
      {"a widget", attach_args("x", R"({"annotation":"a6.0"})"), "annotation-not-editable"},
      {"a direct annotation", attach_args("x", R"({"annotation":")" +
                                                   id_text(ElementId{IdKind::Annot, syntax::ObjectId{3, 0},
                                                                     {PathStep::name("Annots"), PathStep::index(2)}}) +
                                                   R"("})"),
       "annotation-not-editable"},
      {"an annotation on no page", attach_args("x", R"({"annotation":"a7.0"})"), "unknown-annotation"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Document document = open(fixture(""));
    // The catalog is compared because the name tree and the document's associations hang from it:
    // a refusal that came after a partial write would show there or as an undo step.
    const std::string before = catalog_text(document);
    EXPECT_EQ(apply(document, {{"attachFile", row.args}}), row.code);
    EXPECT_EQ(catalog_text(document), before);
    EXPECT_TRUE(document.history().undo.empty());
  }
}

TEST(AttachFileTest, TheLimitItselfPassesAndOneByteMoreIsRefused) {
  for (const std::size_t extra : {0u, 1u}) {
    // The limit is set to the length of kFile, 18 bytes. With extra at 0 the file has exactly 18
    // bytes and is accepted; with extra at 1 it has 19 and is refused.
    Document document = open(fixture(""), kFile.size());
    const std::string file = kFile + std::string(extra, '!');
    EXPECT_EQ(apply(document, {{"attachFile", attach_args("x", R"("embeddedFiles")", file)}}, file),
              extra == 0 ? "" : "attachment-too-large");
  }
}

TEST(AttachFileTest, APageTakenOutEarlierInTheTransactionIsUnknown) {
  Document document = open(fixture(""));
  // The operation is applied directly here and not through a log, so the test has to open the
  // transaction that the operation writes into.
  ASSERT_TRUE(begin(document, std::nullopt, TagMark::Ordinary).has_value());
  syntax::Dictionary pages;
  syntax::dict_set_name(pages, "Type", "Pages");
  syntax::dict_set_object(pages, "Kids", syntax::Object(syntax::Array{}));
  syntax::dict_set_object(pages, "Count", syntax::Object(0));
  // Object 2 becomes a page tree without pages while object 3 stays in the store. The target must
  // therefore be looked up in the page tree as it stands now; finding that object 3 exists, or
  // using a page list from before this write, would accept the page.
  ASSERT_TRUE(document.store().put_object({2, 0}, syntax::Object(std::move(pages))).has_value());
  // The apply helper is not used in this test, so the blob has to be registered by hand; otherwise
  // the refusal could come from the blob and not from the page.
  document.edit_inputs().blobs[blob_id(kFile)] = std::make_shared<const syntax::Bytes>(kFile);
  AttachFile args;
  args.name = "x";
  args.file = blob_id(kFile);
  args.attach_to = json::Newtype<PageRef>{PageRef{kPage3}};
  const auto op = make_op<OpKind::AttachFile>(std::move(args));
  const auto applied = op->apply(document);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().code(), "unknown-page");
}

// A file specification 10 listed in the tree under "a.txt", with associations as the
// catalog and page say.
std::string listed_fixture(std::string_view catalog, std::string_view page = "",
                           const std::map<std::uint32_t, std::string>& extra = {}) {
  // /Names goes in ahead of the caller's entries, and the deletion test's expected catalog text
  // depends on that order.
  return fixture("/Names << /EmbeddedFiles << /Names [(a.txt) 10 0 R] >> >> " + std::string(catalog), page, extra);
}

TEST(UpdateAttachmentTest, ChangesEachPropertyAsAsked) {
  Document document = open(listed_fixture("", "", {{20, "<< /Type /Filespec /F (b.txt) >>"}}));
  ASSERT_EQ(apply(document, {{"attachFile", attach_args("b.txt")}}), "");
  ASSERT_EQ(tree_keys(document), (std::vector<std::string>{"a.txt", "b.txt"}));
  // Renamed to the other file's name: a free key, the new name in both entries.
  ASSERT_EQ(apply(document, {{"updateAttachment", R"({"attachment":"e10.0","name":"b.txt","mime":"",)"
                                                   R"("relationship":"source"})"}}),
            "");
  // Object 10 gives up "a.txt" and asks for "b.txt", which the attached file already holds, so it
  // gets "b.txt (2)". The old key is gone, which leaves two keys and not three.
  EXPECT_EQ(tree_keys(document), (std::vector<std::string>{"b.txt", "b.txt (2)"}));
  // Both /F and /UF take the new name without the number, /Desc stays because the arguments did
  // not mention it, and the relationship is added at the end.
  EXPECT_EQ(object_text(document, 10),
            "<< /Type /Filespec /F (b.txt) /UF (b.txt) /EF << /F 11 0 R /UF 11 0 R >> /Desc (old) "
            "/AFRelationship /Source >>");
  // An empty mime removes the type, which sits on the embedded stream 11 and not on the file
  // specification; the stream's content must survive that rewrite.
  EXPECT_EQ(object_text(document, 11).find("/Subtype"), std::string::npos);
  EXPECT_NE(object_text(document, 11).find("hello"), std::string::npos);

  // A description removed alone leaves the tree as it is.
  const std::string names = syntax::object_to_bytes(*syntax::dict_get(**cos::catalog(document.reader()), "Names"));
  // A null description removes the entry, whereas leaving the key out, as the update above did,
  // keeps it.
  ASSERT_EQ(apply(document, {{"updateAttachment", R"({"attachment":"e10.0","description":null,"mime":"a/b"})"}}), "");
  EXPECT_EQ(syntax::object_to_bytes(*syntax::dict_get(**cos::catalog(document.reader()), "Names")), names);
  EXPECT_EQ(object_text(document, 10).find("/Desc"), std::string::npos);
  // A slash cannot stand inside a PDF name, so the type a/b is written as /a#2Fb.
  EXPECT_NE(object_text(document, 11).find("/Subtype /a#2Fb"), std::string::npos);

  // Renaming to nothing is refused just as attaching without a name is; e12.0 names an object that
  // the fixture does not define.
  for (const auto& [args, code] : std::vector<std::pair<std::string, std::string>>{
           {R"({"attachment":"e10.0","name":""})", "invalid-op"},
           {R"({"attachment":"e12.0","name":"c"})", "unknown-attachment"}}) {
    EXPECT_EQ(apply(document, {{"updateAttachment", args}}), code);
  }
}

// A file attachment annotation (12) holding a direct file specification, on page 3.
std::string held_fixture() {
  ::osmirapdf::testing::PdfFixture pdf;
  // The file specification is written inside annotation 12, so it has no object number and its id
  // is a path within the annotation. The catalog has no /Names, so any tree added by mistake would
  // be visible.
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [12 0 R] >>")
      .object(11, "<< /Type /EmbeddedFile /Length 5 >>\nstream\nhello\nendstream")
      .object(12, "<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 9 9] "
                  "/FS << /Type /Filespec /F (held.txt) /EF << /F 11 0 R >> >> >>");
  pdf.table("/Size 13 /Root 1 0 R");
  return pdf.bytes();
}

TEST(UpdateAttachmentTest, RenamingAFileOnlyAnAnnotationHoldsAddsNoTree) {
  Document document = open(held_fixture());
  const auto listed = attachments(document);
  ASSERT_EQ(listed.size(), 1u);
  // The id comes from the listing, since no simple form like "e10.0" exists for a direct file
  // specification.
  const std::string id = id_text(listed[0].id);
  ASSERT_EQ(apply(document, {{"updateAttachment", R"({"attachment":")" + id + R"(","name":"renamed.txt"})"}}), "");
  EXPECT_EQ(attachments(document).at(0).name, "renamed.txt");
  // The rename is written into annotation 12 itself. /F keeps its place with the new value, while
  // /UF was absent before and so is added at the end.
  EXPECT_NE(object_text(document, 12).find("/F (renamed.txt) /EF << /F 11 0 R >> /UF (renamed.txt)"),
            std::string::npos)
      << object_text(document, 12);
  EXPECT_EQ(catalog_text(document), "<< /Type /Catalog /Pages 2 0 R >>");
}

// Applies the deletion outside a log in order to get hold of the change record, which apply_ops
// does not hand to these tests. The operation writes to the store, so begin has to come first and
// commit last. A refusal is recorded as a failure and gives a null handle, hence the callers'
// check before using it.
ChangeRecordHandle delete_record(Document& document, const ElementId& attachment) {
  EXPECT_TRUE(begin(document, std::nullopt, TagMark::Ordinary).has_value());
  const auto applied = make_op<OpKind::DeleteAttachment>(DeleteAttachment{attachment})->apply(document);
  EXPECT_TRUE(applied.has_value()) << (applied ? "" : applied.error().message());
  EXPECT_TRUE(commit(document).has_value());
  return applied ? *applied : nullptr;
}

TEST(DeleteAttachmentTest, TakesTheFileOutOfTheTreeAndEveryAssociation) {
  // The file is associated in three ways at once: twice in the catalog's array object 8, alone in
  // page 3's direct array, and next to a reference that leads nowhere in annotation 5.
  Document document = open(listed_fixture("/AF 8 0 R", "/AF [10 0 R]",
                                          {{8, "[10 0 R 10 0 R 29 0 R]"},
                                           {5, "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /AF [10 0 R 29 0 R] >>"}}));
  const auto record = delete_record(document, kFilespec);
  ASSERT_NE(record, nullptr);
  const auto& change = dynamic_cast<const OpChangeRecord&>(*record);
  // The record tells what the deletion touched: the page and annotation flags come from their /AF
  // arrays, and the holder list is empty because no annotation carries the file as its own /FS.
  EXPECT_TRUE(change.removes_data);
  EXPECT_TRUE(change.held_by_page);
  EXPECT_TRUE(change.annotations_updated);
  EXPECT_TRUE(change.attachment_holders.empty());
  // The tree's last entry is gone, so /EmbeddedFiles is dropped from /Names, which itself stays as
  // an empty dictionary. The catalog still points at 8, because that array was edited in its own
  // object.
  EXPECT_EQ(catalog_text(document), "<< /Type /Catalog /Pages 2 0 R /Names << >> /AF 8 0 R >>");
  // Both references to 10 are removed, not just the first, and the unrelated 29 is kept even
  // though it leads to no object.
  EXPECT_EQ(object_text(document, 8), "[29 0 R]");
  // Page 3's array held nothing but the file, so the whole entry goes; annotation 5 still has
  // another reference and keeps its array.
  EXPECT_EQ(object_text(document, 3).find("/AF"), std::string::npos);
  EXPECT_NE(object_text(document, 5).find("/AF [29 0 R]"), std::string::npos);
  // The objects themselves stay.
  EXPECT_NE(object_text(document, 10), "none");
  EXPECT_TRUE(attachments(document).empty());
}

TEST(DeleteAttachmentTest, AFileAnAnnotationHoldsIsReportedAndStays) {
  Document document = open(held_fixture());
  const ElementId id = attachments(document).at(0).id;
  const auto record = delete_record(document, id);
  ASSERT_NE(record, nullptr);
  const auto& change = dynamic_cast<const OpChangeRecord&>(*record);
  // The deletion does not clear the annotation's /FS. It names annotation 12 as the holder in the
  // change record, and the file is therefore still listed afterwards.
  ASSERT_EQ(change.attachment_holders.size(), 1u);
  EXPECT_EQ(change.attachment_holders[0].attachment, id);
  EXPECT_EQ(change.attachment_holders[0].holder, ElementId::of_object(IdKind::Annot, {12, 0}));
  EXPECT_FALSE(change.held_by_page);
  EXPECT_EQ(attachments(document).size(), 1u);

  // A fresh copy of the document shows the other outcome: it has no object 10, so the id matches
  // no attachment and the batch is refused.
  Document other = open(held_fixture());
  EXPECT_EQ(apply(other, {{"deleteAttachment", R"({"attachment":"e10.0"})"}}), "unknown-attachment");
}

TEST(EmbeddedFilesMapTest, EqualTextsInTwoEncodingsAreNumberedOnRewrite) {
  // "é.txt" in PDFDocEncoding and in UTF-16BE.
  Document document = open(
      fixture("/Names << /EmbeddedFiles << /Names [<e92e747874> 10 0 R <feff00e9002e007400780074> 20 0 R] >> >>", "",
              {{20, "<< /Type /Filespec /F (b) >>"}}));
  // The map makes keys unique as it is read, comparing decoded text and not bytes. The two stored
  // keys differ as bytes but mean the same text, so the second becomes "(2)" before anything is
  // written.
  auto map = read_embedded_files(document.reader());
  ASSERT_TRUE(map);
  std::vector<std::string> keys;
  for (const auto& [key, value] : map->entries) keys.push_back(syntax::decode_text_string(key));
  EXPECT_EQ(keys, (std::vector<std::string>{"\xC3\xA9.txt", "\xC3\xA9.txt (2)"}));
  // The search goes from the file specification to its key, and it must return the key as the map
  // now holds it, with the number, or a later removal by that key would not match.
  auto found = find_attachment_key(*map, document.reader(), ElementId::of_object(IdKind::Attachment, {20, 0}));
  ASSERT_TRUE(found && *found);
  EXPECT_EQ(syntax::decode_text_string(**found), "\xC3\xA9.txt (2)");
}

TEST(EmbeddedFilesMapTest, OneHundredThousandEqualNamesStayLinear) {
  EmbeddedFilesMap map;
  // The first key has no number, so the 100,000th is "same (100000)". Trying the numbers from 2
  // upwards on each call would take about 5,000,000,000 probes in all, which is what would make a
  // slower search noticeable here.
  for (int i = 0; i < 100'000; ++i) insert_attachment_entry(map, unique_attachment_key(map, "same"), syntax::Object());
  EXPECT_EQ(map.entries.size(), 100'000u);
  EXPECT_TRUE(map.names_in_use.contains("same (100000)"));
  // A number freed by a removal is given again.
  erase_attachment_entry(map, syntax::encode_pdf_text_string("same (7)"));
  // The map still holds numbers up to 100000, yet the answer is 7 and not 100001, so freed numbers
  // must be remembered when an entry is erased.
  EXPECT_EQ(unique_attachment_key(map, "same"), "same (7)");
  // Asking without inserting gives the same key twice.
  EXPECT_EQ(unique_attachment_key(map, "same"), "same (7)");
}

TEST(EmbeddedFilesMapTest, SameObjectTellsReferencesFromValues) {
  const syntax::Object ref(syntax::ObjectId{4, 0});
  // Builds a new dictionary on each call, so the comparison below is between two separately built
  // values with equal content.
  const auto file_a = [] {
    syntax::Dictionary dict;
    syntax::dict_set_object(dict, "F", syntax::Object(syntax::PdfString{"a", false}));
    return syntax::Object(std::move(dict));
  };
  const syntax::Object dict = file_a();
  // References are equal when number and generation both match, direct values when their contents
  // match, and a reference does not equal a direct value.
  EXPECT_TRUE(same_object(ref, syntax::Object(syntax::ObjectId{4, 0})));
  EXPECT_FALSE(same_object(ref, syntax::Object(syntax::ObjectId{4, 1})));
  EXPECT_FALSE(same_object(ref, dict));
  EXPECT_TRUE(same_object(dict, file_a()));
  syntax::Array list{ref, dict, syntax::Object(syntax::ObjectId{5, 0}), ref};
  // Both copies of 4 0 R go, the first and the last entry, while the order of the remaining two is
  // unchanged.
  remove_matching_values(list, ref);
  EXPECT_EQ(syntax::object_to_bytes(syntax::Object(list)), "[<< /F (a) >> 5 0 R]");
}

TEST(EmbeddedFilesMapTest, DamagedTreesAndEntriesAreTolerated) {
  struct Row {
    std::string_view name;
    std::string catalog;
    std::string_view op;
    std::string args;
  };
  // Each operation is expected to apply despite the damage. Object 20 lists itself among its
  // /Kids, so reading that tree has to stop at a node already visited. In object 21 /F is a number
  // and /UF leads to no object, so the new type has no stream to go into.
  const Row rows[] = {
      {"a cyclic tree", "/Names << /EmbeddedFiles 20 0 R >>", "attachFile", attach_args("x")},
      {"/EF entries that are no references", "/Names << /EmbeddedFiles << /Names [(a) 21 0 R] >> >>",
       "updateAttachment", R"({"attachment":"e21.0","mime":"a/b"})"},
      {"/AF naming a missing object", "/AF [29 0 R 10 0 R] /Names << /EmbeddedFiles << /Names [(a) 10 0 R] >> >>",
       "deleteAttachment", R"({"attachment":"e10.0"})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Document document = open(fixture(row.catalog, "",
                                     {{20, "<< /Kids [20 0 R] /Names [(b) 10 0 R] >>"},
                                      {21, "<< /Type /Filespec /F (a) /EF << /F 5 /UF 28 0 R >> >>"}}));
    EXPECT_EQ(apply(document, {{std::string(row.op), row.args}}), "");
  }
}

TEST(AnnotationInventoryTest, ListsEveryPageWithItsRecords) {
  ::osmirapdf::testing::PdfFixture pdf;
  // Page 3's array mixes the cases: index 0 is null, 1 is object 5, 2 leads to no object, 3 and 4
  // are popups with the same parent, 5 is a widget and 6 a direct dictionary. Page 4's /Annots is
  // a dictionary instead of an array, and page 9 keeps its array in object 10.
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 9 0 R] /Count 3 >>")
      .object(3, "<< /Type /Page /Parent 2 0 R /Annots [null 5 0 R 28 0 R 6 0 R 7 0 R 8 0 R "
                 "<< /Subtype /Text >>] >>")
      .object(4, "<< /Type /Page /Parent 2 0 R /Annots << /Subtype /Text >> >>")
      .object(9, "<< /Type /Page /Parent 2 0 R /Annots 10 0 R >>")
      .object(10, "[5 0 R << /Subtype /Ink >>]")
      .object(5, "<< /Subtype /Highlight /F 4 >>")
      .object(6, "<< /Subtype /Popup /Parent 5 0 R >>")
      .object(7, "<< /Subtype /Popup /Parent 5 0 R >>")
      .object(8, "<< /Subtype /Widget /F -1 >>");
  pdf.table("/Size 11 /Root 1 0 R");
  const cos::Reader reader = ::osmirapdf::testing::open_bytes(pdf.bytes());
  auto inventory = collect_annotation_records(reader);
  ASSERT_TRUE(inventory);
  ASSERT_EQ(inventory->size(), 3u);
  const auto& first = (*inventory)[0].annotations;
  ASSERT_EQ(first.size(), 5u);  // null and the missing 28 skipped
  // The index is the position in the /Annots array, not in the list of records. Skipped entries
  // still count, so the first two records have indexes 1 and 3.
  EXPECT_EQ(first[0].index, 1u);
  EXPECT_EQ(first[0].flags, 4u);
  const ElementId popup6 = ElementId::of_object(IdKind::Annot, {6, 0});
  EXPECT_EQ(first[0].popup, popup6);  // the first popup naming it, not the second
  EXPECT_EQ(first[1].index, 3u);
  // The fourth record is widget 8, whose /F of -1 is no usable set of flags and is read as 0.
  EXPECT_EQ(first[3].flags, 0u);
  EXPECT_EQ(first[4].id, (ElementId{IdKind::Annot, syntax::ObjectId{3, 0}, {PathStep::name("Annots"), PathStep::index(6)}}));
  // A page whose /Annots is not an array still has its place in the inventory, with no records, so
  // the page positions stay in step.
  EXPECT_TRUE((*inventory)[1].annotations.empty());
  const auto& third = (*inventory)[2].annotations;
  ASSERT_EQ(third.size(), 2u);
  // Page 9's array is object 10, so a direct annotation in it is named by that object and index 1
  // alone. The one on page 3 is held by the page itself and needs /Annots in its path.
  EXPECT_EQ(third[1].id, (ElementId{IdKind::Annot, syntax::ObjectId{10, 0}, {PathStep::index(1)}}));

  // Annotation 5 stands on the first and third pages: found on the first.
  auto found = find_annotation_record(*inventory, ElementId::of_object(IdKind::Annot, {5, 0}));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->page, ElementId::of_object(IdKind::Page, {3, 0}));
  EXPECT_EQ(found->number, 5u);
  // A widget and a direct annotation are both found and then refused as not editable; 28 was
  // skipped when the records were collected, so it is unknown. The error carries the id that was
  // asked for.
  for (const auto& [id, code] : std::vector<std::pair<ElementId, std::string_view>>{
           {ElementId::of_object(IdKind::Annot, {8, 0}), "annotation-not-editable"},
           {third[1].id, "annotation-not-editable"},
           {ElementId::of_object(IdKind::Annot, {28, 0}), "unknown-annotation"}}) {
    const auto refused = find_annotation_record(*inventory, id);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), code);
    EXPECT_EQ(*refused.error().element(), id);
  }
}

}  // namespace
}  // namespace osmirapdf::ops::attachment_tests
