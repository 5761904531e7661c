/*
 * Tests the Document session: what it caches, what it keeps across edits, its pending requests,
 * and the read-only answers drawn from it, such as permissions, attachments, XMP status and dates.
 * Session opens a fixture PDF over fake services, whose fields let a test inject failures or count
 * calls. The main distinction is between derived caches, which every change drops, and edit state,
 * which survives changes. Opening and owner authentication are also run against a file encrypted
 * by qpdf.
 */
#include "osmirapdf/document.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "../../osmirapdf-model/include/osmirapdf/model/element_id.hpp"
#include "osmirapdf/apply.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/transaction.hpp"
#include "support/session_fakes.hpp"

namespace osmirapdf {
namespace {

using testing::Session;

// The listing is cached only by a successful pages() call; failures and plain counts leave nothing
// behind.
TEST(DocumentTest, PageCacheReadsOnceUntilInvalidated) {
  Session session;
  Document& doc = session.doc();
  session.model->fail_pages = true;
  auto failed = doc.page_count();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), DocumentError::Kind::Read);
  session.model->fail_pages = false;

  // A model that cannot count builds the listing for the count, which is not kept.
  EXPECT_EQ(doc.page_count().value_or(0), 2u) << "a failure is not cached";
  ASSERT_TRUE(doc.pages().has_value());
  // Three reads so far: the failed count, the successful count and the listing. Only the last one
  // is kept, so the next count adds none.
  EXPECT_EQ(session.model->page_reads, 3);
  EXPECT_EQ(doc.page_count().value_or(0), 2u) << "counted from the cached listing";
  EXPECT_EQ(session.model->page_reads, 3);

  doc.invalidate_caches();
  // Invalidating also moves the change counter, which apply_test expects to stand still when a log
  // changes nothing.
  EXPECT_EQ(doc.change_counter(), 1u);
  ASSERT_TRUE(doc.pages().has_value());
  EXPECT_EQ(session.model->page_reads, 4);
}

// Stand-ins for the caches of libraries above the session.
struct TextState {
  // The default value matters: reading 0 again is how the tests recognise a newly made cache.
  int runs = 0;
};
struct RenderState {
  std::string tiles;
};

// derived works on a const Document, so code that only reads can still fill a cache. The type is
// the key, which is why TextState and RenderState do not disturb each other.
TEST(DocumentTest, DerivedCachesAreOnePerTypeUntilInvalidated) {
  Session session;
  const Document& doc = session.doc();
  TextState& text = doc.derived<TextState>();
  EXPECT_EQ(text.runs, 0) << "made on first use";
  text.runs = 3;
  doc.derived<RenderState>().tiles = "t";
  // Comparing addresses shows that adding a cache of another type neither moves nor replaces this
  // one.
  EXPECT_EQ(&doc.derived<TextState>(), &text);
  EXPECT_EQ(doc.derived<TextState>().runs, 3);
  EXPECT_EQ(doc.derived<RenderState>().tiles, "t");

  session.doc().invalidate_caches();
  // Asks for the cache again instead of using text, since the reference was taken before the
  // invalidation.
  EXPECT_EQ(doc.derived<TextState>().runs, 0);
  EXPECT_EQ(doc.derived<RenderState>().tiles, "");
}

// A stand-in for what the operations keep across edits.
struct FormMemory {
  int fields = 0;
};

