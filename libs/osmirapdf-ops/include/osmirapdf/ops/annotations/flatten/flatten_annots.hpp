#pragma once

// Flattening annotations: the normal appearances of each named annotation and of
// the annotations that travel with it (popups are never painted) become page
// content, and then the whole family leaves the document.

#include <expected>

#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/build/appearance/stamps.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/annotations/records.hpp"
#include "osmirapdf/ops/change/record.hpp"
#include "osmirapdf/ops/dispatch/execute.hpp"

namespace osmirapdf::ops {

struct EditContext;

// Refusals, in the order they are checked per annotation: unknown-annotation,
// invalid-op for a redaction mark, flatten-widget, annotation-not-editable, invalid-op
// for a family holding another redaction mark, annotation-locked naming the locked
// member. An annotation the intent does not draw stays untouched; one without an
// appearance is drawn first, and when it cannot be it stays and is listed in
// left_without_appearance. touched lists the pages painted, then those the deletions
// changed; further_elements the family members deleted besides the named ones;
// flattened_untagged the annotations flattened; elements_with_unembedded_fonts, in a
// document claiming PDF/A, those painted with a font whose glyphs are not in the file.
[[nodiscard]] std::expected<OpChangeRecord, OpError> flatten_annots(cos::ObjectStore& store, const FlattenAnnots& args,
                                                                   const build::AppearanceBuilder* builder,
                                                                   const build::EditBlobs& blobs);

[[nodiscard]] ExecuteResult execute(EditContext& context, const FlattenAnnots& args);

}  // namespace osmirapdf::ops
