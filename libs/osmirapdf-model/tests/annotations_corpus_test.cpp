// Annotations, attachments and form field names of real documents, against what
// qpdf and pdfdetach report: every corpus page's annotations, attachments added at
// test time with qpdf, and a small fillable form written at test time.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/stream_data.hpp"
#include "osmirapdf/model/annotations.hpp"
#include "osmirapdf/model/attachments.hpp"
#include "osmirapdf/model/embedded_file.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/incremental_update.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using osmirapdf::testing::corpus_files;
using osmirapdf::testing::read_file;
using osmirapdf::testing::cached_command;
using osmirapdf::testing::run_command;
using osmirapdf::testing::TempDir;
using osmirapdf::testing::write_file;

// One annotation reduced to what both sides can report. The subtype has no leading slash and is
// empty when there is no readable name; the rectangle has its corners sorted, or is absent when it
// could not be read.
struct Annot {
  std::string subtype;
  std::optional<Rect> rect;
};

// A missing rectangle matches only another missing one. Coordinates may differ by less than 1e-4,
// because the two sides turn the numbers into text and back separately.
bool same(const Annot& a, const Annot& b) {
  if (a.subtype != b.subtype || a.rect.has_value() != b.rect.has_value()) return false;
  if (!a.rect) return true;
  const auto near = [](double x, double y) { return std::abs(x - y) < 1e-4; };
  return near(a.rect->x1, b.rect->x1) && near(a.rect->y1, b.rect->y1) &&
         near(a.rect->x2, b.rect->x2) && near(a.rect->y2, b.rect->y2);
}

std::string describe(const Annot& a) {
  std::ostringstream out;
  out << a.subtype;
  if (a.rect) out << " [" << a.rect->x1 << ' ' << a.rect->y1 << ' ' << a.rect->x2 << ' ' << a.rect->y2 << ']';
  return out.str();
}

// qpdf's objects by "N G R", with values resolved one reference at a time.
class QpdfObjects {
 public:
  explicit QpdfObjects(const json& objects) : objects_(objects) {}
  // Follows strings of the form "7 0 R", looked up under the key "obj:7 0 R", until something else
  // is reached. The result points into the parsed JSON and is not a copy. It is null when the
  // object is not listed or has neither a value nor a stream.
  const json* resolve(const json& value) const {
    const json* v = &value;
    // The limit of 32 hops ends a loop of references; the last string reached is then returned,
    // and callers drop it because it has the wrong type.
    for (int hops = 0; hops < 32 && v->is_string(); ++hops) {
      const std::string& s = v->get_ref<const std::string&>();
      // The shortest reference, "1 0 R", has five characters. Names such as "/Link" and ordinary
      // strings fail this test and are returned as they stand.
      if (s.size() < 5 || s.substr(s.size() - 2) != " R") return v;
      const auto it = objects_.find("obj:" + s);
      if (it == objects_.end()) return nullptr;
      if (it->contains("value")) {
        v = &(*it)["value"];
      } else if (it->contains("stream")) {
        // A stream object is represented by its dictionary, which is enough for reading entries.
        v = &(*it)["stream"]["dict"];
      } else {
        return nullptr;
      }
    }
    return v;
  }

 private:
  // Held by reference, so the JSON document must outlive this object and the pointers it hands
  // out.
  const json& objects_;
};

