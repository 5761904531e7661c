/*
 * Checks how file attachments are gathered from a PDF and how attachments, plain values and
 * annotations are found again by id. Most tests share the small file from document(), whose
 * strings become objects 1, 2, 3 and so on by position, so the ids in the checks are tied to that
 * order. One test builds its own file for directly nested nodes and pages, and the last one holds
 * back an object to see how a lookup reports data that has not arrived.
 */
#include "osmirapdf/model/attachments.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/model/annotation_lookup.hpp"
#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

using testing::open_objects;

ElementId page3() { return ElementId::of_object(IdKind::Page, {3, 0}); }
ElementId attachment(std::uint32_t n) { return ElementId::of_object(IdKind::Attachment, {n, 0}); }
// Turns a mixed list into a path: text becomes a name step and a number an index step. For example
// {"Annots", 1} means the second element of the Annots entry.
std::vector<PathStep> steps(std::initializer_list<std::variant<const char*, int>> items) {
  std::vector<PathStep> path;
  for (const auto& item : items) {
    if (const auto* name = std::get_if<const char*>(&item)) {
      path.push_back(PathStep::name(*name));
    } else {
      // The cast to unsigned needs an index of zero or more; -1 would turn into a huge index.
      path.push_back(PathStep::index(static_cast<std::uint64_t>(std::get<int>(item))));
    }
  }
  return path;
}

