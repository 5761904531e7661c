// The page tree and page geometry against real documents: every corpus file, the
// variants qpdf makes of it at test time and a hand-written tree that sets the
// inheritable attributes on intermediate nodes, compared with what qpdf and pdfinfo
// report of the same file.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/model/page_geometry.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/damage.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/pdfinfo.hpp"
#include "osmirapdf/testing/saved_file.hpp"
#include "osmirapdf/testing/sources.hpp"

namespace osmirapdf::model {
namespace {

namespace fs = std::filesystem;
using osmirapdf::testing::corpus_files;
using osmirapdf::testing::read_file;
using osmirapdf::testing::cached_command;
using osmirapdf::testing::TempDir;
using osmirapdf::testing::write_file;

constexpr std::array<const char*, 5> kBoxes = {"MediaBox", "CropBox", "BleedBox", "TrimBox",
                                               "ArtBox"};

using osmirapdf::testing::PdfinfoPage;
using osmirapdf::testing::pdfinfo_pages;

std::size_t qpdf_page_count(const fs::path& file) {
  const auto result = cached_command({"qpdf", "--show-npages", file.string()});
  EXPECT_TRUE(osmirapdf::testing::qpdf_succeeded(result)) << file;
  return std::stoul(result.output);
}

void compare_page(const PageHandle& page, const PdfinfoPage& report) {
  const PageBoxes boxes = page_boxes(page).value();
  for (const char* key : kBoxes) {
    const auto theirs = report.boxes.find(key);
    ASSERT_NE(theirs, report.boxes.end()) << key;
    const std::string name(key);
    std::optional<Rect> ours = name == "MediaBox"  ? boxes.media
                               : name == "CropBox" ? boxes.crop
                                                   : page_box(page, key).value();
    ASSERT_TRUE(ours.has_value()) << key;
    const std::array<double, 4> values{ours->x1, ours->y1, ours->x2, ours->y2};
    for (std::size_t k = 0; k < 4; ++k)
      EXPECT_NEAR(values[k], theirs->second[k], 0.0051) << key << " " << k;
  }
  EXPECT_EQ(cached_page_rotation(page).value() * 90, report.rotation);
  EXPECT_EQ(page_geometry(page).value().rotation * 90, report.rotation);
}

// Checks our reading of a file against both tools; the number of pages read.
std::size_t compare_with_tools(const fs::path& file) {
  SCOPED_TRACE(file.string());
  auto reader =
      cos::open_reader(osmirapdf::testing::memory_source(read_file(file)), cos::OpenOptions{});
  if (!reader) {
    ADD_FAILURE() << "does not open: " << reader.error().message();
    return 0;
  }
  auto tree = read_page_tree(*reader);
  if (!tree) {
    ADD_FAILURE() << "page tree: " << tree.error().message();
    return 0;
  }
  const std::size_t count = qpdf_page_count(file);
  EXPECT_EQ(tree->page_count(), count);
  EXPECT_EQ(count_pages(*reader).value_or(0), count);
  if (tree->page_count() != count) return tree->page_count();

  const auto reports = pdfinfo_pages(file, count);
  EXPECT_EQ(reports.size(), count);
  for (std::size_t i = 0; i < count; ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    const auto report = reports.find(static_cast<int>(i + 1));
    if (report == reports.end()) {
      ADD_FAILURE() << "pdfinfo reports nothing of the page";
      continue;
    }
    compare_page(page_at(*tree, i), report->second);
  }
  return tree->page_count();
}

// The file and the variants qpdf makes of it.
std::vector<fs::path> with_variants(const fs::path& file) {
  std::vector<fs::path> files{file};
  const std::string stem = file.stem().string();
  const std::vector<std::pair<std::string, std::string>> variants = {
      {"objstm", "--object-streams=generate"}, {"linear", "--linearize"}};
  for (const auto& [suffix, option] : variants) {
    const std::string name = stem + "-" + suffix + ".pdf";
    const auto made =
        osmirapdf::testing::cached_files({"qpdf", option, file.string(), "<out>/" + name});
    const fs::path out = made.folder / name;
    // 3 is qpdf's "succeeded with warnings".
    EXPECT_TRUE(osmirapdf::testing::qpdf_succeeded(made.result)) << out;
    if (fs::exists(out)) files.push_back(out);
  }
  return files;
}

TEST(PageTreeCorpusTest, CountsBoxesAndRotationsMatchTheTools) {
  for (const fs::path& file : corpus_files()) {
    for (const fs::path& variant : with_variants(file)) compare_with_tools(variant);
  }
}

// One bad byte run in a sound file costs no page that the tools still find: a page
// object's header with another generation, or garbage inside a /Kids array.
TEST(PageTreeCorpusTest, OneBadByteRunCostsNoPage) {
  const TempDir folder;
  for (const fs::path& file : corpus_files()) {
    SCOPED_TRACE(file.filename().string());
    const std::string bytes = osmirapdf::testing::objects_in_the_open(file);
    const std::pair<const char*, std::optional<osmirapdf::testing::SmallDamage>> damages[] = {
        {"page generation changed", osmirapdf::testing::page_generation_changed(bytes)},
        {"garbage in an array", osmirapdf::testing::garbage_in_array(bytes)}};
    for (const auto& [name, damage] : damages) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(damage.has_value());
      const fs::path damaged = folder.path() / "damaged.pdf";
      write_file(damaged, damage->bytes);
      auto reader =
          cos::open_reader(osmirapdf::testing::memory_source(damage->bytes), cos::OpenOptions{});
      ASSERT_TRUE(reader.has_value()) << reader.error().message();
      auto tree = read_page_tree(*reader);
      ASSERT_TRUE(tree.has_value()) << tree.error().message();
      EXPECT_EQ(tree->page_count(), qpdf_page_count(damaged));
      EXPECT_EQ(static_cast<int>(tree->page_count()),
                osmirapdf::testing::pdfinfo_page_count(damaged));
      EXPECT_EQ(count_pages(*reader).value_or(0), tree->page_count());
    }
  }
}

// The page count mupdf finds: one "<page" element per page.
std::size_t mutool_page_count(const fs::path& file) {
  const auto result = cached_command({"mutool", "pages", file.string()});
  std::size_t pages = 0;
  for (std::size_t at = result.output.find("<page "); at != std::string::npos;
       at = result.output.find("<page ", at + 1))
    ++pages;
  return pages;
}

cos::Reader open_or_fail(const std::string& bytes) {
  auto reader = cos::open_reader(osmirapdf::testing::memory_source(bytes), cos::OpenOptions{});
  EXPECT_TRUE(reader.has_value()) << reader.error().message();
  if (!reader) std::abort();
  return std::move(*reader);
}

// Every object of the intact file but the damaged one reads the same from the copy.
void expect_objects_kept(const cos::Reader& intact, const cos::Reader& damaged,
                         std::uint32_t damaged_number) {
  const cos::NestingGuard intact_operation(intact);
  const cos::NestingGuard operation(damaged);
  for (const auto& [number, entry] : intact.entries()) {
    if (number == damaged_number || std::holds_alternative<cos::XrefFree>(entry)) continue;
    auto theirs = cos::load_object(intact, number, cos::GenerationCheck::Off, 0);
    auto ours = cos::load_object(damaged, number, cos::GenerationCheck::Off, 0);
    ASSERT_TRUE(theirs.has_value()) << number;
    ASSERT_TRUE(ours.has_value()) << number << ": " << ours.error().message();
    EXPECT_TRUE(**ours == **theirs) << "object " << number;
  }
}

std::uint32_t object_at(const cos::Reader& reader, std::uint64_t offset) {
  for (const auto& [number, entry] : reader.entries())
    if (const auto* in_use = std::get_if<cos::XrefInUse>(&entry); in_use && in_use->offset == offset)
      return number;
  return 0;
}

// Each page of the damaged copy against pdfinfo's report of the same page object in
// the intact file; the damaged object's own boxes are lost with it.
void compare_by_object(const PageTree& damaged, const PageTree& intact,
                       const std::map<int, PdfinfoPage>& reports, std::uint32_t damaged_number) {
  std::map<std::uint32_t, std::size_t> intact_index;
  for (std::size_t i = 0; i < intact.page_count(); ++i)
    if (intact.pages[i].object) intact_index[intact.pages[i].object->number] = i;
  for (std::size_t i = 0; i < damaged.page_count(); ++i) {
    const auto& object = damaged.pages[i].object;
    if (!object || object->number == damaged_number) continue;
    SCOPED_TRACE("page " + std::to_string(i + 1) + ", object " + std::to_string(object->number));
    const auto found = intact_index.find(object->number);
    if (found == intact_index.end()) continue;  // a page object the tree left out
    const auto report = reports.find(static_cast<int>(found->second + 1));
    ASSERT_NE(report, reports.end());
    compare_page(page_at(damaged, i), report->second);
  }
}

std::vector<syntax::ObjectId> page_objects(const PageTree& tree) {
  std::vector<syntax::ObjectId> objects;
  for (const PageEntry& page : tree.pages) objects.push_back(page.object.value_or(syntax::ObjectId{}));
  return objects;
}

// Damage that leaves the pages in the file costs no page and moves none: a page whose
// dictionary does not parse keeps its place (as mupdf keeps it), a tree that lost its
// root gives the page objects found, and an object stream whose dictionary lost /N and
// /First still gives up the catalog.
TEST(PageTreeCorpusTest, DamageThatLeavesThePagesCostsNone) {
  const TempDir folder;
  for (const fs::path& file : corpus_files()) {
    SCOPED_TRACE(file.filename().string());
    const std::string bytes = osmirapdf::testing::objects_in_the_open(file);
    const fs::path intact_file = folder.path() / "intact.pdf";
    write_file(intact_file, bytes);
    const cos::Reader intact = open_or_fail(bytes);
    const auto intact_tree = read_page_tree(intact);
    ASSERT_TRUE(intact_tree.has_value());
    const auto reports = pdfinfo_pages(intact_file, intact_tree->page_count());

    // `expected`: the pages in their order; none when the pages are those found in
    // object order, every page of the intact tree among them, and with them page
    // objects the tree left out. `boxes`: whether the damage left every page's boxes.
    const auto check = [&](const char* name, const osmirapdf::testing::SmallDamage& damage,
                           const cos::Reader& before, const PageTree& before_tree,
                           const std::map<int, PdfinfoPage>& before_reports,
                           std::optional<std::size_t> expected, bool boxes) {
      SCOPED_TRACE(name);
      const cos::Reader reader = open_or_fail(damage.bytes);
      const auto tree = read_page_tree(reader);
      ASSERT_TRUE(tree.has_value()) << tree.error().message();
      EXPECT_EQ(count_pages(reader).value_or(0), tree->page_count());
      if (expected) {
        EXPECT_EQ(tree->page_count(), *expected);
        EXPECT_EQ(page_objects(*tree), page_objects(before_tree));
      } else {
        const auto found = page_objects(*tree);
        EXPECT_TRUE(std::ranges::is_sorted(found));
        auto pages = page_objects(before_tree);
        std::ranges::sort(pages);
        EXPECT_TRUE(std::ranges::includes(found, pages));
      }
      const std::uint32_t damaged_number = object_at(before, damage.object_from);
      if (boxes) compare_by_object(*tree, before_tree, before_reports, damaged_number);
      expect_objects_kept(before, reader, damaged_number);
    };

    const fs::path damaged = folder.path() / "damaged.pdf";
    if (const auto broken = osmirapdf::testing::page_dictionary_broken(bytes)) {
      write_file(damaged, broken->bytes);
      check("page dictionary broken", *broken, intact, *intact_tree, reports,
            mutool_page_count(damaged), true);
    } else {
      ADD_FAILURE() << "no page object to damage";
    }
    // qpdf and poppler find no page, mupdf only those below a node that is left; the
    // boxes the root gave are lost with it.
    if (const auto removed = osmirapdf::testing::page_tree_root_removed(bytes)) {
      const cos::NestingGuard operation(intact);
      const syntax::Object* pages = syntax::dict_get(**cos::catalog(intact), "Pages");
      const auto root = cos::resolve_reference(intact, pages->as_reference()->number, 0);
      ASSERT_TRUE(root.has_value());
      bool boxes = true;
      for (const char* key : {"MediaBox", "CropBox", "Rotate"})
        boxes = boxes && !syntax::dict_contains(*(*root)->as_dictionary(), key);
      check("page tree root removed", *removed, intact, *intact_tree, reports, std::nullopt, boxes);
    } else {
      ADD_FAILURE() << "no page tree root to remove";
    }

    // The catalog in an object stream.
    const auto made = osmirapdf::testing::cached_files(
        {"qpdf", "--object-streams=generate", file.string(), "<out>/objstm.pdf"});
    ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(made.result));
    const std::string packed = read_file(made.folder / "objstm.pdf");
    const cos::Reader packed_reader = open_or_fail(packed);
    const auto packed_tree = read_page_tree(packed_reader);
    ASSERT_TRUE(packed_tree.has_value());
    const syntax::Object* root = syntax::dict_get(packed_reader.trailer(), "Root");
    ASSERT_NE(root, nullptr);
    const cos::XrefEntry* entry = packed_reader.entry(root->as_reference()->number);
    const auto* member = entry != nullptr ? std::get_if<cos::XrefCompressed>(entry) : nullptr;
    if (member == nullptr) continue;
    const auto glued = osmirapdf::testing::object_stream_index_glued(packed, member->container);
    ASSERT_TRUE(glued.has_value());
    const auto packed_reports =
        pdfinfo_pages(made.folder / "objstm.pdf", packed_tree->page_count());
    // Neither qpdf nor mupdf finds the catalog again: every page the intact file has.
    check("object stream /N and /First glued", *glued, packed_reader, *packed_tree,
          packed_reports, packed_tree->page_count(), true);
  }
}

