// Bookmarks and named destinations edited end to end: the log applied by the real
// engine program over pipes and checked with the Outline and NamedDestination
// queries after apply, undo and redo; and the same edits saved in this process over
// the engine's own services, the files read back by qpdf, mutool and pdfinfo.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/engine/services/services.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/outline.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/save/session_save.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/session.hpp"
#include "osmirapdf/transaction.hpp"
#include "support/edit_session.hpp"

namespace osmirapdf::engine {
namespace {

namespace fs = std::filesystem;
namespace event = protocol::event;
namespace request = protocol::request;
namespace edit = protocol::edit;
namespace query = protocol::query;
using Json = nlohmann::json;
using osmirapdf::testing::cached_command;
using osmirapdf::testing::corpus_file;
using osmirapdf::testing::read_file;
using osmirapdf::testing::run_command;
using osmirapdf::testing::TempDir;
using osmirapdf::testing::write_file;
using testing::saved_file_bytes;
using testing::one_op_log;
using testing::secret_text;

// About 120 bookmarks over three levels and some five hundred names in a Names tree.
fs::path babel_manual() {
  // A missing manual is recorded as a failure without ending the test, and the path is returned
  // anyway, so the caller's first read of the file fails with the setup hint already on record.
  const fs::path path = "/usr/share/doc/texlive-doc/latex/babel/babel.pdf";
  if (!fs::is_regular_file(path)) ADD_FAILURE() << "missing " << path << "; run scripts/setup";
  return path;
}

// An item of the Outline answer as the user sees it: its title, the page it leads
// to (none for a URI), whether it shows its children (only where it has some), and
// its children.
Json outline_shape(const Json& items) {
  // IDs and other fields are dropped, so items the edits create can be compared with expected ones
  // whose IDs nobody knows in advance. A missing title becomes "", which lets the ID-only items of
  // outline_ids pass through here too.
  Json out = Json::array();
  for (const Json& item : items) {
    Json shape = {{"title", item.value("title", "")}};
    // The page is null both without a target and with a target that has no page, so the expected
    // shapes can write null for either case.
    shape["page"] = item.contains("target") ? item["target"].value("page", Json()) : Json();
    if (!item["children"].empty()) shape["open"] = item["open"];
    shape["children"] = outline_shape(item["children"]);
    out.push_back(shape);
  }
  return out;
}

// The edits the tests make, on the answer's top-level items and pages: an item added
// first with a URI, one added under the second top-level item leading to the fourth
// page, the third closed, the first moved last, the second's first child deleted with
// its children promoted; a name set on the third page and a linked name renamed.
struct Plan {
  // One log holding all seven operations, so a single undo has to take all of them back.
  std::string log;
  Json expected;  // the outline shape after the edits
};

// The outline needs at least three top-level items, the second with a child, and page_ids at least
// four entries; indexing a const JSON value or a vector past its end is undefined, so callers
// check sizes first. The third item needs children as well, since its expected shape carries an
// open flag.
Plan plan_for(const Json& outline, const std::vector<std::string>& page_ids, const std::string& renamed) {
  const auto id = [](const Json& item) { return item["id"].get<std::string>(); };
  const Json& top = outline;
  // Items are addressed by the IDs they had before the log, so moving or adding one does not shift
  // what a later operation means. The new child is put first before the old first child is
  // deleted: children [a with a1 and a2, b] become [Osmira page, a1, a2, b].
  std::vector<std::string> ops = {
      R"({"op":"addOutlineItem","args":{"at":"first","title":"Osmira \u2192 added","target":{"uri":"https://example.org/x"}}})",
      R"({"op":"addOutlineItem","args":{"parent":")" + id(top[1]) +
          R"(","at":"first","title":"Osmira page","target":{"destination":{"page":")" + page_ids[3] +
          R"(","view":{"kind":"fitH","top":500}}}}})",
      R"({"op":"updateOutlineItem","args":{"item":")" + id(top[2]) + R"(","open":false}})",
      R"({"op":"moveOutlineItem","args":{"item":")" + id(top[0]) + R"(","at":"last"}})",
      R"({"op":"deleteOutlineItem","args":{"item":")" + id(top[1]["children"][0]) + R"(","children":"promote"}})",
      R"({"op":"setNamedDestination","args":{"name":"osmira-set","destination":{"page":")" + page_ids[2] +
          R"(","view":{"kind":"xyz","left":72.123456,"top":600}}}})",
      R"({"op":"renameNamedDestination","args":{"from":")" + renamed + R"(","to":"osmira-renamed","links":"follow"}})",
  };
  Plan plan;
  plan.log = R"({"v":1,"ops":[)";
  // The comma goes before each operation except the first, which keeps the array valid JSON.
  for (std::size_t i = 0; i < ops.size(); ++i) plan.log += (i ? "," : "") + ops[i];
  plan.log += "]}";

  // The same edits are made by hand on the reduced shape, independently of the engine. Top-level
  // items A, B, C, D end as the added item, B edited, C closed, D, A.
  Json shape = outline_shape(outline);
  Json second = shape[1];
  Json children = Json::array();
  // Pages are counted from zero, so page_ids[3] is page 3 here. There is no open flag because the
  // item has no children, and outline_shape leaves it out in that case.
  children.push_back({{"title", "Osmira page"}, {"page", 3}, {"children", Json::array()}});
  // Promoted children take the place of their deleted parent with their own subtrees unchanged;
  // the loop after this starts at 1 to leave that parent out.
  for (const Json& promoted : second["children"][0]["children"]) children.push_back(promoted);
  for (std::size_t i = 1; i < second["children"].size(); ++i) children.push_back(second["children"][i]);
  second["children"] = children;
  Json third = shape[2];
  // The flag is set whether or not the item has children, while outline_shape reports it only for
  // items that do, so a childless third item would never match.
  third["open"] = false;
  // The three escaped bytes are the UTF-8 form of U+2192, which the log writes as a JSON escape;
  // the comparison thus covers decoding of the title too.
  plan.expected = Json::array({Json{{"title", "Osmira \xe2\x86\x92 added"}, {"page", nullptr}, {"children", Json::array()}},
                               second, third});
  for (std::size_t i = 3; i < shape.size(); ++i) plan.expected.push_back(shape[i]);
  // The first item was moved last, so it follows the untouched items from index 3 on.
  plan.expected.push_back(shape[0]);
  return plan;
}