// Builds the expected lists from qpdf's JSON, one per page in page order. Anything malformed is
// skipped in the same way as in our_annotations, since the test compares the two lists by
// position.
std::vector<std::vector<Annot>> qpdf_annotations(const fs::path& file) {
  const auto result = cached_command({"qpdf", "--json", "--json-key=pages", "--json-key=qpdf", file.string()});
  EXPECT_TRUE(osmirapdf::testing::qpdf_succeeded(result)) << file;
  const json doc = json::parse(result.output);
  // The "qpdf" key holds an array of two: a header, then the map of objects that references are
  // looked up in.
  const QpdfObjects objects(doc["qpdf"][1]);
  std::vector<std::vector<Annot>> pages;
  for (const json& page : doc["pages"]) {
    // The list is added before the page is examined, so a page without annotations still takes its
    // place as an empty list and the page indexes stay aligned.
    std::vector<Annot>& annots = pages.emplace_back();
    const json* dict = objects.resolve(page["object"]);
    if (dict == nullptr || !dict->is_object() || !dict->contains("/Annots")) continue;
    const json* list = objects.resolve((*dict)["/Annots"]);
    if (list == nullptr || !list->is_array()) continue;
    for (const json& element : *list) {
      const json* annot = objects.resolve(element);
      if (annot == nullptr || !annot->is_object()) continue;
      Annot a;
      if (annot->contains("/Subtype")) {
        const json* subtype = objects.resolve((*annot)["/Subtype"]);
        // Drops the slash that qpdf writes before a name: "/Link" becomes "Link", the form
        // annot_subtype_name gives.
        if (subtype != nullptr && subtype->is_string()) a.subtype = subtype->get<std::string>().substr(1);
      }
      if (annot->contains("/Rect")) {
        const json* r = objects.resolve((*annot)["/Rect"]);
        std::vector<double> n;
        if (r != nullptr && r->is_array()) {
          for (const json& e : *r) {
            const json* x = objects.resolve(e);
            // Entries that are not numbers are left out, so [0 0 /X 10] yields three numbers and
            // therefore no rectangle.
            if (x != nullptr && x->is_number()) n.push_back(x->get<double>());
          }
        }
        if (n.size() == 4) {
          // A PDF rectangle may name any two opposite corners: [100 50 0 0] becomes 0 0 100 50.
          a.rect = Rect{std::min(n[0], n[2]), std::min(n[1], n[3]), std::max(n[0], n[2]), std::max(n[1], n[3])};
        }
      }
      annots.push_back(a);
    }
  }
  return pages;
}

// The same walk through the library's own readers. It uses EXPECT with an early return or
// continue, because ASSERT cannot be used in a function that returns a value.
std::vector<std::vector<Annot>> our_annotations(const cos::Reader& reader) {
  auto tree = read_page_tree(reader);
  EXPECT_TRUE(tree);
  std::vector<std::vector<Annot>> pages;
  if (!tree) return pages;
  for (std::size_t p = 0; p < tree->pages.size(); ++p) {
    std::vector<Annot>& annots = pages.emplace_back();
    const syntax::Object* entry = syntax::dict_get(tree->pages[p].dict, "Annots");
    if (entry == nullptr) continue;
    auto list = cos::resolve_owned(reader, *entry);
    EXPECT_TRUE(list);
    // Three things are checked in turn: the read succeeded, the entry resolved to an object, and
    // that object is an array.
    if (!list || !*list || !(**list)->is_array()) continue;
    const syntax::Array& elements = *(**list)->as_array();
    for (std::size_t i = 0; i < elements.size(); ++i) {
      auto annot = cos::resolve_owned(reader, elements[i]);
      EXPECT_TRUE(annot);
      if (!annot || !*annot || !(**annot)->is_dictionary()) continue;
      const syntax::Dictionary& dict = *(**annot)->as_dictionary();
      // The id depends on whether the Annots entry and the element are references or direct
      // values, so both are passed unresolved along with the index. That index counts skipped
      // elements too.
      const ElementId id = annotation_holder_id(tree->ids[p], *entry, elements[i], i);
      auto record = read_annotation_record(reader, id, i, dict);
      auto rect = annot_rect(reader, dict);
      EXPECT_TRUE(record && rect);
      if (!record || !rect) continue;
      annots.push_back(Annot{std::string(annot_subtype_name(record->kind)), *rect});
    }
  }
  return pages;
}

