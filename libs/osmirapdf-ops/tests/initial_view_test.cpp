// setInitialView: its arguments read on both paths with every refusal text, and the
// executor run through the session's batch on small catalogs, compared as the
// catalog's written form.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/model/model_services.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/ops/document/initial_view.hpp"
#include "osmirapdf/ops/pages/page_ref.hpp"
#include "osmirapdf/ops/log.hpp"
#include "osmirapdf/ops/services.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/session.hpp"
#include "paths.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {

using testing::expect_both_paths;
using testing::object_text;
using testing::ops_services;

// The shared tail of the zoom refusals. It spells out both named fits, `default` and the
// whole-number range, so a change to the accepted zooms has to be made here once and not in each
// row.
constexpr std::string_view kZ = R"("default", "fitPage", "fitWidth" or a percentage from 1 to 6400)";

// Joins the part of a refusal that names the bad value to the fixed tail, so `z("invalid value: 0,
// expected ")` gives the complete text the reader must answer with.
std::string z(std::string_view head) { return std::string(head) + std::string(kZ); }

// Refusals are compared as whole strings, so a changed word, a reordered field list or a different
// quoting mark fails here. A row with an empty refusal is one that must be accepted.
TEST(InitialViewArgsTest, EveryRefusalReadsTheSameOnBothPaths) {
  const std::string modes = "one of `none`, `outlines`, `thumbnails`, `fullScreen`, `optionalContent`, `attachments`";
  const std::string layouts =
      "one of `singlePage`, `oneColumn`, `twoColumnLeft`, `twoColumnRight`, `twoPageLeft`, `twoPageRight`";
  const std::string preferences =
      "one of `hideToolbar`, `hideMenubar`, `hideWindowUi`, `fitWindow`, `centerWindow`, `displayDocTitle`";
  struct Row {
    std::string args;
    std::string refusal;
  };
  // Rows with two bad members fix which is reported: `open` comes before `pageMode`, and
  // `pageMode` before `preferences`. With two unknown fields, `Zoom` is named although `extra` is
  // written first; it is also the first of the two in byte order. For zoom, 1 and 6400 pass while
  // 0 and 6401 do not, and the number must be written as an integer: 150.0 is refused, and 1e2 is
  // refused and echoed as 100.0. Null is allowed for `open`, `pageMode` and `pageLayout`, but not
  // for `preferences`, `page` or `zoom`.
  const Row rows[] = {
      {"{}", ""},
      {"[]", "invalid type: sequence, expected the arguments of setInitialView"},
      {"null", "invalid type: null, expected the arguments of setInitialView"},
      {R"({"extra":1,"Zoom":2})",
       "unknown field `Zoom`, expected one of `open`, `pageMode`, `pageLayout`, `preferences`"},
      {R"({"open":null})", ""},
      {R"({"open":5})", "invalid type: number, expected an open page and zoom"},
      {R"({"open":{"page":"p3.0","scale":1}})", "unknown field `scale`, expected one of `page`, `zoom`"},
      {R"({"open":{"zoom":"fitPage"}})", "missing field `page`"},
      {R"({"open":{"page":null}})", "invalid type: null, expected a page ID"},
      {R"({"open":{"page":"o3.0"}})", "__wrong_kind__"},
      {R"({"open":{"page":"p3.0","zoom":"FitPage"}})", z("unknown variant `FitPage`, expected ")},
      {R"({"open":{"page":"p3.0","zoom":0}})", z("invalid value: 0, expected ")},
      {R"({"open":{"page":"p3.0","zoom":6401}})", z("invalid value: 6401, expected ")},
      {R"({"open":{"page":"p3.0","zoom":-5}})", z("invalid value: -5, expected ")},
      {R"({"open":{"page":"p3.0","zoom":150.0}})", z("invalid value: 150.0, expected ")},
      {R"({"open":{"page":"p3.0","zoom":1e2}})", z("invalid value: 100.0, expected ")},
      {R"({"open":{"page":"p3.0","zoom":null}})", z("invalid type: null, expected ")},
      {R"({"open":{"page":"p3.0","zoom":1}})", ""},
      {R"({"open":{"page":"p3.0","zoom":6400}})", ""},
      {R"({"open":5,"pageMode":5})", "invalid type: number, expected an open page and zoom"},
      {R"({"pageMode":true})", "invalid type: boolean, expected a string or null"},
      {R"({"pageMode":"Outlines"})", "unknown variant `Outlines`, expected " + modes},
      {R"({"pageLayout":[1]})", "invalid type: sequence, expected a string or null"},
      {R"({"pageLayout":"twoPage"})", "unknown variant `twoPage`, expected " + layouts},
      {R"({"pageMode":1,"preferences":null})", "invalid type: number, expected a string or null"},
      {R"({"preferences":null})", "invalid type: null, expected window preferences"},
      {R"({"preferences":{"hideWindowUI":true}})", "unknown field `hideWindowUI`, expected " + preferences},
      {R"({"preferences":{"fitWindow":"yes"}})", "invalid type: string, expected a boolean"},
      {R"({"preferences":{},"pageMode":null,"pageLayout":null})", ""},
  };
  // The text for an ID of the wrong kind is taken from the model's own formatter, so this table
  // does not repeat wording that belongs there. The kind that was wanted, a page, is given first
  // and the kind that was found second.
  const auto wrong_kind = model::fmt_id_error(model::IdError::WrongKind{IdKind::Page, IdKind::OutlineItem});
  for (const Row& row : rows) {
    // The marker row is swapped for the formatted text here, since the table is filled before that
    // text exists.
    const std::string refusal = row.refusal == "__wrong_kind__" ? wrong_kind : row.refusal;
    // The refusal is passed twice, once for each path, which is what requires the two paths to
    // agree word for word.
    expect_both_paths("setInitialView", {{row.args, refusal, refusal}});
  }
}

