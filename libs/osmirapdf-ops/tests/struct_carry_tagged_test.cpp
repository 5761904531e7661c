// The structure carry on tagged files that weasyprint makes from a few lines of HTML:
// the copied elements read back from the store against pikepdf's walk of the source
// tree, the skeleton an untagged target gets against qpdf's JSON, and the whole carry
// saved and read by pdfinfo, qpdf, pikepdf and the ParentTree checker.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/name_tree.hpp"
#include "osmirapdf/model/page_placement.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/model/page_tree_writer.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/pages/copy_pages.hpp"
#include "osmirapdf/ops/pages/tags/carry_tree.hpp"
#include "osmirapdf/ops/pages/tags/copy_elements.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/page_assembly.hpp"
#include "osmirapdf/testing/readers.hpp"

namespace osmirapdf::ops {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace struct_carry_tagged {

namespace fs = std::filesystem;
namespace kit = ::osmirapdf::testing;
using syntax::Object;
using syntax::ObjectId;

// The forced break puts the second heading, the link and the list on page index 1, the page most
// tests copy. The phrases about Alpha and Beta are searched for later to tell the two pages apart,
// so rewording them here breaks those tests.
constexpr const char* kTwoPages = R"(<html lang="en"><head><title>Two</title></head><body>
<h1>First heading</h1><p>Alpha on page one.</p>
<h2 style="break-before: page">Second heading</h2><p>Beta on page two, <a href="https://example.org">a link</a>.</p>
<ul><li>One</li><li>Two</li></ul>
</body></html>)";

// One page with one heading and one paragraph. The Skip test also renders it without tags.
constexpr const char* kOnePage = R"(<html lang="en"><head><title>One</title></head><body>
<h1>Target</h1><p>The document copied into.</p></body></html>)";

// The stream is a temporary, so the HTML is flushed and closed at the end of that statement,
// before weasyprint reads it. The PDF/UA variant is what makes the output tagged. Both files are
// named after name, so two calls with the same name in one directory overwrite each other.
fs::path tagged_pdf(const fs::path& dir, const std::string& name, const std::string& html) {
  const fs::path source = dir / (name + ".html");
  std::ofstream(source) << html;
  const fs::path out = dir / (name + ".pdf");
  const auto made = kit::run_command({"weasyprint", "-q", "--pdf-variant", "pdf/ua-1", source.string(), out.string()});
  EXPECT_EQ(made.exit_code, 0) << made.output;
  return out;
}

// The source elements with content (marked content of a page without its own stream)
// on the page, in pre-order below the top-level Document element, each as its type
// and the identifiers it marks there; with "top", only those directly under Document.
std::vector<std::string> pikepdf_elements_on(const fs::path& file, int page_index, bool top) {
  // A bare integer in K belongs to the element's own Pg, while an MCR may name another page and
  // falls back to that Pg. An element with nothing of its own on the page is still listed when a
  // descendant has something there, as its type and a bare colon. The children are walked into a
  // separate list first, because whether the parent is printed, and ahead of them, depends on what
  // they yield.
  static const std::string script = R"py(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
page = pdf.pages[int(sys.argv[2])].objgen
top = sys.argv[3] == "1"
def kids(e):
    k = e.get("/K")
    return list(k) if isinstance(k, pikepdf.Array) else ([] if k is None else [k])
def element(e):
    return isinstance(e, pikepdf.Dictionary) and "/S" in e
def walk(e, depth, out):
    pg = e.get("/Pg")
    own = []
    for k in kids(e):
        if isinstance(k, int) and pg is not None and pg.objgen == page: own.append(k)
        elif isinstance(k, pikepdf.Dictionary) and k.get("/Type") == "/MCR" and "/Stm" not in k:
            kp = k.get("/Pg", pg)
            if kp is not None and kp.objgen == page: own.append(int(k.MCID))
    below = []
    for k in kids(e):
        if element(k): walk(k, depth + 1, below)
    if own or below:
        if not top or depth == 1: out.append(str(e.S)[1:] + ":" + ",".join(map(str, own)))
        out.extend(below)
root = pdf.Root.StructTreeRoot
out = []
for d in kids(root):
    for k in kids(d):
        if element(k): walk(k, 1, out)
print("\n".join(out))
)py";
  // The flag travels as text, and the script compares it with "1".
  const auto run = kit::run_command({kit::python3(), "-c", script, file.string(), std::to_string(page_index),
                                     top ? "1" : "0"});
  EXPECT_EQ(run.exit_code, 0);
  std::vector<std::string> lines;
  std::istringstream in(run.output);
  // When nothing is found the script still prints a newline, so the result is then one empty
  // string and not an empty vector.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Writes the same format as the script above, so that the two lists can be compared directly.