TEST(AnnotationsCorpusTest, AnnotationsPerPageAgreeWithQpdf) {
  std::size_t total = 0;
  for (const fs::path& file : corpus_files()) {
    SCOPED_TRACE(file.filename().string());
    const cos::Reader reader = testing::open_bytes(read_file(file));
    const auto ours = our_annotations(reader);
    const auto theirs = qpdf_annotations(file);
    // The sizes must agree before the loops below index both sides with the same p and i.
    ASSERT_EQ(ours.size(), theirs.size());
    for (std::size_t p = 0; p < ours.size(); ++p) {
      ASSERT_EQ(ours[p].size(), theirs[p].size()) << "page " << p + 1;
      for (std::size_t i = 0; i < ours[p].size(); ++i) {
        EXPECT_TRUE(same(ours[p][i], theirs[p][i]))
            << "page " << p + 1 << " annotation " << i << ": " << describe(ours[p][i]) << " vs "
            << describe(theirs[p][i]);
      }
      total += ours[p].size();
    }
  }
  EXPECT_GT(total, 1000u);  // the corpus is full of links; an empty walk would pass vacuously
}

std::string md5_hex_of(const fs::path& file) {
  const auto result = run_command({"md5sum", file.string()});
  EXPECT_EQ(result.exit_code, 0);
  // md5sum prints 32 hex digits followed by the file name; the digits alone are kept.
  return result.output.substr(0, 32);
}

// Lowercase with the high half of the byte first, to match md5sum: 0x3A becomes "3a".
std::string hex(const std::array<std::uint8_t, 16>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// qpdf attaches two files to the first and the last corpus document. The attachment list read here
// is then compared with pdfdetach's listing and extracted files, and with the inputs.
TEST(AnnotationsCorpusTest, AttachmentsAddedByQpdfMatchPdfdetach) {
  const auto files = corpus_files();
  ASSERT_FALSE(files.empty());
  TempDir dir;
  const fs::path notes = dir.path() / "notes.txt";
  const fs::path data = dir.path() / "data.bin";
  write_file(notes, "hello from the attachment test\n");
  std::string binary;
  // Gives byte values from 0 to 250, so the data contains zero bytes and bytes above 127 that text
  // handling would damage.
  for (int i = 0; i < 20000; ++i) binary += static_cast<char>((i * 7919) % 251);
  write_file(data, binary);

  for (const fs::path& source : {files.front(), files.back()}) {
    SCOPED_TRACE(source.filename().string());
    const fs::path out = dir.path() / "attached.pdf";
    // The notes file gets a type and a description but no key, and the checks at the end of the
    // loop expect its file name as the key. The data file is given its key explicitly.
    const auto made = run_command({"qpdf", source.string(), out.string(), "--add-attachment",
                                   notes.string(), "--mimetype=text/plain", "--description=Notes",
                                   "--", "--add-attachment", data.string(), "--key=data.bin", "--"});
    ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(made));

    const cos::Reader reader = testing::open_bytes(read_file(out));
    auto entries = attachment_entries(reader);
    ASSERT_TRUE(entries) << entries.error().message();

    const auto listed = cached_command({"pdfdetach", "-list", out.string()});
    ASSERT_EQ(listed.exit_code, 0);
    // A listing line looks like "1: notes.txt"; the name is what follows the first ": ".
    std::vector<std::string> names;
    std::istringstream lines(listed.output);
    std::string line;
    std::getline(lines, line);  // "2 embedded files"
    while (std::getline(lines, line)) names.push_back(line.substr(line.find(": ") + 2));
    // Entries and names are paired by index below, so the order has to agree with pdfdetach's as
    // well as the count.
    ASSERT_EQ(entries->size(), names.size());

    const fs::path saved = dir.path() / "saved";
    fs::create_directories(saved);
    ASSERT_EQ(run_command({"pdfdetach", "-saveall", "-o", saved.string(), out.string()}).exit_code, 0);

    for (std::size_t i = 0; i < names.size(); ++i) {
      const AttachmentEntry& entry = (*entries)[i];
      EXPECT_EQ(entry.record.name, names[i]);
      EXPECT_TRUE(entry.record.embedded);
      ASSERT_EQ(entry.record.holders.size(), 1u);
      // The files hang on the document's name tree and on no annotation, hence a single holder of
      // this kind.
      EXPECT_TRUE(std::holds_alternative<EmbeddedFilesHolder>(entry.record.holders[0]));
      const fs::path original = names[i] == "notes.txt" ? notes : data;
      auto stream = embedded_file_stream(reader, entry.filespec);
      ASSERT_TRUE(stream && *stream && (**stream)->is_stream());
      auto bytes = cos::decode_stream(reader, *(**stream)->as_stream(), std::nullopt);
      ASSERT_TRUE(bytes);
      // The decoded bytes are checked twice, against the file that was attached and against what
      // pdfdetach extracted.
      EXPECT_EQ(*bytes, read_file(original));
      EXPECT_EQ(*bytes, read_file(saved / names[i]));
      // The recorded size is that of the decoded data, not of the stream as stored.
      EXPECT_EQ(entry.record.size, read_file(original).size());
      ASSERT_TRUE(entry.record.checksum);
      EXPECT_EQ(hex(*entry.record.checksum), md5_hex_of(original));
    }
    const auto notes_entry = std::find_if(entries->begin(), entries->end(), [](const AttachmentEntry& e) {
      return e.record.name == "notes.txt";
    });
    // The iterator is dereferenced below, so a missing entry has to end the test here.
    ASSERT_NE(notes_entry, entries->end());
    EXPECT_EQ(notes_entry->record.mime, "text/plain");
    EXPECT_EQ(notes_entry->record.description, "Notes");
    EXPECT_EQ(notes_entry->record.key, "notes.txt");
  }
}