// Absent, null and given members must stay distinguishable after reading, because the executor
// leaves, removes or writes the entry accordingly. The log repeats `pageMode` to show that the
// later value replaces the earlier one.
TEST(InitialViewArgsTest, ReadsEachMemberWithLastRepeatWinning) {
  const auto read = parse_op_log(testing::object_form_log(
      "setInitialView",
      R"({"open":{"page":"p3.0","zoom":150},"pageMode":"none","pageMode":"attachments","pageLayout":null,)"
      R"("preferences":{"fitWindow":false,"displayDocTitle":true,"hideMenubar":null}})"));
  // The result is dereferenced on the next line, so a failed read has to stop the test here, with
  // the reader's message shown.
  ASSERT_TRUE(read) << read.error().message();
  const auto* op = op_as<OpKind::SetInitialView>(*read->ops[0]);
  ASSERT_NE(op, nullptr);
  const InitialViewArgs& args = op->args();
  ASSERT_TRUE(args.open.is_set());
  EXPECT_EQ(args.open.value().zoom, (OpenZoom{OpenZoom::Kind::Percentage, 150}));
  // The mode is held as its position in the list of accepted names, counted from zero: `none` is
  // 0, `outlines` 1, and so on to `attachments` at 5. Reordering that list would change what a
  // stored number means.
  EXPECT_EQ(args.page_mode, syntax::Patch<std::uint8_t>::set(5));
  // A null layout reads as a request to clear, which is not the same as leaving the member out.
  EXPECT_TRUE(args.page_layout.is_clear());
  using F = PreferenceFlag;
  // The flags stand in the order in which the refusal text lists the preferences, so `fitWindow`
  // is at index 3 and `displayDocTitle` at index 5. A null preference reads as Leave, just like an
  // absent one; `hideMenubar` at index 1 shows this.
  EXPECT_EQ(args.preferences, (std::array{F::Leave, F::Leave, F::Leave, F::False, F::Leave, F::True}));
}

