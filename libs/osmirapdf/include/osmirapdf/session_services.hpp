#pragma once

// What the document session needs of the libraries built on top of it: reading the
// document model, running edit operations, combining the change records they leave,
// and saving. The session calls them only through these interfaces, so the libraries
// above plug in without this one knowing them. Their own values derive from the opaque
// bases declared here (operations, change records, page lists, save plans and
// outputs), which the session only keeps and hands back.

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
#include "osmirapdf/records/change_state.hpp"
#include "osmirapdf/records/edit_report.hpp"
#include "osmirapdf/records/element_id.hpp"
#include "osmirapdf/records/signing.hpp"
#include "osmirapdf/save_error.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/date.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/syntax/secret_bytes.hpp"

namespace osmirapdf {

class AppearanceService;
class Document;
class ImageService;
struct HistoryEntry;

// What one step touched, as the operations record it; the session only keeps,
// combines and mirrors it through ChangeRecordServices.
class ChangeRecord {
 public:
  virtual ~ChangeRecord() = default;
};
using ChangeRecordHandle = std::shared_ptr<const ChangeRecord>;

// What the operations of one transaction created, changed and removed, kept by the
// transaction until it ends.
class ChangeSets {
 public:
  virtual ~ChangeSets() = default;
};

// One edit operation with its kind and arguments.
class Operation {
 public:
  virtual ~Operation() = default;
  // Runs inside the document's open transaction.
  [[nodiscard]] virtual std::expected<ChangeRecordHandle, OpError> apply(Document& document) const = 0;
  // Whether the operation sets a form field's value, after which calculated fields
  // are recalculated.
  virtual bool sets_field_value() const { return false; }
};
using OpHandle = std::shared_ptr<const Operation>;

// The page summaries of a document in page order, as the document model builds them.
class PageList {
 public:
  virtual ~PageList() = default;
};

// A save planned by the saving code, handed back to it for the check and the writer.
class PlannedSave {
 public:
  virtual ~PlannedSave() = default;
};

// The bytes a save wrote, with what the adopting of the saved file needs to know.
class WrittenOutput {
 public:
  virtual ~WrittenOutput() = default;
};

using EditReportHandle = std::shared_ptr<const records::EditReport>;

// The identity a signed save signs with, as the user hands it over: a PKCS#12 file
// and its password. Only the saving code reads it.
struct SigningIdentityFile {
  syntax::SecretBytes pkcs12;
  syntax::SecretBytes password;
};

// A signing identity the saving code read, kept by the session only for the one save
// that signs with it.
class SigningKey {
 public:
  virtual ~SigningKey() = default;
  // The DER length of the certificates its signature carries.
  virtual std::size_t certificates_der_length() const = 0;
};

// What a save staged for the signing the document holds: the identity, a copy of the
// request, the new signature value and the bytes reserved for its signature.
struct StagedSignature {
  std::shared_ptr<const SigningKey> key;
  records::PendingSignature request;
  syntax::ObjectId value;
  std::size_t reserve = 0;
};

// The options of a save.
struct SaveChoices {
  bool full_rewrite = false;
  bool invalidate_signatures = false;
  std::optional<syntax::PdfDate> metadata_date;
  std::optional<std::array<std::uint8_t, 16>> instance_id;
  // Present for a save that completes the document's held signing. Shared, since the
  // choices are copied on their way to the writer.
  std::shared_ptr<const SigningIdentityFile> signing;
  // A copy only the renderer reads leaves a held signing out, unsigned, and holds it.
  bool leave_signing_held = false;
};

// The pages as the page cache keeps them: the count beside the shared list.
struct PageListing {
  std::uint64_t count = 0;
  std::shared_ptr<const PageList> list;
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
};

// What runs edit operations: it makes new documents' stores and reads operation logs;
// the operations themselves run through Operation::apply.
class EditServices {
 public:
  virtual ~EditServices() = default;
  // A new document's store: a catalog and an empty page tree, the trailer's /Root set.
  [[nodiscard]] virtual std::expected<cos::ObjectStore, OpError> new_empty_store(
      const cos::Limits& limits) const = 0;
  // Completes the edit session of a freshly made document (its hooks, among others).
  [[nodiscard]] virtual std::expected<void, OpError> prepare_session(Document& document) const = 0;
  // A new document's store holding copies of the source's pages, in the order given
  // (a page asked again is copied once), with what they carry: fields, annotations,
  // named destinations, structure, layers, labels and the bookmarks leading to them.
  // The source is only read.
  [[nodiscard]] virtual std::expected<cos::ObjectStore, OpError> assemble_pages(
      const Document& source, std::span<const records::ElementId> pages) const = 0;
  [[nodiscard]] virtual std::expected<std::vector<OpHandle>, OpError> parse_op_log(
      syntax::BytesView bytes) const = 0;
  // The recalculation of calculated form fields, inside the open transaction.
  [[nodiscard]] virtual std::expected<void, OpError> recalculate_fields(Document& document) const = 0;
  // The update of the metadata a save stages; null when the operations make none.
  virtual OpHandle save_metadata_op(std::string instance_id,
                                    std::optional<syntax::PdfDate> metadata_date) const = 0;
  [[nodiscard]] virtual std::expected<OpHandle, OpError> sanitise_op(syntax::BytesView arguments) const = 0;
  // The identifiers of the elements the changes touch, sorted.
  virtual std::vector<std::string> touched_elements(
      const Document& document, std::span<const cos::ObjectChange> changes) const = 0;
};

// What the change sets of a committed transaction hold that counts as a change even
// when no object was written.
struct HeldChanges {
  bool pending_signature = false;
  bool sanitise_report = false;
  bool form_state = false;
  bool any() const { return pending_signature || sanitise_report || form_state; }
};

// A history entry put back against the store: what the replay wrote (the entry of the
// other list), the mirrored change record, and the report of the undo or redo as the
// operations build it (how the replay went, what the entry touched), but for its pages.
struct ReplayedEntry {
  std::vector<cos::ObjectChange> inverse;  // oldest first
  ChangeRecordHandle change_record;
  records::EditReport report;
};

// What the transaction and the history need of the operations' change records, and
// what the saving code reads of the changes left pending: the algebra of the records
// (fold, combine, mirror, report, replay), apart from what makes them.
class ChangeRecordServices {
 public:
  virtual ~ChangeRecordServices() = default;
  // What the committed transaction's change sets hold besides written objects.
  virtual HeldChanges held_changes(const ChangeSets& sets) const = 0;
  // The change record of a committed transaction's change sets (null sets: nothing
  // was recorded), which is also folded into the record of changes since the last save.
  virtual ChangeRecordHandle fold_committed(Document& document, const ChangeSets* sets) const = 0;
  // Puts the entry's step back (undo) or forth again (redo) against the store. On
  // failure the store is back at the mark it had before, and nothing else changed.
  [[nodiscard]] virtual std::expected<ReplayedEntry, DocumentError> apply_history_entry(
      Document& document, const HistoryEntry& entry) const = 0;
  // Folds a replayed step into the record of changes since the last save, and settles
  // what the operations keep across edits (a form state whose field has gone).
  virtual void fold_replayed(Document& document, const ChangeRecord* record,
                             StepDirection direction) const = 0;
  virtual ChangeRecordHandle combine(const ChangeRecord* older, const ChangeRecord* newer) const = 0;
  virtual ChangeRecordHandle mirror(const ChangeRecord* record) const = 0;
  virtual bool changes_nothing(const ChangeRecord* record) const = 0;
  virtual EditReportHandle report(const Document& document, const ChangeRecord* record) const = 0;
  // Resets the record of changes since the last save when nothing is left to save.
  virtual void release_transient_state(Document& document) const = 0;
  // The changes since the last save as the saving code weighs them against
  // signatures; null when the operations keep no such record.
  virtual std::shared_ptr<const records::ChangeState> save_change_state(
      const Document& document) const = 0;
  // The signing the document holds for its next save, from the latest committed sign;
  // operations that keep none answer none.
  virtual std::optional<records::PendingSignature> pending_signature(const Document&) const {
    return std::nullopt;
  }
  // The saved file the document now reads signed the held signing: it is let go.
  virtual void signing_completed(Document&) const {}
};

// The edit interfaces of a document that is never edited: every log is refused
// before it runs, so no transaction ever holds a change and no history entry exists.
// Test fakes start from it and override what their tests run.
class NoEdits : public EditServices, public ChangeRecordServices {
 public:
  [[nodiscard]] std::expected<cos::ObjectStore, OpError> new_empty_store(
      const cos::Limits& limits) const override;
  [[nodiscard]] std::expected<void, OpError> prepare_session(Document& document) const override;
  [[nodiscard]] std::expected<cos::ObjectStore, OpError> assemble_pages(
      const Document& source, std::span<const records::ElementId> pages) const override;
  [[nodiscard]] std::expected<std::vector<OpHandle>, OpError> parse_op_log(
      syntax::BytesView bytes) const override;
  [[nodiscard]] std::expected<void, OpError> recalculate_fields(Document& document) const override;
  OpHandle save_metadata_op(std::string instance_id,
                            std::optional<syntax::PdfDate> metadata_date) const override;
  [[nodiscard]] std::expected<OpHandle, OpError> sanitise_op(syntax::BytesView arguments) const override;
  std::vector<std::string> touched_elements(const Document& document,
                                            std::span<const cos::ObjectChange> changes) const override;

