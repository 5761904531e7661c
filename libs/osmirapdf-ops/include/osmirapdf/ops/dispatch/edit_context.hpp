#pragma once

// What an executor is lent for one batch: the document, the documents it copies
// from and the bytes its edits name (both from the document's edit inputs), the
// open transaction, and the three services the document holds, each possibly none.
// The appearance builder draws and checks the appearances of annotations, fields and
// page marks.

#include <expected>
#include <map>
#include <memory>

#include "osmirapdf/blob_id.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/image_service.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/transaction.hpp"

namespace osmirapdf::build {
class AppearanceBuilder;
}  // namespace osmirapdf::build

namespace osmirapdf::ops {

// Guards the recalculation of calculated fields.
class CalculationGate {
 public:
  virtual ~CalculationGate() = default;
};

struct EditContext {
  Document& document;
  const std::map<BlobId, std::shared_ptr<Document>>& sources;
  const std::map<BlobId, std::shared_ptr<const syntax::Bytes>>& blobs;
  EditTransaction& transaction;
  const build::AppearanceBuilder* appearance = nullptr;
  const ImageService* images = nullptr;
  const CalculationGate* calculations = nullptr;
};

// The context of the document's open transaction; no-transaction when none is open.
[[nodiscard]] std::expected<EditContext, OpError> edit_context_of(Document& document);

}  // namespace osmirapdf::ops