// Identifiers are gathered in a first pass over the kids and nested elements in a second: a P
// holding mark 3, a Link with mark 4, then mark 5 gives "P:3,5" followed by "Link:4". Object kids
// leave no trace here.
void flatten(const model::StructElement& element, std::vector<std::string>& out) {
  std::string line = element.type + ":";
  bool first = true;
  for (const model::StructKid& kid : element.kids)
    if (const auto* mcid = std::get_if<model::MarkedContentKid>(&kid)) {
      line += (first ? "" : ",") + std::to_string(mcid->mcid);
      first = false;
    }
  out.push_back(line);
  for (const model::StructKid& kid : element.kids)
    if (const auto* nested = std::get_if<model::ElementKid>(&kid)) flatten(nested->element, out);
}

// What the carry's own walk (a later step) finds for the copied page: the elements
// its ParentTree entries and those of its annotations name, with their ancestors.
std::set<ObjectId> needed_for(const cos::Reader& source, const syntax::Dictionary& page, ObjectId root) {
  std::set<ObjectId> needed;
  auto root_dict = cos::resolve_reference(source, root.number, root.generation);
  EXPECT_TRUE(root_dict);
  // Every entry of the ParentTree is read once, and the keys collected next are looked up in that
  // list.
  auto entries = model::number_tree_entries(source, *syntax::dict_get(*model::dict_of(**root_dict), "ParentTree"));
  EXPECT_TRUE(entries);
  std::vector<std::int64_t> keys;
  // A page uses the plural StructParents, whose entry lists the owners of its marks. Each
  // annotation uses the singular StructParent, whose entry names one object.
  if (const auto key = syntax::dict_get_int(page, "StructParents")) keys.push_back(*key);
  if (const Object* annots = syntax::dict_get(page, "Annots")) {
    auto list = cos::resolve(source, *annots);
    for (const Object& annot : *(*list)->as_array()) {
      auto dict = cos::resolve(source, annot);
      if (const auto key = syntax::dict_get_int(*model::dict_of(**dict), "StructParent")) keys.push_back(*key);
    }
  }
  for (const std::int64_t key : keys)
    for (const model::NumberTreeEntry& entry : *entries) {
      if (entry.key != key) continue;
      std::vector<ObjectId> starts;
      // A reference can lead to an array, as for a page, or be the owner itself, as for an
      // annotation, so it has to be resolved to tell which. Array items that are not references,
      // such as null for a mark without an owner, are passed over.
      if (const ObjectId* id = entry.value.as_reference()) {
        auto value = cos::resolve(source, entry.value);
        if (const syntax::Array* refs = (*value)->as_array()) {
          for (const Object& ref : *refs)
            if (ref.is_reference()) starts.push_back(*ref.as_reference());
        } else {
          starts.push_back(*id);
        }
      } else if (const syntax::Array* refs = entry.value.as_array()) {
        for (const Object& ref : *refs)
          if (ref.is_reference()) starts.push_back(*ref.as_reference());
      }
      // Climbs from each start through P. The root is tested before the insert, so it never enters
      // the set. An id already present ends the climb, because its ancestors were added when it
      // was first met; this also stops a cycle. The start is inserted before its P is read, so an
      // object without P, such as an OBJR named by the ParentTree, is still needed.
      for (ObjectId at : starts)
        for (int step = 0; step < 256 && at != root && needed.insert(at).second; ++step) {
          auto element = cos::resolve_reference(source, at.number, at.generation);
          const syntax::Dictionary* dict = model::dict_of(**element);
          const Object* p = dict ? syntax::dict_get(*dict, "P") : nullptr;
          if (p == nullptr || !p->is_reference()) break;
          at = *p->as_reference();
        }
    }
  return needed;
}