  HeldChanges held_changes(const ChangeSets& sets) const override;
  ChangeRecordHandle fold_committed(Document& document, const ChangeSets* sets) const override;
  [[nodiscard]] std::expected<ReplayedEntry, DocumentError> apply_history_entry(
      Document& document, const HistoryEntry& entry) const override;
  void fold_replayed(Document& document, const ChangeRecord* record,
                     StepDirection direction) const override;
  ChangeRecordHandle combine(const ChangeRecord* older, const ChangeRecord* newer) const override;
  ChangeRecordHandle mirror(const ChangeRecord* record) const override;
  bool changes_nothing(const ChangeRecord* record) const override;
  EditReportHandle report(const Document& document, const ChangeRecord* record) const override;
  void release_transient_state(Document& document) const override;
  std::shared_ptr<const records::ChangeState> save_change_state(const Document& document) const override;
};

class SaveServices {
 public:
  virtual ~SaveServices() = default;
  using PlanHandle = std::shared_ptr<const PlannedSave>;
  struct CheckedPlan {
    PlanHandle plan;
    bool goes_ahead = false;
  };
  [[nodiscard]] virtual std::expected<PlanHandle, SaveError> save_document(const Document& document,
                                                             const SaveChoices& request) const = 0;
  [[nodiscard]] virtual std::expected<CheckedPlan, SaveError> check_save_plan(PlanHandle plan,
                                                                const SaveChoices& request) const = 0;
  // `signature`, when given, is the signing staged in the open transaction, which the
  // writer completes over the bytes it wrote.
  [[nodiscard]] virtual std::expected<std::shared_ptr<const WrittenOutput>, SaveError> write_saved_bytes(
      Document& document, const PlannedSave& plan, const SaveChoices& request, bool staged,
      const StagedSignature* signature) const = 0;
  // The identity of a signed save, read; a file that cannot be read or a key that
  // cannot sign fails with the signing error saying so.
  [[nodiscard]] virtual std::expected<std::shared_ptr<const SigningKey>, SaveError> read_signing_key(
      const SigningIdentityFile& file) const = 0;
  // What the signing's certification and lock protect, in the transaction that stages
  // it: into `signature`, the value still to be stored as `id`, and into the document.
  [[nodiscard]] virtual std::expected<void, SaveError> stage_signature_transforms(
      Document& document, syntax::Dictionary& signature, syntax::ObjectId id,
      const records::PendingSignature& request) const = 0;
  // The bytes of the first element of the trailer's ID array, or none.
  [[nodiscard]] virtual std::expected<std::optional<syntax::Bytes>, SaveError> permanent_id_bytes(
      const cos::Reader& reader, const syntax::Dictionary& trailer) const = 0;
};

struct DocumentServices {
  std::shared_ptr<const ModelServices> model;
  std::shared_ptr<const EditServices> edit;
  std::shared_ptr<const ChangeRecordServices> changes;
  std::shared_ptr<const SaveServices> save;
  // The image placer of the edits that replace images; none where no build layer is linked.
  std::shared_ptr<const ImageService> images = nullptr;
  // The appearance drawing of the edits that draw; none where no build layer is linked.
  std::shared_ptr<const AppearanceService> appearance = nullptr;
};

}  // namespace osmirapdf
