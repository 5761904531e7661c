/*
 * Builds a small in-memory document and surrounds it with fakes, so that session tests can drive
 * transactions, undo, sanitising and saving without the real services behind them. Session opens
 * the fixture bytes with one FakeModel, one FakeEdit and one FakeSave and keeps shared pointers to
 * them, so a test can set their flags before a call and read their counters and logs after it. The
 * interface methods are const, which is why what the fakes record sits in mutable members. On the
 * saving side a plan passes from save_document through check_save_plan to write_saved_bytes, whose
 * output is the text of object 3.
 */
#pragma once

// Stand-ins for the model, operation and saving libraries: operations are
// closures over the store, change records are labels, and the "saved bytes" are
// the text of the Info dictionary at the moment the writer runs.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/session_services.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/session.hpp"

namespace osmirapdf::testing {

// The model's page list: labels.
struct TestPages final : PageList {
  std::vector<std::string> pages;
};

// What the saving stand-in planned and wrote.
struct TestPlan final : PlannedSave {
  explicit TestPlan(bool rewrite) : full_rewrite(rewrite) {}
  bool full_rewrite = false;
};
struct TestOutput final : WrittenOutput {
  explicit TestOutput(std::string text) : bytes(std::move(text)) {}
  std::string bytes;
};
// The reference cast throws std::bad_cast for an output of another type, so a mix-up stops the
// test at once. The pointer must not be null, and the returned reference lives no longer than the
// object it points to.
inline const TestOutput& output_of(const std::shared_ptr<const WrittenOutput>& output) {
  return dynamic_cast<const TestOutput&>(*output);
}


// Base objects: 1 catalog, 2 page tree, 3 Info, 4 << /V 1 >>, 5 file specification,
// 6 its embedded file ("hello"); the trailer carries /Info and /ID.
inline std::string fixture_pdf(const std::string& checksum_entry = "") {
  osmirapdf::testing::PdfFixture pdf;
  // Objects 1 to 6 are written in order; checksum_entry is pasted into object 6's dictionary as it
  // stands, so it has to be whole key and value text. Left empty, the dictionary holds just
  // /Length 5, the byte count of hello.
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [] /Count 0 >>")
      .object(3, "<< /ModDate (D:20200101000000Z) /InstanceID (old) >>")
      .object(4, "<< /V 1 >>")
      .object(5, "<< /Type /Filespec /EF << /F 6 0 R >> >>")
      .object(6, "<< /Length 5 " + checksum_entry + ">>\nstream\nhello\nendstream");
  // /Size is the highest object number plus one. The first /ID string is what permanent_id_bytes
  // reads back, as the two bytes 01 and 02.
  pdf.table("/Size 7 /Root 1 0 R /Info 3 0 R /ID [<0102> <0102>]");
  return pdf.bytes();
}

// Reads through the store, so it also sees writes of a transaction that is still open. A read
// error is recorded as a test failure and gives null; an object that does not exist gives null
// without a failure, so callers must check the handle.
inline syntax::SharedObject current(const Document& document, std::uint32_t number) {
  auto value = document.store().get_object(syntax::ObjectId{number, 0});
  EXPECT_TRUE(value.has_value());
  return value && *value ? **value : nullptr;
}

// Gives "none" for a missing object, which lets a test compare a deletion and a value in the same
// way.
inline std::string text_of(const Document& document, std::uint32_t number) {
  const auto value = current(document, number);
  return value ? syntax::object_to_bytes(*value) : "none";
}

struct FakeModel final : ModelServices {
  // Counts calls that fail as well, because page_listing raises it before it looks at fail_pages.
  mutable int page_reads = 0;
  bool fail_pages = false;
  XmpReading xmp;
  bool attachment_missing = false;
  [[nodiscard]] std::expected<PageListing, DocumentError> page_listing(const Document&) const override {
    ++page_reads;
    if (fail_pages)
      return std::unexpected(DocumentError(cos::ReadError::invalid_structure("pages", "broken")));
    auto list = std::make_shared<TestPages>();
    list->pages = {"a", "b"};
    // The count is written by hand and must match the two labels. It does not come from the
    // document, whose page tree has /Count 0.
    return PageListing{2, list};
  }
  [[nodiscard]] std::expected<std::optional<syntax::SharedObject>, cos::ReadError> find_attachment(
      const Document& document, const records::ElementId&) const override {
    // A missing attachment is a successful answer with nothing in it, not an error. Otherwise each
    // element id leads to object 5.
    if (attachment_missing) return std::nullopt;
    return current(document, 5);
  }
  [[nodiscard]] std::expected<XmpReading, cos::ReadError> read_xmp(const Document&) const override {
    return xmp;
  }
  [[nodiscard]] std::expected<std::optional<std::string>, cos::ReadError> catalog_version(
      const Document& document) const override {
    return document.reader().header_version();
  }
};

struct FakeEdit final : TestEdits {
  // What parse_op_log returns for input other than "garbage"; the bytes themselves are not parsed.
  mutable std::vector<OpHandle> next_log;
  mutable int recalculations = 0;
  // Commits, replays and releases append to this one list, so a test can check their order as well
  // as their number.
  mutable std::vector<std::string> folds;
  bool fail_prepare = false;
  // What the next committed transaction's change sets hold besides objects.
  HeldChanges held;
  // Replaces the metadata update when set.
  OpHandle metadata_op;

