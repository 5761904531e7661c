// The records of the document-level operations: information, rotation, protection
// and sanitising, read on both paths.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "osmirapdf/ops/log.hpp"
#include "osmirapdf/syntax/wipe_observer.hpp"
#include "paths.hpp"
#include "records.hpp"

namespace osmirapdf::ops {
namespace {

using testing::expect_both_paths;
using testing::read_args;

// The view points into the secret buffer and makes no further copy of it, so it must not be used
// after the bytes are released.
std::string_view text_of(const syntax::SecretBytes& bytes) { return {bytes.data(), bytes.size()}; }

// Arguments can be an object with named fields or an array in field order, here patch and then at.
// Inside the patch a text has three states: an absent key keeps the old value, null clears it and
// a string sets it.
TEST(DocumentRecordsTest, SetInfoReadsAPatchOfSixTextsAndAnOptionalDate) {
  const std::string keys = "expected one of `title`, `author`, `subject`, `keywords`, `creator`, `producer`";
  // Each row holds the arguments, the refusal expected on the buffered path and the refusal
  // expected on the value path. The wording can differ between them: for three elements one path
  // names the expected 2, while the other only asks for fewer. Field names are case-sensitive, so
  // `Title` is refused although `title` exists.
  expect_both_paths("setInfo",
                    {
                        {"{}", "", ""},
                        {"[]", "", ""},
                        {R"({"patch":{"title":null,"author":""},"at":null})", "", ""},
                        {R"([["T",null,"S"],"D:20240301"])", "", ""},
                        {R"({"patch":{"Title":"x"}})", "unknown field `Title`, " + keys, "unknown field `Title`, " + keys},
                        {R"({"patch":null})", "invalid type: null, expected struct InfoPatch",
                         "invalid type: null, expected struct InfoPatch"},
                        {R"({"at":"yesterday"})", "not a PDF date", "not a PDF date"},
                        {R"({"x":1})", "unknown field `x`, expected `patch` or `at`",
                         "unknown field `x`, expected `patch` or `at`"},
                        {R"([{},null,1])", "invalid length 3, expected 2 elements in sequence",
                         "invalid length 3, expected fewer elements in array"},
                        {R"("x")", "invalid type: string \"x\", expected struct SetInfo",
                         "invalid type: string \"x\", expected struct SetInfo"},
                    });

  // An empty object must equal a default-constructed record, so leaving everything out asks for no
  // change to any text.
  const auto empty = read_args<OpKind::SetInfo>("{}");
  EXPECT_EQ(empty, SetInfo{});
  EXPECT_TRUE(empty.patch.title.is_keep());
  const auto cleared = read_args<OpKind::SetInfo>(R"({"patch":{"title":null,"author":"","subject":"a","subject":"b"}})");
  EXPECT_TRUE(cleared.patch.title.is_clear());
  EXPECT_EQ(cleared.patch.author, syntax::Patch<std::string>::set(""));
  EXPECT_EQ(cleared.patch.subject, syntax::Patch<std::string>::set("b")) << "a repeated key keeps its last value";
  EXPECT_FALSE(cleared.at);
  // The positional form: the first element is the patch and the second the date, which must match
  // what the PDF date parser gives for the same text.
  const auto dated = read_args<OpKind::SetInfo>(R"([{"creator":"Writer"},"D:20240301120000Z"])");
  EXPECT_EQ(dated.patch.creator, syntax::Patch<std::string>::set("Writer"));
  EXPECT_EQ(dated.at, syntax::parse_pdf_date("D:20240301120000Z"));
}

TEST(DocumentRecordsTest, RotatePageTakesAPageAndOneOfFourAngles) {
  // Builds the refusal for a number that fits u16 but is not one of the four angles.
  const auto angle = [](std::string_view found) {
    return "invalid value: integer `" + std::string(found) + "`, expected 0, 90, 180 or 270";
  };
  // The angle is checked in two stages. First it must be an integer that fits u16, which stops
  // -90, 90.0 and 65626; then it must be one of the four angles, which stops 45 and 360. The value
  // 65626 is 65536 + 90, so a reader that cut it down to 16 bits would take it for a valid 90. The
  // page ID is checked for its kind as well: `a3.0` is well formed but names an annotation.
  expect_both_paths("rotatePage",
                    {
                        {R"({"page":"p3.0","rotate":270})", "", ""},
                        {R"(["p3.0",0])", "", ""},
                        {R"({"page":"p3.0","rotate":45})", angle("45"), angle("45")},
                        {R"({"page":"p3.0","rotate":360})", angle("360"), angle("360")},
                        {R"({"page":"p3.0","rotate":-90})", "invalid value: integer `-90`, expected u16",
                         "invalid value: integer `-90`, expected u16"},
                        {R"({"page":"p3.0","rotate":90.0})", "invalid type: floating point `90.0`, expected u16",
                         "invalid type: floating point `90.0`, expected u16"},
                        {R"({"page":"p3.0","rotate":65626})", "invalid value: integer `65626`, expected u16",
                         "invalid value: integer `65626`, expected u16"},
                        {R"(["p3.0"])", "invalid length 1, expected struct RotatePage with 2 elements",
                         "invalid length 1, expected struct RotatePage with 2 elements"},
                        {R"({"rotate":90})", "missing field `page`", "missing field `page`"},
                        {"{}", "missing field `page`", "missing field `page`"},
                        {R"({"page":"a3.0","rotate":0})", "expected a Page ID, found a Annot ID",
                         "expected a Page ID, found a Annot ID"},
                    });
  // The ID `p3.0` stands for a page held in object 3, generation 0.
  const auto read = read_args<OpKind::RotatePage>(R"({"page":"p3.0","rotate":270})");
  EXPECT_EQ(read.page, ElementId::of_object(IdKind::Page, {3, 0}));
  // The angle is stored as quarter turns, so 270 is kept as 3 and degrees() gives 270 back.
  EXPECT_EQ(read.rotate.quarter_turns, 3);
  EXPECT_EQ(read.rotate.degrees(), 270);
}

// Each of the four fields may be left out. The defaults are permissive: every permission is
// granted, printing is at high resolution and metadata is encrypted along with the rest.
TEST(DocumentRecordsTest, SetEncryptionDefaultsToEmptyPasswordsAndEveryPermission) {
  // Unlike the refusals of setInfo, these two do not repeat the name that was found, because a
  // password could have been typed in its place.
  const std::string permission_keys =
      "unknown field, expected one of `print`, `copy`, `fillForms`, `comment`, `assemble`";
  const std::string print_names = "unknown variant, expected one of `none`, `lowResolution`, `highResolution`";
  expect_both_paths("setEncryption",
                    {
                        {"{}", "", ""},
                        {"[]", "", ""},
                        {R"({"user":null,"owner":"o","permissions":{"print":"none"},"encryptMetadata":false})", "", ""},
                        {R"(["u","o",["lowResolution",false],true])", "", ""},
                        {R"({"permissions":{"print":"low"}})", print_names, print_names},
                        {R"({"permissions":{"noChanges":true}})", permission_keys, permission_keys},
                        {R"({"permissions":null})", "invalid type: null, expected struct EncryptionPermissions",
                         "invalid type: null, expected struct EncryptionPermissions"},
                        {R"({"encryptMetadata":null})", "invalid type: null, expected a boolean",
                         "invalid type: null, expected a boolean"},
                        {R"({"permissions":{"print":{"none":{}}}})", "", "invalid type: map, expected unit"},
                    });

  // Leaving a password out is not the same as withholding it: both flags stay false here, and only
  // an explicit null sets them.
  const auto defaults = read_args<OpKind::SetEncryption>("{}");
  EXPECT_TRUE(defaults.user.text.empty());
  EXPECT_FALSE(defaults.user.withheld);
  EXPECT_FALSE(defaults.owner.withheld);
  EXPECT_EQ(defaults.permissions, kEveryPermission);
  EXPECT_EQ(defaults.permissions.print, PrintPermission::HighResolution);
  EXPECT_TRUE(defaults.permissions.copy && defaults.permissions.fill_forms && defaults.permissions.comment &&
              defaults.permissions.assemble);
  EXPECT_TRUE(defaults.encrypt_metadata);

  // Null marks the user password as withheld and leaves its text empty. Code that looks at the
  // text alone cannot tell this from a default record, so the flag has to be read too.
  const auto withheld = read_args<OpKind::SetEncryption>(R"({"user":null,"owner":""})");
  EXPECT_TRUE(withheld.user.withheld);
  EXPECT_TRUE(withheld.user.text.empty());
  EXPECT_FALSE(withheld.owner.withheld);

  // Short arrays are filled up from the defaults. The outer array stops before encryptMetadata,
  // and the inner one gives only print and copy, so the other three permissions stay true.
  const auto positional = read_args<OpKind::SetEncryption>(R"(["open","limits",["lowResolution",false]])");
  EXPECT_EQ(text_of(positional.user.text), "open");
  EXPECT_EQ(text_of(positional.owner.text), "limits");
  EXPECT_EQ(positional.permissions.print, PrintPermission::LowResolution);
  EXPECT_FALSE(positional.permissions.copy);
  EXPECT_TRUE(positional.permissions.fill_forms && positional.permissions.comment && positional.permissions.assemble);
  // Naming one permission changes that one alone; the other four keep their default of true rather
  // than falling to false.
  EXPECT_EQ(read_args<OpKind::SetEncryption>(R"({"permissions":{"print":"none"}})").permissions,
            (EncryptionPermissions{PrintPermission::None, true, true, true, true}));
}

// A password typed into any place a refusal could describe it: the refusal keeps its
// template and leaves the text out, on both paths.
TEST(DocumentRecordsTest, NoRefusalOfSetEncryptionQuotesAPassword) {
  const std::string print_names = "unknown variant, expected one of `none`, `lowResolution`, `highResolution`";
  const std::string keys = "unknown field, expected one of `user`, `owner`, `permissions`, `encryptMetadata`";
  // The word is put in each role a reader might quote: a value of the wrong type, a variant name,
  // a field name, the whole argument and a surplus element. A refusal names the type it found,
  // such as "string", but not the content. Only the surplus element has a message of its own for
  // the value path.
  const std::string_view rows[][3] = {
      {R"(["", "", "hunter2"])", "invalid type: string, expected struct EncryptionPermissions", ""},
      {R"(["", "", {}, "hunter2"])", "invalid type: string, expected a boolean", ""},
      {R"({"permissions":{"copy":"hunter2"}})", "invalid type: string, expected a boolean", ""},
      {R"({"permissions":["hunter2"]})", print_names, ""},
      {R"({"permissions":{"print":"hunter2"}})", print_names, ""},
      {R"({"permissions":{"print":{"hunter2":null}}})", print_names, ""},
      {R"({"hunter2":"x"})", keys, ""},
      {R"({"permissions":{"hunter2":true}})",
       "unknown field, expected one of `print`, `copy`, `fillForms`, `comment`, `assemble`", ""},
      {R"({"user":["hunter2"]})", "invalid type: sequence, expected a string", ""},
      {R"("hunter2")", "invalid type: string, expected struct SetEncryption", ""},
      {R"(["a","b",{},true,"hunter2"])", "invalid length 5, expected 4 elements in sequence",
       "invalid length 5, expected fewer elements in array"},
  };
  for (const auto& [args, buffered, value] : rows) {
    // A row with a blank third column expects the buffered message on both paths, so a message is
    // written twice only where the paths differ.
    const std::string_view on_value = value.empty() ? buffered : value;
    expect_both_paths("setEncryption", {{args, buffered, on_value}});
  }
}

// What the wiping release saw, for the test below.
std::string* wiped_bytes = nullptr;
// The callback is given only a pointer and a size, so the destination has to come from the global.
// That pointer is not checked here and must be set before the observer is installed. The bytes are
// copied during the call, while they can still be read.
void note_wiped(const void* data, std::size_t size) noexcept {
  wiped_bytes->append(static_cast<const char*>(data), size);
}

// Counts how often the password occurs in the memory wiped while the log is parsed. The log must
// be one that fails, so the partly read record is released inside the parse, while the observer is
// still in place.
std::size_t wiped_copies(const std::string& log, std::string_view password) {
  std::string seen;
  wiped_bytes = &seen;
  syntax::set_wipe_observer(note_wiped);
  EXPECT_FALSE(parse_op_log(log).has_value()) << log;
  // The observer is removed before the pointer is cleared and before `seen` goes out of scope. In
  // the other order, a wipe in between would write through a null or dangling pointer.
  syntax::set_wipe_observer(nullptr);
  wiped_bytes = nullptr;
  std::size_t copies = 0;
  // The search resumes one character after each hit, so every starting position is tried.
  for (auto at = seen.find(password); at != std::string::npos; at = seen.find(password, at + 1)) ++copies;
  return copies;
}

// Compares three failing logs that hold the same password once each. They differ in whether the
// password had reached the record when the failure came, and this shows as exactly one more wiped
// copy.
TEST(DocumentRecordsTest, APasswordReadBeforeTheLogFailsIsWipedWithTheRecord) {
  constexpr std::string_view kPassword = "correct-horse-battery-staple";
  const std::string pw(kPassword);
  // The keys are read in byte order: "owner" before "user".
  const std::string before = R"({"v":1,"ops":[{"op":"setEncryption","args":{"owner":7,"user":")" + pw + R"("}}]})";
  // Here `owner` holds the password and is read first; the number in `user` then fails the record
  // while it already has its own copy. In the log above, the number in `owner` fails first and the
  // password in `user` is never taken over.
  const std::string halfway = R"({"v":1,"ops":[{"op":"setEncryption","args":{"owner":")" + pw + R"(","user":7}}]})";
  // Array elements are read in field order, `user` before `owner`, so the password comes first and
  // the failing 7 second.
  const std::string positional = R"({"v":1,"ops":[["setEncryption",[")" + pw + R"(",7]]]})";
  // The baseline: no record took the password, so the copies counted come from the parsed text
  // alone. Their exact number is left open and only the difference is fixed below.
  const std::size_t tree_only = wiped_copies(before, kPassword);
  EXPECT_GE(tree_only, 1u) << "the parsed log's text is wiped";
  // The record's own copy of the password was made, and wiped when the record went.
  EXPECT_EQ(wiped_copies(halfway, kPassword), tree_only + 1);
  // An exact count is asked for: a lower one would mean the record's copy was released without
  // wiping, a higher one that a further copy had been made on the way.
  EXPECT_EQ(wiped_copies(positional, kPassword), tree_only + 1);
}

// With no field names to offer, the refusal of an unknown key ends in "there are no fields"
// instead of a list.
TEST(DocumentRecordsTest, KeylessRecordsTakeNothing) {
  expect_both_paths("removeXfa", {{"[]", "", ""},
                                  {R"({"force":true})", "unknown field `force`, there are no fields",
                                   "unknown field `force`, there are no fields"}});
  expect_both_paths("stripAnnotations", {{"[]", "", ""},
                                         {R"({"all":true})", "unknown field `all`, there are no fields",
                                          "unknown field `all`, there are no fields"}});
}

// The list is kept as written, repeats and order included; nothing is sorted or merged while
// reading.
TEST(DocumentRecordsTest, SanitiseKeepsItsCategoriesAsGiven) {
  const std::string names =
      "expected one of `history`, `metadata`, `attachments`, `active-content`, `annotations`, `hidden-content`";
  // A category may be a plain name or a map with the name as its key and null as its value, hence
  // "expected string or map" for a number. A missing list is reported by form: an object lacks the
  // field `categories`, while an array has invalid length 0.
  expect_both_paths("sanitise",
                    {
                        {R"({"categories":[]})", "", ""},
                        {R"([["metadata","metadata",{"annotations":null}]])", "", ""},
                        {R"({"categories":["scripts"]})", "unknown variant `scripts`, " + names,
                         "unknown variant `scripts`, " + names},
                        {"{}", "missing field `categories`", "missing field `categories`"},
                        {"[]", "invalid length 0, expected struct Sanitise with 1 element",
                         "invalid length 0, expected struct Sanitise with 1 element"},
                        {R"({"categories":null})", "invalid type: null, expected a sequence",
                         "invalid type: null, expected a sequence"},
                        {R"({"categories":[{"history":{}}]})", "", "invalid type: map, expected unit"},
                        {R"({"categories":[1]})", "invalid type: integer `1`, expected string or map",
                         "invalid type: integer `1`, expected string or map"},
                    });
  using enum SanitiseCategory;
  // The repeated metadata stays twice and history stays last, so code that uses the record must
  // cope with duplicates in any order.
  EXPECT_EQ(read_args<OpKind::Sanitise>(R"({"categories":["hidden-content","metadata","metadata","history"]})")
                .categories,
            (std::vector<SanitiseCategory>{HiddenContent, Metadata, Metadata, History}));
  // The engine's preview names the categories by the same table.
  for (const std::string_view name : {"history", "metadata", "attachments", "active-content", "annotations",
                                      "hidden-content"}) {
    EXPECT_TRUE(kSanitiseCategories.find(name)) << name;
  }
  // The same name that the reader refuses above is also absent from the table.
  EXPECT_FALSE(kSanitiseCategories.find("scripts"));
}

// The logs the properties and protection tools send, as they write them.
TEST(DocumentRecordsTest, TheProtectionToolsLogsRead) {
  // Three operations in one log, written as adjacent raw strings that the compiler joins into a
  // single text.
  const auto log = parse_op_log(
      R"({"v":1,"ops":[{"op":"removeConformanceClaims","args":{"pdfa":true}},)"
      R"({"op":"setEncryption","args":{"user":"open sesame","owner":"lift","permissions":)"
      R"({"print":"lowResolution","copy":false,"fillForms":true,"comment":true,"assemble":false},)"
      R"("encryptMetadata":true}},{"op":"removeEncryption","args":{}}]})");
  // The streamed message is evaluated only when the assertion fails, so error() is not called on a
  // log that was read.
  ASSERT_TRUE(log) << log.error().message();
  // A fatal assertion, because the lines below index the list up to 2.
  ASSERT_EQ(log->ops.size(), 3u);
  // op_as gives a null pointer when the operation is of another kind, so the kind is asserted
  // before args() is reached through it.
  ASSERT_NE(op_as<OpKind::RemoveConformanceClaims>(*log->ops[0]), nullptr);
  EXPECT_TRUE(op_as<OpKind::RemoveConformanceClaims>(*log->ops[0])->args().pdfa);
  const auto* protect = op_as<OpKind::SetEncryption>(*log->ops[1]);
  ASSERT_NE(protect, nullptr);
  EXPECT_EQ(text_of(protect->args().user.text), "open sesame");
  EXPECT_EQ(text_of(protect->args().owner.text), "lift");
  // The values follow the order print, copy, fill forms, comment, assemble: the two false entries
  // are copy and assemble, as in the log.
  EXPECT_EQ(protect->args().permissions,
            (EncryptionPermissions{PrintPermission::LowResolution, false, true, true, false}));
  EXPECT_NE(op_as<OpKind::RemoveEncryption>(*log->ops[2]), nullptr);

  // Protection with an open password only: no limits, everything allowed.
  const auto open_only = read_args<OpKind::SetEncryption>(
      R"({"user":"open","owner":"","permissions":{"print":"highResolution","copy":true,"fillForms":true,)"
      R"("comment":true,"assemble":true},"encryptMetadata":true})");
  // Writing out all five permissions at their widest gives the same value as leaving the field
  // out, so the two forms compare equal.
  EXPECT_EQ(open_only.permissions, kEveryPermission);
  EXPECT_TRUE(open_only.owner.text.empty() && !open_only.owner.withheld);
}

}  // namespace
}  // namespace osmirapdf::ops