// A string's place in the list is its object number, so a new object belongs at the end. One put
// in the middle would shift the references and the ids that the tests spell out.
std::vector<std::string> document() {
  return {
      // 1
      "<< /Type /Catalog /Pages 2 0 R /AF [6 0 R 10 0 R] /Names << /EmbeddedFiles << /Names "
      "[(b.txt) 5 0 R (dup) 5 0 R (str) (plain.txt) (direct) << /Type /Filespec /F (d.txt) >>] "
      ">> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      // 3: the AF names 5 with another generation
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /AF [5 1 R] /Annots [4 0 R "
      "<< /Subtype /FileAttachment /FS << /F (inline.txt) >> >> << /Subtype /Text /FS 7 0 R >> "
      "<< /Subtype /FileAttachment >>] >>",
      "<< /Subtype /FileAttachment /FS 6 0 R /AF [7 0 R] >>",
      "<< /Type /Filespec /UF <FEFF00E9002E0074> /F (e.t) /Desc (about) /AFRelationship /Data "
      "/EF << /F 8 0 R >> >>",
      "<< /Type /Filespec /UF 3 /F (six.txt) /AFRelationship /Other /EF << /UF 9 0 R /F 8 0 R >> >>",
      "<< /Type /Filespec /F /name.bin >>",
      "<< /Type /EmbeddedFile /Subtype /text#2Fplain /Params << /Size 5 /CheckSum "
      "<5d41402abc4b2a76b9719d911017c592> /CreationDate (D:20240102030405Z) /ModDate (junk) >> "
      "/Length 5 >>\nstream\nhello\nendstream",
      "<< /Not /AStream >>",
      "<< /F (bad) /EF << /F 11 0 R >> >>",
      "<< /Params << /Size -1 /CheckSum <5d41402abc4b2a76b9719d911017c5> >> /Length 1 >>\n"
      "stream\nx\nendstream",
  };
}

// Entries come in the order they are first met: the EmbeddedFiles tree, then the catalog's AF,
// then the page and its annotations. Meeting a file specification again adds a holder to its
// entry, not a second entry.
TEST(AttachmentInventoryTest, ListsEachFilespecOnceWithEveryHolder) {
  const cos::Reader reader = open_objects(document());
  AttachmentInventory inventory;
  ASSERT_TRUE(collect_attachments(reader, inventory));
  const std::vector<AttachmentEntry>& e = inventory.entries;
  // Objects 5, 6, 10 and 7 plus two direct dictionaries. The name tree value (plain.txt) is a
  // string, and the last annotation has no FS, so neither gives an entry.
  ASSERT_EQ(e.size(), 6u);

  const ElementId annot4 = ElementId::of_object(IdKind::Annot, {4, 0});
  // A direct annotation has no object number of its own, so its id is the page object plus the
  // path to it.
  const ElementId direct_annot =
      ElementId::of_object(IdKind::Annot, {3, 0}, steps({"Annots", 1}));

  const AttachmentRecord& a = e[0].record;
  EXPECT_EQ(a.id, attachment(5));
  // Object 5 is also listed under "dup"; the key met first stays.
  EXPECT_EQ(a.key, "b.txt");
  // UF wins over F, which says "e.t". Its UTF-16 units 00E9 002E 0074 come out as UTF-8, where
  // 00E9 becomes the two bytes C3 A9.
  EXPECT_EQ(a.name, "\xC3\xA9.t");
  EXPECT_EQ(a.description, "about");
  EXPECT_EQ(a.relationship, AfRelationship::Data);
  EXPECT_TRUE(a.embedded);
  // The #2F inside the PDF name stands for a slash.
  EXPECT_EQ(a.mime, "text/plain");
  EXPECT_EQ(a.size, 5u);
  ASSERT_TRUE(a.checksum);
  EXPECT_EQ((*a.checksum)[0], 0x5d);
  EXPECT_EQ((*a.checksum)[15], 0x92);
  EXPECT_EQ(a.created, (syntax::PdfDate{0, 2024, 1, 2, 3, 4, 5}));
  // The ModDate text is "junk", which leaves the date unset and does not fail the whole
  // collection.
  EXPECT_FALSE(a.modified);
  // Both name tree entries count, so the same holder appears twice. The page names the object as 5
  // 1 R and still joins this entry, so the generation does not split it.
  EXPECT_EQ(a.holders, (std::vector<AttachmentHolder>{EmbeddedFilesHolder{}, EmbeddedFilesHolder{},
                                                      PageHolder{page3()}}));
  EXPECT_EQ(e[0].location, FilespecLocation(syntax::ObjectId{5, 0}));

  // A direct file specification in the root node of the tree.
  const std::vector<PathStep> direct_path = steps({"Names", "EmbeddedFiles", "Names", 7});
  // Names alternates keys and values: b.txt is at 0, its value at 1, and "direct" at 6, which puts
  // the dictionary at 7.
  EXPECT_EQ(e[1].record.id, ElementId::of_object(IdKind::Attachment, {1, 0}, direct_path));
  EXPECT_EQ(e[1].location, FilespecLocation(ValuePosition{syntax::ObjectId{1, 0}, direct_path}));
  EXPECT_EQ(e[1].record.key, "direct");
  EXPECT_FALSE(e[1].record.embedded);

  const AttachmentRecord& c = e[2].record;
  EXPECT_EQ(c.id, attachment(6));
  // UF is the number 3 here, not text, so the name falls back to F.
  EXPECT_EQ(c.name, "six.txt");
  EXPECT_FALSE(c.relationship);
  EXPECT_FALSE(c.embedded);  // EF/UF is not a stream, whatever EF/F is
  EXPECT_FALSE(c.mime);
  // The key comes from the name tree, and object 6 is reached only through AF and an annotation.
  EXPECT_FALSE(c.key);
  EXPECT_EQ(c.holders, (std::vector<AttachmentHolder>{
                           DocumentHolder{}, FileAttachmentHolder{page3(), annot4}}));

  const AttachmentRecord& d = e[3].record;
  EXPECT_EQ(d.id, attachment(10));
  EXPECT_TRUE(d.embedded);
  // Size is -1, and a negative size is dropped.
  EXPECT_FALSE(d.size);
  // The checksum has 30 hex digits, so 15 bytes where 16 are needed.
  EXPECT_FALSE(d.checksum);

  EXPECT_EQ(e[4].record.id, attachment(7));
  // F is written as a PDF name, not a string, and is still accepted.
  EXPECT_EQ(e[4].record.name, "name.bin");
  // The Text annotation also has FS 7 0 R but adds no holder, because its subtype is not
  // FileAttachment.
  EXPECT_EQ(e[4].record.holders,
            (std::vector<AttachmentHolder>{AnnotationHolder{page3(), annot4}}));

  const std::vector<PathStep> fs_path = steps({"Annots", 1, "FS"});
  EXPECT_EQ(e[5].record.id, ElementId::of_object(IdKind::Attachment, {3, 0}, fs_path));
  EXPECT_EQ(e[5].record.name, "inline.txt");
  EXPECT_EQ(e[5].record.holders,
            (std::vector<AttachmentHolder>{FileAttachmentHolder{page3(), direct_annot}}));

  // Catalog, page and the indirect annotation, the objects whose entries led to attachments. The
  // file specifications themselves are not in the set.
  EXPECT_EQ(inventory.inspected, (std::set<std::uint32_t>{1, 3, 4}));
  EXPECT_EQ(attachment_holder_kind(e[2].record.holders[1]), "fileAttachment");
}

TEST(AttachmentInventoryTest, AfByReferenceAndDirectPagesAndIntermediateNodes) {
  const cos::Reader reader = open_objects({
      "<< /Type /Catalog /Pages 2 0 R /AF 4 0 R /Names << /EmbeddedFiles << /Kids [<< /Names "
      "[(k) << /F (lost) >>] >>] >> >> >>",
      "<< /Type /Pages /Kids [<< /Type /Page /AF [5 0 R] /Annots [<< /AF [<< /F (in annot) >>] "
      ">>] >>] /Count 1 >>",
      "<< >>",
      "[<< /F (cat) >>]",
      "<< /F (five) >>",
  });
  auto records = list_attachments(reader);
  ASSERT_TRUE(records) << records.error().message();
  // The specification named "lost" is direct and sits in a kid that is itself direct, and it gives
  // no record. The first test shows that a direct one in the root node does.
  ASSERT_EQ(records->size(), 2u);
  // An AF held by reference addresses its elements inside the array object.
  EXPECT_EQ((*records)[0].id, ElementId::of_object(IdKind::Attachment, {4, 0}, steps({0})));
  EXPECT_EQ((*records)[0].name, "cat");
  // The direct page's AF (5) is not read; its direct annotation is.
  EXPECT_EQ((*records)[1].name, "in annot");
  ASSERT_EQ((*records)[1].holders.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<AnnotationHolder>((*records)[1].holders[0]));
}

TEST(AttachmentLookupTest, FindByIdAndElementValue) {
  const cos::Reader reader = open_objects(document());
  auto found = find_attachment(reader, attachment(7));
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->record.name, "name.bin");
  // The outer result tells whether reading worked, the inner one whether something was found.
  // Object 7 exists, but an id of another kind finds nothing and is no error.
  auto other_kind = find_attachment(reader, ElementId::of_object(IdKind::Annot, {7, 0}));
  ASSERT_TRUE(other_kind);
  EXPECT_FALSE(*other_kind);
  auto by_id = attachment_by_id(reader, attachment(5));
  ASSERT_TRUE(by_id && *by_id);
  EXPECT_EQ((*by_id)->location, FilespecLocation(syntax::ObjectId{5, 0}));
  EXPECT_TRUE(syntax::dict_contains((*by_id)->filespec, "EF"));

  // A read error fails the test here, so the EXPECT_FALSE checks below can only mean that the
  // value is absent.
  const auto value = [&](const ElementId& id) {
    auto result = element_value(reader, id);
    EXPECT_TRUE(result);
    return result ? *result : std::nullopt;
  };
  auto fs = value(ElementId::of_object(IdKind::Attachment, {3, 0}, steps({"Annots", 1, "FS"})));
  ASSERT_TRUE(fs && fs->is_dictionary());
  EXPECT_EQ(syntax::dict_get(*fs->as_dictionary(), "F")->as_string()->bytes(), "inline.txt");
  // A path from the trailer ends at the reference itself; it is not resolved to the catalog.
  EXPECT_EQ(value(ElementId::of_trailer(IdKind::Attachment, steps({"Root"}))),
            syntax::Object(syntax::ObjectId{1, 0}));
  // Object 8 is a stream, and the path walks its dictionary.
  EXPECT_EQ(value(ElementId::of_object(IdKind::Attachment, {8, 0}, steps({"Params", "Size"}))),
            syntax::Object(5));
  // Through a reference, past the end, and an object that does not exist.
  EXPECT_FALSE(value(ElementId::of_object(IdKind::Attachment, {1, 0}, steps({"Pages", "Kids"}))));
  EXPECT_FALSE(value(ElementId::of_object(IdKind::Attachment, {3, 0}, steps({"Annots", 9}))));
  EXPECT_FALSE(value(ElementId::of_object(IdKind::Attachment, {40, 0})));
}

