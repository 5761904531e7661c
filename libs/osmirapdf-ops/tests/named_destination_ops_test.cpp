// The named-destination operations through the session's batch on small documents
// with a Names tree, a catalog Dests dictionary or both: where a name goes, what a
// rename does to the links that name it, and what a delete lists; and the search
// for those links over action chains that loop or nest deep.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/model/model_services.hpp"
#include "osmirapdf/ops/pages/named_destinations.hpp"
#include "osmirapdf/ops/services.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/session.hpp"
#include "paths.hpp"

namespace osmirapdf::ops {
namespace {

using syntax::Object;

// Page 3 with a link (object 5) that names the tree's "one", page 4 with a link
// (object 6) whose action names the dictionary's "old"; an outline item (object 8)
// names "one" by a string; the catalog's open action names "one" too.
Document dests_document(std::string_view catalog_entries, const std::map<std::uint32_t, std::string>& extra = {}) {
  ::osmirapdf::testing::PdfFixture pdf;
  // Objects 1 to 8 are taken here, so the extra ones start at 20. The catalog entries are spliced
  // into object 1 as raw PDF text, which is how a test chooses where its destinations live.
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 7 0 R " + std::string(catalog_entries) + " >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>")
      .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R] >>")
      .object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R] >>")
      .object(5, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest (one) >>")
      .object(6, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /GoTo /D /old >> >>")
      .object(7, "<< /Type /Outlines /First 8 0 R /Last 8 0 R /Count 1 >>")
      .object(8, "<< /Title (A) /Parent 7 0 R /Dest (one) >>");
  for (const auto& [number, body] : extra) pdf.object(number, body);
  // /Size is one more than the highest object number, so an extra object has to stay below 40.
  pdf.table("/Size 40 /Root 1 0 R");
  auto document = ::osmirapdf::testing::open_session(
      pdf.bytes(), DocumentServices{model::model_services(), edit_services(), change_record_services(), nullptr});
  EXPECT_TRUE(document.has_value());
  return std::move(*document);
}

// Goes together with kBothObjects, which defines objects 20 and 21. The open action gives "one" as
// a string, the form that is looked up in the name tree; a PDF name is looked up in the Dests
// dictionary.
constexpr std::string_view kBoth =
    "/OpenAction << /S /GoTo /D (one) >> /Dests 20 0 R /Names << /Dests 21 0 R >>";
// "one" and "two" are in the tree alone, "old" is in the dictionary alone, and "shared" is in both
// with different targets: page object 3 in the tree, 4 in the dictionary. The tree has a level of
// Kids, so an edit has to deal with more than one node.
const std::map<std::uint32_t, std::string> kBothObjects = {
    {20, "<< /old [4 0 R /Fit] /shared [4 0 R /Fit] >>"},
    {21, "<< /Kids [22 0 R 23 0 R] >>"},
    {22, "<< /Limits [(one) (one)] /Names [(one) [3 0 R /XYZ 0 792 null]] >>"},
    {23, "<< /Limits [(shared) (two)] /Names [(shared) [3 0 R /Fit] (two) [4 0 R /FitH 100]] >>"},
};

std::string dest_text(const Object& object) { return syntax::object_to_bytes(object); }

std::string stored_text(const Document& document, std::uint32_t number) {
  auto value = document.store().get_object(syntax::ObjectId{number, 0});
  return value && *value ? dest_text(***value) : "none";
}

// Both places as their entries give them: "tree: name=value ...; dests: name=value ...".
std::string places_text(const Document& document) {
  auto lookup = dests_lookup(document.reader());
  if (!lookup) return std::string(lookup.error().code());
  std::string out = "tree:";
  for (const auto& [name, value] : lookup->tree) out += " " + name + "=" + dest_text(value);
  out += "; dests:";
  // A missing dictionary prints "none", which keeps it apart from one that is there but empty. A
  // missing tree has no such mark and prints "tree:" with nothing after it.
  if (!lookup->dictionary) return out + " none";
  for (const auto& entry : lookup->dictionary->entries) out += " " + entry.key.to_bytes() + "=" + dest_text(entry.value);
  return out;
}

std::string apply_dest_op(Document& document, std::string_view op, std::string_view args,
                      EditReportHandle* report = nullptr) {
  // The log is a named local because BytesView takes a pointer into it, and apply_ops reads those
  // bytes on the next line. The function returns an empty string on success; on failure it returns
  // the error code and leaves report alone.
  const std::string log = testing::object_form_log(op, args);
  auto applied = apply_ops(document, syntax::BytesView(log.data(), log.size()));
  if (!applied) return std::string(applied.error().code());
  if (report != nullptr) *report = *applied;
  return "";
}

TEST(NamedDestinationOpsTest, SetPutsANameWhereItLivesAndANewOneInTheTree) {
  // "p4.0" is the page with object number 4 and generation 0, hence 4 0 R in the expected text.
  const std::string set_shared = R"({"name":"shared","destination":{"page":"p4.0","view":{"kind":"fit"}}})";
  struct Row {
    std::string_view name;
    std::string_view catalog;
    std::map<std::uint32_t, std::string> objects;
    std::string args;
    std::string places;
  };
  // In the first row a tree is made although the document had just a dictionary; 72.123456 is
  // written as 72.1235 and the missing zoom as null. In the second, "old" is replaced where it
  // stands, and /z 1, which is no destination, survives. In the third, the tree's "shared" goes
  // from page object 3 to 4.
  const Row rows[] = {
      {"a new name beside a Dests dictionary only", "/Dests << /old [4 0 R /Fit] >>", {},
       R"({"name":"new","destination":{"page":"p3.0","view":{"kind":"xyz","left":72.123456,"top":612.0}}})",
       "tree: new=[3 0 R /XYZ 72.1235 612 null]; dests: old=[4 0 R /Fit]"},
      {"a name of the Dests dictionary only", "/Dests << /old [4 0 R /Fit] /z 1 >>", {},
       R"({"name":"old","destination":{"page":"p3.0","view":{"kind":"fitH","top":20.5}}})",
       "tree:; dests: old=[3 0 R /FitH 20.5] z=1"},
      {"a name of both goes to the tree; levels of Kids become one node", kBoth, kBothObjects, set_shared,
       "tree: one=[3 0 R /XYZ 0 792 null] shared=[4 0 R /Fit] two=[4 0 R /FitH 100]; "
       "dests: old=[4 0 R /Fit] shared=[4 0 R /Fit]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Document document = dests_document(row.catalog, row.objects);
    ASSERT_EQ(apply_dest_op(document, "setNamedDestination", row.args), "");
    EXPECT_EQ(places_text(document), row.places);
  }
  Document document = dests_document(kBoth, kBothObjects);
  ASSERT_EQ(apply_dest_op(document, "setNamedDestination", set_shared), "");
  auto names = cos::catalog(document.reader());
  ASSERT_TRUE(names);
  const Object* tree = syntax::dict_get(*syntax::dict_get(**names, "Names")->as_dictionary(), "Dests");
  ASSERT_NE(tree, nullptr);
  // The number is read from the catalog, not assumed to be 21. The two leaves have become one node
  // with sorted Names and no Kids or Limits; in PDF, Limits belong to nodes below the root.
  EXPECT_EQ(stored_text(document, tree->as_reference()->number),
            "<< /Names [(one) [3 0 R /XYZ 0 792 null] (shared) [4 0 R /Fit] (two) [4 0 R /FitH 100]] >>");
}

TEST(NamedDestinationOpsTest, RenameFollowsOrKeepsTheLinksInTheirForm) {
  struct Row {
    std::string_view name;
    std::string args;
    std::string places;
    std::string link5, link6, item8, open_action;
  };
  // The third row leaves links out and the link still follows, so that is the default. A new name
  // is written in the form of its place: the string (uno) for the tree, the name /neu for the
  // dictionary. The tree stays sorted, so "uno" comes after "two", while "neu" goes to the end of
  // the dictionary.
  const Row rows[] = {
      {"a tree name, followed", R"({"from":"one","to":"uno","links":"follow"})",
       "tree: shared=[3 0 R /Fit] two=[4 0 R /FitH 100] uno=[3 0 R /XYZ 0 792 null]; "
       "dests: old=[4 0 R /Fit] shared=[4 0 R /Fit]",
       "/Dest (uno)", "/D /old", "/Dest (uno)", "/D (uno)"},
      {"a tree name, kept", R"({"from":"one","to":"uno","links":"keep"})",
       "tree: shared=[3 0 R /Fit] two=[4 0 R /FitH 100] uno=[3 0 R /XYZ 0 792 null]; "
       "dests: old=[4 0 R /Fit] shared=[4 0 R /Fit]",
       "/Dest (one)", "/D /old", "/Dest (one)", "/D (one)"},
      {"a dictionary name, followed", R"({"from":"old","to":"neu"})",
       "tree: one=[3 0 R /XYZ 0 792 null] shared=[3 0 R /Fit] two=[4 0 R /FitH 100]; "
       "dests: shared=[4 0 R /Fit] neu=[4 0 R /Fit]",
       "/Dest (one)", "/D /neu", "/Dest (one)", "/D (one)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Document document = dests_document(kBoth, kBothObjects);
    ASSERT_EQ(apply_dest_op(document, "renameNamedDestination", row.args), "");
    EXPECT_EQ(places_text(document), row.places);
    EXPECT_NE(stored_text(document, 5).find(row.link5), std::string::npos) << stored_text(document, 5);
    EXPECT_NE(stored_text(document, 6).find(row.link6), std::string::npos) << stored_text(document, 6);
    EXPECT_NE(stored_text(document, 8).find(row.item8), std::string::npos) << stored_text(document, 8);
    EXPECT_NE(stored_text(document, 1).find(row.open_action), std::string::npos) << stored_text(document, 1);
  }

  struct Refusal {
    std::string_view args;
    std::string_view code;
  };
  // The empty code in the first row means success: a rename to the same name is accepted, but the
  // second row shows that the name has to exist even then. A new name is checked against both
  // places, so "one" from the tree can't become "old", which is in the dictionary alone.
  const Refusal refusals[] = {
      {R"({"from":"one","to":"one","links":"follow"})", ""},
      {R"({"from":"nowhere","to":"nowhere"})", "unknown-named-destination"},
      {R"({"from":"one","to":"old"})", "named-destination-exists"},
      {R"({"from":"old","to":"two"})", "named-destination-exists"},
      {R"({"from":"","to":"x"})", "empty-destination-name"},
      {R"({"from":"one","to":""})", "empty-destination-name"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.args);
    Document document = dests_document(kBoth, kBothObjects);
    const std::string before = places_text(document);
    EXPECT_EQ(apply_dest_op(document, "renameNamedDestination", refusal.args), refusal.code);
    EXPECT_EQ(places_text(document), before);
    // This holds for the accepted first row too: a rename that changes nothing leaves no undo
    // step.
    EXPECT_TRUE(document.history().undo.empty());
  }
}

TEST(NamedDestinationOpsTest, DeleteTakesANameFromBothPlacesAndListsWhatNamedIt) {
  Document document = dests_document(kBoth, kBothObjects);
  EditReportHandle report;
  ASSERT_EQ(apply_dest_op(document, "deleteNamedDestination", R"({"name":"one"})", &report), "");
  EXPECT_EQ(places_text(document),
            "tree: shared=[3 0 R /Fit] two=[4 0 R /FitH 100]; dests: old=[4 0 R /Fit] shared=[4 0 R /Fit]");
  // The references stay as they were.
  EXPECT_NE(stored_text(document, 5).find("/Dest (one)"), std::string::npos);
  EXPECT_NE(stored_text(document, 8).find("/Dest (one)"), std::string::npos);

  // One call takes "shared" from both places. Removal from the tree alone would leave the
  // dictionary's entry, with its other target, behind.
  ASSERT_EQ(apply_dest_op(document, "deleteNamedDestination", R"({"name":"shared"})"), "");
  EXPECT_EQ(places_text(document), "tree: two=[4 0 R /FitH 100]; dests: old=[4 0 R /Fit]");
  ASSERT_EQ(apply_dest_op(document, "deleteNamedDestination", R"({"name":"two"})"), "");
  auto catalog = cos::catalog(document.reader());
  ASSERT_TRUE(catalog);
  // When the last tree name goes, the Dests key goes from Names with it, and Names stays as an
  // empty dictionary.
  EXPECT_EQ(dest_text(*syntax::dict_get(**catalog, "Names")), "<< >>");
  EXPECT_EQ(apply_dest_op(document, "deleteNamedDestination", R"({"name":"two"})"), "unknown-named-destination");
  EXPECT_EQ(apply_dest_op(document, "deleteNamedDestination", R"({"name":""})"), "empty-destination-name");

  // A Dests object that was a stream is written back as a plain dictionary.
  Document stream = dests_document("/Dests 20 0 R", {{20, "<< /Length 0 /old [4 0 R /Fit] /b 1 >>\nstream\n\nendstream"}});
  ASSERT_EQ(apply_dest_op(stream, "deleteNamedDestination", R"({"name":"old"})"), "");
  // Length stays as an ordinary entry beside /b; the stream body is gone, along with "old".
  EXPECT_EQ(stored_text(stream, 20), "<< /Length 0 /b 1 >>");
}

TEST(NamedDestinationUsersTest, FindsEveryUseThroughChainsThatLoopOrNestDeep) {
  // Link 5 holds a GoTo in a Next array of its own action object 30, which loops back
  // to itself; link 6's AA object 31 holds a chain whose first GoTo is found and
  // whose last, 70 levels further down, is not.
  std::string deep = "<< /S /GoTo /D (one) >>";
  // The chain is built from the inside out: the GoTo written first ends up innermost, under 70
  // Named actions linked by Next.
  for (int i = 0; i < 70; ++i) deep = "<< /S /Named /N /NextPage /Next " + deep + " >>";
  ::osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /OpenAction << /S /GoTo /D /one >> >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R 7 0 R] >>")
      .object(5, "<< /Subtype /Link /A 30 0 R /Dest (one) >>")
      .object(6, "<< /Subtype /Link /AA 31 0 R >>")
      .object(7, "<< /Subtype /Link /AA << /U << /S /GoTo /D (one) >> >> >>")
      .object(30, "<< /S /Named /N /NextPage /Next [30 0 R << /S /GoTo /D (one) >>] >>")
      .object(31, "<< /PO << /S /Named /N /A /Next << /S /GoTo /D (one) /Next " + deep + " >> >> >>");
  pdf.table("/Size 32 /Root 1 0 R");
  auto document = ::osmirapdf::testing::open_session(
      pdf.bytes(), DocumentServices{model::model_services(), edit_services(), change_record_services(), nullptr});
  ASSERT_TRUE(document);
  // The Tree form matches destinations written as strings, so the open action's /one, a name, does
  // not count here.
  auto uses = named_destination_users(document->reader(), "one", DestinationForm::Tree);
  ASSERT_TRUE(uses) << uses.error().message();
  std::vector<std::string> found;
  for (const DestinationUse& use : *uses) {
    std::string text = std::to_string(use.object.number) + ":";
    // A path step is either a dictionary key or an array index: in 30:/Next/1/D the 1 is the
    // second item of the Next array.
    for (const auto& step : use.path)
      text += "/" + (step.as_name() != nullptr ? *step.as_name() : std::to_string(*step.as_index()));
    found.push_back(text);
  }
  // The number is that of the indirect object which holds the destination, not of the annotation:
  // the action of link 5 is listed under 30, while the inline AA of link 7 stays under 7. Object
  // 30 appears once although its chain returns to itself.
  EXPECT_EQ(found, (std::vector<std::string>{"5:/Dest", "30:/Next/1/D", "31:/PO/Next/D", "7:/AA/U/D"}));
  ASSERT_EQ(uses->size(), 4u);
  // The holder leads back to link 5, the annotation that owns the action, although the use itself
  // lies in object 30.
  const auto* annotation = std::get_if<AnnotationHolder>(&(*uses)[1].holder);
  ASSERT_NE(annotation, nullptr);
  EXPECT_EQ(annotation->annotation, ElementId::of_object(IdKind::Annot, {5, 0}));
  // The open action names the dictionary form's "one", a name.
  auto by_name = named_destination_users(document->reader(), "one", DestinationForm::Dictionary);
  ASSERT_TRUE(by_name);
  ASSERT_EQ(by_name->size(), 1u);
  EXPECT_TRUE(std::holds_alternative<CatalogHolder>((*by_name)[0].holder));
  // The open action is written inside the catalog, so the object that holds the use is the catalog
  // itself.
  EXPECT_EQ((*by_name)[0].object, (syntax::ObjectId{1, 0}));
}

TEST(NamedDestinationOpsTest, ADamagedTreeIsReadOnceAndWrittenWhole) {
  // A repeated name (the first kept) and a Kids cycle back to the root.
  Document document = dests_document(
      "/Names << /Dests 21 0 R >>",
      {{21, "<< /Kids [22 0 R 21 0 R 23 0 R] >>"},
       {22, "<< /Names [(a) [3 0 R /Fit] (b) [3 0 R /Fit]] >>"},
       {23, "<< /Names [(a) [4 0 R /Fit] (c) [4 0 R /Fit] (d) [4 0 R /Fit]] >>"}});
  // "a" keeps page object 3 from node 22 although node 23 gives it again with page object 4. Node
  // 21 lists itself between the two; that kid is passed over without ending the walk, as "c" and
  // "d" from node 23 show.
  EXPECT_EQ(places_text(document), "tree: a=[3 0 R /Fit] b=[3 0 R /Fit] c=[4 0 R /Fit] d=[4 0 R /Fit]; dests: none");
  ASSERT_EQ(apply_dest_op(document, "renameNamedDestination", R"({"from":"c","to":"e"})"), "");
  // The tree is written from the names the lookup gave, so the second "a" does not come back, and
  // "e" stands after "d" in sorted order.
  EXPECT_EQ(places_text(document), "tree: a=[3 0 R /Fit] b=[3 0 R /Fit] d=[4 0 R /Fit] e=[4 0 R /Fit]; dests: none");
}

}  // namespace
}  // namespace osmirapdf::ops