// Nothing is added to the base session; the class gives these tests a suite name of their own,
// apart from the save tests below, which need no session of this kind.
class EngineOutlineTest : public testing::EngineEditSession {};

TEST_F(EngineOutlineTest, AppliedUndoneAndRedoneOnRealManuals) {
  struct Case {
    fs::path file;
    std::string renamed;  // a name that links use
  };
  // The babel manual names a destination that its links use. An empty string stands for whichever
  // name the file lists first, picked after the file is opened.
  const Case cases[] = {{babel_manual(), "subsection.1.5"}, {corpus_file("auto-multiple-choice.en.pdf"), ""}};
  // Each file is opened under its own document ID, raised at the end of the loop, so both go
  // through one session without sharing edits.
  protocol::DocId doc = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.string());
    open(doc, c.file);
    const Json outline = query_json(doc, query::Outline{});
    const Json names = query_json(doc, query::NamedDestinations{});
    // These checks guard the unchecked indexing in plan_for and names[0] below, and stop the test
    // before an unsuitable file could cause undefined behaviour.
    ASSERT_GE(outline.size(), 3u);
    ASSERT_FALSE(outline[1]["children"].empty());
    ASSERT_FALSE(names.empty());
    const std::string renamed = c.renamed.empty() ? names[0]["name"].get<std::string>() : c.renamed;
    // The answer is kept so that the new name can be required to lead to exactly the same place
    // after the rename.
    const Json renamed_target = query_json(doc, query::NamedDestination{renamed});
    ASSERT_FALSE(renamed_target.is_null());
    std::vector<std::string> page_ids;
    // Nothing has been applied to this document yet, so this Undo serves only for the page list in
    // its report, which gives the IDs in page order.
    for (const auto& page : report(doc, edit::Undo{}).pages) page_ids.push_back(page.id);
    ASSERT_GT(page_ids.size(), 4u);

    const Plan plan = plan_for(outline, page_ids, renamed);
    const records::EditReport applied = report(doc, edit::Apply{secret_text(plan.log)});
    EXPECT_TRUE(applied.changed);
    // Two of the seven operations add an item, so two new items must be reported.
    ASSERT_EQ(applied.created_outline_items.size(), 2u);
    // Run after the apply and again after the redo, so both must lead to the same state.
    const auto check_after = [&] {
      const Json after = query_json(doc, query::Outline{});
      EXPECT_EQ(outline_shape(after), plan.expected);
      const Json set = query_json(doc, query::NamedDestination{"osmira-set"});
      // The default of -1 turns a missing page into a plain mismatch. The name was set on
      // page_ids[2], the third page, hence 2.
      EXPECT_EQ(set.value("page", -1), 2) << set.dump();
      EXPECT_EQ(query_json(doc, query::NamedDestination{"osmira-renamed"}), renamed_target);
      EXPECT_TRUE(query_json(doc, query::NamedDestination{renamed}).is_null());
      // Setting a new name adds one entry, and the rename swaps one name for another, so the total
      // grows by exactly one.
      EXPECT_EQ(query_json(doc, query::NamedDestinations{}).size(), names.size() + 1);
    };
    check_after();

    EXPECT_EQ(report(doc, edit::Undo{}).reversal, records::Reversal::Applied);
    // The whole answers are compared here and not just their shapes, so undo must bring back the
    // same item IDs as well as titles and order.
    EXPECT_EQ(query_json(doc, query::Outline{}), outline);
    EXPECT_EQ(query_json(doc, query::NamedDestinations{}), names);
    EXPECT_EQ(report(doc, edit::Redo{}).reversal, records::Reversal::Applied);
    check_after();
    ++doc;
  }
}