// The store's current values of the objects as an incremental update of base.
std::string append_update(std::string base, const cos::ObjectStore& store,
                          const std::vector<syntax::ObjectId>& ids, syntax::ObjectId root) {
  std::vector<std::pair<syntax::ObjectId, syntax::Object>> objects;
  for (const syntax::ObjectId id : ids) {
    auto value = store.get_object(id);
    EXPECT_TRUE(value && *value);
    // The three dereferences go through the read result, the optional object and its holder, and
    // the object is copied out. An id without a value fails the test and is left out of the
    // update.
    if (value && *value) objects.emplace_back(id, ***value);
  }
  return osmirapdf::testing::append_update(std::move(base), objects, root);
}

// Goes the other way from the test above: the library writes two embedded files into a store, the
// test links them from the catalog and appends the changes to a real document. qpdf, pdfdetach and
// the library's own reader must then accept the result.
TEST(AnnotationsCorpusTest, WrittenEmbeddedFilesReadBackWithPdfdetach) {
  const auto files = corpus_files();
  ASSERT_FALSE(files.empty());
  TempDir dir;
  // Disabling object streams makes qpdf write every object on its own, so the base contains no
  // compressed objects.
  const auto flattened = osmirapdf::testing::qpdf_copy(files.front(), {"--object-streams=disable"});
  ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(flattened.made));
  const std::string base = read_file(flattened.path);

  // The store is opened on the same bytes that the update is later appended to, so object numbers
  // in the store and in the file agree.
  cos::ObjectStore store(testing::open_bytes(base));
  const syntax::ObjectId root = *syntax::dict_get(store.trailer(), "Root")->as_reference();
  std::vector<EmbeddedFileSpec> specs(2);
  // In key order: a UTF-16 key starts with FE FF.
  specs[0].name = "table.csv";
  specs[0].mime = "text/csv";
  specs[0].description = "Figures";
  // Rows of ten numbers that cycle from 0 to 96; the first row is 0,1,2 and so on up to 9.
  for (int i = 0; i < 30000; ++i) specs[0].data += std::to_string(i % 97) + (i % 10 == 9 ? "\n" : ",");
  specs[1].name = "\xE6\x96\x87.txt";
  specs[1].data = "plain words\n";

  std::vector<syntax::ObjectId> written;
  syntax::Array names;
  for (const EmbeddedFileSpec& spec : specs) {
    const std::size_t before = store.journal().size();
    auto id = write_embedded_file(store, spec);
    ASSERT_TRUE(id) << id.error().message();
    // A write adds two journal entries, matching the two objects collected below: the embedded
    // stream and the file specification that refers to it.
    EXPECT_EQ(store.journal().size(), before + 2);
    auto filespec = store.get_object(*id);
    ASSERT_TRUE(filespec && *filespec);
    const syntax::Object* ef = syntax::dict_get(*(***filespec).as_dictionary(), "EF");
    // The call returns the id of the specification, so the stream's id has to be taken from its
    // /EF /F entry. Without it the update would lack the file data.
    written.push_back(*syntax::dict_get(*ef->as_dictionary(), "F")->as_reference());
    written.push_back(*id);
    // The Names array of a name tree alternates key and value, with the keys sorted; this is why
    // the order of specs matters.
    names.push_back(syntax::Object(syntax::pdf_text_string(spec.name)));
    names.push_back(syntax::Object(*id));
  }
  syntax::Dictionary tree;
  syntax::dict_set_object(tree, "Names", syntax::Object(std::move(names)));
  auto tree_id = store.add_object(syntax::Object(std::move(tree)));
  ASSERT_TRUE(tree_id);
  written.push_back(*tree_id);
  syntax::Dictionary name_dict;
  syntax::dict_set_ref(name_dict, "EmbeddedFiles", tree_id->number, tree_id->generation);
  // The lambda is called on the spot, so the new catalog is complete before set_at_path changes
  // the store. It works on a copy of the old dictionary, and setting Names replaces any such entry
  // of the base, which leaves these two files as the ones listed.
  ASSERT_TRUE(set_at_path(store, ElementId::of_object(IdKind::Page, root), [&] {
    auto catalog = store.get_object(root);
    syntax::Dictionary dict = *(***catalog).as_dictionary();
    syntax::dict_set_dict(dict, "Names", name_dict);
    return syntax::Object(std::move(dict));
  }()));
  // The catalog was changed too. The update contains just the ids in this list, so leaving it out
  // would make the new name tree unreachable.
  written.push_back(root);

  const fs::path out = dir.path() / "written.pdf";
  write_file(out, append_update(base, store, written, root));
  // qpdf exits with 0 only when it has neither errors nor warnings, so a file it had to repair
  // fails here.
  EXPECT_EQ(cached_command({"qpdf", "--check", out.string()}).exit_code, 0);

  const auto listed = cached_command({"pdfdetach", "-list", out.string()});
  ASSERT_EQ(listed.exit_code, 0);
  // The second name was stored as a PDF text string and must come back as the same UTF-8 bytes.
  EXPECT_EQ(listed.output, "2 embedded files\n1: table.csv\n2: \xE6\x96\x87.txt\n");
  const fs::path saved = dir.path() / "saved";
  fs::create_directories(saved);
  ASSERT_EQ(run_command({"pdfdetach", "-saveall", "-o", saved.string(), out.string()}).exit_code, 0);

  const cos::Reader reread = testing::open_bytes(read_file(out));
  auto records = list_attachments(reread);
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 2u);
  for (std::size_t i = 0; i < specs.size(); ++i) {
    SCOPED_TRACE(specs[i].name);
    const fs::path original = dir.path() / ("original" + std::to_string(i));
    write_file(original, specs[i].data);
    EXPECT_EQ(read_file(saved / specs[i].name), specs[i].data);
    // Records come in name tree order, the order of specs, so index i means the same file in both.
    const AttachmentRecord& record = (*records)[i];
    EXPECT_EQ(record.name, specs[i].name);
    EXPECT_EQ(record.key, specs[i].name);
    EXPECT_EQ(record.size, specs[i].data.size());
    ASSERT_TRUE(record.checksum);
    EXPECT_EQ(hex(*record.checksum), md5_hex_of(original));
    // The specs set no relationship, and this is the value read back in that case.
    EXPECT_EQ(record.relationship, AfRelationship::Unspecified);
  }
  EXPECT_EQ((*records)[0].mime, "text/csv");
  EXPECT_EQ((*records)[0].description, "Figures");
  // No type was set for the second file, so none may be reported.
  EXPECT_FALSE((*records)[1].mime);
}

