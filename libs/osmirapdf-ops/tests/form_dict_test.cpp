// The form dictionary's upkeep and XFA removal, on small documents compared as the
// written form of their objects.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/ops/forms/form_dict.hpp"
#include "osmirapdf/ops/forms/records.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {

using syntax::ObjectId;
using testing::object_text;
using testing::open_with_objects;

// The map's keys are the object numbers, so a case can leave a number out and still refer to it,
// as the reference 9 0 R does further down.
Document open_objects(const std::map<std::uint32_t, std::string>& objects) {
  return open_with_objects(::osmirapdf::testing::PdfFixture{}, 2, objects);
}

// The result is the whole catalog, not just the form: a direct form is spelled out inside it,
// while a form in its own object shows only as a reference. A catalog that can't be read gives
// "none", so a comparison fails with readable text instead of a crash.
std::string form_catalog_text(const Document& document) {
  auto root = cos::catalog(document.store().reader());
  return root ? syntax::object_to_bytes(syntax::Object(**root)) : "none";
}

// Runs one worker inside a transaction that is then committed.
template <class F>
std::expected<void, OpError> in_transaction(Document& document, F work) {
  // begin and commit are checked with EXPECT because ASSERT can't be used in a function that
  // returns a value. The commit runs even when the work was refused, and the work's own result is
  // handed back for the caller to check.
  EXPECT_TRUE(begin(document, std::nullopt, TagMark::Ordinary));
  auto done = work(document.store());
  EXPECT_TRUE(commit(document));
  return done;
}

// Every case adds or removes the reference 6 0 R in the form's /CO list, then checks both the
// resulting text and whether anything was written at all.
TEST(CalculationOrderTest, AddingAndRemovingKeepsTheListInStep) {
  struct Case {
    std::string name;
    std::map<std::uint32_t, std::string> objects;
    bool add;
    std::string form_after;  // object 2's written form, or the catalog's
    // Whether the store's slot count must differ after the commit. A change that has nothing to do
    // must leave the count alone, so equal text is not enough to pass.
    bool writes;
  };
  const std::string catalog = "<< /Type /Catalog /AcroForm 2 0 R >>";
  // A referenced list that already holds the field stays as a reference. One that lacks it is
  // replaced in the form by a direct array: object 3's [5 0 R] becomes /CO [5 0 R 6 0 R] in object
  // 2. A /CO of 7 is replaced by a fresh array in the same position. Removal takes out each
  // repeat, and when nothing is left the /CO key goes too rather than staying as an empty array.
  const std::vector<Case> cases = {
      {"add to a direct list that has it", {{1, catalog}, {2, "<< /CO [5 0 R 6 0 R] >>"}}, true,
       "<< /CO [5 0 R 6 0 R] >>", false},
      {"add to a referenced list that has it", {{1, catalog}, {2, "<< /CO 3 0 R >>"}, {3, "[6 0 R]"}}, true,
       "<< /CO 3 0 R >>", false},
      {"add to a referenced list", {{1, catalog}, {2, "<< /CO 3 0 R >>"}, {3, "[5 0 R]"}}, true,
       "<< /CO [5 0 R 6 0 R] >>", true},
      {"add to a list that is no array", {{1, catalog}, {2, "<< /CO 7 /Fields [] >>"}}, true,
       "<< /CO [6 0 R] /Fields [] >>", true},
      {"remove the only one", {{1, catalog}, {2, "<< /Fields [] /CO [6 0 R] >>"}}, false, "<< /Fields [] >>", true},
      {"remove a repeated one", {{1, catalog}, {2, "<< /CO [6 0 R 5 0 R 6 0 R] >>"}}, false, "<< /CO [5 0 R] >>",
       true},
      {"remove one not listed", {{1, catalog}, {2, "<< /CO [5 0 R] >>"}}, false, "<< /CO [5 0 R] >>", false},
      {"a form held as a stream", {{1, catalog}, {2, "<< /CO [5 0 R] /Length 0 >>\nstream\n\nendstream"}}, true,
       "<< /CO [5 0 R 6 0 R] /Length 0 >>", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document document = open_objects(c.objects);
    // The count is taken before the transaction begins, so whatever the edit adds shows up as a
    // difference.
    const auto before = document.store().state().slot_count();
    const auto done = in_transaction(document, [&](cos::ObjectStore& store) {
      return c.add ? add_to_calculation_order(store, ObjectId{6, 0}) : remove_from_calculation_order(store, ObjectId{6, 0});
    });
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(object_text(document, 2), c.form_after);
    EXPECT_EQ(document.store().state().slot_count() != before, c.writes);
  }

  // Without a usable form dictionary nothing is written; a direct one is written back
  // into the catalog.
  for (const std::string root : {"<< /Type /Catalog >>", "<< /Type /Catalog /AcroForm 9 0 R >>"}) {
    // The first catalog has no form and the second points at object 9, which the document doesn't
    // hold. The call must succeed in both cases, not refuse.
    Document document = open_objects({{1, root}});
    const auto before = document.store().state().slot_count();
    ASSERT_TRUE(in_transaction(document, [](cos::ObjectStore& store) {
      return add_to_calculation_order(store, ObjectId{6, 0});
    }));
    EXPECT_EQ(document.store().state().slot_count(), before);
  }
  Document direct = open_objects({{1, "<< /Type /Catalog /AcroForm << /DA (x) >> >>"}});
  ASSERT_TRUE(in_transaction(direct, [](cos::ObjectStore& store) { return add_to_calculation_order(store, ObjectId{6, 0}); }));
  EXPECT_EQ(form_catalog_text(direct), "<< /Type /Catalog /AcroForm << /DA (x) /CO [6 0 R] >> >>");
}

TEST(CalculationOrderTest, FieldReferencesAndReferenceSets) {
  // An id that names a whole object converts to that object's reference. Adding a path step makes
  // it name something inside object 6, which has no reference of its own, so the conversion is
  // refused.
  model::FieldRecord field;
  field.id = model::ElementId::of_object(model::IdKind::Field, {6, 0});
  EXPECT_EQ(field_reference(field), (ObjectId{6, 0}));
  field.id.path.push_back(records::PathStep::name("Kids"));
  const auto refused = field_reference(field);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "unknown-field");
  // The error's element is a pointer, so it has to be checked before the next line reads through
  // it. The error carries the full id, path included.
  ASSERT_NE(refused.error().element(), nullptr);
  EXPECT_EQ(*refused.error().element(), field.id);

  // Order doesn't matter, but the generation does: 1 0 and 1 1 share an object number and still
  // count as different references.
  EXPECT_TRUE(same_reference_set({}, {}));
  EXPECT_TRUE(same_reference_set({{1, 0}, {2, 0}}, {{2, 0}, {1, 0}}));
  EXPECT_FALSE(same_reference_set({{1, 0}}, {{1, 1}}));
}

