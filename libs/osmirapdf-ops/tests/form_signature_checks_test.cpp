// The checks a signature field's lock and a certification pass: which names a lock
// may list, and whether a document is certified or signed already, looking through
// every object of the document once its store asks for that.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "osmirapdf/document.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/ops/forms/signature_lock.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/session.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {

using model::LockAction;

// An empty error string marks a lock that must pass. The rows carrying two faults pin the order of
// the checks: {"a"} on All with permission 9 reports the names, and "a..b" with permission 0
// reports the name, so the permission is judged last.
TEST(ValidateLockTest, ListsFullyQualifiedNamesAndAPermissionOfOneToThree) {
  const std::string all_named = "a lock on every field names no fields";
  const std::string unqualified = "a locked field's name isn't a fully qualified name";
  const std::string permission = "a lock's permission is 1, 2 or 3";
  // A name is refused when a part between dots is empty or when it holds a control character.
  // U+0085 is a control character and U+00A0 is the first code point past that range, so the two
  // rows mark the boundary. The name "no such field" passes because validate_lock gets the lock
  // alone and has no document to look names up in.
  const struct {
    LockSpec lock;
    std::string error;
  } rows[] = {
      {{LockAction::Include, {}, std::nullopt}, ""},
      {{LockAction::Exclude, {"a.b", "caf\xc3\xa9", "no such field"}, 3}, ""},
      {{LockAction::All, {}, 1}, ""},
      {{LockAction::All, {"a"}, std::nullopt}, all_named},
      {{LockAction::All, {"a"}, 9}, all_named},
      {{LockAction::Include, {"a", "a..b"}, std::nullopt}, unqualified},
      {{LockAction::Include, {".a"}, std::nullopt}, unqualified},
      {{LockAction::Include, {"a."}, std::nullopt}, unqualified},
      {{LockAction::Exclude, {""}, std::nullopt}, unqualified},
      {{LockAction::Include, {"a\tb"}, std::nullopt}, unqualified},
      {{LockAction::Include, {"a\x7f"}, std::nullopt}, unqualified},
      {{LockAction::Include, {"a\xc2\x85"}, std::nullopt}, unqualified},  // U+0085
      {{LockAction::Include, {"a\xc2\xa0"}, std::nullopt}, ""},           // U+00A0
      {{LockAction::Include, {"a..b"}, 0}, unqualified},
      {{LockAction::All, {}, 0}, permission},
      {{LockAction::Include, {"a"}, 4}, permission},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.lock.fields));
    const auto checked = validate_lock(row.lock);
    if (row.error.empty()) {
      // The message is streamed only when the expectation fails, so error() isn't called on a lock
      // that passed.
      EXPECT_TRUE(checked) << checked.error().message();
    } else {
      // A fatal assertion, because the lines after it read error(), which exists only for a
      // refused lock.
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().kind(), OpError::Kind::InvalidOp);
      EXPECT_EQ(checked.error().message(), row.error);
    }
  }
}

// Carries every mark the scan can go by: the type, a byte range that is an array, and contents
// that are a string. It counts as a signature even when no field's /V leads to it.
const std::string kSignature = "<< /Type /Sig /Filter /Adobe.PPKLite /ByteRange [0 10 20 30] /Contents <00> >>";