TEST_F(EngineOutlineTest, RefusalsReachTheWireWithTheirCodes) {
  osmirapdf::testing::PdfFixture pdf;
  // Item A has its child A1 written straight into First and Last, as a dictionary and not as an
  // object of its own. That gives the rows below an item that can be listed but not edited. The
  // root's Count of 3 is A, A1 and B.
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R /Dests << /old [3 0 R /Fit] >> >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>")
      .object(5, "<< /Type /Outlines /First 6 0 R /Last 7 0 R /Count 3 >>")
      .object(6, "<< /Title (A) /Parent 5 0 R /Next 7 0 R /First << /Title (A1) >> /Last << /Title (A1) >> /Count 1 >>")
      .object(7, "<< /Title (B) /Parent 5 0 R /Prev 6 0 R >>");
  pdf.table("/Size 8 /Root 1 0 R");
  const fs::path file = dir.path() / "outline.pdf";
  write_file(file, pdf.bytes());
  open(1, file);
  const Json before = query_json(1, query::Outline{});
  // The ID of the direct item is taken from the engine's answer, since no object number exists
  // from which to write it. The others are known: "o7.0" is the item in object 7, generation 0,
  // and "p3.0" the page in object 3.
  const std::string direct = before[0]["children"][0]["id"];
  const std::string page = "p3.0";
  // An empty code marks an operation that must be accepted; any other value is the refusal code
  // expected for it.
  struct Row {
    std::string op;
    std::string args;
    std::string code;
  };
  // The rows run in order on one document and the last ones depend on it: "old" becomes "old2",
  // renaming "old2" to itself is accepted, and deleting "old" is then refused because the name is
  // gone. The value 1e400 is beyond the range of a double, so that row is refused as an invalid
  // log and not as a bad view.
  const Row rows[] = {
      {"updateOutlineItem", R"({"item":"o40.0","open":true})", "unknown-outline-item"},
      {"deleteOutlineItem", R"({"item":")" + direct + R"(","children":"delete"})", "direct-outline-item"},
      {"moveOutlineItem", R"({"item":"o7.0","at":{"before":")" + direct + R"("}})", "outline-not-a-sibling"},
      {"moveOutlineItem", R"({"item":"o6.0","parent":")" + direct + R"(","at":"last"})", "outline-move-into-itself"},
      {"addOutlineItem", R"({"at":"last","title":"N","target":{"named":""}})", "empty-destination-name"},
      {"addOutlineItem", R"({"at":"last","title":"N","target":{"uri":"HTTP://"}})", "link-uri-refused"},
      {"setNamedDestination",
       R"({"name":"x","destination":{"page":")" + page + R"(","view":{"kind":"fitH","top":1e400}}})",
       "invalid-op-log"},
      {"setNamedDestination", R"({"name":"x","destination":{"page":"p40.0","view":{"kind":"fit"}}})", "unknown-page"},
      {"renameNamedDestination", R"({"from":"nowhere","to":"x"})", "unknown-named-destination"},
      {"renameNamedDestination", R"({"from":"old","to":"old2"})", ""},
      {"renameNamedDestination", R"({"from":"old2","to":"old2"})", ""},
      {"deleteNamedDestination", R"({"name":"old"})", "unknown-named-destination"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.op + " " + row.args);
    if (row.code.empty()) {
      report(1, edit::Apply{secret_text(one_op_log(row.op, row.args))});
    } else {
      EXPECT_EQ(refusal(1, one_op_log(row.op, row.args)), row.code);
    }
  }
  // Refused operations must leave no trace, and the accepted renames touch only names, so the
  // outline has to answer exactly as before the rows ran.
  EXPECT_EQ(query_json(1, query::Outline{}), before);
  // Any edit of the outline mends it, and says so.
  const records::EditReport mended =
      report(1, edit::Apply{secret_text(one_op_log("updateOutlineItem", R"({"item":"o7.0","title":"B2"})"))});
  EXPECT_TRUE(mended.outline_repaired);
  EXPECT_EQ(query_json(1, query::Outline{})[1]["title"], "B2");
}

// Items whose action moves between pages answer that action for the front end to
// perform, and where it is fixed, the page: the first and the last.
TEST_F(EngineOutlineTest, ItemsWithPageMovingNamedActionsAnswerThemAndTheirFixedPages) {
  osmirapdf::testing::PdfFixture pdf;
  // The action name of object 8 is a reference to object 12, which holds /PrevPage, so the name
  // must be resolved before it is recognised. The Print action is a named one too, but does not
  // move between pages.
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>")
      .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>")
      .object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>")
      .object(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>")
      .object(6, "<< /Type /Outlines /First 7 0 R /Last 11 0 R /Count 5 >>")
      .object(7, "<< /Title (Next) /Parent 6 0 R /Next 8 0 R /A << /S /Named /N /NextPage >> >>")
      .object(8, "<< /Title (Previous) /Parent 6 0 R /Prev 7 0 R /Next 9 0 R /A << /S /Named /N 12 0 R >> >>")
      .object(9, "<< /Title (First) /Parent 6 0 R /Prev 8 0 R /Next 10 0 R /A << /S /Named /N /FirstPage >> >>")
      .object(10, "<< /Title (Last) /Parent 6 0 R /Prev 9 0 R /Next 11 0 R /A << /S /Named /N /LastPage >> >>")
      .object(11, "<< /Title (Print) /Parent 6 0 R /Prev 10 0 R /A << /S /Named /N /Print >> >>")
      .object(12, "/PrevPage");
  pdf.table("/Size 13 /Root 1 0 R");
  const fs::path file = dir.path() / "named.pdf";
  write_file(file, pdf.bytes());
  open(1, file);
  const Json items = query_json(1, query::Outline{});
  ASSERT_EQ(items.size(), 5u) << items.dump();
  // A null in named or page means that the answer leaves that field out. Pages count from zero, so
  // the last of three is 2.
  const struct {
    const char* title;
    Json named;
    Json page;
  } rows[] = {{"Next", "NextPage", nullptr}, {"Previous", "PrevPage", nullptr}, {"First", "FirstPage", 0},
              {"Last", "LastPage", 2},       {"Print", nullptr, nullptr}};
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(rows[i].title);
    const Json& item = items[i];
    EXPECT_EQ(item["title"], rows[i].title);
    // The action type is reported for all five items, including Print, which gets neither a named
    // action nor a target.
    EXPECT_EQ(item["otherAction"], "Named");
    EXPECT_EQ(item.value("namedAction", Json()), rows[i].named);
    EXPECT_EQ(item.contains("target") ? item["target"]["page"] : Json(), rows[i].page);
    if (item.contains("target")) { EXPECT_EQ(item["target"]["view"], Json({{"kind", "at"}})); }
  }
}

// A view's numbers of 10^15 and more are kept as the reals they are, and the saved
// file holds them as reals, which qpdf tells apart from integers; smaller whole
// values are written as integers.
TEST_F(EngineOutlineTest, LargeViewNumbersAreSavedAsReals) {
  osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  pdf.table("/Size 4 /Root 1 0 R");
  const fs::path file = dir.path() / "views.pdf";
  write_file(file, pdf.bytes());
  open(1, file);
  // Both large values would still fit a 64-bit integer, whose limit is about 9.2e18, so being
  // saved as reals is a matter of the threshold and not of overflow. The 500.0 has a fraction in
  // the log but is a whole value below the threshold.
  const std::string log = R"({"v":1,"ops":[)"
      R"({"op":"setNamedDestination","args":{"name":"big","destination":{"page":"p3.0","view":{"kind":"fitH","top":2e15}}}},)"
      R"({"op":"setNamedDestination","args":{"name":"huge","destination":{"page":"p3.0","view":{"kind":"fitV","left":-9e18}}}},)"
      R"({"op":"setNamedDestination","args":{"name":"small","destination":{"page":"p3.0","view":{"kind":"fitH","top":500.0}}}}]})";
  ASSERT_TRUE(report(1, edit::Apply{secret_text(log)}).changed);
  const fs::path saved = write_out(1, "views-saved.pdf");
  const std::string objects =
      cached_command({"qpdf", "--json=2", "--json-key=qpdf", saved.string()}).output;
  // The text is searched instead of parsed, because the JSON library treats 500 and 500.0 as equal
  // and would hide the difference under test. Blanks and newlines are removed so that qpdf's
  // layout does not matter.
  std::string compact;
  for (const char c : objects)
    if (c != ' ' && c != '\n') compact += c;
  EXPECT_NE(compact.find(R"("/FitH",2000000000000000.0])"), std::string::npos) << compact;
  EXPECT_NE(compact.find(R"("/FitV",-9000000000000000000.0])"), std::string::npos) << compact;
  // The closing bracket right after 500 rules out a written 500.0.
  EXPECT_NE(compact.find(R"("/FitH",500])"), std::string::npos) << compact;
}

// What the saved files are checked with.
struct Oracles {
  // This is qpdf's whole JSON answer; the items are under its "outlines" key.
  Json outlines;                   // qpdf's outlines, as the user sees them
  std::vector<std::string> mutool; // mutool's outline lines
  std::string dests;               // pdfinfo -dests
  Json objects;                    // qpdf's objects
};

// The counterpart of outline_shape for qpdf's field names. It has no page, so tests that use it
// check page targets separately.
Json qpdf_shape(const Json& items) {
  Json out = Json::array();
  for (const Json& item : items) {
    Json shape = {{"title", item["title"]}, {"children", qpdf_shape(item["kids"])}};
    if (!item["kids"].empty()) shape["open"] = item["open"];
    out.push_back(shape);
  }
  return out;
}

Oracles oracles(const fs::path& file) {
  Oracles o;
  // Parsing is told not to throw: unusable output gives a discarded value, for which
  // contains("outlines") is false, so the caller's assertion stops the test there.
  o.outlines = Json::parse(cached_command({"qpdf", "--json=2", "--json-key=outlines", file.string()}).output, nullptr, false);
  std::istringstream lines(cached_command({"mutool", "show", file.string(), "outline"}).output);
  for (std::string line; std::getline(lines, line);) o.mutool.push_back(line);
  o.dests = cached_command({"pdfinfo", "-dests", file.string()}).output;
  o.objects = Json::parse(cached_command({"qpdf", "--json=2", "--json-key=qpdf", file.string()}).output, nullptr, false);
  return o;
}

// Recomputes every Count from the First and Next links and the items' open flags,
// and answers the items (and "root") whose written Count differs.
std::vector<std::string> wrong_counts(const Json& objects) {
  // In qpdf's version 2 JSON the first element of "qpdf" is a header and the second maps keys such
  // as "obj:6 0 R" to objects.
  const Json& table = objects["qpdf"][1];
  // Turns a reference such as "6 0 R" into the object it names, or null when the value is no
  // string or the object is absent, so a broken link ends the walk without failing it.
  const auto dict = [&](const Json& ref) -> const Json* {
    if (!ref.is_string()) return nullptr;
    const std::string key = "obj:" + ref.get<std::string>();
    return table.contains(key) ? &table[key]["value"] : nullptr;
  };
  std::vector<std::string> wrong;
  // Shared by all levels of the recursion, so a Next or First link that leads back to a visited
  // item ends the loop.
  std::set<std::string> seen;
  // Returns how many items show below a node when it is open. With X open over 2 leaves and Y
  // closed over 3, the result is (1 + 2) + (1 + 0) = 4; X must have Count 2 and Y Count -3.
  std::function<long(const Json&)> shown_below = [&](const Json& node) -> long {
    long total = 0;
    Json at = node.value("/First", Json());
    while (at.is_string() && seen.insert(at.get<std::string>()).second) {
      const Json* item = dict(at);
      if (item == nullptr) break;
      const long inner = shown_below(*item);
      const long count = item->value("/Count", 0L);
      // An open item holds the number shown below it, and a closed one the negative of what it
      // would show. A missing Count reads as 0 and is reported where the item has children; items
      // without a First are not checked.
      if (item->contains("/First") && (count > 0 ? inner : -inner) != count) wrong.push_back(at.get<std::string>());
      // The item itself always counts, but what is below it only when it is open.
      total += 1 + (count > 0 ? inner : 0);
      at = item->value("/Next", Json());
    }
    return total;
  };
  const Json* catalog = dict(table["trailer"]["value"]["/Root"]);
  const Json* root = catalog != nullptr ? dict(catalog->value("/Outlines", Json())) : nullptr;
  // A missing outline must not pass as one without errors, so it answers an entry of its own and
  // the result is not empty.
  if (root == nullptr) return {"no outline"};
  const long total = shown_below(*root);
  // The root is never closed, so its Count is compared with the total without a change of sign.
  if (root->value("/Count", 0L) != total) wrong.push_back("root");
  return wrong;
}

// The values of the objects the trailer reaches: an incremental save keeps the
// objects an edit left behind.
Json reachable(const Json& objects) {
  const Json& table = objects["qpdf"][1];
  Json out = Json::array();
  std::set<std::string> seen;
  // The stack holds pointers into the caller's JSON, which stays unchanged during the walk; only
  // the bodies of reached objects are copied out.
  std::vector<const Json*> stack = {&table["trailer"]["value"]};
  while (!stack.empty()) {
    const Json* value = stack.back();
    stack.pop_back();
    if (value->is_string()) {
      const std::string& text = value->get<std::string>();
      // A text string ending in " R" could look like a reference, but qpdf writes it with a "u:"
      // prefix, so no such key is in the table. The set keeps each object to one visit, which ends
      // the cycles that Parent links make.
      if (text.ends_with(" R") && seen.insert(text).second && table.contains("obj:" + text)) {
        const Json& entry = table["obj:" + text];
        // A stream has no "value" entry; its dictionary is under "stream", and links held there
        // are followed as well.
        const Json& body = entry.contains("value") ? entry["value"] : entry["stream"]["dict"];
        // Only whole indirect objects are added, never the values nested in them, so a count over
        // the result does not count a string twice.
        out.push_back(body);
        stack.push_back(&body);
      }
    } else if (value->is_array() || value->is_object()) {
      for (const Json& element : *value) stack.push_back(&element);
    }
  }
  return out;
}

// How often a string value (a name tree key or a link's destination) occurs.
std::size_t string_uses(const Json& value, const std::string& text) {
  // qpdf marks text strings with "u:", which keeps a string apart from a PDF name of the same
  // letters, written with a slash. Only the values of an object are searched, not its keys.
  if (value.is_string()) return value.get<std::string>() == "u:" + text ? 1 : 0;
  std::size_t found = 0;
  if (value.is_array() || value.is_object())
    for (const Json& element : value) found += string_uses(element, text);
  return found;
}

// Depth and title of every bookmark, as mutool lists them and as qpdf does.
std::vector<std::string> mutool_titles(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    // The quotes around the title also give the depth: a marker and two tabs put the first quote
    // at index 3, and 3 - 1 is depth 2.
    const auto open = line.find('"');
    // Searching from the end keeps a title that contains quotes itself in one piece.
    const auto close = line.rfind('"');
    if (open == std::string::npos || close <= open) continue;
    // A marker, then a tab per level.
    out.push_back(std::to_string(open - 1) + " " + line.substr(open + 1, close - open - 1));
  }
  return out;
}
// A parent is listed before its children, the order of mutool's lines. The caller starts at depth
// 1 to match them, and entries are appended to whatever out already holds.
void qpdf_titles(const Json& items, std::size_t depth, std::vector<std::string>& out) {
  for (const Json& item : items) {
    out.push_back(std::to_string(depth) + " " + item["title"].get<std::string>());
    qpdf_titles(item["kids"], depth + 1, out);
  }
}

