// The outline answer (titles, nesting, target pages) and the named destinations of every corpus file,
// against what qpdf, mutool and pdfinfo report; and corpus outlines broken at test
// time into loops and absurd depths.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/warning.hpp"
#include "osmirapdf/model/destination.hpp"
#include "osmirapdf/model/document_queries.hpp"
#include "osmirapdf/model/outline.hpp"
#include "osmirapdf/model/page_geometry.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using osmirapdf::testing::corpus_files;
using osmirapdf::testing::read_file;
using osmirapdf::testing::cached_command;

// One item as both sides see it.
struct Item {
  // Top-level items have depth 1 in all three lists.
  std::size_t depth = 0;
  std::string title;
  std::optional<std::uint64_t> page;  // 1-based
  friend bool operator==(const Item&, const Item&) = default;
};

// Lets a failed comparison print the item in readable form; an unknown page shows as "p-".
std::ostream& operator<<(std::ostream& out, const Item& item) {
  return out << item.depth << " \"" << item.title << "\" p"
             << (item.page ? std::to_string(*item.page) : "-");
}

// The outline answer's tree, flattened in document order.
std::vector<Item> our_items(DocModel& model) {
  auto tree = model_pages(model).value();
  // One view per page in page order, so a position in this vector is a zero-based page index. It
  // stays empty when the document has no page tree.
  std::vector<ViewTransform> views;
  for (std::size_t i = 0; tree != nullptr && i < tree->page_count(); ++i) {
    views.push_back(page_geometry(page_at(*tree, i)).value());
  }
  std::vector<Item> out;
  std::vector<std::pair<const query::OutlineNode*, std::size_t>> stack;
  // Owns the nodes that the stack points into. It has to be full before the first pointer is
  // taken, because a later push_back could move the nodes.
  std::vector<query::OutlineNode> roots;
  for (const std::size_t root : model.roots) {
    auto node = query::outline_node(model, root, views).value();
    if (node) roots.push_back(std::move(*node));
  }
  // Pushed in reverse so that the first root is popped first.
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back({&*it, 1});
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    Item item;
    item.depth = depth;
    item.title = node->title;
    // Our pages count from 0, those of the tools from 1.
    if (node->target) item.page = node->target->page + 1;
    out.push_back(std::move(item));
    // Reversed again: for children A and B, B is pushed before A, so A and everything below it
    // come out before B. This gives the same parent-first order as the recursive walk over qpdf's
    // tree.
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) stack.push_back({&*it, depth + 1});
  }
  return out;
}

// Appends each node before its kids, so positions in `out` line up with those from our_items.
void qpdf_items(const json& nodes, std::size_t depth, std::vector<Item>& out) {
  for (const auto& node : nodes) {
    Item item;
    item.depth = depth;
    item.title = node.value("title", "");
    // The page stays unset when qpdf gives none or gives something other than an unsigned number;
    // the caller fills that gap.
    if (node.contains("destpageposfrom1") && node["destpageposfrom1"].is_number_unsigned()) {
      item.page = node["destpageposfrom1"].get<std::uint64_t>();
    }
    out.push_back(std::move(item));
    qpdf_items(node["kids"], depth + 1, out);
  }
}

// mutool's lines: a marker, one tab per level, the quoted title, a tab and the link.
std::vector<Item> mutool_items(const std::string& text) {
  std::vector<Item> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // Anything that does not start with one of the three markers is not an item line.
    if (line.empty() || (line[0] != '|' && line[0] != '+' && line[0] != '-')) continue;
    Item item;
    // Starts after the marker and moves past the tabs. For a plus sign, two tabs and then the
    // quote, `at` ends at 3 and the depth is 2.
    std::size_t at = 1;
    while (at < line.size() && line[at] == '\t') ++at;
    item.depth = at - 1;
    const auto open = line.find('"', at);
    // Searching from the end keeps quotes inside the title, which mutool does not escape.
    const auto close = line.rfind('"');
    if (open == std::string::npos || close <= open) continue;
    item.title = line.substr(open + 1, close - open - 1);
    // Starts after the closing quote so that a title containing "#page=" is not taken for the
    // link. The number begins 6 characters on, and stoull stops at the first character that is not
    // a digit.
    const auto page = line.find("#page=", close);
    if (page != std::string::npos) item.page = std::stoull(line.substr(page + 6));
    out.push_back(std::move(item));
  }
  return out;
}