// Copies the source's page (by index) to the end of the target and carries the
// elements it needs; answers the prep as the copy left it.
TargetStructPrep carry_page(cos::ObjectStore& target, const cos::Reader& source, std::size_t index,
                            const StructCarry& carry) {
  // Runs the steps of the carry one at a time, so a test can look at the prep. The pages are
  // copied first, and one CopyContext then serves the merge plan and the element copy too: neither
  // is handed the new pages, so they can reach them only through that context and the target.
  auto tree = model::read_page_tree(source);
  EXPECT_TRUE(tree);
  model::CopyContext copy(source);
  auto pages = copy_pages_from_source(copy, target, std::vector{tree->pages.at(index)});
  EXPECT_TRUE(pages);
  // The page list is read, extended at its end and written back whole. Until write_page_tree()
  // runs, the copied page is not part of the target's page tree.
  auto list = model::page_refs(target);
  EXPECT_TRUE(list);
  EXPECT_TRUE(model::import_page(*list, pages->at(0), model::PagePosition::end()));
  EXPECT_TRUE(model::write_page_tree(std::move(*list)));

  // The context describes the source side alone: its reader, its parsed tree, the root's id and
  // the elements to bring. The root is taken as a reference from the catalog, so the source must
  // hold its StructTreeRoot as an indirect object.
  StructCarryContext context;
  context.source = &source;
  auto source_tree = model::read_struct_tree(source);
  EXPECT_TRUE(source_tree && *source_tree);
  context.source_tree = std::move(**source_tree);
  auto catalog = cos::catalog(source);
  context.source_root = *syntax::dict_get(**catalog, "StructTreeRoot")->as_reference();
  context.needed = needed_for(source, tree->pages.at(index).dict, context.source_root);
  // With nothing needed, the copy would succeed without copying any element, and the tests built
  // on it would check little.
  EXPECT_FALSE(context.needed.empty());

  // The order is fixed by what each call consumes: the plan needs the prep, and the element copy
  // needs both. The prep also names the element the copies are attached to, which is where the
  // Wrapped test finds its Part.
  auto prep = prepare_target_struct_tree(target, carry);
  EXPECT_TRUE(prep);
  auto plan = plan_struct_merge(context, target, copy, *prep);
  EXPECT_TRUE(plan) << (plan ? "" : plan.error().message());
  auto ids = copy_struct_elements(context, target, copy, *prep, *plan);
  EXPECT_TRUE(ids) << (ids ? "" : ids.error().message());
  EXPECT_TRUE(context.renames.empty());  // one producer's roles mean one thing
  return *prep;
}

TEST(StructCarryTaggedTest, CopiedPageBringsItsElementsUnderTheTargetsDocument) {
  const kit::TempDir dir;
  const fs::path file = tagged_pdf(dir.path(), "two", kTwoPages);
  const cos::Reader source = kit::open_bytes(kit::read_file(file));
  // A store made from scratch has no structure of its own, so the carry has to build the root and
  // the Document element as well.
  auto created = new_document_store("1.7", {});
  ASSERT_TRUE(created);
  cos::ObjectStore target = std::move(*created);
  carry_page(target, source, 1, StructCarry{StructCarry::Plain{}});

  auto tree = model::read_struct_tree(target.reader());
  ASSERT_TRUE(tree && *tree);
  ASSERT_EQ((*tree)->elements.size(), 1u);
  const model::StructElement& document = (*tree)->elements.front();
  EXPECT_EQ(document.type, "Document");
  // Flattening starts at the kids of Document because the script starts there too; including
  // Document itself would put an extra line in front. The identifiers must equal the source's,
  // since they refer to marks inside the copied page content.
  std::vector<std::string> copied;
  for (const model::StructKid& kid : document.kids)
    if (const auto* element = std::get_if<model::ElementKid>(&kid)) flatten(element->element, copied);
  const std::vector<std::string> expected = pikepdf_elements_on(file, 1, false);
  // Guards the comparison below against a script that finds next to nothing.
  EXPECT_GE(expected.size(), 5u);
  EXPECT_EQ(copied, expected);

  // Saved, the untagged target shows its new root and its tagged flag to qpdf.
  const fs::path out = dir.path() / "carried.pdf";
  std::ofstream(out, std::ios::binary) << kit::written_file(target);
  const auto json = kit::run_command({"qpdf", "--json=2", "--json-key=qpdf", out.string()});
  ASSERT_EQ(json.exit_code, 0);
  // In version 2 of qpdf's JSON the second item of the "qpdf" array holds the objects, keyed
  // "obj:" plus the reference. A trailer Root of "1 0 R" is therefore looked up as "obj:1 0 R".
  const nlohmann::json objects = nlohmann::json::parse(json.output)["qpdf"][1];
  const std::string root_ref = objects["trailer"]["value"]["/Root"];
  const nlohmann::json catalog = objects["obj:" + root_ref]["value"];
  // The whole dictionary is compared, so a MarkInfo with any entry beside Marked fails too.
  EXPECT_EQ(catalog["/MarkInfo"], nlohmann::json({{"/Marked", true}}));
  const std::string struct_root = catalog["/StructTreeRoot"];
  const nlohmann::json root = objects["obj:" + struct_root]["value"];
  EXPECT_EQ(root["/Type"], "/StructTreeRoot");
  ASSERT_EQ(root["/K"].size(), 1u);
  EXPECT_EQ(objects["obj:" + std::string(root["/K"][0])]["value"]["/S"], "/Document");
  EXPECT_EQ(kit::run_command({"qpdf", "--check", out.string()}).exit_code, 0);
}