// The outline as the plan needs it, read in this process: IDs and children.
Json outline_ids(const cos::Reader& reader) {
  // An outline that cannot be read gives an empty array, too short for plan_for.
  auto model = model::read_outline(reader);
  if (!model) return Json::array();
  // The model keeps its items in one flat list and refers to children by index, so each level is
  // built by looking those indices up. The open flag is a filler that outline_shape needs to find;
  // with no titles or targets here, only the log of the resulting plan is of use, not its expected
  // shape.
  std::function<Json(const std::vector<std::size_t>&)> list = [&](const std::vector<std::size_t>& items) {
    Json out = Json::array();
    for (const std::size_t i : items)
      out.push_back({{"id", model::element_id_text(model->items[i].id)}, {"open", false},
                     {"children", list(model->items[i].children)}});
    return out;
  };
  return list(model->roots);
}

TEST(EngineOutlineSaveTest, SavedFilesReadBackAsEditedAndUndoGivesTheOriginalBack) {
  TempDir dir;
  const fs::path source = babel_manual();
  const std::string original = read_file(source);
  auto opened = osmirapdf::testing::open_session(original, document_services());
  ASSERT_TRUE(opened) << opened.error().message();
  Document& document = *opened;
  const Oracles base = oracles(source);
  ASSERT_TRUE(base.outlines.contains("outlines"));
  const std::string renamed = "subsection.1.5";
  // The uses are counted before the edit, so that the rename can be shown to carry every one of
  // them over and not just the entry in the name tree.
  const std::size_t uses = string_uses(reachable(base.objects), renamed);
  ASSERT_GE(uses, 3u);

  auto tree = model::read_page_tree(document.reader());
  ASSERT_TRUE(tree);
  std::vector<std::string> page_ids;
  for (const auto& id : tree->ids) page_ids.push_back(model::element_id_text(id));
  // Only the log is used from this plan; the expected outline is built below from qpdf's reading
  // of the source.
  const Plan plan = plan_for(outline_ids(document.reader()), page_ids, renamed);
  ASSERT_TRUE(apply_ops(document, syntax::BytesView(plan.log.data(), plan.log.size())));

  // Starting from qpdf's own view of the source keeps the engine's reader out of the expectation.
  // The block repeats the edits of plan_for on that shape, without the pages.
  Json expected = qpdf_shape(base.outlines["outlines"]);
  {
    Json second = expected[1];
    Json children = Json::array({Json{{"title", "Osmira page"}, {"children", Json::array()}}});
    for (const Json& promoted : second["children"][0]["children"]) children.push_back(promoted);
    for (std::size_t i = 1; i < second["children"].size(); ++i) children.push_back(second["children"][i]);
    second["children"] = children;
    Json third = expected[2];
    third["open"] = false;
    Json edited = Json::array({Json{{"title", "Osmira \xe2\x86\x92 added"}, {"children", Json::array()}}, second, third});
    for (std::size_t i = 3; i < expected.size(); ++i) edited.push_back(expected[i]);
    edited.push_back(expected[0]);
    expected = edited;
  }

  // Both files are written from the same edited document, so a full rewrite and an appended update
  // must read back alike.
  for (const bool full : {true, false}) {
    SCOPED_TRACE(full ? "full rewrite" : "incremental");
    const fs::path out = dir.path() / (full ? "full.pdf" : "incremental.pdf");
    write_file(out, saved_file_bytes(document, original, full));
    // qpdf exits with 0 only when it finds neither errors nor warnings.
    EXPECT_EQ(cached_command({"qpdf", "--check", out.string()}).exit_code, 0);
    const Oracles saved = oracles(out);
    ASSERT_TRUE(saved.outlines.contains("outlines"));
    EXPECT_EQ(qpdf_shape(saved.outlines["outlines"]), expected);
    const Json& added = saved.outlines["outlines"][0];
    const Json& page_item = saved.outlines["outlines"][1]["kids"][0];
    // qpdf counts pages from one here, so page_ids[3] is 4.
    EXPECT_EQ(page_item["destpageposfrom1"], 4) << page_item.dump();
    // The three elements are the page, the view name and its single number.
    ASSERT_EQ(page_item["dest"].size(), 3u) << page_item.dump();
    EXPECT_EQ(page_item["dest"][1], "/FitH");
    EXPECT_EQ(page_item["dest"][2], 500);
    std::vector<std::string> titles;
    qpdf_titles(saved.outlines["outlines"], 1, titles);
    // Two independent readers must agree on the depth, title and order of each bookmark in the
    // same file.
    EXPECT_EQ(mutool_titles(saved.mutool), titles);
    EXPECT_TRUE(wrong_counts(saved.objects).empty()) << fmt::format("{}", fmt::join(wrong_counts(saved.objects), " "));
    // The outline answer carries only the reference of the item, so its action is looked up in the
    // object table. The whole dictionary is compared, which also rules out extra keys.
    const Json& added_object = saved.objects["qpdf"][1]["obj:" + added["object"].get<std::string>()]["value"];
    EXPECT_EQ(added_object["/A"], (Json{{"/S", "/URI"}, {"/URI", "u:https://example.org/x"}})) << added_object.dump();

    EXPECT_NE(saved.dests.find("\"osmira-set\""), std::string::npos);
    EXPECT_NE(saved.dests.find("\"osmira-renamed\""), std::string::npos);
    // The quotes belong to the search, so that a longer name beginning with the same text, such as
    // "subsection.1.50", is not taken for the old one.
    EXPECT_EQ(saved.dests.find("\"" + renamed + "\""), std::string::npos);
    // An incremental file still contains the replaced objects with the old name, so only what the
    // trailer reaches is counted: none of the old name, and as many of the new one as there were
    // before.
    EXPECT_EQ(string_uses(reachable(saved.objects), renamed), 0u);
    EXPECT_EQ(string_uses(reachable(saved.objects), "osmira-renamed"), uses);
  }

  ASSERT_TRUE(undo(document));
  const fs::path undone = dir.path() / "undone.pdf";
  // Saved incrementally after one undo, which has to take back the whole log.
  write_file(undone, saved_file_bytes(document, original, false));
  EXPECT_EQ(cached_command({"qpdf", "--check", undone.string()}).exit_code, 0);
  const Oracles back = oracles(undone);
  // qpdf's answer is compared whole, object references included, so the original items must be
  // back under their own numbers and not as equal copies.
  EXPECT_EQ(back.outlines, base.outlines);
  EXPECT_EQ(back.dests, base.dests);
  // The catalog is found through the trailer of each file, so the comparison does not rely on its
  // object number.
  const auto catalog_of = [](const Json& objects) {
    const Json& table = objects["qpdf"][1];
    return table["obj:" + table["trailer"]["value"]["/Root"].get<std::string>()]["value"];
  };
  EXPECT_EQ(catalog_of(back.objects), catalog_of(base.objects));
  EXPECT_TRUE(wrong_counts(back.objects).empty());
}