TEST(InitialViewHelpersTest, DestinationsAndNamePatches) {
  // Writes the destination for object 7, generation 2. The unusual generation shows that it is
  // carried into the reference and not replaced by 0.
  const auto text = [](OpenZoom zoom) {
    return syntax::object_to_bytes(syntax::Object(initial_view_destination(zoom, 7, 2)));
  };
  // A zoom left at its default gives /XYZ with three nulls, which in PDF keeps the viewer's
  // current position and magnification.
  EXPECT_EQ(text({}), "[7 2 R /XYZ null null null]");
  EXPECT_EQ(text({OpenZoom::Kind::FitPage, 0}), "[7 2 R /Fit]");
  EXPECT_EQ(text({OpenZoom::Kind::FitWidth, 0}), "[7 2 R /FitH null]");
  // The percentage becomes a factor by dividing by 100, so 6400 gives 64.0. It is the fifth
  // element, after the page reference, the name and the two coordinates.
  const syntax::Array percent = initial_view_destination({OpenZoom::Kind::Percentage, 6400}, 7, 2);
  ASSERT_EQ(percent.size(), 5u);
  EXPECT_TRUE(percent[4].is_real());
  EXPECT_EQ(percent[4].number(), 64.0);
  // Even 100 percent, whose factor is the whole number 1, stays a real in the object model, though
  // the written form shows a plain `1`, as the catalog rows below expect.
  EXPECT_TRUE(initial_view_destination({OpenZoom::Kind::Percentage, 100}, 7, 2)[4].is_real());

  syntax::Dictionary dict;
  syntax::dict_set_name(dict, "PageMode", "UseNone");
  syntax::dict_set_name(dict, "Type", "Catalog");
  // A patch that keeps must not touch the dictionary, neither its value nor its order.
  set_optional_name(dict, "PageMode", syntax::Patch<std::string_view>::keep());
  EXPECT_EQ(syntax::object_to_bytes(syntax::Object(dict)), "<< /PageMode /UseNone /Type /Catalog >>");
  // Setting an entry that exists replaces its value in place, while a new entry goes to the end.
  // The comparisons are on written text, so this order is part of what is tested.
  set_optional_name(dict, "PageMode", syntax::Patch<std::string_view>::set("UseOC"));
  set_optional_name(dict, "PageLayout", syntax::Patch<std::string_view>::set("OneColumn"));
  EXPECT_EQ(syntax::object_to_bytes(syntax::Object(dict)), "<< /PageMode /UseOC /Type /Catalog /PageLayout /OneColumn >>");
  // Clearing takes out the key itself and does not leave a null behind; the remaining entries keep
  // their order.
  set_optional_name(dict, "PageMode", syntax::Patch<std::string_view>::clear());
  EXPECT_EQ(syntax::object_to_bytes(syntax::Object(dict)), "<< /Type /Catalog /PageLayout /OneColumn >>");
}

// A two-page document whose catalog (object 1) holds the given entries; page 4 is
// written directly in the page tree's Kids.
Document catalog_document(std::string_view header, std::string_view entries, std::string_view extra = "") {
  ::osmirapdf::testing::PdfFixture pdf{std::string(header)};
  // The caller's entries follow /Type and /Pages, so expected texts must list them in that
  // position. Object 5 is a JavaScript action and object 6 a set of viewer preferences; they
  // matter only to rows whose catalog refers to them.
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R " + std::string(entries) + " >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R << /Type /Page /MediaBox [0 0 50 50] >>] /Count 2 >>")
      .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>")
      .object(5, "<< /S /JavaScript /JS (app.alert\\(1\\)) >>")
      .object(6, "<< /HideToolbar true /FitWindow true >>");
  if (!extra.empty()) pdf.object(7, std::string(extra));
  pdf.table("/Size 8 /Root 1 0 R");
  auto document = ::osmirapdf::testing::open_session(pdf.bytes(), ops_services());
  EXPECT_TRUE(document.has_value());
  return std::move(*document);
}

// Gives the error's code in place of the text when the catalog can't be read, so such a failure
// shows up as a plain mismatch in the comparison.
std::string catalog_text(const Document& document) {
  auto catalog = cos::catalog(document.reader());
  return catalog ? syntax::object_to_bytes(syntax::Object(**catalog)) : std::string(catalog.error().code());
}

// The batch's answer: empty when it applied, else the error's code.
std::string apply_view(Document& document, std::string_view args) {
  // Held in a local because the view passed to `apply_ops` points into this string, which must
  // outlive the call.
  const std::string log = testing::object_form_log("setInitialView", args);
  auto applied = apply_ops(document, syntax::BytesView(log.data(), log.size()));
  return applied ? std::string() : std::string(applied.error().code());
}