TEST(StructCarryTaggedTest, WrappedCopyHangsUnderOnePartInTheTargetsDocument) {
  const kit::TempDir dir;
  const fs::path file = tagged_pdf(dir.path(), "two", kTwoPages);
  const cos::Reader source = kit::open_bytes(kit::read_file(file));
  cos::ObjectStore target(kit::open_bytes(kit::read_file(tagged_pdf(dir.path(), "one", kOnePage))));
  auto before = model::read_struct_tree(target.reader());
  ASSERT_TRUE(before && *before);
  ASSERT_EQ((*before)->elements.size(), 1u);
  // Counted before the carry, so that exactly one more kid can be required afterwards, however
  // many elements were copied.
  const std::size_t kids_before = (*before)->elements.front().kids.size();

  const TargetStructPrep prep = carry_page(target, source, 1, StructCarry{StructCarry::Wrapped{"Annex"}});
  // For a wrapped carry, attach_parent is the new Part and not the Document, and its T holds the
  // title that was asked for.
  auto part = target.get_object(prep.attach_parent);
  ASSERT_TRUE(part && *part);
  const syntax::Dictionary& part_dict = *(**part)->as_dictionary();
  EXPECT_EQ(*syntax::dict_get(part_dict, "T"), Object(syntax::PdfString{"Annex"}));

  auto after = model::read_struct_tree(target.reader());
  ASSERT_TRUE(after && *after);
  ASSERT_EQ((*after)->elements.size(), 1u);
  const model::StructElement& document = (*after)->elements.front();
  // The Part has to be the last kid: the target's own content keeps its place in reading order,
  // and the copied page follows it.
  ASSERT_EQ(document.kids.size(), kids_before + 1);
  const auto* wrapper = std::get_if<model::ElementKid>(&document.kids.back());
  ASSERT_NE(wrapper, nullptr);
  EXPECT_EQ(wrapper->element.type, "Part");
  EXPECT_EQ(wrapper->element.object, prep.attach_parent);
  // weasyprint's ParentTree names the OBJR of a link, not its element: that OBJR comes
  // along as an orphan, after the elements, and is an object kid of the Part.
  std::vector<std::string> top;
  std::size_t object_kids = 0;
  for (const model::StructKid& kid : wrapper->element.kids) {
    const auto* element = std::get_if<model::ElementKid>(&kid);
    if (element == nullptr) {
      ++object_kids;
      continue;
    }
    // Seeing an element after an object kid would mean the orphan was put among the elements, so
    // the count must still be 0 whenever an element is met.
    EXPECT_EQ(object_kids, 0u);
    std::vector<std::string> lines;
    flatten(element->element, lines);
    // The first line that flatten() writes is the element's own, which is what the script prints
    // with its top flag set. The nested lines are dropped.
    top.push_back(lines.front());
  }
  EXPECT_FALSE(top.empty());
  EXPECT_EQ(top, pikepdf_elements_on(file, 1, true));
  // Page two has a single link, hence a single orphan.
  EXPECT_EQ(object_kids, 1u);
}

// What a saved carry must pass: qpdf's check, and the checker's agreement between the
// pages' and annotations' keys and the ParentTree.
void expect_sound(const fs::path& file) {
  // qpdf exits with 0 only when it has neither errors nor warnings, so a file that it merely
  // repairs while reading fails here as well.
  EXPECT_EQ(kit::run_command({"qpdf", "--check", file.string()}).exit_code, 0) << file;
  const auto checked = kit::run_command({kit::python3(), OSMIRA_PARENT_TREE_CHECK, file.string()});
  EXPECT_EQ(checked.exit_code, 0) << file << ":\n" << checked.output;
}