// The manual with its named destinations moved into a catalog Dests dictionary and
// every string that named one (a link's Dest, a GoTo's D) turned into a name, made
// with qpdf's JSON update; the Names tree is dropped.
fs::path dests_dictionary_variant(const fs::path& source, const fs::path& out) {
  // Parsing may throw here: without the source's objects there is no variant to build.
  const Json objects = Json::parse(cached_command({"qpdf", "--json=2", "--json-key=qpdf", source.string()}).output);
  const Json& table = objects["qpdf"][1];
  const std::string root = table["trailer"]["value"]["/Root"];
  Json catalog = table["obj:" + root]["value"];
  // Both Names in the catalog and Dests below it are taken to be references, as they are looked up
  // by key in the object table.
  const Json names = table["obj:" + catalog["/Names"].get<std::string>()]["value"];
  Json dests = Json::object();
  // Walks the name tree from its root. A leaf lists key and value in turn, so the loop steps by
  // two; a key such as "u:section.1" loses its two-character prefix and becomes the dictionary key
  // "/section.1".
  std::function<void(const Json&)> collect = [&](const Json& ref) {
    const Json& node = table["obj:" + ref.get<std::string>()]["value"];
    if (node.contains("/Names"))
      for (std::size_t i = 0; i + 1 < node["/Names"].size(); i += 2)
        dests["/" + node["/Names"][i].get<std::string>().substr(2)] = node["/Names"][i + 1];
    if (node.contains("/Kids"))
      for (const Json& kid : node["/Kids"]) collect(kid);
  };
  collect(names["/Dests"]);
  catalog.erase("/Names");
  catalog["/Dests"] = dests;
  Json update = {{"obj:" + root, {{"value", catalog}}}};
  // Only text strings are changed; a reference is a string in this JSON too, but has no "u:"
  // prefix and stays as it is.
  const auto as_name = [](Json& value) {
    if (value.is_string() && value.get<std::string>().starts_with("u:")) value = "/" + value.get<std::string>().substr(2);
  };
  for (const auto& [key, entry] : table.items()) {
    // Passes over the trailer, streams and objects that are no dictionaries. The catalog is
    // skipped because its new version is already in the update and must not be replaced.
    if (!key.starts_with("obj:") || key == "obj:" + root || !entry.contains("value") || !entry["value"].is_object()) continue;
    Json value = entry["value"];
    bool changed = false;
    if (value.contains("/Dest") && value["/Dest"].is_string()) as_name(value["/Dest"]), changed = true;
    // Other action types keep their strings: only the D of a GoTo names a destination here.
    if (value.contains("/A") && value["/A"].is_object() && value["/A"].value("/S", "") == "/GoTo" &&
        value["/A"]["/D"].is_string())
      as_name(value["/A"]["/D"]), changed = true;
    // The update lists changed objects only; qpdf takes the rest from the source file.
    if (changed) update[key] = {{"value", value}};
  }
  // The header from qpdf's own output is reused, so the update has the form qpdf expects.
  Json head = objects["qpdf"][0];
  const fs::path json = out.string() + ".json";
  write_file(json, Json{{"qpdf", Json::array({head, update})}}.dump());
  const auto made = run_command({"qpdf", source.string(), "--update-from-json=" + json.string(), out.string()});
  EXPECT_TRUE(osmirapdf::testing::qpdf_succeeded(made));
  return out;
}