TEST(RemoveXfaTest, TakesTheXfaPartWhereverTheFormLives) {
  struct Case {
    std::string name;
    std::map<std::uint32_t, std::string> objects;
    // The catalog must lose /NeedsRendering along with the XFA part, whether its value was true or
    // false.
    std::string catalog_after;
    std::string form_after;  // object 2
  };
  // The first form lives in object 2 and the second directly in the catalog, so the second
  // document has no object 2 and its text is "none". /XFA may be a single reference or an array of
  // names and packets; both go as a whole, and the entries on either side keep their order.
  const std::vector<Case> cases = {
      {"a form of its own",
       {{1, "<< /Type /Catalog /AcroForm 2 0 R /NeedsRendering true >>"},
        {2, "<< /Fields [] /XFA 3 0 R /DA (x) >>"},
        {3, "<< /Length 0 >>\nstream\n\nendstream"}},
       "<< /Type /Catalog /AcroForm 2 0 R >>", "<< /Fields [] /DA (x) >>"},
      {"a direct form",
       {{1, "<< /Type /Catalog /NeedsRendering false /AcroForm << /Fields [] /XFA [(a) 3 0 R] /DA (x) >> >>"},
        {3, "<< /Length 0 >>\nstream\n\nendstream"}},
       "<< /Type /Catalog /AcroForm << /Fields [] /DA (x) >> >>", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document document = open_objects(c.objects);
    const auto record = testing::run<OpKind::RemoveXfa>(document, {});
    ASSERT_TRUE(record) << record.error();
    // The catalog or form was rewritten, yet the record lists no element as touched, changed or
    // created.
    EXPECT_TRUE(record->touched.empty() && record->changed.empty() && record->created.empty());
    EXPECT_EQ(form_catalog_text(document), c.catalog_after);
    EXPECT_EQ(object_text(document, 2), c.form_after);
    EXPECT_NE(object_text(document, 3), "none");  // the packet stays
  }

  // Neither catalog has an /XFA entry, one having a form without it and the other no form.
  // /NeedsRendering alone is not enough for the operation to go ahead.
  for (const std::string root : {"<< /Type /Catalog /NeedsRendering true /AcroForm << /Fields [] >> >>",
                                  "<< /Type /Catalog /NeedsRendering true >>"}) {
    Document document = open_objects({{1, root}});
    EXPECT_EQ(testing::run<OpKind::RemoveXfa>(document, {}).error(),
              "invalid-op: removeXfa needs a form with an XFA part");
  }
}

}  // namespace
}  // namespace osmirapdf::ops
