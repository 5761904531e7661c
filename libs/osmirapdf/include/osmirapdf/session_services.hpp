#pragma once

// What the document session needs of the libraries built on top of it: reading the
// document model, running edit operations, combining the change records they leave,
// and saving. The session calls them only through these interfaces, so the libraries
// above plug in without this one knowing them; their own records pass through the
// session as opaque shared values.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "osmirapdf/cos/journal.hpp"
#include "osmirapdf/cos/limits.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/document_error.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/records/edit_report.hpp"
#include "osmirapdf/records/element_id.hpp"
#include "osmirapdf/save_error.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/date.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model {
// The page summaries of a document in page order, as the document queries build them.
struct PageSummaryList;
// The form model kept between edits of form fields.
struct FormState;
}  // namespace osmirapdf::model

namespace osmirapdf::ops {
// One edit operation with its kind and arguments.
class Op;
// What one step touched, per item with a direction.
struct OpChangeRecord;
// What the operations of one transaction created, changed and removed.
struct ChangeSets;
// A change of encryption asked for by an edit and carried out by the next save.
struct ProtectionRequest;
// A request that the next save be a full rewrite.
struct RewriteRequest;
// The providers the operations call (appearance builder and the two others).
struct Hooks;
// What a sanitise run reports and the record it would leave in the document.
struct SanitiseOutcome;
}  // namespace osmirapdf::ops

namespace osmirapdf::save {
struct SavePlan;
// The bytes a save wrote, with what the adopting of the saved file needs to know.
struct WrittenSave;
// What the document holds since its base, as the saving code reads it.
struct ChangeState;
// New encryption that a pending protection change asks for.
struct SecuritySettings;
}  // namespace osmirapdf::save