// Copies the source pages (by index) to the end of the target with the carry, and
// saves the target.
kit::Assembly carry_and_save(cos::ObjectStore& target, const cos::Reader& source, std::vector<std::size_t> indexes,
                             const StructCarry& carry, const fs::path& out) {
  // The set of names starts empty for each call, so nothing in it passes from one carry to the
  // next on the same target.
  std::set<std::string> names;
  auto copied = kit::copy_pages_into(target, source, names, {.structure = carry}, std::move(indexes));
  EXPECT_TRUE(copied) << (copied ? "" : copied.error().message());
  // The file is written even if the copy failed, and the caller then gets an empty Assembly; the
  // failed expectation above has already marked the test. Writing does not use up the store, so a
  // test can carry again into the same target and save over the same path.
  std::ofstream(out, std::ios::binary) << kit::written_file(target);
  return copied ? *copied : kit::Assembly{};
}

// Leading spaces are kept, because document_kids() reads the depth of each element from them.
std::vector<std::string> struct_text(const fs::path& file) {
  const auto listed = kit::run_command({"pdfinfo", "-struct-text", file.string()});
  EXPECT_EQ(listed.exit_code, 0) << file;
  std::vector<std::string> lines;
  std::istringstream in(listed.output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The listing cut into the subtrees of the Document element's kids (two spaces deep).
std::vector<std::vector<std::string>> document_kids(const std::vector<std::string>& lines) {
  // A line with exactly two leading spaces opens a new kid, and deeper lines join the latest one.
  // With "  H1", "    text", "  P" the result is two blocks, of two lines and one. Lines indented
  // less, such as the Document's own, are dropped, as are deeper lines that come before any kid.
  std::vector<std::vector<std::string>> kids;
  for (const std::string& line : lines) {
    if (line.rfind("  ", 0) != 0) continue;
    if (line[2] != ' ') kids.emplace_back();
    if (!kids.empty()) kids.back().push_back(line);
  }
  return kids;
}

// The phrase has to lie within a single line of the listing; text broken across two lines is not
// found.
bool mentions(const std::vector<std::string>& block, const std::string& text) {
  for (const std::string& line : block)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

TEST(StructCarryTaggedTest, PlainCarryKeepsTheTargetsTreeAndAddsTheCopiedElements) {
  const kit::TempDir dir;
  const fs::path a = tagged_pdf(dir.path(), "a", kTwoPages);
  const fs::path b = tagged_pdf(dir.path(), "b", kOnePage);
  const cos::Reader source = kit::open_bytes(kit::read_file(a));
  cos::ObjectStore target(kit::open_bytes(kit::read_file(b)));
  const fs::path out = dir.path() / "out.pdf";
  const kit::Assembly carried = carry_and_save(target, source, {1}, StructCarry{StructCarry::Plain{}}, out);
  // Touched pages are what the Skip test gets for pages that lose their tags; a carry that brings
  // the elements along has none to list.
  EXPECT_TRUE(carried.structure.touched_pages.empty());
  EXPECT_TRUE(carried.structure.renames.empty());
  expect_sound(out);

  // B's tree as it was, then A's Document kids with content on page 2, as A lists them.
  const std::vector<std::string> before = struct_text(b);
  const std::vector<std::string> after = struct_text(out);
  // Must come before the slices below: they step before.size() lines into the new listing, which
  // has to be at least that long.
  ASSERT_GT(after.size(), before.size());
  EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(before.size())),
            before);
  // What follows the target's old lines starts at the depth of a Document kid, with no second
  // Document line, so it can be cut into blocks in the same way as the source's listing.
  const auto added = document_kids(std::vector<std::string>(after.begin() + static_cast<std::ptrdiff_t>(before.size()),
                                                            after.end()));
  std::vector<std::vector<std::string>> expected;
  // The source's blocks are sorted out by their text and not by page: the one with the paragraph
  // of page one is left out, and the rest must match the copy line by line.
  for (const auto& kid : document_kids(struct_text(a)))
    if (!mentions(kid, "Alpha on page one")) expected.push_back(kid);
  ASSERT_FALSE(expected.empty());
  EXPECT_TRUE(mentions(expected.back(), "Beta on page two"));
  EXPECT_EQ(added, expected);

  // The link was named by its OBJR, not its element: its key went, and the copied
  // Link element holds no object reference for it.
  const auto annots = page_annot_refs(target, carried.new_pages.at(0).number);
  // The annotation itself is still copied, exactly one for the page's single link. What it loses
  // is StructParent, since a key without a matching ParentTree entry would fail the checker.
  ASSERT_TRUE(annots && annots->size() == 1);
  auto link = target.get_object(annots->front());
  ASSERT_TRUE(link && *link);
  EXPECT_FALSE(syntax::dict_contains(*(**link)->as_dictionary(), "StructParent"));
}

TEST(StructCarryTaggedTest, EachWrappedCarryMakesOnePartWithTheTitle) {
  const kit::TempDir dir;
  const fs::path a = tagged_pdf(dir.path(), "a", kTwoPages);
  const cos::Reader source = kit::open_bytes(kit::read_file(a));
  cos::ObjectStore target(kit::open_bytes(kit::read_file(tagged_pdf(dir.path(), "b", kOnePage))));
  const fs::path out = dir.path() / "out.pdf";
  // The target starts with one page, gains one here and two in the next call, which gives the 4 in
  // the expected output. Page index 1 is copied both times, and the second carry must make a Part
  // of its own instead of joining the first. Both write to the same path, so the checks see the
  // final state.
  carry_and_save(target, source, {1}, StructCarry{StructCarry::Wrapped{"Annex"}}, out);
  carry_and_save(target, source, {0, 1}, StructCarry{StructCarry::Wrapped{"Whole"}}, out);
  expect_sound(out);

  static const std::string script = R"py(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
def kids(e):
    k = e.get("/K")
    return list(k) if isinstance(k, pikepdf.Array) else ([] if k is None else [k])
document = kids(pdf.Root.StructTreeRoot)[0]
for k in kids(document):
    if isinstance(k, pikepdf.Dictionary) and k.get("/S") == "/Part":
        print(str(k.get("/T")), len(pdf.pages))
)py";
  // The script prints Part elements directly under Document and ignores the target's own kids, so
  // two lines in this order mean one Part per carry, in the order they were made.
  const auto parts = kit::run_command({kit::python3(), "-c", script, out.string()});
  ASSERT_EQ(parts.exit_code, 0);
  EXPECT_EQ(parts.output, "Annex 4\nWhole 4\n");
}