  // The store is not bare: it holds the six fixture objects, and the limits passed in are not
  // used.
  [[nodiscard]] std::expected<cos::ObjectStore, OpError> new_empty_store(const cos::Limits&) const override {
    auto reader = cos::open_reader(memory_source(fixture_pdf()), cos::OpenOptions{});
    if (!reader) return std::unexpected(OpError(reader.error()));
    return cos::ObjectStore(std::move(*reader));
  }
  [[nodiscard]] std::expected<void, OpError> prepare_session(Document&) const override {
    if (fail_prepare) return std::unexpected(OpError(OpError::Kind::InvalidOp, "no session"));
    return {};
  }
  [[nodiscard]] std::expected<std::vector<OpHandle>, OpError> parse_op_log(
      syntax::BytesView bytes) const override {
    if (bytes == "garbage") return std::unexpected(OpError(OpError::Kind::InvalidOpLog, "bad"));
    return next_log;
  }
  [[nodiscard]] std::expected<void, OpError> recalculate_fields(Document& document) const override {
    // Recalculation has to run inside an open transaction; a call outside one fails the test but
    // is still counted.
    EXPECT_NE(document.transaction(), nullptr);
    ++recalculations;
    return {};
  }
  OpHandle save_metadata_op(std::string instance_id,
                            std::optional<syntax::PdfDate> date) const override {
    if (metadata_op) return metadata_op;
    // The closure runs after this call has returned, so it captures the id and the date by value.
    return closure_op([instance_id, date](Document& document) -> std::expected<void, OpError> {
      // The dictionary is copied before it is edited, so the object that the store shares stays as
      // it was until put_object replaces it. Object 3 must exist and be a dictionary here. Without
      // a date, the old /ModDate stays and /InstanceID alone changes.
      syntax::Dictionary info = *current(document, 3)->as_dictionary();
      syntax::dict_set_string(info, "InstanceID", syntax::PdfString{instance_id, false});
      if (date) syntax::dict_set_string(info, "ModDate", syntax::PdfString{syntax::fmt_pdf_date(*date), false});
      if (auto put = document.store().put_object(syntax::ObjectId{3, 0}, syntax::Object(info)); !put)
        return std::unexpected(OpError(put.error()));
      return {};
    });
  }
  [[nodiscard]] std::expected<OpHandle, OpError> sanitise_op(syntax::BytesView) const override {
    auto run = [](Document& document) -> std::expected<void, OpError> {
      auto& store = document.store();
      // The deletion comes first, and if it fails object 4 is not written. A full run touches
      // objects 4 and 5, which touched_elements lists as o4 and o5.
      if (auto gone = store.delete_object(syntax::ObjectId{5, 0}); !gone)
        return std::unexpected(OpError(gone.error()));
      if (auto put = store.put_object(syntax::ObjectId{4, 0}, syntax::Object(syntax::Dictionary{}));
          !put)
        return std::unexpected(OpError(put.error()));
      return {};
    };
    return std::make_shared<const ClosureOp>(run, false, "sanitise");
  }
  HeldChanges held_changes(const ChangeSets&) const override { return held; }
  ChangeRecordHandle fold_committed(Document&, const ChangeSets*) const override {
    folds.push_back("commit");
    // Each commit gets the same label, so two merged steps read "step+step" after combine.
    return std::make_shared<const LabelRecord>("step");
  }
  void fold_replayed(Document&, const ChangeRecord*, StepDirection direction) const override {
    folds.push_back(direction == StepDirection::Undo ? "undo" : "redo");
  }
  ChangeRecordHandle combine(const ChangeRecord* older, const ChangeRecord* newer) const override {
    // The older label goes first, so swapped arguments would show up in the text.
    return std::make_shared<const LabelRecord>(label_of(older) + "+" + label_of(newer));
  }
  ChangeRecordHandle mirror(const ChangeRecord* record) const override {
    return std::make_shared<const LabelRecord>("mirror " + label_of(record));
  }
  bool changes_nothing(const ChangeRecord*) const override { return false; }
  EditReportHandle report(const Document&, const ChangeRecord* record) const override {
    // The label stands in for the list of touched elements, so a test can tell from a report which
    // record it was made from. The sanitised mark is set for the label "sanitise" alone.
    records::EditReport made;
    made.touched.push_back(label_of(record));
    if (label_of(record) == "sanitise") made.sanitised = "sanitise";
    return std::make_shared<const records::EditReport>(std::move(made));
  }
  void release_transient_state(Document&) const override { folds.push_back("release"); }
  std::vector<std::string> touched_elements(
      const Document&, std::span<const cos::ObjectChange> changes) const override {
    std::vector<std::string> touched;
    for (const auto& change : changes)
      std::visit(
          [&](const auto& c) {
            // Change kinds without an id, tested at compile time, add nothing to the list. An
            // object changed twice is listed twice.
            if constexpr (requires { c.id; }) touched.push_back("o" + std::to_string(c.id.number));
          },
          change);
    // The order is that of text, not of numbers: o10 comes before o4.
    std::sort(touched.begin(), touched.end());
    return touched;
  }
};

struct FakeSave final : SaveServices {
  bool writer_fails = false;
  bool goes_ahead = true;
  // Empty until save_document runs, then the choices of its latest call; this shows whether
  // planning was reached at all.
  mutable std::optional<SaveChoices> planned;
  mutable std::optional<bool> staged;
  [[nodiscard]] std::expected<PlanHandle, SaveError> save_document(const Document&,
                                                     const SaveChoices& request) const override {
    planned = request;
    return std::make_shared<const TestPlan>(request.full_rewrite);
  }
  [[nodiscard]] std::expected<CheckedPlan, SaveError> check_save_plan(PlanHandle plan,
                                                        const SaveChoices&) const override {
    // The plan is passed on unchanged, and goes_ahead lets a test have the check succeed while
    // telling the caller not to proceed.
    return CheckedPlan{std::move(plan), goes_ahead};
  }
  [[nodiscard]] std::expected<std::shared_ptr<const WrittenOutput>, SaveError> write_saved_bytes(
      Document& document, const PlannedSave&, const SaveChoices&, bool was_staged,
      const StagedSignature*) const override {
    // Noted before the failure branch, so the flag can be read after a failed write too.
    staged = was_staged;
    if (writer_fails) return std::unexpected(SaveError(SinkError{SinkError::Failed{"disk full"}}));
    return std::make_shared<const TestOutput>(text_of(document, 3));
  }
  [[nodiscard]] std::expected<std::shared_ptr<const SigningKey>, SaveError> read_signing_key(
      const SigningIdentityFile&) const override {
    return std::unexpected(SaveError(SaveError::Signing{SaveError::Signing::Reason::SignerFailed, {}}));
  }
  [[nodiscard]] std::expected<void, SaveError> stage_signature_transforms(
      Document&, syntax::Dictionary&, syntax::ObjectId, const records::PendingSignature&) const override {
    return {};
  }
  [[nodiscard]] std::expected<std::optional<syntax::Bytes>, SaveError> permanent_id_bytes(
      const cos::Reader&, const syntax::Dictionary& trailer) const override {
    const syntax::Object* id = syntax::dict_get(trailer, "ID");
    // A missing /ID, a value that is no array, an empty array, and a first element that is no
    // string or an empty one all count as having no permanent id, not as errors.
    if (id == nullptr || id->as_array() == nullptr || id->as_array()->empty()) return std::nullopt;
    const auto* first = id->as_array()->front().as_string();
    if (first == nullptr || first->bytes().empty()) return std::nullopt;
    return first->to_bytes();
  }
};

// An open fixture document with the fakes, which the test can reach.
struct Session {
  std::shared_ptr<FakeModel> model = std::make_shared<FakeModel>();
  std::shared_ptr<FakeEdit> edit = std::make_shared<FakeEdit>();
  std::shared_ptr<FakeSave> save = std::make_shared<FakeSave>();
  std::optional<Document> document;

