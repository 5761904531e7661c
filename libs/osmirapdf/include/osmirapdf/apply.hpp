#pragma once

// The two main requests on an open document: running an operation log as one edit
// transaction, and producing the bytes of a save while leaving the document as it
// was. Also the building of a new document from an operation log and sources.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "osmirapdf/document.hpp"
#include "osmirapdf/document_error.hpp"
#include "osmirapdf/save_error.hpp"
#include "osmirapdf/records/element_id.hpp"
#include "osmirapdf/session_services.hpp"
#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf {

// Decodes the log and runs its operations in one transaction: all of them take
// effect, or none.
[[nodiscard]] std::expected<EditReportHandle, DocumentError> apply_ops(Document& document,
                                                         syntax::BytesView op_log);

// The bytes of a save. Staged metadata are rolled back whatever the writer answers. A
// document without saving services is refused.
[[nodiscard]] std::expected<std::shared_ptr<const WrittenOutput>, DocumentError> handle_save(
    Document& document, const SaveChoices& request);

DocumentError into_document_error(SaveError error);

struct SourceDocument {
  syntax::Bytes bytes;
  std::optional<syntax::SecretBytes> password;
};

BlobId blob_id(syntax::BytesView bytes);

// Makes the bytes a source of `target` under their digest, opened with the target's
// services and under its limits, and answers the registered document. A source already
// there is kept when no password comes with it, and also when the password raises it
// to owner rights it lacked; otherwise it is opened anew with the password.
[[nodiscard]] std::expected<std::shared_ptr<Document>, DocumentError> register_source(
    Document& target, syntax::Bytes bytes, const std::optional<syntax::SecretBytes>& password);

// A new document built by the operation log from the sources (merging documents):
// an empty document under the default limits, the sources registered in list order,
// and the operations applied in one transaction. The caller saves it and drops it.
[[nodiscard]] std::expected<Document, DocumentError> document_from_sources(std::vector<SourceDocument> sources,
                                                             syntax::BytesView op_log,
                                                             DocumentServices services);

// A source the caller built and holds open already, under the id its log names it by:
// no bytes to write out and parse again. It is registered before the sources of bytes.
struct OpenedSource {
  BlobId id;
  std::shared_ptr<Document> document;
};
[[nodiscard]] std::expected<Document, DocumentError> document_from_sources(std::vector<OpenedSource> opened,
                                                             std::vector<SourceDocument> sources,
                                                             syntax::BytesView op_log,
                                                             DocumentServices services);
// The same with the operations built by the caller rather than read from a log.
[[nodiscard]] std::expected<Document, DocumentError> document_from_sources(std::vector<OpenedSource> opened,
                                                             std::vector<SourceDocument> sources,
                                                             std::vector<OpHandle> ops,
                                                             DocumentServices services);

// A new document of copies of the source's pages, in the order asked, with what they
// carry (a page asked again is copied once); the source is only read. No page is
// no-pages-left; a restricted source lets pages out only with owner rights
// (owner-password-required). The caller saves it and drops it.
[[nodiscard]] std::expected<Document, DocumentError> import_from_source(
    const Document& source, std::span<const records::ElementId> pages);

}  // namespace osmirapdf
