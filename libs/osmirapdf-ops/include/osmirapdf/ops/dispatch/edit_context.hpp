#pragma once

// What an executor is lent for one batch: the document, the documents it copies
// from and the bytes its edits name (both from the document's edit inputs), the
// open transaction, and the three services the document holds, each possibly none.
// The appearance builder draws and checks the appearances of annotations, fields and
// page marks.

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>

#include "osmirapdf/blob_id.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/image_service.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/model/form_script.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/transaction.hpp"

namespace osmirapdf::build {
class AppearanceBuilder;
}  // namespace osmirapdf::build

namespace osmirapdf::ops {

// A calculated field as the recalculation found it; the field points into the form
// it read, which outlives the gate's answer.
struct CalculationEntry {
  const model::FieldRecord* field = nullptr;
  model::SimpleCalculate calculation;
  std::optional<model::FormScript> format;
};

// Guards the recalculation of calculated fields: the document may keep some of them
// as they are (a signature's lock covers them), and the batch lists those instead.
class CalculationGate {
 public:
  virtual ~CalculationGate() = default;
  [[nodiscard]] virtual std::expected<std::set<records::ElementId>, OpError> withheld(
      const Document& document, std::span<const CalculationEntry> entries) const = 0;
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
