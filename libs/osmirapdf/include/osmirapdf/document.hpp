#pragma once

// One open PDF file inside the engine: the parsed file under its edit overlay, the
// state of editing (transaction, history, pending requests) and caches of derived
// data. Owned and used by the worker thread only: the caches are single-threaded.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "osmirapdf/blob_id.hpp"
#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/limits.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/security.hpp"
#include "osmirapdf/derived_caches.hpp"
#include "osmirapdf/document_error.hpp"
#include "osmirapdf/records/pending.hpp"
#include "osmirapdf/records/permissions.hpp"
#include "osmirapdf/records/save.hpp"
#include "osmirapdf/session_services.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/date.hpp"
#include "osmirapdf/transaction.hpp"

namespace osmirapdf {

using records::PermissionSummary;

struct XmpStatus {
  enum class State : std::uint8_t { NoStream = 0, Xmp = 1, NotXmp = 2 };
  State state = State::NoStream;
  // A parsed packet as UTF-8 text; a refused one's bytes with U+FFFD for what is
  // not UTF-8.
  std::optional<std::string> text;
  std::optional<std::string> pdfa;  // part number and conformance, e.g. "2B"
};

struct AttachmentBytes {
  enum class Checksum : std::uint8_t { Absent = 0, Matches = 1, Differs = 2 };
  syntax::Bytes data;
  Checksum checksum = Checksum::Absent;
};

class Document;

// What the operations find beside the document: the other documents they copy from
// (sources) and the bytes an edit refers to (blobs), each by the digest of its bytes.
struct EditInputs {
  std::map<BlobId, std::shared_ptr<Document>> sources;
  std::map<BlobId, std::shared_ptr<const syntax::Bytes>> blobs;
};

// A password for an owner check, or the mark that none was given.
using OwnerPassword = std::optional<syntax::SecretBytes>;

class Document {
 public:
  // Use open_document; public for the libraries that build documents of their own.
  Document(cos::ObjectStore store, DocumentServices services);

  const cos::ObjectStore& store() const { return store_; }
  cos::ObjectStore& store() { return store_; }
  const cos::Reader& reader() const { return store_.reader(); }
  const DocumentServices& services() const { return services_; }

  // The open transaction, if any.
  EditTransaction* transaction() { return transaction_ ? &*transaction_ : nullptr; }
  const EditTransaction* transaction() const { return transaction_ ? &*transaction_ : nullptr; }
  const History& history() const { return history_; }
  History& history() { return history_; }

  // A save was written and the document is not yet rebased on it; the value is the
  // one the save handling set.
  bool save_pending() const { return save_pending_.has_value(); }
  const std::optional<records::SavedNotRebased>& pending_save() const { return save_pending_; }
  void set_save_pending(records::SavedNotRebased mark) { save_pending_ = mark; }
  void clear_save_pending() { save_pending_.reset(); }

  // The change of protection and the rewrite the next save carries out, if any.
  const std::optional<records::ProtectionChange>& pending_protection() const {
    return pending_protection_;
  }
  void set_pending_protection(std::optional<records::ProtectionChange> change) {
    pending_protection_ = std::move(change);
  }
  const std::optional<records::RewriteRequest>& pending_rewrite() const { return pending_rewrite_; }
  void set_pending_rewrite(std::optional<records::RewriteRequest> request) {
    pending_rewrite_ = std::move(request);
  }
  std::uint64_t session_number() const { return session_number_; }
  const EditInputs& edit_inputs() const { return edit_inputs_; }
  EditInputs& edit_inputs() { return edit_inputs_; }

  std::uint64_t change_counter() const { return change_counter_; }
  // The cache of type T that a library above the session keeps with the document
  // (text extraction state, parsed content, rendered pages): made on first use and
  // dropped by invalidate_caches, which ends every reference to it.
  template <class T>
  T& derived() const {
    return derived_.get<T>();
  }

  // The state of type T that the edit operations keep with the document across edits,
  // undo and redo (their form state and hooks, what changed since the base): made on
  // first use and kept for the document's life, invalidate_caches included.
  template <class T>
  T& edit_state() {
    return edit_state_.get<T>();
  }
  // The edit state of type T if one was made.
  template <class T>
  const T* find_edit_state() const {
    return edit_state_.find<T>();
  }

  // Called after every change of the document's content; drops the derived caches,
  // never the edit state.
  void invalidate_caches();

  [[nodiscard]] std::expected<PageListing, DocumentError> pages() const;
  [[nodiscard]] std::expected<std::uint32_t, DocumentError> page_count() const;

 private:
  friend std::expected<void, DocumentError> begin(Document&, std::optional<std::string>,
                                                  TransactionTag);
  friend std::expected<void, DocumentError> abort(Document&);
  friend std::expected<CommitResult, DocumentError> commit(Document&);

  cos::ObjectStore store_;
  DocumentServices services_;
  std::optional<EditTransaction> transaction_;
  History history_;
  std::optional<records::ProtectionChange> pending_protection_;
  std::optional<records::RewriteRequest> pending_rewrite_;
  std::optional<records::SavedNotRebased> save_pending_;
  std::uint64_t session_number_ = 0;
  std::uint64_t change_counter_ = 0;
  mutable std::optional<PageListing> page_cache_;
  mutable bool page_cache_borrowed_ = false;
  mutable DerivedCaches derived_;
  DerivedCaches edit_state_;
  EditInputs edit_inputs_;
};

// The page list of the document as the store now holds it, read again when the
// journal moved past the mark (the derived caches dropped with it), for the report
// of a change that has not been kept yet.
[[nodiscard]] std::expected<PageListing, DocumentError> read_pages_afresh(Document& document,
                                                                          const cos::JournalMark& mark);

// Opens the file: the reader, then the edit session over it. A failed open leaves
// nothing behind; the options' password is wiped with them.
[[nodiscard]] std::expected<Document, DocumentError> open_document(std::shared_ptr<cos::SharedSource> source,
                                                     cos::OpenOptions options,
                                                     DocumentServices services);

// Drop the pending protection or rewrite request; refused while a transaction is open.
[[nodiscard]] std::expected<void, DocumentError> clear_pending(Document& document);
[[nodiscard]] std::expected<void, DocumentError> clear_pending_rewrite(Document& document);

[[nodiscard]] std::expected<void, DocumentError> authenticate_owner(Document& document,
                                                      const OwnerPassword& password);

std::optional<PermissionSummary> permission_summary(const Document& document);

[[nodiscard]] std::expected<AttachmentBytes, DocumentError> attachment_bytes(const Document& document,
                                                               const records::ElementId& id);

[[nodiscard]] std::expected<XmpStatus, DocumentError> read_xmp_status(const Document& document);

[[nodiscard]] std::expected<std::optional<std::string>, DocumentError> document_version(const Document& document);

// "2024-03-05T07:08:09", then "Z" for zone 0, "+HH:MM"/"-HH:MM" for another zone, or
// nothing without a zone.
std::optional<std::string> date_text(const std::optional<syntax::PdfDate>& date);
std::optional<std::string> lossy_text(const std::optional<syntax::Bytes>& bytes);

}  // namespace osmirapdf