TEST(EngineOutlineSaveTest, NamesOfACatalogDestsDictionaryStayNames) {
  TempDir dir;
  const fs::path source = dests_dictionary_variant(babel_manual(), dir.path() / "dests-dictionary.pdf");
  const std::string original = read_file(source);
  const Oracles base = oracles(source);
  const std::string renamed = "subsection.1.5";
  // Like string_uses, but for PDF names. Dictionary keys are not counted, so the entry in Dests
  // itself is not among the uses and is checked separately below.
  const auto name_uses = [](const Json& value, const std::string& name) {
    std::function<std::size_t(const Json&)> count = [&](const Json& v) -> std::size_t {
      if (v.is_string()) return v.get<std::string>() == "/" + name ? 1 : 0;
      std::size_t found = 0;
      if (v.is_array() || v.is_object())
        for (const Json& element : v) found += count(element);
      return found;
    };
    return count(value);
  };
  const std::size_t uses = name_uses(reachable(base.objects), renamed);
  ASSERT_GE(uses, 3u);
  // Confirms that the variant is a usable start: pdfinfo must still find the name in the
  // dictionary.
  ASSERT_NE(base.dests.find("\"" + renamed + "\""), std::string::npos);

  auto opened = osmirapdf::testing::open_session(original, document_services());
  ASSERT_TRUE(opened) << opened.error().message();
  Document& document = *opened;
  auto tree = model::read_page_tree(document.reader());
  ASSERT_TRUE(tree);
  // The rename does not say what happens to links, and the counts below require them to follow all
  // the same. The new item leads to a name other than the renamed one, so it does not disturb
  // those counts.
  const std::string log =
      R"({"v":1,"ops":[{"op":"renameNamedDestination","args":{"from":")" + renamed +
      R"(","to":"osmira-renamed"}},{"op":"setNamedDestination","args":{"name":"section.1","destination":{"page":")" +
      model::element_id_text(tree->ids[1]) +
      R"(","view":{"kind":"fit"}}}},{"op":"addOutlineItem","args":{"at":"first","title":"N","target":{"named":"section.2"}}}]})";
  ASSERT_TRUE(apply_ops(document, syntax::BytesView(log.data(), log.size())));
  const fs::path out = dir.path() / "saved.pdf";
  write_file(out, saved_file_bytes(document, original, false));
  EXPECT_EQ(cached_command({"qpdf", "--check", out.string()}).exit_code, 0);
  const Oracles saved = oracles(out);
  const Json& table = saved.objects["qpdf"][1];
  const Json& catalog = table["obj:" + table["trailer"]["value"]["/Root"].get<std::string>()]["value"];
  EXPECT_FALSE(catalog.contains("/Names")) << "a name of the dictionary went to a tree";
  ASSERT_TRUE(catalog["/Dests"].is_object());
  EXPECT_TRUE(catalog["/Dests"].contains("/osmira-renamed"));
  EXPECT_FALSE(catalog["/Dests"].contains("/" + renamed));
  // A fit view has no numbers, so the array is just the page and /Fit.
  ASSERT_EQ(catalog["/Dests"]["/section.1"].size(), 2u);
  EXPECT_EQ(catalog["/Dests"]["/section.1"][1], "/Fit");
  EXPECT_EQ(name_uses(reachable(saved.objects), renamed), 0u);
  EXPECT_EQ(name_uses(reachable(saved.objects), "osmira-renamed"), uses);
  const Json& added = table["obj:" + saved.outlines["outlines"][0]["object"].get<std::string>()]["value"];
  // The new item must refer to its destination by a PDF name, as the dictionary does; a text
  // string would read "u:section.2" here.
  EXPECT_EQ(added["/Dest"], "/section.2");
  EXPECT_NE(saved.dests.find("\"osmira-renamed\""), std::string::npos);
  EXPECT_EQ(saved.dests.find("\"" + renamed + "\""), std::string::npos);
}

}  // namespace
}  // namespace osmirapdf::engine
