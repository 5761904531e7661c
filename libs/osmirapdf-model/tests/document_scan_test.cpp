/*
 * Checks the one-pass inventory that scan_document() makes of a document: metadata, private data,
 * thumbnails, external content, hidden layers, embedded files and objects nothing refers to. The
 * tests write object bodies as text, and a body's place in the list is its object number, which
 * the expected results then name. Inserting a body therefore means renumbering both the references
 * and the expectations. The last tests cover collect_object_numbers(), whose order the findings of
 * an edited document follow as well.
 */
#include "osmirapdf/model/document_scan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

using testing::open_objects;

// Takes /Length from the data, so a test can change the payload without counting bytes.
std::string stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

// Puts a /Renditions dictionary inside the given number of nested arrays, to probe how deep the
// scan looks.
std::string nested_renditions(int arrays) {
  return "<< /A " + std::string(arrays, '[') + "<< /Renditions 1 >>" + std::string(arrays, ']') +
         " >>";
}

// Mixes the forms a namespace scan has to cope with: double and single quotes, spaces around "=",
// an unquoted value and the same namespace declared twice.
const std::string kXmp =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf = 'http://www.w3.org/1999/"
    "02/22-rdf-syntax-ns#' xmlns:e=\"\" xmlns:b=bare xmlns:rdf='http://www.w3.org/1999/"
    "02/22-rdf-syntax-ns#'/></x:xmpmeta>";

TEST(DocumentScanTest, ObjectPassMetadataAndUnreferencedObjects) {
  const cos::Reader reader = open_objects({
      "<< /Type /Catalog /Pages 2 0 R /Metadata 3 0 R >>",
      "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
      stream("/Type /Metadata /Subtype /XML", kXmp),
      "<< /Type /Page /Parent 2 0 R /Thumb 5 0 R /PieceInfo << >> /Resources << /XObject "
      "<< /I 6 0 R /F 7 0 R /P 14 0 R >> >> >>",
      stream("", "thumb"),
      stream("/Type /XObject /Subtype /Image /OPI << >>", ""),
      stream("/Type /XObject /Subtype /Form /Ref << /F (other.pdf) >>", ""),
      stream("/Type /Metadata", "<x/>"),
      stream("/F (data.bin)", ""),
      "<< /Thumb 5 0 R >>",
      nested_renditions(32),
      nested_renditions(31),
      stream("/S 12", "hint"),
      stream("/Type /XObject /Subtype /Image", ""),
  });
  auto report = scan_document(reader);
  ASSERT_TRUE(report.has_value());
  // Object 3 is metadata too, but it belongs to the catalog and is reported in catalog_metadata
  // instead.
  EXPECT_EQ(report->metadata_streams, (std::vector<std::uint32_t>{8}));
  EXPECT_EQ(report->piece_info, (std::vector<std::uint32_t>{4}));
  // Object 10 also has a /Thumb, but it is not a page.
  EXPECT_EQ(report->thumbnails, (std::vector<std::uint32_t>{4}));
  // 6 has /OPI, 7 a /Ref, and 9 is a stream whose data sits in another file. 12 shows the depth
  // limit: /Renditions is found under 31 arrays, while under 32, in object 11, it is not.
  EXPECT_EQ(report->external_objects, (std::vector<std::uint32_t>{6, 7, 9, 12}));
  // 14 is missing here because the page's resources reach it. 13 looks like a hint stream, yet it
  // is listed, as this document has no linearization dictionary to explain it.
  EXPECT_EQ(report->unreferenced, (std::vector<std::uint32_t>{8, 9, 10, 11, 12, 13}));
  EXPECT_FALSE(report->linearization.has_value());
  ASSERT_TRUE(report->catalog_metadata.has_value());
  EXPECT_EQ(report->catalog_metadata->object, 3u);
  EXPECT_EQ(report->catalog_metadata->length, kXmp.size());
  EXPECT_EQ(report->catalog_metadata->namespaces,
            (std::vector<std::string>{"adobe:ns:meta/",
                                      "http://www.w3.org/1999/02/22-rdf-syntax-ns#"}));
}