TEST(StructCarryTaggedTest, SkipIntoAnUntaggedTargetDropsTheKeysAndListsThePages) {
  const kit::TempDir dir;
  const fs::path a = tagged_pdf(dir.path(), "a", kTwoPages);
  const fs::path plain_html = dir.path() / "plain.html";
  std::ofstream(plain_html) << kOnePage;
  const fs::path plain = dir.path() / "plain.pdf";
  // tagged_pdf() cannot be used here, as it always asks for the tagged variant. Leaving that
  // option out gives the same content without a structure tree.
  ASSERT_EQ(kit::run_command({"weasyprint", "-q", plain_html.string(), plain.string()}).exit_code, 0);
  const cos::Reader source = kit::open_bytes(kit::read_file(a));
  cos::ObjectStore target(kit::open_bytes(kit::read_file(plain)));
  const fs::path out = dir.path() / "out.pdf";
  const kit::Assembly carried = carry_and_save(target, source, {0, 1}, StructCarry{StructCarry::Skip{}}, out);
  expect_sound(out);
  std::vector<records::ElementId> pages;
  // The expected list is built from the new page objects in copy order, so every copied page must
  // be reported, in that order and under the kind Page.
  for (const ObjectId page : carried.new_pages) pages.push_back(records::ElementId::of_object(records::IdKind::Page, page));
  EXPECT_EQ(carried.structure.touched_pages, pages);

  static const std::string script = R"py(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
for page in pdf.pages:
    annots = page.obj.get("/Annots") or []
    print("/StructParents" in page.obj, sum("/StructParent" in a for a in annots))
)py";
  const auto keys = kit::run_command({kit::python3(), "-c", script, out.string()});
  ASSERT_EQ(keys.exit_code, 0);
  // One line for the target's own page and one for each of the two copied. No page may keep
  // StructParents and no annotation StructParent, because the target has no ParentTree for them to
  // point into.
  EXPECT_EQ(keys.output, "False 0\nFalse 0\nFalse 0\n");
}