// pdfinfo answers the media box for a crop box that only partly overlaps it, where we
// clip; the boxes here lie inside the boxes they are clipped to.
TEST(PageTreeCorpusTest, AttributesInheritedFromIntermediateNodes) {
  osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.object(2,
             "<< /Type /Pages /Kids [3 0 R 4 0 R 7 0 R] /Count 5 /MediaBox [0 0 600 800]"
             " /Resources 9 0 R >>");
  pdf.object(3,
             "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 /Rotate 90"
             " /CropBox [10 10 290 390] >>");
  pdf.object(4, "<< /Type /Page /Parent 2 0 R /TrimBox [50 50 100 100] /Rotate -90 >>");
  pdf.object(5, "<< /Type /Page /Parent 3 0 R >>");
  pdf.object(6, "<< /Type /Page /Parent 3 0 R /Rotate 180 /MediaBox [0 0 300 400] >>");
  pdf.object(7,
             "<< /Type /Pages /Parent 2 0 R /Kids [8 0 R 10 0 R] /Count 2 /MediaBox 11 0 R"
             " /Rotate 11 >>");
  pdf.object(8, "<< /Type /Page /Parent 7 0 R /ArtBox [20 20 180 180] /Rotate 270 >>");
  pdf.object(9, "<< /ProcSet [/PDF] >>");
  pdf.object(10,
             "<< /Type /Page /Parent 7 0 R /CropBox [150 150 190 190] /BleedBox [155 155 185 185]"
             " /Rotate 0 >>");
  pdf.object(11, "[200 200 0 0]");
  pdf.table("/Size 12 /Root 1 0 R");

  const TempDir folder;
  const fs::path file = folder.path() / "inherited.pdf";
  write_file(file, pdf.bytes());
  for (const fs::path& variant : with_variants(file))
    EXPECT_EQ(compare_with_tools(variant), 5u);

  // Every page gets the root's resources.
  auto reader =
      cos::open_reader(osmirapdf::testing::memory_source(pdf.bytes()), cos::OpenOptions{});
  ASSERT_TRUE(reader.has_value());
  const auto tree = read_page_tree(*reader);
  ASSERT_TRUE(tree.has_value());
  for (const PageEntry& page : tree->pages) {
    const auto resources = page_resources(*reader, page);
    ASSERT_TRUE(resources.has_value());
    ASSERT_NE(*resources, nullptr);
    EXPECT_TRUE(syntax::dict_contains(**resources, "ProcSet"));
  }
}

}  // namespace
}  // namespace osmirapdf::model
