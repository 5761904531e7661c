// Pages of real documents copied into new documents with everything they carry, each
// written whole and held against the trusted tools: qpdf's check, page count, sizes
// and text against the source, every page's pixels, the fonts pdffonts lists, the
// fields qpdf reads from the form and the destinations pdfinfo lists.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/page_assembly.hpp"
#include "osmirapdf/testing/pdffonts.hpp"
#include "osmirapdf/testing/readers.hpp"
#include "osmirapdf/testing/saved_file.hpp"

namespace osmirapdf::ops {
namespace {
namespace page_copy_corpus {

namespace fs = std::filesystem;
namespace kit = ::osmirapdf::testing;
using syntax::Object;

// What one assembly leaves behind: the finished file, and what each copy reported about names,
// fields and links.
struct Assembled {
  std::string bytes;
  // In the order of the sources, with one entry per copy that succeeded. Tests assert the size
  // before they index it, because a failed copy adds none.
  std::vector<CarryResult> results;
};

// Every source (all pages, or the given indexes) copied in turn into one new document.
Assembled assemble(const std::vector<const cos::Reader*>& sources, const kit::AssemblyOptions& options = {},
                   std::optional<std::vector<std::size_t>> indexes = std::nullopt) {
  auto target = new_document_store("1.7", cos::Limits{});
  EXPECT_TRUE(target);
  Assembled out;
  // One set for the whole assembly, handed to each copy, so that names met in an earlier source
  // can be known when a later one is copied. Making it inside the loop would lose that.
  std::set<std::string> names;
  for (const cos::Reader* source : sources) {
    // `indexes` is passed on and not moved, since every source has to be copied with the same
    // selection.
    auto result = kit::copy_pages_into(*target, *source, names, options, indexes);
    EXPECT_TRUE(result) << (result ? "" : result.error().message());
    if (result) out.results.push_back(std::move(*result));
  }
  // Written once, after the last source, so the bytes hold all copies together.
  out.bytes = kit::written_file(*target);
  EXPECT_FALSE(out.bytes.empty());
  return out;
}

// The pages as pdftoppm draws them at 72 dpi on their crop boxes, by file name.
std::map<std::string, std::string> rendered(const fs::path& file, const std::string& password = "") {
  std::vector<std::string> argv{"pdftoppm", "-r", "72", "-cropbox"};
  // The password goes before the file name as an option of pdftoppm, and is left out entirely when
  // there is none.
  if (!password.empty()) argv.insert(argv.end(), {"-upw", password});
  // The last argument is a prefix for the images, not a file; pdftoppm adds the page number to it,
  // so each page gets a file of its own.
  argv.insert(argv.end(), {file.string(), std::string(kit::kOutputFolder) + "/p"});
  const kit::ToolFiles files = kit::cached_files(argv);
  EXPECT_EQ(files.result.exit_code, 0) << file;
  std::map<std::string, std::string> pages;
  // Directory order is unspecified, so the images go into a map by file name. Comparing two such
  // maps checks the number of pages, their numbers and every pixel at once.
  for (const auto& entry : fs::directory_iterator(files.folder))
    pages.emplace(entry.path().filename().string(), kit::read_file(entry.path()));
  return pages;
}

// The objects that FontFile, FontFile2 and FontFile3 entries name.
std::set<syntax::ObjectId> font_programs(const cos::Reader& reader) {
  std::set<syntax::ObjectId> programs;
  // Goes over every object the reader lists and not only those reached from a page, so a font
  // program left behind unused would be counted as well.
  for (const auto& [number, entry] : reader.entries()) {
    // Objects that do not load are passed over, as this is a count and not a check of the file.
    auto loaded = cos::load_object(reader, number, cos::GenerationCheck::Off, 0);
    if (!loaded) continue;
    const syntax::Dictionary* dict = model::dict_of(**loaded);
    if (dict == nullptr) continue;
    // The set counts a program once however many descriptors refer to it. Only references are
    // followed; an entry of another kind names no object.
    for (const char* key : {"FontFile", "FontFile2", "FontFile3"})
      if (const Object* program = syntax::dict_get(*dict, key); program && program->is_reference())
        programs.insert(*program->as_reference());
  }
  return programs;
}

// Each font once: font dictionaries of equal content are one object in a copy.
std::set<std::string> font_names(const fs::path& file) {
  // Object numbers are left out of the text because a copy numbers its objects anew; name, type
  // and embedding are what must agree.
  std::set<std::string> names;
  for (const kit::PdffontsRow& row : kit::pdffonts_rows(file))
    names.insert(row.name + " " + row.type + (row.embedded ? " embedded" : ""));
  return names;
}

// Each document is copied whole and held against its source from several sides, since a file can
// pass a structural check and still draw differently.
TEST(PageCopyCorpusTest, EveryPageCopiesIntoANewDocumentAsItWas) {
  kit::TempDir folder;
  for (const char* name : {"asymptote.pdf", "icccm.pdf", "auto-multiple-choice.en.pdf"}) {
    SCOPED_TRACE(name);
    const fs::path file = kit::corpus_file(name);
    const cos::Reader source = kit::open_bytes(kit::read_file(file));
    const Assembled copy = assemble({&source});
    // Compares the copy with the source, text included, and gives back the path of the saved file,
    // which the tools below then read.
    const fs::path out = kit::expect_saved_file_matches({.source = file, .source_password = "", .saved_password = "", .compare_text = true}, copy.bytes, folder.path(), name);
    EXPECT_EQ(rendered(out), rendered(file));
    EXPECT_EQ(font_names(out), font_names(file));
    const cos::Reader written = kit::open_bytes(copy.bytes);
    // At most as many, not exactly as many: equal programs may end up as one object in the copy.
    // More than the source has would mean a program was duplicated.
    EXPECT_LE(font_programs(written).size(), font_programs(source).size());
  }
}

TEST(PageCopyCorpusTest, AnEncryptedSourceCopiesWithoutItsCryptFilters) {
  const fs::path file = kit::corpus_file("icccm.pdf");
  // Encrypts the document with user password u, owner password o and a 256-bit key. The result is
  // only input for the copy and is not what the copy is compared with.
  const kit::MadeCopy encrypted = kit::qpdf_copy(file, {"--encrypt", "u", "o", "256", "--"});
  ASSERT_TRUE(!encrypted.path.empty());
  cos::OpenOptions options;
  // The user password has to be set before opening, since the strings and streams can only be read
  // decrypted with it.
  options.password = syntax::SecretBytes(std::string("u"));
  const cos::Reader source = kit::open_bytes(kit::read_file(encrypted.path), std::move(options));
  const Assembled copy = assemble({&source});
  // Two separate searches are needed: /Encrypt does not contain the text /Crypt. The first would
  // catch a filter left on a stream, the second an encryption entry in the trailer.
  EXPECT_EQ(copy.bytes.find("/Crypt"), std::string::npos);
  EXPECT_EQ(copy.bytes.find("/Encrypt"), std::string::npos);
  kit::TempDir folder;
  // Held against the unencrypted file the source was made from, so neither side needs a password
  // and any text still encrypted would show as a difference.
  const fs::path out = kit::expect_saved_file_matches({.source = file, .source_password = "", .saved_password = "", .compare_text = true}, copy.bytes, folder.path());
  EXPECT_EQ(rendered(out), rendered(file));
}

// The full names of the form's fields, by the page their first widget sits on.
std::vector<std::pair<std::string, int>> acroform_fields(const fs::path& file) {
  // Uses qpdf's own reading of the form, which makes the expected names independent of the code
  // being tested.
  const auto answer = kit::cached_command({"qpdf", "--json=2", "--json-key=acroform", file.string()});
  EXPECT_EQ(answer.exit_code, 0);
  const auto json = nlohmann::json::parse(answer.output);
  std::vector<std::pair<std::string, int>> fields;
  // qpdf lists a field once for each widget, so a name can come up several times; the first entry
  // decides the page. The vector keeps qpdf's order, and the comparisons below rely on it.
  std::set<std::string> seen;
  for (const auto& field : json.at("acroform").at("fields"))
    if (seen.insert(field.at("fullname").get<std::string>()).second)
      fields.emplace_back(field.at("fullname").get<std::string>(), field.at("pageposfrom1").get<int>());
  return fields;
}

TEST(PageCopyCorpusTest, FieldsOfADocumentCopiedTwiceAreRenamedOrLinked) {
  const fs::path file = kit::corpus_file("metadata/l3pdffield-textfield.pdf");
  const cos::Reader source = kit::open_bytes(kit::read_file(file));
  kit::TempDir folder;
  const auto pages = kit::qpdf_page_count(file);

  // With the default options, fields of the second copy whose names are taken get new ones.
  const Assembled renamed = assemble({&source, &source});
  const fs::path out = kit::kept_file(renamed.bytes, "renamed.pdf");
  EXPECT_EQ(kit::run_command({"qpdf", "--check", out.string()}).exit_code, 0);
  std::vector<std::pair<std::string, int>> expected;
  for (const auto& [name, page] : acroform_fields(file)) expected.emplace_back(name, page);
  // The second copy's pages follow the first's, so in a two-page source a field on page 1 is
  // expected again as name#2 on page 3. The second loop runs after the first because the copies'
  // fields are expected one whole copy after the other.
  for (const auto& [name, page] : acroform_fields(file)) expected.emplace_back(name + "#2", page + pages);
  EXPECT_EQ(acroform_fields(out), expected);

  // Linked: the second copy's widgets become kids of the first copy's fields.
  const Assembled linked = assemble({&source, &source}, {.fields = FieldMode::Link, .signatures = true, .annotations = true});
  const fs::path linked_out = kit::kept_file(linked.bytes, "linked.pdf");
  EXPECT_EQ(kit::run_command({"qpdf", "--check", linked_out.string()}).exit_code, 0);
  ASSERT_EQ(linked.results.size(), 2u);
  const cos::Reader written = kit::open_bytes(linked.bytes);
  // Reads the field tree itself, where a linked field must appear under its old name with no #2
  // beside it.
  const auto fields = model::read_field_tree(written);
  ASSERT_TRUE(fields);
  std::set<std::string> names;
  for (const auto& [name, id] : *fields) names.insert(name);
  std::set<std::string> source_names;
  for (const auto& [name, page] : acroform_fields(file)) source_names.insert(name);
  EXPECT_EQ(names, source_names);
  // Each note of the second copy must hold an element id, not another kind of outcome such as a
  // new name.
  for (const CarriedField& note : linked.results[1].field_notes)
    EXPECT_TRUE(std::holds_alternative<ElementId>(note.outcome));
  const auto answer = kit::cached_command({"qpdf", "--json=2", "--json-key=acroform", linked_out.string()});
  const auto json = nlohmann::json::parse(answer.output);
  // Collects all pages of each name. acroform_fields would not do here, as it keeps only the first
  // widget of a field.
  std::map<std::string, std::set<int>> pages_of;
  for (const auto& field : json.at("acroform").at("fields"))
    pages_of[field.at("fullname").get<std::string>()].insert(field.at("pageposfrom1").get<int>());
  // One page from each copy. A single page would mean the second copy's widgets were lost or put
  // on the first copy's page.
  for (const auto& [name, on] : pages_of) EXPECT_EQ(on.size(), 2u) << name;
}

// pdfinfo -dests: the destination names, each with its page.
std::map<std::string, int> destinations(const fs::path& file) {
  const auto answer = kit::cached_command({"pdfinfo", "-dests", file.string()});
  EXPECT_EQ(answer.exit_code, 0);
  std::map<std::string, int> dests;
  std::istringstream lines(answer.output);
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    // Each line holds a page number, the view and then the quoted name. A line that does not begin
    // with a number is skipped, as is one without a quote.
    std::istringstream fields(line);
    int page = 0;
    std::string view, name;
    if (!(fields >> page >> view)) continue;
    const auto quote = line.find('"');
    if (quote == std::string::npos) continue;
    // Taken from the first quote to the last, so a name that holds spaces or quotes itself comes
    // out whole.
    name = line.substr(quote + 1, line.rfind('"') - quote - 1);
    dests.emplace(name, page);
  }
  return dests;
}

// icccm.pdf's links give their pages explicitly; clsguide.pdf's name destinations.
TEST(PageCopyCorpusTest, LinksOfPagesCopiedTwiceLeadToTheirOwnCopies) {
 for (const char* name : {"icccm.pdf", "clsguide.pdf"}) {
  SCOPED_TRACE(name);
  const fs::path file = kit::corpus_file(name);
  const cos::Reader source = kit::open_bytes(kit::read_file(file));
  // Indexes count from 0, so 0 to 9 are pages 1 to 10. Taking only part of the document makes some
  // links point at pages that are not copied.
  std::vector<std::size_t> first_ten;
  for (std::size_t i = 0; i < 10; ++i) first_ten.push_back(i);
  // The same source twice puts the first copy on pages 1 to 10 and the second on 11 to 20.
  const Assembled copy = assemble({&source, &source}, {}, first_ten);
  ASSERT_EQ(copy.results.size(), 2u);
  kit::TempDir folder;
  const fs::path out = folder.path() / name;
  kit::write_file(out, copy.bytes);
  EXPECT_EQ(kit::run_command({"qpdf", "--check", out.string()}).exit_code, 0);
  EXPECT_EQ(kit::qpdf_page_count(out), 20);

  const std::map<std::string, int> source_dests = destinations(file);
  const std::map<std::string, int> dests = destinations(out);
  // The second copy carried each name the first did, under name#2, ten pages on.
  EXPECT_EQ(copy.results[1].renamed_destinations.empty(), std::string_view(name) == "icccm.pdf");
  std::set<std::string> carried;
  for (const TextPair& pair : copy.results[1].renamed_destinations) {
    carried.insert(pair.first);
    EXPECT_EQ(pair.second, pair.first + "#2");
    // Asserted first, because at() throws when the name is missing.
    ASSERT_TRUE(dests.contains(pair.first) && dests.contains(pair.second)) << pair.first;
    // The first copy holds the source's first ten pages in their old places, so the page numbers
    // agree without a shift; the second copy's lie ten higher.
    EXPECT_EQ(dests.at(pair.first), source_dests.at(pair.first));
    EXPECT_EQ(dests.at(pair.second), source_dests.at(pair.first) + 10);
  }
  // Nothing beyond the carried names and their #2 twins may remain, so destinations on pages left
  // behind must be gone. Without named destinations both sides are 0.
  EXPECT_EQ(dests.size(), 2 * carried.size());
  // Links to pages left behind are gone, their pages listed; every link left leads to
  // a page of the document.
  EXPECT_FALSE(copy.results[0].pages_with_removed_links.empty());
  // Only the numbers are compared, since the same source page is a different page in each copy.
  EXPECT_EQ(copy.results[0].pages_with_removed_links.size(), copy.results[1].pages_with_removed_links.size());
  // Counts the links that lead nowhere, read by pikepdf and not by the code under test. The
  // destination is taken from /Dest or, failing that, from a GoTo action; links with neither, such
  // as those to a web address, are skipped. A name is looked up in the /Dests name tree, after the
  // slash that a PDF name brings along is removed. A name that is not found, or a target that is
  // not one of the document's pages, counts as bad.
  const std::string script =
      "import sys, pikepdf\n"
      "pdf = pikepdf.open(sys.argv[1])\n"
      "pages = {p.objgen for p in pdf.pages}\n"
      "names = {}\n"
      "if '/Names' in pdf.Root and '/Dests' in pdf.Root.Names:\n"
      "  tree = pikepdf.NameTree(pdf.Root.Names.Dests)\n"
      "  for k in tree.keys(): names[k] = tree[k]\n"
      "bad = 0\n"
      "for p in pdf.pages:\n"
      "  for a in p.get('/Annots', []):\n"
      "    if a.get('/Subtype') != '/Link': continue\n"
      "    d = a.get('/Dest')\n"
      "    if d is None and '/A' in a and a.A.get('/S') == '/GoTo': d = a.A.D\n"
      "    if d is None: continue\n"
      "    if isinstance(d, (pikepdf.String, pikepdf.Name)): d = names.get(str(d).lstrip('/'))\n"
      "    if d is None or d[0].objgen not in pages: bad += 1\n"
      "print(bad)\n";
  // With -c, Python hands the first argument after the script over as sys.argv[1], which is the
  // file the script opens.
  const auto checked = kit::run_command({kit::python3(), "-c", script, out.string()});
  EXPECT_EQ(checked.exit_code, 0);
  // print ends its output with a newline, so a count of zero reads as "0\n".
  EXPECT_EQ(checked.output, "0\n");
 }
}

}  // namespace page_copy_corpus
}  // namespace
}  // namespace osmirapdf::ops
