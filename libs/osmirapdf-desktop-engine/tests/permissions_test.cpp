/*
 * Checks how a document's security state turns into forbidden categories, how those categories
 * block operations read from a log, and how the state is reported as JSON. The categories come
 * from the revision and permission bits, unless the document was opened as owner or has no
 * security state. check_op_permissions then compares them with the heads that decode_op_log
 * yields, where sign also depends on its target. The report tests compare text, so key order and
 * defaults are fixed too.
 */
#include "osmirapdf/engine/edits/permissions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace osmirapdf::engine {
namespace {

using Category = PermissionCategory;

// Fills only what the categories depend on, with a version to match: revision 2 gets version 1,
// and 3 or higher gets 2. The report test further down relies on that 2.
SecurityState user_opened(std::uint8_t r, std::int32_t p) {
  SecurityState state;
  state.v = r < 3 ? 1 : 2;
  state.r = r;
  state.p = p;
  return state;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A log that fails
// to decode therefore yields an empty head, and nothing is read from a missing result.
OpHead head_of(std::string_view log) {
  auto heads = decode_op_log(log);
  EXPECT_TRUE(heads && heads->size() == 1) << log;
  return heads && !heads->empty() ? heads->front() : OpHead{};
}

// Heads with a name and no arguments, for operations whose category depends on the name alone.
std::vector<OpHead> named_ops(std::initializer_list<std::string_view> names) {
  std::vector<OpHead> heads;
  for (const auto name : names) heads.push_back(OpHead{std::string(name), {}});
  return heads;
}

TEST(PermissionsTest, ForbiddenCategoriesFollowPAndR) {
  struct Case {
    std::uint8_t r;
    std::int32_t p;
    std::vector<Category> forbidden;
  };
  // Sets every bit from the third up, which forbids nothing.
  constexpr std::int32_t kAll = -4;
  // Bits count from 1, so 0x8 is bit 4 and 0x100 is bit 9. The value -64 clears bits 1 to 6 and
  // leaves the higher ones set, yet under revision 2 Organise and Fill are still forbidden: bits 9
  // and 11 count only from revision 3. There, bit 9 alone allows filling, as the last case shows.
  // The expected lists also fix the order of the categories.
  const Case cases[] = {
      {2, -64, {Category::Comment, Category::Edit, Category::Organise, Category::Fill}},
      // Bits 4 and 9 only, among bits 3 to 12.
      {3,
       static_cast<std::int32_t>(0xFFFFF000u | 0x100 | 0x8),
       {Category::Comment, Category::Organise}},
      // Under R 2 bit 4 is enough to assemble.
      {2, static_cast<std::int32_t>(0xFFFFFFC0u | 0x8), {Category::Comment, Category::Fill}},
      {3, kAll, {}},
      {4,
       static_cast<std::int32_t>(0xFFFFF0C0u | 0x100),
       {Category::Comment, Category::Edit, Category::Organise}},
  };
  for (const auto& c : cases) {
    // The revision is an 8-bit type that would print as a character, so it is widened for the
    // failure message.
    EXPECT_EQ(forbidden_categories(user_opened(c.r, c.p)), c.forbidden) << int{c.r} << " " << c.p;
  }
  // The same bits that forbid all four categories to a user forbid none to the owner.
  SecurityState owner = user_opened(2, -64);
  owner.owner = true;
  EXPECT_TRUE(forbidden_categories(owner).empty());
  EXPECT_TRUE(forbidden_categories(std::nullopt).empty());
}

TEST(PermissionsTest, TheCategoryTableNamesEveryKindOnceAndNothingElse) {
  std::vector<std::string_view> names;
  for (const auto& entry : op_category_table()) {
    // A row must name a known operation kind, with updateSaveMetadata accepted by name. Together
    // with the count and the duplicate check below, this makes a new kind fail here until the
    // table has a row for it.
    const bool wire = ops::op_kind_by_name(entry.op).has_value();
    EXPECT_TRUE(wire || entry.op == "updateSaveMetadata") << entry.op;
    names.push_back(entry.op);
  }
  EXPECT_EQ(names.size(), ops::kOpKindCount);
  // adjacent_find compares neighbours only, so the names must be sorted for it to find every
  // duplicate.
  std::ranges::sort(names);
  EXPECT_EQ(std::ranges::adjacent_find(names), names.end());
}

TEST(PermissionsTest, OperationsNeedTheirCategories) {
  const std::vector<Category> organise_only{Category::Organise};
  // Only Organise is forbidden: rotatePage needs it, while setPageBoxes and cropPages do not. A
  // list gets one answer as a whole, so the pair with setInfo does not tell which of the two was
  // refused.
  EXPECT_EQ(check_op_permissions(organise_only, named_ops({"rotatePage"})), OwnFailure::EditForbidden);
  EXPECT_EQ(check_op_permissions(organise_only, named_ops({"setPageBoxes", "cropPages"})),
            std::nullopt);
  EXPECT_EQ(check_op_permissions(organise_only, named_ops({"setInfo", "deleteOutlineItem"})),
            OwnFailure::EditForbidden);

  // Even with all four forbidden, the encryption operations and updateSaveMetadata pass this
  // check, so they belong to none of these categories.
  const std::vector<Category> all{Category::Comment, Category::Edit, Category::Organise,
                                  Category::Fill};
  EXPECT_EQ(check_op_permissions(
                all, named_ops({"setEncryption", "removeEncryption", "updateSaveMetadata"})),
            std::nullopt);
  EXPECT_EQ(check_op_permissions(all, {}), std::nullopt);
  // With nothing forbidden, an unknown name passes as well; it is not refused for being unknown.
  EXPECT_EQ(check_op_permissions({}, named_ops({"rotatePage", "noSuchOperation"})), std::nullopt);

  const std::vector<Category> edit_only{Category::Edit};
  // Names are matched exactly; an unknown one needs "edit".
  EXPECT_EQ(check_op_permissions(edit_only, named_ops({"RotatePage"})), OwnFailure::EditForbidden);
  EXPECT_EQ(check_op_permissions(edit_only, named_ops({"addAnnot", "setFieldValue", "movePages"})),
            std::nullopt);
}

TEST(PermissionsTest, SigningAnExistingFieldOnlyFills) {
  const std::vector<Category> comment_only{Category::Comment};
  const std::vector<Category> fill_only{Category::Fill};
  struct Case {
    std::string_view log;
    bool existing_field;
  };
  // Only a target object whose "kind" is the string "field" counts as an existing field. A missing
  // target, a bare string or a "kind" of another type falls on the new-field side.
  const Case cases[] = {
      {R"({"ops":[{"op":"sign","args":{"target":{"kind":"field","field":"1 0 R"}}}]})", true},
      {R"([[["sign",[{"kind":"field"},null,null,null,null]]]])", true},
      {R"({"ops":[{"op":"sign","args":{"target":{"kind":"newField","name":"s"}}}]})", false},
      {R"({"ops":[{"op":"sign"}]})", false},
      {R"({"ops":[{"op":"sign","args":{"target":"field"}}]})", false},
      {R"({"ops":[{"op":"sign","args":{"target":{"kind":["field"]}}}]})", false},
  };
  for (const auto& c : cases) {
    const std::vector<OpHead> heads{head_of(c.log)};
    // A value here means refused. Signing an existing field passes when Comment is forbidden and
    // is refused when Fill is; for the other logs it is the reverse. Checking both shows that
    // exactly one of the two applies.
    EXPECT_EQ(check_op_permissions(comment_only, heads).has_value(), !c.existing_field) << c.log;
    EXPECT_EQ(check_op_permissions(fill_only, heads).has_value(), c.existing_field) << c.log;
  }
}

TEST(PermissionsTest, ReportsAnUnprotectedDocument) {
  EXPECT_EQ(security_report_json({}),
            R"({"forbidden":[],"info":null,"needsPassword":false,"pending":null,)"
            R"("pendingProtection":null})");
}

TEST(PermissionsTest, ReportsTheSecurityStateWithKeysInByteOrder) {
  SecurityReportInputs inputs;
  SecurityState state = user_opened(3, -4);
  // The two ciphers differ on purpose, so a report that swapped strings and streams would fail.
  state.key_bits = 128;
  state.string_method = syntax::CryptMethod::V2;
  state.stream_method = syntax::CryptMethod::AESV2;
  state.encrypt_metadata = false;
  // Takes a copy, so the state has to be complete by this point.
  inputs.security = state;
  inputs.needs_password = true;
  inputs.pending = PendingProtection::Remove;
  // The signed -4 is reported as unsigned: 4294967296 - 4 = 4294967292. In byte order a key comes
  // before any longer key it begins, so "print" precedes "printHighQuality" and "pending" precedes
  // "pendingProtection".
  EXPECT_EQ(
      security_report_json(inputs),
      R"({"forbidden":[],"info":{"encryptMetadata":false,"handler":"Standard","keyBits":128,)"
      R"("openedWith":"user","permissionBits":4294967292,"permissions":{"accessibility":true,)"
      R"("annotate":true,"assemble":true,"copy":true,"fillForms":true,"modify":true,)"
      R"("print":true,"printHighQuality":true},"revision":3,"streamCipher":"aes-128",)"
      R"("stringCipher":"rc4","version":2},"needsPassword":true,"pending":"remove",)"
      R"("pendingProtection":null})");
}

TEST(PermissionsTest, DescribesAPendingEncryptionWithoutItsPasswords) {
  // The "yes" for "comment" is not a boolean and is reported as true, the same as the permissions
  // the log leaves out. An absent encryptMetadata also becomes true.
  const std::string log =
      R"({"v":1,"ops":[{"op":"setEncryption","args":{"user":"secret-u","owner":"secret-o",)"
      R"("permissions":{"print":"lowResolution","copy":false,"comment":"yes"}}}]})";
  SecurityReportInputs inputs;
  inputs.pending = PendingProtection::Set;
  inputs.newest_protection_log = log;
  const std::string report = security_report_json(inputs);
  // Comparing the whole report also proves that neither password appears anywhere in it.
  EXPECT_EQ(report, R"({"forbidden":[],"info":null,"needsPassword":false,"pending":"set",)"
                    R"("pendingProtection":{"encryptMetadata":true,"limit":true,"permissions":{)"
                    R"("assemble":true,"comment":true,"copy":false,"fillForms":true,)"
                    R"("print":"lowResolution"},"requireOpen":true}})");

  // With no permissions given, everything is allowed and printing is reported as highResolution.
  const std::string owner_only =
      R"({"ops":[{"op":"setEncryption","args":{"user":"","owner":"o","encryptMetadata":false}}]})";
  inputs.newest_protection_log = owner_only;
  EXPECT_NE(security_report_json(inputs).find(
                R"("pendingProtection":{"encryptMetadata":false,"limit":true,"permissions":{)"
                R"("assemble":true,"comment":true,"copy":true,"fillForms":true,)"
                R"("print":"highResolution"},"requireOpen":false})"),
            std::string::npos);

  // Nothing pending to describe: removed, unreadable, or no setEncryption in the log.
  const std::pair<PendingProtection, std::string_view> none[] = {
      {PendingProtection::Remove, log},
      {PendingProtection::Set, "{"},
      {PendingProtection::Set, R"({"ops":[{"op":"removeEncryption"}]})"},
  };
  // The first pair reuses a readable setEncryption log, so the null there comes from the pending
  // Remove and not from the text. An unreadable log also gives null and does not spoil the rest of
  // the report.
  for (const auto& [pending, text] : none) {
    inputs.pending = pending;
    inputs.newest_protection_log = text;
    // pendingProtection is the last key in byte order, so checking the end of the text is enough.
    EXPECT_TRUE(security_report_json(inputs).ends_with(R"("pendingProtection":null})")) << text;
  }
}

}  // namespace
}  // namespace osmirapdf::engine