// find_edit_state only looks and gives null until edit_state has made the object. Afterwards the
// same object has to be there after each kind of change.
TEST(DocumentTest, EditStateOutlivesEveryChangeTheCachesDoNot) {
  Session session;
  Document& doc = session.doc();
  EXPECT_EQ(doc.find_edit_state<FormMemory>(), nullptr);
  doc.edit_state<FormMemory>().fields = 4;
  const FormMemory* kept = doc.find_edit_state<FormMemory>();
  ASSERT_NE(kept, nullptr);

  session.edit->next_log = {testing::put_op(4, testing::dict_v(2))};
  // The order is fixed: undo needs the step that apply made, and redo needs the step that undo
  // took back.
  for (const std::string_view change : {"invalidate", "apply", "undo", "redo"}) {
    SCOPED_TRACE(change);
    // Filled anew in each round; otherwise the 0 expected below would prove something for the
    // first change only.
    doc.derived<TextState>().runs = 3;
    if (change == "invalidate") doc.invalidate_caches();
    if (change == "apply") {
      ASSERT_TRUE(apply_ops(doc, "log").has_value());
    }
    if (change == "undo") {
      // value() takes off the error layer. The inner has_value() then requires a result, so an
      // undo that merely reports no error is not enough.
      ASSERT_TRUE(undo(doc).value().has_value());
    }
    if (change == "redo") {
      ASSERT_TRUE(redo(doc).value().has_value());
    }
    EXPECT_EQ(doc.derived<TextState>().runs, 0) << "the caches are dropped";
    EXPECT_EQ(doc.find_edit_state<FormMemory>(), kept);
    EXPECT_EQ(doc.edit_state<FormMemory>().fields, 4);
  }
}

// A second call replaces the stored value without a clear in between.
TEST(DocumentTest, SavePendingKeepsTheValueUntilCleared) {
  Session session;
  Document& doc = session.doc();
  EXPECT_FALSE(doc.save_pending());
  const records::SavedNotRebased incremental{records::SaveMode::Incremental};
  const records::SavedNotRebased rewrite{records::SaveMode::FullRewrite};
  doc.set_save_pending(incremental);
  EXPECT_TRUE(doc.save_pending());
  EXPECT_EQ(doc.pending_save(), incremental);
  doc.set_save_pending(rewrite);  // either mode marks a pending save
  EXPECT_TRUE(doc.save_pending());
  EXPECT_EQ(doc.pending_save(), rewrite);
  doc.clear_save_pending();
  EXPECT_FALSE(doc.save_pending());
}

// open_document can fail in two stages. Bytes that are no PDF give a Read error, while a failure
// to prepare the edit session gives Op; the second call uses the valid fixture, so reading cannot
// be its cause.
TEST(DocumentTest, OpenFailuresKeepTheirFamily) {
  Session session;
  auto unreadable = open_document(testing::memory_source("not a pdf"), cos::OpenOptions{},
                                  session.services());
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error().kind(), DocumentError::Kind::Read);

  session.edit->fail_prepare = true;
  auto no_session = open_document(testing::memory_source(testing::fixture_pdf()),
                                  cos::OpenOptions{}, session.services());
  ASSERT_FALSE(no_session.has_value());
  EXPECT_EQ(no_session.error().kind(), DocumentError::Kind::Op);
}

// While a transaction is open both clearing functions refuse and the request stays in place. After
// the abort the same clear_pending call succeeds.
TEST(DocumentTest, ClearingPendingRequestsWaitsForTheTransaction) {
  Session session;
  Document& doc = session.doc();
  doc.set_pending_protection(records::ProtectionChange{});
  ASSERT_TRUE(begin(doc, std::nullopt, TagMark::Ordinary).has_value());
  EXPECT_EQ(clear_pending(doc).error().code(), "nested-transaction");
  EXPECT_EQ(clear_pending_rewrite(doc).error().code(), "nested-transaction");
  EXPECT_TRUE(doc.pending_protection().has_value());
  ASSERT_TRUE(abort(doc).has_value());
  ASSERT_TRUE(clear_pending(doc).has_value());
  EXPECT_FALSE(doc.pending_protection().has_value());
  // A single "release" shows that the refused calls did not reach the edit service.
  EXPECT_EQ(session.edit->folds, (std::vector<std::string>{"release"}));
}