TEST(DocumentScanTest, UndecodableMetadataKeepsTheStoredLength) {
  const cos::Reader reader = open_objects({
      "<< /Type /Catalog /Metadata 2 0 R >>",
      stream("/Type /Metadata /Filter /FlateDecode", "not deflate data"),
  });
  auto report = scan_document(reader);
  ASSERT_TRUE(report.has_value());
  ASSERT_TRUE(report->catalog_metadata.has_value());
  EXPECT_TRUE(report->catalog_metadata->namespaces.empty());
  // The stored size of "not deflate data" is 16 bytes; it stands in when there is no decoded
  // length to report.
  EXPECT_EQ(report->catalog_metadata->length, 16u);
  EXPECT_TRUE(report->metadata_streams.empty());
}

TEST(DocumentScanTest, LinearizationObjectsAreStructure) {
  const cos::Reader reader = open_objects({
      "<< /Type /Catalog >>",
      "<< /Linearized 1 /L 1000 /N 1 >>",
      stream("/S 12", "hint"),
      "<< /Type /Page >>",
  });
  auto report = scan_document(reader);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->linearization, 2u);
  // The linearization dictionary and its hint stream are not referenced either, but they are part
  // of the file's structure. That leaves the stray page, object 4.
  EXPECT_EQ(report->unreferenced, (std::vector<std::uint32_t>{4}));
}

TEST(DocumentScanTest, NamespacesOfAPacket) {
  EXPECT_FALSE(find_xmlns("xmln").has_value());
  EXPECT_EQ(find_xmlns("a xmlns"), 2u);
  // Nothing after the last quote opened, or no "=" at all: the search ends cleanly.
  EXPECT_EQ(xmp_namespaces("xmlns:a=\"A\" xmlns:b=\"B"), (std::vector<std::string>{"A"}));
  EXPECT_TRUE(xmp_namespaces("xmlns").empty());
  EXPECT_TRUE(xmp_namespaces("xmlns:a").empty());
  EXPECT_EQ(xmp_namespaces("xmlns=\"D\""), (std::vector<std::string>{"D"}));
}

TEST(DocumentScanTest, PendingDataEndsTheScan) {
  const cos::Reader reader = testing::open_withholding(
      {"<< /Type /Catalog >>", "<< /Type /Page >>", "<< /PieceInfo << >> >>"}, 3);
  auto report = scan_document(reader);
  // Pending data fails the whole scan. No partial report comes back that could be mistaken for a
  // complete one.
  ASSERT_FALSE(report.has_value());
  EXPECT_EQ(report.error().kind(), cos::ReadError::Kind::DataPending);
}

TEST(DocumentScanTest, HiddenLayersOfTheDefaultConfiguration) {
  auto layers = [](const std::string& oc_properties) {
    const cos::Reader reader = open_objects({
        "<< /Type /Catalog /OCProperties " + oc_properties + " >>",
        "<< /Type /OCG /Name (Layer 1) >>",
        "<< /Type /OCG >>",
        "<< /Type /OCG /Name <FEFF004C00E9> >>",
        "[2 0 R 3 0 R 9 0 R 4 0 R]",
    });
    auto report = scan_document(reader);
    EXPECT_TRUE(report.has_value());
    // ASSERT_TRUE cannot be used in a lambda that returns a value, so a failed scan is recorded
    // above and yields an empty list here.
    return report ? report->hidden_layers : std::vector<std::string>{};
  };
  // The result follows the order of /OFF. Object 9 does not exist and is skipped, object 3 has no
  // name but keeps its place, and object 4 counts as hidden although /ON lists it too.
  EXPECT_EQ(layers("<< /D << /OFF 5 0 R /ON [4 0 R] >> >>"),
            (std::vector<std::string>{"Layer 1", "", "L\xC3\xA9"}));
  EXPECT_TRUE(layers("<< /OCGs [2 0 R] >>").empty());
  // An /OFF that is not an array hides nothing.
  EXPECT_TRUE(layers("<< /D << /OFF /Layer >> >>").empty());
}