// Each row applies one edit and compares the whole catalog, so an entry that was added, lost or
// moved without being asked for also fails.
TEST(InitialViewTest, EditsTheCatalogAsEachCaseAsks) {
  struct Row {
    std::string_view name;
    std::string_view header;
    std::string_view entries;
    std::string_view args;
    std::string_view catalog;  // after the edit
  };
  // /Version is written only when the header is lower than the new entries need: optional content
  // needs 1.5, attachments 1.6 and a true `displayDocTitle` 1.4. When two members are set, the
  // higher need wins, so 1.3 with `twoPageRight` and `attachments` becomes 1.6. A header without a
  // readable number counts as too low. A false preference removes its key, and preferences written
  // inside the catalog go away once they are empty.
  const Row rows[] = {
      {"zoom 100 on the first page", "%PDF-1.7\n", "", R"({"open":{"page":"p3.0","zoom":100}})",
       "<< /Type /Catalog /Pages 2 0 R /OpenAction [3 0 R /XYZ null null 1] >>"},
      {"fit width", "%PDF-1.7\n", "", R"({"open":{"page":"p3.0","zoom":"fitWidth"}})",
       "<< /Type /Catalog /Pages 2 0 R /OpenAction [3 0 R /FitH null] >>"},
      {"null removes an explicit destination", "%PDF-1.7\n", "/OpenAction [3 0 R /Fit]", R"({"open":null})",
       "<< /Type /Catalog /Pages 2 0 R >>"},
      {"null removes a plain GoTo", "%PDF-1.7\n", "/OpenAction << /S /GoTo /D [3 0 R /Fit] >>",
       R"({"open":null})", "<< /Type /Catalog /Pages 2 0 R >>"},
      {"optional content raises 1.4 to 1.5", "%PDF-1.4\n", "", R"({"pageMode":"optionalContent"})",
       "<< /Type /Catalog /Pages 2 0 R /PageMode /UseOC /Version /1.5 >>"},
      {"optional content leaves 1.7", "%PDF-1.7\n", "", R"({"pageMode":"optionalContent"})",
       "<< /Type /Catalog /Pages 2 0 R /PageMode /UseOC >>"},
      {"optional content leaves 2.0", "%PDF-2.0\n", "", R"({"pageMode":"optionalContent"})",
       "<< /Type /Catalog /Pages 2 0 R /PageMode /UseOC >>"},
      {"two pages and attachments raise 1.3 to 1.6", "%PDF-1.3\n", "/PageMode /UseNone",
       R"({"pageLayout":"twoPageRight","pageMode":"attachments"})",
       "<< /Type /Catalog /Pages 2 0 R /PageMode /UseAttachments /PageLayout /TwoPageRight /Version /1.6 >>"},
      {"an unreadable version is raised", "%PDF-x\n", "", R"({"preferences":{"displayDocTitle":true}})",
       "<< /Type /Catalog /Pages 2 0 R /ViewerPreferences << /DisplayDocTitle true >> /Version /1.4 >>"},
      {"displayDocTitle false never raises", "%PDF-1.2\n", "", R"({"preferences":{"displayDocTitle":false}})",
       "<< /Type /Catalog /Pages 2 0 R >>"},
      {"fitWindow false drops the only preference", "%PDF-1.7\n", "/ViewerPreferences << /FitWindow true >>",
       R"({"preferences":{"fitWindow":false}})", "<< /Type /Catalog /Pages 2 0 R >>"},
      {"fitWindow false keeps the others", "%PDF-1.7\n", "/ViewerPreferences << /FitWindow true /CenterWindow true >>",
       R"({"preferences":{"fitWindow":false,"hideToolbar":null}})",
       "<< /Type /Catalog /Pages 2 0 R /ViewerPreferences << /CenterWindow true >> >>"},
      {"preferences of their own stay in their object", "%PDF-1.7\n", "/ViewerPreferences 6 0 R",
       R"({"preferences":{"fitWindow":false,"hideToolbar":false}})", "<< /Type /Catalog /Pages 2 0 R /ViewerPreferences 6 0 R >>"},
      {"every member absent", "%PDF-1.7\n", "/PageMode /UseOutlines", "{}",
       "<< /Type /Catalog /Pages 2 0 R /PageMode /UseOutlines >>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new document for each row keeps one edit from showing up in the next comparison.
    Document document = catalog_document(row.header, row.entries);
    EXPECT_EQ(apply_view(document, row.args), "");
    EXPECT_EQ(catalog_text(document), row.catalog);
  }
  // The matching row above sees only that the reference stays. Here object 6 itself is read: both
  // of its keys are removed, and it remains as an empty dictionary that the catalog still points
  // to.
  Document own = catalog_document("%PDF-1.7\n", "/ViewerPreferences 6 0 R");
  ASSERT_EQ(apply_view(own, R"({"preferences":{"fitWindow":false,"hideToolbar":false}})"), "");
  EXPECT_EQ(object_text(own, 6), "<< >>");
  // An edit that changes nothing leaves no step to undo.
  Document unchanged = catalog_document("%PDF-1.7\n", "/PageMode /UseNone");
  // `none` is written as /UseNone, which is what the catalog already holds, so the edit succeeds
  // without a change.
  ASSERT_EQ(apply_view(unchanged, R"({"pageMode":"none"})"), "");
  EXPECT_TRUE(unchanged.history().undo.empty());
}

// Two rows also ask for a valid `pageMode`. If the executor wrote that before finding the refusal,
// the catalog would differ, so these rows check that the operation is applied as a whole or not at
// all.
TEST(InitialViewTest, RefusalsLeaveTheCatalogAsItWas) {
  struct Row {
    std::string_view name;
    std::string_view entries;
    std::string_view args;
    std::string_view code;
  };
  // Only an open action that is a destination or a plain GoTo may be replaced or removed. A /Next
  // entry makes a GoTo more than that, and a dictionary without /S is not taken for one even
  // though it has a /D. The first row reaches its action through a reference, so the reference has
  // to be followed before judging.
  const Row rows[] = {
      {"a JavaScript open action", "/OpenAction 5 0 R", R"({"open":null})", "open-action-not-destination"},
      {"a GoTo with Next", "/OpenAction << /S /GoTo /D [3 0 R /Fit] /Next 5 0 R >>",
       R"({"open":{"page":"p3.0"},"pageMode":"none"})", "open-action-not-destination"},
      {"an action without S", "/OpenAction << /D [3 0 R /Fit] >>", R"({"open":null})",
       "open-action-not-destination"},
      {"a page of another document", "", R"({"open":{"page":"p40.0"},"pageMode":"none"})", "unknown-page"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Document document = catalog_document("%PDF-1.7\n", row.entries);
    const std::string before = catalog_text(document);
    EXPECT_EQ(apply_view(document, row.args), row.code);
    EXPECT_EQ(catalog_text(document), before);
    // A refused batch must not leave an undo step either, or the user could undo something that
    // never happened.
    EXPECT_TRUE(document.history().undo.empty());
  }
}

TEST(InitialViewTest, FindsPagesAndCatalogsWhereverTheyAreWritten) {
  Document document = catalog_document("%PDF-1.7\n", "");
  // The IDs are read from the tree because the second page has no object number of its own from
  // which its ID could be written by hand.
  auto tree = model::read_page_tree(document.reader());
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->ids.size(), 2u);
  EXPECT_EQ(page_ref_by_id(document.reader(), tree->ids[0]), (syntax::ObjectId{3, 0}));
  // A destination needs a reference to its page, and a page written inside /Kids can't be referred
  // to. The lookup therefore fails, and the error carries the ID that was asked for.
  const auto direct = page_ref_by_id(document.reader(), tree->ids[1]);
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().code(), "direct-page");
  EXPECT_EQ(*direct.error().element(), tree->ids[1]);
  // The same ID is sent as text through the whole batch, showing that the lookup's code reaches
  // the caller unchanged.
  const std::string args = R"({"open":{"page":")" + model::element_id_text(tree->ids[1]) + R"("}})";
  EXPECT_EQ(apply_view(document, args), "direct-page");

  // A catalog written in the trailer goes back there.
  ::osmirapdf::testing::PdfFixture pdf;
  // Object 1 is left out on purpose: the catalog stands in the trailer's /Root, so there is no
  // object to write the edit to.
  pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  pdf.table("/Size 4 /Root << /Type /Catalog /Pages 2 0 R >>");
  auto in_trailer = ::osmirapdf::testing::open_session(pdf.bytes(), ops_services());
  ASSERT_TRUE(in_trailer);
  EXPECT_EQ(apply_view(*in_trailer, R"({"pageLayout":"oneColumn"})"), "");
  EXPECT_EQ(catalog_text(*in_trailer), "<< /Type /Catalog /Pages 2 0 R /PageLayout /OneColumn >>");
  // The changed catalog is kept as an override of the trailer; a null here would mean that the
  // edit had been stored somewhere else.
  ASSERT_NE(in_trailer->store().state().trailer_override(), nullptr);

  // A catalog that is no dictionary fails with the reader's code.
  ::osmirapdf::testing::PdfFixture broken;
  broken.object(1, "[/Catalog]").object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  broken.table("/Size 3 /Root 1 0 R");
  auto not_a_dictionary = ::osmirapdf::testing::open_session(broken.bytes(), ops_services());
  // Opening may already refuse this file, and then there is nothing further to check. If it opens,
  // the edit must fail with a code other than the one for malformed operations, because the
  // arguments themselves are valid.
  if (not_a_dictionary) {
    const std::string code = apply_view(*not_a_dictionary, R"({"pageMode":"none"})");
    EXPECT_FALSE(code.empty());
    EXPECT_NE(code, "invalid-op");
  }
}

}  // namespace
}  // namespace osmirapdf::ops