// Begins with an unencrypted document, which has no permission summary and answers owner
// authentication with its own error code. The rest needs the qpdf tool.
TEST(DocumentTest, OwnerPasswordOfAQpdfEncryptedFile) {
  Session plain;
  EXPECT_EQ(authenticate_owner(plain.doc(), std::nullopt).error().code(), "not-encrypted");
  EXPECT_FALSE(permission_summary(plain.doc()).has_value());

  osmirapdf::testing::TempDir dir;
  osmirapdf::testing::write_file(dir.path() / "in.pdf", testing::fixture_pdf());
  const auto out = (dir.path() / "out.pdf").string();
  const auto made = osmirapdf::testing::run_command(
      {"qpdf", "--encrypt", "user", "owner", "128", "--print=low", "--modify=none", "--use-aes=y", "--",
       (dir.path() / "in.pdf").string(), out});
  ASSERT_EQ(made.exit_code, 0);
  Session session;
  auto locked = open_document(testing::memory_source(osmirapdf::testing::read_file(out)),
                              cos::OpenOptions{}, session.services());
  // The file has a user password, so opening it without one must fail with "password-required" and
  // not yield a half-readable document.
  ASSERT_FALSE(locked.has_value());
  EXPECT_EQ(locked.error().code(), "password-required");
  cos::OpenOptions options;
  options.password = syntax::SecretBytes(std::string_view("user"));
  auto opened = open_document(testing::memory_source(osmirapdf::testing::read_file(out)),
                              std::move(options), session.services());
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  Document& doc = *opened;

  // Opened with the user password, so the restrictions given to qpdf apply: --print=low allows
  // printing but not in high quality, and --modify=none denies changes.
  const auto summary = permission_summary(doc);
  ASSERT_TRUE(summary.has_value());
  EXPECT_TRUE(summary->print);
  EXPECT_FALSE(summary->print_high_quality);
  EXPECT_FALSE(summary->modify);
  EXPECT_EQ(summary->key_bits, 128);

  // A missing and a wrong password give different codes, and neither grants owner rights. The
  // right password then raises the rights on the document already open, without opening it again.
  EXPECT_EQ(authenticate_owner(doc, std::nullopt).error().code(), "secret-missing");
  EXPECT_EQ(authenticate_owner(doc, syntax::SecretBytes(std::string_view("nope"))).error().code(),
            "wrong-password");
  EXPECT_FALSE(doc.reader().security()->owner);
  ASSERT_TRUE(authenticate_owner(doc, syntax::SecretBytes(std::string_view("owner"))).has_value());
  EXPECT_TRUE(doc.reader().security()->owner);
}