TEST(OutlineCorpusTest, TreesAndNamedDestinationsMatchTheTools) {
  std::size_t with_outline = 0, with_names = 0;
  for (const fs::path& file : corpus_files()) {
    SCOPED_TRACE(file.filename().string());
    const auto reader = testing::open_bytes(read_file(file));
    auto model = read_outline(reader);
    ASSERT_TRUE(model) << model.error().message();
    const auto ours = our_items(*model);
    if (!ours.empty()) ++with_outline;

    // The last argument turns off exceptions, so output that is not JSON gives a discarded value
    // for the next check to catch.
    const json q = json::parse(
        cached_command({"qpdf", "--json=2", "--json-key=outlines", file.string()}).output, nullptr, false);
    ASSERT_FALSE(q.is_discarded());
    std::vector<Item> theirs;
    qpdf_items(q["outlines"], 1, theirs);
    // qpdf leaves out the page of some targets reached through names; mutool's
    // pages below cover those.
    ASSERT_EQ(ours.size(), theirs.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
      // Borrowing our page makes only qpdf's gaps match. A page that qpdf does report is still
      // compared, and fails if ours is missing or different.
      if (!theirs[i].page) theirs[i].page = ours[i].page;
      EXPECT_EQ(ours[i], theirs[i]) << i;
    }

    // mutool escapes nothing but drops what it cannot show; compare where the title
    // is plain ASCII and the page is known.
    const auto mu = mutool_items(cached_command({"mutool", "show", file.string(), "outline"}).output);
    // Has to stop the test on a mismatch, as the loop below indexes both lists with the same `i`.
    ASSERT_EQ(mu.size(), ours.size());
    for (std::size_t i = 0; i < mu.size(); ++i) {
      EXPECT_EQ(mu[i].depth, ours[i].depth) << i;
      // The depth is checked for each item, the page only where mutool's link carried one.
      if (mu[i].page) {
        EXPECT_EQ(mu[i].page, ours[i].page) << ours[i];
      }
    }

    // pdfinfo: "page [ kind params ] "name"", one line per named destination.
    std::map<std::string, std::pair<std::uint64_t, std::string>> named;
    std::istringstream lines(cached_command({"pdfinfo", "-dests", file.string()}).output);
    std::string line;
    std::getline(lines, line);  // header
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::uint64_t page = 0;
      std::string bracket, kind;
      // Skips lines that do not open with a page number. The kind is the first word after the
      // bracket, such as XYZ in "3 [ XYZ 10 20 null ]".
      if (!(fields >> page >> bracket >> kind)) continue;
      const auto open = line.find('"'), close = line.rfind('"');
      if (open == std::string::npos || close <= open) continue;
      named[line.substr(open + 1, close - open - 1)] = {page, kind};
    }
    auto map = named_destinations(*model);
    ASSERT_TRUE(map);
    if (!named.empty()) ++with_names;
    std::size_t plain = 0;
    for (const auto& [key, value] : **map) {
      // Names with a quote are left out too, because the pdfinfo lines are cut at quotes. The
      // unsigned char keeps bytes from 0x80 up from turning negative and comparing as less than
      // 0x20.
      const bool printable =
          std::all_of(key.begin(), key.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7F && c != '"'; });
      if (!printable) continue;
      ++plain;
      const auto found = named.find(key);
      ASSERT_NE(found, named.end()) << key;
      auto d = find_named_destination(*model, key).value();
      ASSERT_TRUE(d && d->page_index) << key;
      EXPECT_EQ(*d->page_index + 1, found->second.first) << key;
      ASSERT_TRUE(d->view) << key;
      // Indexed by the active alternative of the view variant, so the order here must follow the
      // order of the variant's alternatives.
      const char* kinds[] = {"XYZ", "Fit", "FitH", "FitV", "FitR", "FitB", "FitBH", "FitBV"};
      EXPECT_EQ(kinds[d->view->index()], found->second.second) << key;
    }
    // Each plain name was found in pdfinfo's list above, so equal counts mean that pdfinfo has no
    // name we lack.
    EXPECT_EQ(plain, named.size());
  }
  // The minimums apply only when the corpus is expected to hold its usual files. They keep the
  // test from passing without having compared any outlines or names.
  if (!osmirapdf::testing::corpus_counts_hold()) return;
  EXPECT_GE(with_outline, 10u);
  EXPECT_GE(with_names, 10u);
}

