#pragma once

// Changing an existing annotation in place: its plain entries, its look drawn again,
// its place with its popup's, and a file attachment's file; all within the lock flags
// of the annotation and of its popup.

#include <expected>

#include "osmirapdf/build/annot_specs.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/annotations/execute.hpp"
#include "osmirapdf/ops/annotations/inventory.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// The found annotation's dictionary as stored; unknown-annotation carrying its
// identifier when the object is gone or no longer a dictionary.
[[nodiscard]] std::expected<syntax::Dictionary, OpError> found_annotation_dict(const cos::Reader& reader,
                                                                              const FoundAnnotation& found);

// Moves /Rect, /QuadPoints, /Vertices, /L, /CL and each /InkList stroke by the offset,
// x at even places and y at odd ones. A key that is not a direct array of an even
// count of numbers stays as it is; so does the whole /InkList when one stroke cannot
// move.
void translate_annot_geometry(syntax::Dictionary& annot, double dx, double dy);

// The file embedded anew and named by /FS, keeping the old file specification's
// /AFRelationship; /AF lists it in place of the old one when the annotation had /AF
// or the document claims PDF/A part 3. The old file stays where it is. invalid-op for
// another kind of annotation and for a file without a name.
[[nodiscard]] std::expected<EmbeddedAttachment, OpError> replace_attached_file(cos::ObjectStore& store,
                                                                              syntax::Dictionary& annot,
                                                                              const build::FileToAttach& file,
                                                                              const build::EditBlobs& blobs);

// /Open of the popup, stored only when it changes; anything but a dictionary is left.
[[nodiscard]] std::expected<void, cos::ReadError> set_popup_open(cos::ObjectStore& store, syntax::ObjectId popup,
                                                                 bool open);

}  // namespace osmirapdf::ops