TEST(AnnotationLookupTest, FindsWhereTheAnnotationLives) {
  const cos::Reader reader = open_objects(document());
  const auto locate = [&](const ElementId& id) {
    auto result = locate_annotation(reader, id);
    EXPECT_TRUE(result);
    return result ? *result : std::nullopt;
  };
  // The file has only 11 objects. An id without a path is turned into a position without looking
  // the object up.
  EXPECT_EQ(locate(ElementId::of_object(IdKind::Annot, {15, 0})),
            (AnnotationPosition{syntax::ObjectId{15, 0}, {}}));
  const std::vector<PathStep> second = steps({"Annots", 1});
  EXPECT_EQ(locate(ElementId::of_object(IdKind::Annot, {3, 0}, second)),
            (AnnotationPosition{syntax::ObjectId{3, 0}, second}));
  // Three misses: an id of the wrong kind, an index past the end, and a path from the trailer.
  EXPECT_FALSE(locate(ElementId::of_object(IdKind::Page, {3, 0}, second)));
  EXPECT_FALSE(locate(ElementId::of_object(IdKind::Annot, {3, 0}, steps({"Annots", 9}))));
  EXPECT_FALSE(locate(ElementId::of_trailer(IdKind::Annot, second)));
}

// Object 4, the Annots array, is withheld. Confirming index 0 needs that array, so the lookup must
// report pending data and not claim that the annotation is missing.
TEST(AnnotationLookupTest, PendingAnnotsIsAnError) {
  const cos::Reader reader = testing::open_withholding(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /Annots 4 0 R >>", "[<< /Subtype /Text >>]"},
      4);
  auto result = locate_annotation(reader, ElementId::of_object(IdKind::Annot, {4, 0}, steps({0})));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), cos::ReadError::Kind::DataPending);
}

}  // namespace
}  // namespace osmirapdf::model