TEST(DocumentScanTest, EmbeddedFilesWhereverTheySit) {
  const cos::Reader reader = open_objects({
      "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(a) 3 0 R] >> >> "
      "/AF [3 0 R << /Type /Filespec /F (direct.txt) /EF << /F 4 0 R >> >>] >>",
      "<< /Type /Pages /Kids [] /Count 0 >>",
      "<< /Type /Filespec /F (a.txt) /EF << /F 4 0 R >> >>",
      stream("/Type /EmbeddedFile /Subtype /text#2Fplain", "0123456789"),
      // Nothing leads here.
      "<< /Type /Filespec /UF (orphan.bin) /EF << /F 6 0 R >> >>",
      stream("/Type /EmbeddedFile /Params << /Size 99 >>", "x"),
      stream("/Type /XObject /Subtype /Image /AF [8 0 R]", ""),
      "<< /Type /Filespec /F (img.txt) /EF << /F 4 0 R >> >>",
      "<< /Type /Filespec /F (gone.txt) /EF 20 0 R >>",
      "<< /Type /Filespec /F (plain.txt) >>",
  });
  auto report = scan_document(reader);
  ASSERT_TRUE(report.has_value());
  using P = FilePlace;
  // Numbered file specifications come in object order, and the direct one, which has no number,
  // comes last. Object 3 is reached by two routes but gives one finding with both places. The
  // orphan is listed without a place, and its size is the declared 99, not the single byte stored.
  // Objects 9 and 10 are left out: the /EF of one leads nowhere and the other has none.
  const std::vector<EmbeddedFileFinding> expected = {
      {10, {P::NameTree, P::AssociatedFile}, "a.txt", "text/plain", 3},
      {99, {}, "orphan.bin", std::nullopt, 5},
      {10, {P::AssociatedFile}, "img.txt", "text/plain", 8},
      {10, {P::AssociatedFile}, "direct.txt", "text/plain", std::nullopt},
  };
  EXPECT_EQ(report->embedded_files, expected);
}

TEST(CollectObjectNumbersTest, FileNumbersInOrderWithoutFreeEntries) {
  const cos::Reader reader =
      open_objects({"<< /Type /Catalog >>", "1", "2", "3"});
  // Entry 0 of the cross-reference table is a free one, hence the start at 1.
  EXPECT_EQ(collect_object_numbers(reader), (std::vector<std::uint32_t>{1, 2, 3, 4}));
}

TEST(CollectObjectNumbersTest, EditsKeepTheFileOrderAndCreatedObjectsComeLast) {
  cos::ObjectStore store(open_objects({"<< /Type /Catalog >>", "<< /A 1 >>", "<< /B 1 >>", "4"}));
  ASSERT_TRUE(store.put_object(syntax::ObjectId{2, 0}, syntax::Object(syntax::Dictionary{
      syntax::DictEntry{syntax::Name("PieceInfo"), syntax::Object(syntax::Dictionary{})}})));
  ASSERT_TRUE(store.delete_object(syntax::ObjectId{3, 0}));
  auto created = store.add_object(syntax::Object(syntax::Dictionary{
      syntax::DictEntry{syntax::Name("PieceInfo"), syntax::Object(syntax::Dictionary{})}}));
  ASSERT_TRUE(created.has_value());
  // The replaced object 2 keeps its place, the deleted 3 disappears, and the new object follows
  // those from the file.
  EXPECT_EQ(collect_object_numbers(store.reader()),
            (std::vector<std::uint32_t>{1, 2, 4, created->number}));
  auto report = scan_document(store.reader());
  ASSERT_TRUE(report.has_value());
  // /PieceInfo exists only in the edits, so finding it shows that the scan reads the edited state.
  EXPECT_EQ(report->piece_info, (std::vector<std::uint32_t>{2, created->number}));
}

}  // namespace
}  // namespace osmirapdf::model
