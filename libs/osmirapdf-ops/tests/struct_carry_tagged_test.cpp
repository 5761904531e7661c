// The structure carry's first steps on tagged files that weasyprint makes from a few
// lines of HTML: the copied elements read back from the store against pikepdf's walk
// of the source tree, and the skeleton an untagged target gets against qpdf's JSON.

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

constexpr const char* kTwoPages = R"(<html lang="en"><head><title>Two</title></head><body>
<h1>First heading</h1><p>Alpha on page one.</p>
<h2 style="break-before: page">Second heading</h2><p>Beta on page two, <a href="https://example.org">a link</a>.</p>
<ul><li>One</li><li>Two</li></ul>
</body></html>)";

constexpr const char* kOnePage = R"(<html lang="en"><head><title>One</title></head><body>
<h1>Target</h1><p>The document copied into.</p></body></html>)";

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
  const auto run = kit::run_command({kit::python3(), "-c", script, file.string(), std::to_string(page_index),
                                     top ? "1" : "0"});
  EXPECT_EQ(run.exit_code, 0);
  std::vector<std::string> lines;
  std::istringstream in(run.output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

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
  auto entries = model::number_tree_entries(source, *syntax::dict_get(*model::dict_of(**root_dict), "ParentTree"));
  EXPECT_TRUE(entries);
  std::vector<std::int64_t> keys;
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
  auto tree = model::read_page_tree(source);
  EXPECT_TRUE(tree);
  model::CopyContext copy(source);
  auto pages = copy_pages_from_source(copy, target, std::vector{tree->pages.at(index)});
  EXPECT_TRUE(pages);
  auto list = model::page_refs(target);
  EXPECT_TRUE(list);
  EXPECT_TRUE(model::import_page(*list, pages->at(0), model::PagePosition::end()));
  EXPECT_TRUE(model::write_page_tree(std::move(*list)));

  StructCarryContext context;
  context.source = &source;
  auto source_tree = model::read_struct_tree(source);
  EXPECT_TRUE(source_tree && *source_tree);
  context.source_tree = std::move(**source_tree);
  auto catalog = cos::catalog(source);
  context.source_root = *syntax::dict_get(**catalog, "StructTreeRoot")->as_reference();
  context.needed = needed_for(source, tree->pages.at(index).dict, context.source_root);
  EXPECT_FALSE(context.needed.empty());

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
  auto created = new_document_store("1.7", {});
  ASSERT_TRUE(created);
  cos::ObjectStore target = std::move(*created);
  carry_page(target, source, 1, StructCarry{StructCarry::Plain{}});

  auto tree = model::read_struct_tree(target.reader());
  ASSERT_TRUE(tree && *tree);
  ASSERT_EQ((*tree)->elements.size(), 1u);
  const model::StructElement& document = (*tree)->elements.front();
  EXPECT_EQ(document.type, "Document");
  std::vector<std::string> copied;
  for (const model::StructKid& kid : document.kids)
    if (const auto* element = std::get_if<model::ElementKid>(&kid)) flatten(element->element, copied);
  const std::vector<std::string> expected = pikepdf_elements_on(file, 1, false);
  EXPECT_GE(expected.size(), 5u);
  EXPECT_EQ(copied, expected);

  // Saved, the untagged target shows its new root and its tagged flag to qpdf.
  const fs::path out = dir.path() / "carried.pdf";
  std::ofstream(out, std::ios::binary) << kit::written_file(target);
  const auto json = kit::run_command({"qpdf", "--json=2", "--json-key=qpdf", out.string()});
  ASSERT_EQ(json.exit_code, 0);
  const nlohmann::json objects = nlohmann::json::parse(json.output)["qpdf"][1];
  const std::string root_ref = objects["trailer"]["value"]["/Root"];
  const nlohmann::json catalog = objects["obj:" + root_ref]["value"];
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
  const std::size_t kids_before = (*before)->elements.front().kids.size();

  const TargetStructPrep prep = carry_page(target, source, 1, StructCarry{StructCarry::Wrapped{"Annex"}});
  auto part = target.get_object(prep.attach_parent);
  ASSERT_TRUE(part && *part);
  const syntax::Dictionary& part_dict = *(**part)->as_dictionary();
  EXPECT_EQ(*syntax::dict_get(part_dict, "T"), Object(syntax::PdfString{"Annex"}));

  auto after = model::read_struct_tree(target.reader());
  ASSERT_TRUE(after && *after);
  ASSERT_EQ((*after)->elements.size(), 1u);
  const model::StructElement& document = (*after)->elements.front();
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
    EXPECT_EQ(object_kids, 0u);
    std::vector<std::string> lines;
    flatten(element->element, lines);
    top.push_back(lines.front());
  }
  EXPECT_FALSE(top.empty());
  EXPECT_EQ(top, pikepdf_elements_on(file, 1, true));
  EXPECT_EQ(object_kids, 1u);
}

}  // namespace struct_carry_tagged
}  // namespace
}  // namespace osmirapdf::ops