TEST(StructCarryTaggedTest, IdsRolesAndClassesMergeIntoTheTargetsRoot) {
  const kit::TempDir dir;
  // pikepdf gives A's page-2 heading and paragraph the IDs B and C, B's heading and
  // paragraph A and B, and both a RoleMap and a ClassMap entry of the same name.
  static const std::string script = R"py(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1], allow_overwriting_input=True)
page = pdf.pages[int(sys.argv[2])].objgen
ids = sys.argv[3].split(",")
root = pdf.Root.StructTreeRoot
found = []
def walk(e, depth=0):
    if depth > 64 or not isinstance(e, pikepdf.Dictionary):
        return
    if e.get("/S") in ("/H1", "/H2", "/P") and e.get("/Pg") is not None and e.Pg.objgen == page:
        found.append(e)
    k = e.get("/K")
    for kid in (list(k) if isinstance(k, pikepdf.Array) else [k]):
        walk(kid, depth + 1)
walk(root)
names = pikepdf.Array()
for name, element in zip(ids, found):
    element.ID = pikepdf.String(name)
    names.append(pikepdf.String(name))
    names.append(element)
root.IDTree = pdf.make_indirect(pikepdf.Dictionary(Names=names))
root.RoleMap = pdf.make_indirect(pikepdf.Dictionary({"/Heading": pikepdf.Name("/" + sys.argv[4])}))
root.ClassMap = pikepdf.Dictionary({"/Blue": pikepdf.Dictionary(O=pikepdf.Name.Layout, Color=pikepdf.Array([0, 0, int(sys.argv[5])]))})
pdf.save(sys.argv[1])
)py";
  const fs::path a = tagged_pdf(dir.path(), "a", kTwoPages);
  const fs::path b = tagged_pdf(dir.path(), "b", kOnePage);
  // The script saves over its input, so both runs have to finish before the files are read below.
  // Heading maps to P in the source and to H1 in the target, and Blue has a different colour in
  // each: same name, different meaning, which is what forces a rename.
  ASSERT_EQ(kit::run_command({kit::python3(), "-c", script, a.string(), "1", "B,C", "P", "1"}).exit_code, 0);
  ASSERT_EQ(kit::run_command({kit::python3(), "-c", script, b.string(), "0", "A,B", "H1", "0"}).exit_code, 0);
  const cos::Reader source = kit::open_bytes(kit::read_file(a));
  cos::ObjectStore target(kit::open_bytes(kit::read_file(b)));
  const fs::path out = dir.path() / "out.pdf";
  const kit::Assembly carried = carry_and_save(target, source, {1}, StructCarry{StructCarry::Plain{}}, out);
  expect_sound(out);
  // Names already in the target keep their form, and the incoming one gets "#2". The source brings
  // the IDs B and C while the target has A and B, so B is renamed and C passes through unchanged
  // and unlisted. The comparison is ordered: role, class, then ID.
  EXPECT_EQ(carried.structure.renames,
            (std::vector<StructRename>{{"Heading", "Heading#2", RenameKind::Role},
                                       {"Blue", "Blue#2", RenameKind::Class},
                                       {"B", "B#2", RenameKind::Id}}));

  // Each name in the ID tree is printed next to the ID stored on the element it leads to, so a
  // rename applied in one place but not the other shows as an unequal pair.
  static const std::string listing = R"py(
import sys, pikepdf
root = pikepdf.open(sys.argv[1]).Root.StructTreeRoot
names = []
def walk(node, depth=0):
    if depth > 32:
        return
    if "/Names" in node:
        n = node.Names
        names.extend(str(n[i]) + "=" + str(n[i + 1].get("/ID")) for i in range(0, len(n), 2))
    for kid in node.get("/Kids", []):
        walk(kid, depth + 1)
walk(root.IDTree)
print(" ".join(names))
print(" ".join(sorted(k + "=" + str(v) for k, v in root.RoleMap.items())))
print(" ".join(sorted(root.ClassMap.keys())))
)py";
  const auto merged = kit::run_command({kit::python3(), "-c", listing, out.string()});
  ASSERT_EQ(merged.exit_code, 0);
  // The ID names are printed as the tree holds them, so this also checks that they stay sorted,
  // with "B#2" between "B" and "C". Heading is still H1, the target's meaning, and the source's P
  // is found under the new name.
  EXPECT_EQ(merged.output, "A=A B=B B#2=B#2 C=C\n/Heading#2=/P /Heading=/H1\n/Blue /Blue#2\n");
}

}  // namespace struct_carry_tagged
}  // namespace
}  // namespace osmirapdf::ops