  explicit Session(std::string bytes = fixture_pdf()) {
    // The services share the fakes with this struct, so flags set after opening still take effect.
    // If opening fails, the test is marked as failed and document stays empty; doc() must not be
    // called then.
    auto opened = open_document(memory_source(std::move(bytes)), cos::OpenOptions{}, services());
    EXPECT_TRUE(opened.has_value()) << (opened ? "" : opened.error().message());
    if (opened) document.emplace(std::move(*opened));
  }
  // The edit fake fills two service slots, so calls through either one reach the same logs and
  // flags.
  DocumentServices services() const { return DocumentServices{model, edit, edit, save}; }
  Document& doc() { return *document; }
};

// An operation that writes an object's value.
inline OpHandle put_op(std::uint32_t number, syntax::Object value, bool sets_field_value = false) {
  // Number and value are captured by copy, so the operation does not depend on the caller's
  // variables and can run more than once.
  return closure_op(
      [number, value](Document& document) -> std::expected<void, OpError> {
        if (auto put = document.store().put_object(syntax::ObjectId{number, 0}, value); !put)
          return std::unexpected(OpError(put.error()));
        return {};
      },
      sets_field_value);
}

inline OpHandle failing_op() {
  // Fails before it touches the store, so a rollback after it has nothing of its own to undo.
  return closure_op([](Document&) -> std::expected<void, OpError> {
    return std::unexpected(OpError(OpError::Kind::UnknownPage, "no such page"));
  });
}

inline syntax::Object dict_v(std::int64_t value) {
  syntax::Dictionary dict;
  syntax::dict_set_int(dict, "V", value);
  return syntax::Object(dict);
}

}  // namespace osmirapdf::testing