// The permission bits are read differently by revision. In revision 4, value 4 alone allows only
// low-quality printing, and 2048 must be added for high quality. Value 32 sets two flags, because
// the right to annotate includes filling in form fields.
TEST(DocumentTest, PermissionSummaryByRevision) {
  struct Case {
    std::uint8_t revision;
    std::int32_t p;
    PermissionSummary expected;
  };
  const std::vector<Case> cases = {
      // Revision 2: printing is always high quality; 16 and 8 also grant extraction
      // and assembly.
      {2, 4 | 8 | 16, {true, true, true, true, false, false, true, true, 40, {1, 1, 1}}},
      {4, 4, {true, false, false, false, false, false, false, false, 40, {1, 1, 1}}},
      {4, 4 | 2048 | 256 | 512 | 1024,
       {true, true, false, false, false, true, true, true, 40, {1, 1, 1}}},
      {4, 32, {false, false, false, false, true, true, false, false, 40, {1, 1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p);
    // The fixture is not encrypted. Installing a handler by hand lets each case choose revision
    // and permission bits without building an encrypted file, and it must happen before the reader
    // is moved into the store.
    auto reader = cos::open_reader(testing::memory_source(testing::fixture_pdf()), {});
    ASSERT_TRUE(reader.has_value());
    cos::SecurityHandler handler;
    handler.r = c.revision;
    handler.p = c.p;
    handler.key_bits = 40;
    reader->install_security(std::move(handler));
    Document doc(cos::ObjectStore(std::move(*reader)), Session().services());
    EXPECT_EQ(permission_summary(doc), c.expected);
  }
}

// A checksum that differs is no failure: the data is still returned, and the state tells the
// caller about it. Absent is kept apart from Differs, so a file without a checksum is not reported
// as damaged.
TEST(DocumentTest, AttachmentChecksumState) {
  const auto id = records::ElementId::of_object(records::IdKind::Attachment, {5, 0});
  struct Case {
    std::string entry;
    AttachmentBytes::Checksum expected;
  };
  for (const Case& c : std::vector<Case>{
           {"", AttachmentBytes::Checksum::Absent},
           {"/Params << /CheckSum <5d41402abc4b2a76b9719d911017c592> >> ",
            AttachmentBytes::Checksum::Matches},
           {"/Params << /CheckSum <00000000000000000000000000000000> >> ",
            AttachmentBytes::Checksum::Differs},
       }) {
    // The entry is spliced into the fixture, so the three cases differ in nothing but the
    // checksum.
    Session session(testing::fixture_pdf(c.entry));
    auto bytes = attachment_bytes(session.doc(), id);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
    EXPECT_EQ(bytes->data, "hello");
    EXPECT_EQ(bytes->checksum, c.expected) << c.entry;
  }
  Session session;
  session.model->attachment_missing = true;
  EXPECT_EQ(attachment_bytes(session.doc(), id).error().code(), "unknown-attachment");
}

// A document without an XMP stream is a successful answer with the state NoStream and no text.
TEST(DocumentTest, XmpStatusStates) {
  Session session;
  auto none = read_xmp_status(session.doc());
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->state, XmpStatus::State::NoStream);
  EXPECT_FALSE(none->text.has_value());

  // The literal is split because "\xffb" would be read as one hex escape. The bad byte comes out
  // as U+FFFD, while a and b are kept.
  session.model->xmp = XmpReading{XmpReading::State::NotXmp, "a\xff" "b", {}, std::nullopt};
  auto lossy = read_xmp_status(session.doc());
  EXPECT_EQ(lossy->state, XmpStatus::State::NotXmp);
  EXPECT_EQ(lossy->text, "a\xef\xbf\xbd" "b");

  // A packet stored as UTF-16 is shown as the reader's UTF-8 text of it, not as its
  // bytes with a NUL beside every character.
  const std::string utf16_packet("\xff\xfe<\0", 4);
  // utf16_packet is built with an explicit length of 4, since its last byte is a NUL that would
  // otherwise end the string early.
  session.model->xmp = XmpReading{XmpReading::State::Packet, utf16_packet, "<", XmpReading::Claim{2, "B"}};
  auto packet = read_xmp_status(session.doc());
  EXPECT_EQ(packet->state, XmpStatus::State::Xmp);
  EXPECT_EQ(packet->text, "<");
  // The claim is the part number followed by the conformance letters: 2 and "B" give "2B", a
  // missing conformance gives just "1", and "AB" is appended unchanged.
  EXPECT_EQ(packet->pdfa, "2B");
  session.model->xmp.pdfa = XmpReading::Claim{1, std::nullopt};
  EXPECT_EQ(read_xmp_status(session.doc())->pdfa, "1");
  session.model->xmp.pdfa = XmpReading::Claim{3, "AB"};
  EXPECT_EQ(read_xmp_status(session.doc())->pdfa, "3AB");
}

// The zone is an offset in minutes: -90 becomes -01:30, 330 becomes +05:30 and 0 becomes Z. An
// absent zone adds no suffix, so an unknown zone is not passed off as UTC.
TEST(DocumentTest, DateText) {
  const syntax::PdfDate date{std::nullopt, 2024, 3, 5, 7, 8, 9};
  syntax::PdfDate west = date;
  west.zone = -90;
  syntax::PdfDate utc = date;
  utc.zone = 0;
  syntax::PdfDate east = date;
  east.zone = 330;
  EXPECT_EQ(date_text(west), "2024-03-05T07:08:09-01:30");
  EXPECT_EQ(date_text(utc), "2024-03-05T07:08:09Z");
  EXPECT_EQ(date_text(date), "2024-03-05T07:08:09");
  EXPECT_EQ(date_text(east), "2024-03-05T07:08:09+05:30");
  // The year is padded to four digits, so year 7 reads 0007.
  EXPECT_EQ(date_text(syntax::PdfDate{std::nullopt, 7, 1, 1, 0, 0, 0}), "0007-01-01T00:00:00");
  EXPECT_FALSE(date_text(std::nullopt).has_value());
  EXPECT_EQ(lossy_text(syntax::Bytes("\xc3")), "\xef\xbf\xbd");
  // Absent input stays absent instead of turning into an empty string.
  EXPECT_FALSE(lossy_text(std::nullopt).has_value());
}

}  // namespace
}  // namespace osmirapdf