TEST(AnnotationsCorpusTest, FieldNamesOfAHandWrittenFormAgreeWithQpdf) {
  testing::PdfFixture pdf;
  // Field 4 "person" has two children: 5 "name", a field merged with its widget, and 10 "choice",
  // a button with the widgets 6 and 7. Field 8 has its name in UTF-16 and the widget 9. The flags
  // 49152 are 32768 + 16384, the radio and no-toggle-to-off bits.
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 8 0 R] >> >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [5 0 R 6 0 R 7 0 R 9 0 R] >>")
      .object(4, "<< /T (person) /Kids [5 0 R 10 0 R] >>")
      .object(5, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Parent 4 0 R /Rect [10 10 100 30] /P 3 0 R >>")
      .object(10, "<< /T (choice) /FT /Btn /Ff 49152 /Kids [6 0 R 7 0 R] /Parent 4 0 R >>")
      .object(6, "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /Rect [10 40 30 60] /P 3 0 R >>")
      .object(7, "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /Rect [40 40 60 60] /P 3 0 R >>")
      .object(8, "<< /T <FEFF00E9007400E9> /FT /Tx /Kids [9 0 R] >>")
      .object(9, "<< /Type /Annot /Subtype /Widget /Parent 8 0 R /Rect [10 70 100 90] /P 3 0 R >>");
  // Size is the highest object number plus one, here 10 + 1.
  pdf.table("/Size 11 /Root 1 0 R");
  TempDir dir;
  const fs::path file = dir.path() / "form.pdf";
  write_file(file, pdf.bytes());

  const cos::Reader reader = testing::open_bytes(pdf.bytes());
  auto map = read_field_tree(reader);
  ASSERT_TRUE(map);

  const auto result = cached_command({"qpdf", "--json", "--json-key=acroform", file.string()});
  ASSERT_EQ(result.exit_code, 0);
  const json form = json::parse(result.output)["acroform"];
  // qpdf lists one entry per widget, named by its field; the terminal fields' names
  // must all be in the map, under the objects qpdf gives as parents.
  std::map<std::string, std::string> qpdf_names;
  for (const json& field : form["fields"]) {
    // Keyed by full name, so the two widgets of "choice" fall together and four widgets give three
    // names.
    qpdf_names[field["fullname"].get<std::string>()] = field["parent"].is_null()
                                                           ? field["object"].get<std::string>()
                                                           : field["parent"].get<std::string>();
  }
  ASSERT_EQ(qpdf_names.size(), 3u);
  for (const auto& [name, object] : qpdf_names) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(map->contains(name));
  }
  EXPECT_EQ(map->at("person.name"), (syntax::ObjectId{5, 0}));
  EXPECT_EQ(map->at("person.choice"), (syntax::ObjectId{10, 0}));
  // These bytes are the UTF-8 form of the UTF-16 name of object 8, 00E9 0074 00E9.
  EXPECT_EQ(map->at("\xC3\xA9t\xC3\xA9"), (syntax::ObjectId{8, 0}));
  EXPECT_EQ(map->size(), 4u);  // with the nameless-widget parent "person"

  // A widget's qualified name and its page link agree with the tree.
  auto widget_name = field_qualified_name(reader, {7, 0});
  ASSERT_TRUE(widget_name);
  // Widget 7 has no T of its own; the name is put together from its ancestors 10 and 4.
  EXPECT_EQ(*widget_name, "person.choice");
  auto links = page_widgets(reader, ElementId::of_object(IdKind::Page, {3, 0}));
  ASSERT_TRUE(links);
  // A link holds the number and generation of the widget, then those of its field. Widget 5 is its
  // own field, while 6, 7 and 9 lead to their parents.
  EXPECT_EQ(*links, (std::vector<WidgetLink>{{5, 0, 5, 0}, {6, 0, 10, 0}, {7, 0, 10, 0}, {9, 0, 8, 0}}));
}

}  // namespace
}  // namespace osmirapdf::model