namespace osmirapdf {

class Document;

using OpHandle = std::shared_ptr<const ops::Op>;
using ChangeRecordHandle = std::shared_ptr<const ops::OpChangeRecord>;
using EditReportHandle = std::shared_ptr<const records::EditReport>;

// The options of a save.
struct SaveRequest {
  bool full_rewrite = false;
  bool invalidate_signatures = false;
  std::optional<syntax::PdfDate> metadata_date;
  std::optional<std::array<std::uint8_t, 16>> instance_id;
};

// The pages as the page cache keeps them: the count beside the shared list.
struct PageListing {
  std::uint64_t count = 0;
  std::shared_ptr<const model::PageSummaryList> list;
};

// The catalog's metadata stream as the XMP reader sees it: no usable stream, a packet
// that parsed, or bytes it refused.
struct XmpReading {
  enum class State : std::uint8_t { NoStream, Packet, NotXmp };
  State state = State::NoStream;
  syntax::Bytes bytes;  // the stream's decoded bytes as stored (Packet, NotXmp)
  std::string text;     // Packet only: the packet as UTF-8, as the reader decoded it
  // Packet only: the PDF/A part and conformance (upper-cased, possibly several
  // letters), when it claims conformance.
  struct Claim {
    std::uint8_t part = 0;
    std::optional<std::string> conformance;
  };
  std::optional<Claim> pdfa;
};

// Which way a replayed step ran, for the record of changes since the last save.
enum class StepDirection : std::uint8_t { Do, Undo, Redo };

class ModelServices {
 public:
  virtual ~ModelServices() = default;
  // The page tree read and summarised, one entry per page. A page tree that cannot
  // be read fails with its ReadError.
  [[nodiscard]] virtual std::expected<PageListing, DocumentError> page_listing(const Document& document) const = 0;
  // The number of pages the listing would hold, or its failure. The default builds
  // the listing; a model that can count without summarising every page says so.
  [[nodiscard]] virtual std::expected<std::uint64_t, DocumentError> page_count(const Document& document) const {
    auto listing = page_listing(document);
    if (!listing) return std::unexpected(std::move(listing.error()));
    return listing->count;
  }
  // Puts into the store of a freshly opened document what the model read of it and the
  // file does not hold, so that the session starts from the document it shows: the
  // pages a repaired file's lost page tree was recovered with, among others. A model
  // that reads nothing of the kind leaves the store as it is.
  [[nodiscard]] virtual std::expected<void, DocumentError> settle_opened(Document&) const { return {}; }
  // The attachment's file specification (with its embedded file stream), or none.
  [[nodiscard]] virtual std::expected<std::optional<syntax::SharedObject>, cos::ReadError> find_attachment(
      const Document& document, const records::ElementId& id) const = 0;
  [[nodiscard]] virtual std::expected<XmpReading, cos::ReadError> read_xmp(const Document& document) const = 0;
  [[nodiscard]] virtual std::expected<std::optional<std::string>, cos::ReadError> catalog_version(
      const Document& document) const = 0;
  // Whether the field the form state names has gone from the document's form; false
  // when the state names no field.
  [[nodiscard]] virtual std::expected<bool, cos::ReadError> form_field_gone(
      const Document& document, const model::FormState& state) const = 0;
};

// What runs edit operations: it makes new documents' stores, reads operation logs
// and runs operations inside the document's open transaction.
class EditServices {
 public:
  virtual ~EditServices() = default;
  // A new document's store: a catalog and an empty page tree, the trailer's /Root set.
  [[nodiscard]] virtual std::expected<cos::ObjectStore, OpError> new_empty_store(
      const cos::Limits& limits) const = 0;
  // Completes the edit session of a freshly made document (its hooks, among others).
  [[nodiscard]] virtual std::expected<void, OpError> prepare_session(Document& document) const = 0;
  [[nodiscard]] virtual std::expected<std::vector<OpHandle>, OpError> parse_op_log(
      syntax::BytesView bytes) const = 0;
  virtual bool is_set_field_value(const ops::Op& op) const = 0;
  // Runs one operation inside the document's open transaction.
  [[nodiscard]] virtual std::expected<ChangeRecordHandle, OpError> apply_single_op(Document& document,
                                                                     const ops::Op& op) const = 0;
  // The recalculation of calculated form fields, inside the open transaction.
  [[nodiscard]] virtual std::expected<void, OpError> recalculate_fields(Document& document) const = 0;
  virtual OpHandle save_metadata_op(std::string instance_id,
                                    std::optional<syntax::PdfDate> metadata_date) const = 0;
  [[nodiscard]] virtual std::expected<OpHandle, OpError> sanitise_op(syntax::BytesView arguments) const = 0;
  // The outcome of the sanitise run the change record came from.
  virtual std::shared_ptr<const ops::SanitiseOutcome> sanitise_outcome(
      const ops::OpChangeRecord& record) const = 0;
  // The identifiers of the elements the changes touch, sorted.
  virtual std::vector<std::string> touched_elements(
      const Document& document, std::span<const cos::ObjectChange> changes) const = 0;
};

// What the transaction and the history need of the operations' change records, and
// what the saving code reads of the changes and requests left pending: the algebra
// of the records (fold, combine, mirror, report), apart from what makes them.
class ChangeRecordServices {
 public:
  virtual ~ChangeRecordServices() = default;
  // The change record of a committed transaction's change sets (null: nothing), which
  // is also folded into the document's record of changes since the last save.
  virtual ChangeRecordHandle fold_committed(Document& document,
                                            const std::shared_ptr<ops::ChangeSets>& sets) const = 0;
  // Folds a replayed step into the record of changes since the last save.
  virtual void fold_replayed(Document& document, const ops::OpChangeRecord* record,
                             StepDirection direction) const = 0;
  virtual ChangeRecordHandle combine(const ops::OpChangeRecord* older,
                                     const ops::OpChangeRecord* newer) const = 0;
  virtual ChangeRecordHandle mirror(const ops::OpChangeRecord* record) const = 0;
  virtual bool changes_nothing(const ops::OpChangeRecord* record) const = 0;
  virtual EditReportHandle report(const Document& document,
                                  const ops::OpChangeRecord* record) const = 0;
  // Resets the record of changes since the last save when nothing is left to save.
  virtual void release_transient_state(Document& document) const = 0;
  // Whether a protection request removes protection (carries no new encryption).
  virtual bool removes_protection(const ops::ProtectionRequest& request) const = 0;
  // Merges a rewrite request into the one already pending.
  virtual std::shared_ptr<ops::RewriteRequest> merge_rewrite(
      std::shared_ptr<ops::RewriteRequest> pending,
      std::shared_ptr<ops::RewriteRequest> added) const = 0;
  // The changes since the last save as the saving code weighs them against
  // signatures; null when the operations keep no such record.
  virtual std::shared_ptr<const save::ChangeState> save_change_state(
      const Document& document) const = 0;
  // The settings of the new encryption the pending protection change asks for; null
  // when none is pending or it removes the encryption.
  virtual std::shared_ptr<const save::SecuritySettings> pending_security_settings(
      const Document& document) const = 0;
};

class SaveServices {
 public:
  virtual ~SaveServices() = default;
  using PlanHandle = std::shared_ptr<const save::SavePlan>;
  struct CheckedPlan {
    PlanHandle plan;
    bool goes_ahead = false;
  };
  [[nodiscard]] virtual std::expected<PlanHandle, SaveError> save_document(const Document& document,
                                                             const SaveRequest& request) const = 0;
  [[nodiscard]] virtual std::expected<CheckedPlan, SaveError> check_save_plan(PlanHandle plan,
                                                                const SaveRequest& request) const = 0;
  [[nodiscard]] virtual std::expected<std::shared_ptr<const save::WrittenSave>, SaveError> write_saved_bytes(
      Document& document, const save::SavePlan& plan, const SaveRequest& request,
      bool staged) const = 0;
  // The bytes of the first element of the trailer's ID array, or none.
  [[nodiscard]] virtual std::expected<std::optional<syntax::Bytes>, SaveError> permanent_id_bytes(
      const cos::Reader& reader, const syntax::Dictionary& trailer) const = 0;
};

struct DocumentServices {
  std::shared_ptr<const ModelServices> model;
  std::shared_ptr<const EditServices> edit;
  std::shared_ptr<const ChangeRecordServices> changes;
  std::shared_ptr<const SaveServices> save;
};

}  // namespace osmirapdf