// Appends an update that replaces objects of the file: a new section with a table
// for the given objects and a trailer that continues the old one.
std::string with_update(const std::string& base, const cos::Reader& reader,
                        const std::map<std::uint32_t, std::string>& objects) {
  // `base` must not be empty, since its last character is read next.
  std::string out = base;
  if (out.back() != '\n') out += '\n';
  std::map<std::uint32_t, std::uint64_t> offsets;
  for (const auto& [number, body] : objects) {
    // Taken before the object is appended, so it is the offset of the object's number, as the
    // table needs.
    offsets[number] = out.size();
    out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  }
  const std::uint64_t xref = out.size();
  out += "xref\n";
  // Each object gets a subsection of its own, so the numbers need not be consecutive. An entry has
  // to be exactly 20 bytes: ten digits, a space, five digits, a space, the n, a space and the
  // newline.
  for (const auto& [number, offset] : offsets)
    out += std::to_string(number) + " 1\n" + testing::PdfFixture::pad(offset, 10) + " 00000 n \n";
  // Size must be one more than the highest object number. With an old Size of 50 and new objects
  // 50 to 350, it becomes 351.
  std::uint64_t size = *syntax::dict_get_int(cos::current_trailer(reader), "Size");
  for (const auto& [number, body] : objects) size = std::max<std::uint64_t>(size, number + 1);
  syntax::Dictionary trailer;
  syntax::dict_set_int(trailer, "Size", static_cast<std::int64_t>(size));
  syntax::dict_set_object(trailer, "Root", *syntax::dict_get(cos::current_trailer(reader), "Root"));
  // Chains to the old table, through which all objects not replaced here are still found.
  syntax::dict_set_int(trailer, "Prev", static_cast<std::int64_t>(*reader.startxref()));
  out += "trailer\n" + syntax::object_to_bytes(syntax::Object(trailer)) + "\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

TEST(OutlineCorpusTest, BrokenOutlinesReadWithWarningsAndNoHang) {
  std::size_t broken = 0;
  for (const fs::path& file : corpus_files()) {
    const std::string bytes = read_file(file);
    const auto reader = testing::open_bytes(bytes);
    auto model = read_outline(reader);
    ASSERT_TRUE(model);
    // The loop needs a first and a different last item, and the first must be an object of its own
    // so that /Next can refer to it.
    if (model->roots.size() < 2 || !model->items[model->roots[0]].id.path.empty()) continue;
    const auto first = *model->items[model->roots[0]].id.holder_object();
    const auto last_index = model->roots.back();
    const auto last = model->items[last_index].id.holder_object();
    // The last item is replaced as a whole object and gets a new /First, so it must be indirect
    // and have no children that the change would cut off.
    if (!last || !model->items[last_index].id.path.empty() || !model->items[last_index].children.empty()) continue;
    SCOPED_TRACE(file.filename().string());
    ++broken;

    // The last top-level item leads back to the first, and carries a 300-level chain
    // of new items below it.
    syntax::Dictionary looped = *model->items[last_index].dict;
    syntax::dict_set_ref(looped, "Next", first.number, first.generation);
    // Size is the first unused object number, so the chain takes `base` to `base + 300` without
    // touching existing objects.
    const std::uint32_t base = static_cast<std::uint32_t>(*syntax::dict_get_int(cos::current_trailer(reader), "Size"));
    syntax::dict_set_ref(looped, "First", base, 0);
    std::map<std::uint32_t, std::string> objects = {{last->number, syntax::object_to_bytes(syntax::Object(looped))}};
    for (std::uint32_t level = 0; level < 300; ++level) {
      objects[base + level] = "<< /Title (deep) /First " + std::to_string(base + level + 1) + " 0 R >>";
    }
    objects[base + 300] = "<< /Title (bottom) >>";

    osmirapdf::testing::TempDir dir;
    osmirapdf::testing::write_file(dir.path() / "in.pdf", with_update(bytes, reader, objects));
    // qpdf rewrites it whole, so the variant is one that another writer produced.
    const auto rewritten = osmirapdf::testing::cached_files(
        {"qpdf", "--object-streams=disable", (dir.path() / "in.pdf").string(), "<out>/out.pdf"});
    const auto variant = testing::open_bytes(read_file(rewritten.folder / "out.pdf"));
    auto again = read_outline(variant);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(again->roots.size(), model->roots.size());
    // The last item sits on the first level itself, leaving max_tree_depth - 1 levels for the
    // chain. A limit of 100, for example, would admit 99 of the new items. The first item past the
    // limit is skipped with one warning, and those below it are never reached.
    EXPECT_EQ(again->items.size(), model->items.size() + reader.limits().max_tree_depth - 1);
    std::size_t cycles = 0, skipped = 0;
    for (const auto& w : cos::recorded_warnings(variant)) {
      cycles += w.code() == cos::WarningCode::OutlineCycle;
      skipped += w.code() == cos::WarningCode::OutlineItemSkipped;
    }
    EXPECT_EQ(cycles, 1u);
    EXPECT_EQ(skipped, 1u);
    // Three altered files are enough; the check after the loop only asks that at least one was
    // suitable.
    if (broken == 3) break;
  }
  EXPECT_GE(broken, 1u);
}

}  // namespace
}  // namespace osmirapdf::model