// An unsigned signature field on the one page, and whatever the row adds.
std::map<std::uint32_t, std::string> signing_objects(const std::string& catalog_entries = "") {
  // The extra entries are spliced in right before the closing brackets, so a caller ends them with
  // a space. Field 5 has no /V, which is what makes it unsigned, and it is its own widget, listed
  // by both the form and the page. Numbers from 6 up are free for the tests.
  return {{1, "<< /Type /Catalog /Pages 3 0 R /AcroForm 2 0 R " + catalog_entries + ">>"},
          {2, "<< /Fields [5 0 R] >>"},
          {3, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>"},
          {4, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 200 200] /Annots [5 0 R] >>"},
          {5, "<< /FT /Sig /T (s) /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /P 4 0 R >>"}};
}

// Keeps a failed read apart from the answer false: an expected that holds an error compares
// unequal to either bool, so a form or object that can't be read fails the test instead of passing
// as "not signed".
std::expected<bool, std::string> certified_or_signed(const Document& document) {
  const cos::ObjectStore& store = document.store();
  const auto form = model::read_acroform(store.reader());
  if (!form) return std::unexpected(std::string(form.error().message()));
  const auto answer = is_certified_or_signed(store, form->fields);
  if (!answer) return std::unexpected(std::string(answer.error().message()));
  return *answer;
}

// Under /Perms the presence of a known key decides, not its value: /UR null counts, and so does a
// /DocMDP whose reference 7 0 R has no object behind it. A /Perms that resolves to nothing and an
// object that doesn't parse both give false rather than an error. Kind 6 with the same signature
// appears with the scan off and on, which shows that the flag alone changes the answer.
TEST(CertifiedOrSignedTest, LooksAtPermissionsSignedFieldsAndOnRequestEveryObject) {
  const struct {
    std::string what;
    std::string catalog;
    std::map<std::uint32_t, std::string> objects;
    bool scan;
    bool answer;
  } rows[] = {
      {"nothing signed, every object looked at", "", {}, true, false},
      {"usage rights alone", "/Perms << /UR3 << >> >> ", {}, false, true},
      {"a certification behind a reference", "/Perms 6 0 R ", {{6, "<< /DocMDP 7 0 R >>"}}, false, true},
      {"old usage rights", "/Perms << /UR null >> ", {}, false, true},
      {"permissions of another kind", "/Perms << /Other 1 >> ", {}, false, false},
      {"permissions that lead nowhere", "/Perms 30 0 R ", {}, false, false},
      {"a signed field", "", {{5, "<< /FT /Sig /T (s) /V 6 0 R /Type /Annot /Subtype /Widget /Rect [0 0 0 0] >>"},
                              {6, kSignature}}, false, true},
      {"a signature no field leads to, not looked for", "", {{6, kSignature}}, false, false},
      {"a signature no field leads to", "", {{6, kSignature}}, true, true},
      {"a time stamp", "", {{6, "<< /Type /DocTimeStamp >>"}}, true, true},
      {"a stream holding a byte range and contents", "",
       {{6, "<< /ByteRange [0 1 2 3] /Contents <00> /Length 0 >>\nstream\n\nendstream"}}, true, true},
      {"a byte range whose contents are no string", "", {{6, "<< /ByteRange [0 1 2 3] /Contents 5 >>"}}, true, false},
      {"a byte range that is no array", "", {{6, "<< /ByteRange 5 /Contents <00> >>"}}, true, false},
      {"an object that does not read", "", {{6, "]"}}, true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto objects = signing_objects(row.catalog);
    // Assignment by number lets a row replace a base object as well as add one: the signed field
    // row overwrites 5 and adds 6, the signature its /V points at.
    for (const auto& [number, body] : row.objects) objects[number] = body;
    Document document = testing::open_with_objects(::osmirapdf::testing::PdfFixture{}, 2, objects);
    // A file with an intact structure opens with the scan off, so the setting on the next line is
    // what the row's answer depends on.
    EXPECT_FALSE(document.store().signature_scan());
    document.store().set_signature_scan(row.scan);
    EXPECT_EQ(certified_or_signed(document), row.answer);
  }
}

// Both signatures are in the file as opened, and no field leads to either. One is deleted and the
// other overwritten with an empty dictionary, so a scan that read the original bytes would still
// answer true where false is expected.
TEST(CertifiedOrSignedTest, EditedObjectsCountAsTheStoreHoldsThem) {
  auto objects = signing_objects();
  objects[6] = kSignature;
  objects[7] = kSignature;
  Document document = testing::open_with_objects(::osmirapdf::testing::PdfFixture{}, 2, objects);
  cos::ObjectStore& store = document.store();
  store.set_signature_scan(true);
  ASSERT_TRUE(store.delete_object({6, 0}));
  ASSERT_TRUE(store.put_object({7, 0}, syntax::Object(syntax::Dictionary{})));
  EXPECT_EQ(certified_or_signed(document), false);
  // An object that exists only in the store must be found too. Its /Type is enough, with no byte
  // range or contents.
  syntax::Dictionary stamp;
  syntax::dict_set_name(stamp, "Type", "DocTimeStamp");
  ASSERT_TRUE(store.add_object(syntax::Object(std::move(stamp))));
  EXPECT_EQ(certified_or_signed(document), true);
}

// A file whose cross-reference had to be rebuilt may have lost the link from its
// fields to a signature, so its store looks through every object from the start.
TEST(CertifiedOrSignedTest, ARepairedFileIsLookedThroughWhole) {
  ::osmirapdf::testing::PdfFixture pdf;
  auto objects = signing_objects();
  objects[6] = kSignature;
  for (const auto& [number, body] : objects) pdf.object(number, body);
  // Only objects and a trailer are written, with no cross-reference table, so the reader has to
  // find the objects itself. /Size 7 is one more than the highest number, 6.
  pdf.raw("trailer\n<< /Size 7 /Root 1 0 R >>\n");
  pdf.end(99999);
  auto document = ::osmirapdf::testing::open_session(pdf.bytes(), testing::ops_services());
  ASSERT_TRUE(document) << document.error().message();
  // Confirms that the file really went through the rebuild; without that, the scan flag below
  // would say nothing about repaired files.
  ASSERT_TRUE(document->store().reader().repaired());
  // Nothing in this test sets the flag, so it must have been turned on while the file was opened.
  // Field 5 has no /V, so the signature in object 6 can be found only through the scan.
  EXPECT_TRUE(document->store().signature_scan());
  EXPECT_EQ(certified_or_signed(*document), true);
}

}  // namespace
}  // namespace osmirapdf::ops
