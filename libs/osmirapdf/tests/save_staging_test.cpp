/*
 * Exercises two steps that prepare a save: deriving an instance id from the content to be written,
 * and staging the metadata change in a transaction. When something really changed,
 * commit_saved_changes returns true and leaves its transaction open, so the caller has to end it,
 * as the first staging test does with abort. With no net change it returns false, and on failure
 * an error, and it leaves no transaction of its own open. The session's document has /V 1 in
 * object 4 and the Info in object 3.
 */
#include "osmirapdf/save_staging.hpp"

#include <gtest/gtest.h>

#include "support/session_fakes.hpp"

namespace osmirapdf {
namespace {

using testing::dict_v;
using testing::Session;
using testing::text_of;

TEST(InstanceIdTest, TextIsCanonicalUuid) {
  EXPECT_EQ(instance_id_text(InstanceId{}), "uuid:00000000-0000-0000-0000-000000000000");
  InstanceId id{};
  // Sixteen different bytes, A0 to AF, make a swapped or dropped byte visible in the text.
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(0xA0 + i);
  EXPECT_EQ(instance_id_text(id), "uuid:a0a1a2a3-a4a5-a6a7-a8a9-aaabacadaeaf");
  // Five characters for "uuid:" and 36 for the UUID with its hyphens.
  EXPECT_EQ(instance_id_text(id).size(), 41u);
}

TEST(InstanceIdTest, DerivedFromWhatTheSaveWrites) {
  Session session;
  Document& doc = session.doc();
  // Reads the store afresh on each call, so the edits between the calls are what makes the ids
  // differ.
  auto derive = [&] {
    auto id = derive_instance_id(doc.store(), *session.save);
    EXPECT_TRUE(id.has_value());
    return id.value_or(InstanceId{});
  };
  const InstanceId base = derive();
  // Nothing random and no clock goes into the id: unchanged content gives the same id again.
  EXPECT_EQ(derive(), base);
  const std::string text = instance_id_text(base);
  // Index 5 skips "uuid:". Position 14 of a UUID is its version digit, and position 19 carries the
  // variant bits, 10 in binary, which leaves 8, 9, a or b.
  EXPECT_EQ(text[5 + 14], '8') << text;
  EXPECT_NE(std::string("89ab").find(text[5 + 19]), std::string::npos) << text;

  ASSERT_TRUE(doc.store().put_object(syntax::ObjectId{4, 0}, dict_v(2)).has_value());
  const InstanceId changed = derive();
  EXPECT_NE(changed, base);
  ASSERT_TRUE(doc.store().put_object(syntax::ObjectId{4, 0}, dict_v(3)).has_value());
  EXPECT_NE(derive(), changed);
  // Object 4 held 1 at the start, so this restores the content after two other values. The id must
  // depend on the content and not on how often it was written.
  ASSERT_TRUE(doc.store().put_object(syntax::ObjectId{4, 0}, dict_v(1)).has_value());
  EXPECT_EQ(derive(), base) << "the same content again";

  ASSERT_TRUE(doc.store().delete_object(syntax::ObjectId{4, 0}).has_value());
  const InstanceId deleted = derive();
  EXPECT_NE(deleted, base);
  // The trailer counts as content too, even when no object changes.
  syntax::Dictionary trailer = doc.store().trailer();
  syntax::dict_set_int(trailer, "Extra", 1);
  doc.store().set_trailer(trailer);
  EXPECT_NE(derive(), deleted);
}

TEST(CommitSavedChangesTest, StagesARealChangeInAnOpenTransaction) {
  Session session;
  Document& doc = session.doc();
  SaveChoices request;
  request.instance_id = InstanceId{};
  auto staged = commit_saved_changes(doc, request);
  ASSERT_TRUE(staged.has_value());
  EXPECT_TRUE(*staged);
  ASSERT_NE(doc.transaction(), nullptr);
  // The tag tells this transaction apart from an ordinary edit.
  EXPECT_EQ(doc.transaction()->tag, TransactionTag(TagMark::SaveMetadata));
  EXPECT_NE(text_of(doc, 3).find("(uuid:00000000-0000-0000-0000-000000000000)"),
            std::string::npos);
  ASSERT_TRUE(abort(doc).has_value());
  EXPECT_EQ(text_of(doc, 3).find("uuid:"), std::string::npos);

  // The same id again: nothing to change, nothing left open.
  ASSERT_TRUE(begin(doc, std::nullopt, TagMark::Ordinary).has_value());
  // Writes the same id in through an ordinary, committed transaction, so the next call finds it in
  // place.
  auto op = session.edit->save_metadata_op(instance_id_text(InstanceId{}), std::nullopt);
  ASSERT_TRUE(op->apply(doc).has_value());
  ASSERT_TRUE(commit(doc).has_value());
  auto again = commit_saved_changes(doc, request);
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(*again);
  EXPECT_EQ(doc.transaction(), nullptr);
}

TEST(CommitSavedChangesTest, EquivalentRewriteIsNoNetChange) {
  Session session;
  Document& doc = session.doc();
  // An update that writes /V 1.0 over /V 1, and changes the Info only to put it back.
  auto op = testing::closure_op([](Document& document) -> std::expected<void, OpError> {
    syntax::Dictionary real;
    syntax::dict_set_object(real, "V", syntax::Object(1.0));
    auto& store = document.store();
    // Taken before the object is overwritten, so that the last write can put it back.
    const auto info = testing::current(document, 3);
    if (!store.put_object(syntax::ObjectId{4, 0}, syntax::Object(real)) ||
        !store.put_object(syntax::ObjectId{3, 0}, dict_v(0)) ||
        !store.put_object(syntax::ObjectId{3, 0}, info))
      return std::unexpected(OpError(OpError::Kind::InvalidOp, "write failed"));
    return {};
  });
  session.edit->metadata_op = op;
  auto staged = commit_saved_changes(doc, SaveChoices{});
  ASSERT_TRUE(staged.has_value());
  EXPECT_FALSE(*staged);
  EXPECT_EQ(doc.transaction(), nullptr);
  // The text is still /V 1 and not 1.0, so the equivalent rewrite was dropped rather than
  // committed.
  EXPECT_EQ(text_of(doc, 4), "<< /V 1 >>");
}

TEST(CommitSavedChangesTest, FailuresLeaveNoTransaction) {
  Session session;
  Document& doc = session.doc();
  // A transaction that is already open is refused but left alone; the abort below still finds it.
  ASSERT_TRUE(begin(doc, std::nullopt, TagMark::Ordinary).has_value());
  auto nested = commit_saved_changes(doc, SaveChoices{});
  ASSERT_FALSE(nested.has_value());
  EXPECT_EQ(nested.error().code(), "nested-transaction");
  ASSERT_TRUE(abort(doc).has_value());

  // A save waiting to be rebased blocks the next one until the mark is cleared.
  doc.set_save_pending({records::SaveMode::Incremental});
  EXPECT_EQ(commit_saved_changes(doc, SaveChoices{}).error().code(), "saved-not-rebased");
  EXPECT_EQ(doc.transaction(), nullptr);
  doc.clear_save_pending();

  // Writes first and fails afterwards, so there is a change that has to be rolled back.
  auto op = testing::closure_op([](Document& document) -> std::expected<void, OpError> {
    (void)document.store().put_object(syntax::ObjectId{4, 0}, testing::dict_v(5));
    return std::unexpected(OpError(OpError::Kind::MalformedXmp, "bad packet"));
  });
  session.edit->metadata_op = op;
  auto failed = commit_saved_changes(doc, SaveChoices{});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().code(), "malformed-xmp");
  EXPECT_EQ(doc.transaction(), nullptr);
  EXPECT_EQ(text_of(doc, 4), "<< /V 1 >>");
}

}  // namespace
}  // namespace osmirapdf
