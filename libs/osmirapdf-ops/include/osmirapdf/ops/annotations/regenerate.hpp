#pragma once

// An existing annotation drawn again from its own dictionary: read back into the
// record it would have been added with, changed by a patch of its kind, checked as a
// new one is, and written with a new normal appearance. Keys the record does not hold
// are left as they are. Every check and the drawing come before the first change to
// the dictionary, so a refusal leaves it untouched.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "osmirapdf/build/annot_patches.hpp"
#include "osmirapdf/build/annot_specs.hpp"
#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/content/edit/edits.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/syntax/patch.hpp"

namespace osmirapdf::ops {

inline constexpr std::string_view kPatchForOtherKind = "the spec patch is for another kind of mark";
inline constexpr std::string_view kBadInkPatch =
    "an ink patch's remove names a stroke the mark doesn't have, or its strokes come with remove or add";

// What changes of the look: absent keeps what the annotation shows.
struct RegenerateRequest {
  std::optional<double> opacity;
  syntax::Patch<content::Colour> color;
  std::optional<build::AnnotSpecPatch> patch;
};

struct Regenerated {
  // Reading the annotation back dropped something its record cannot hold.
  bool lossy = false;
};

// Rewrites /Rect, /AP (its normal appearance only), the kind's own keys, /C (but for
// a text box, whose /C is its fill) and /CA of the dictionary. A file attachment keeps
// its file: replacing it is the update's work. Refusals: invalid-op for a kind that
// cannot be drawn again, a patch of another kind, a bad ink patch and bad geometry;
// the blob check's; appearance-unavailable without a builder; the builder's own.
[[nodiscard]] std::expected<Regenerated, OpError> regenerate_annotation(cos::ObjectStore& store,
                                                                       const build::AppearanceBuilder* builder,
                                                                       const build::EditBlobs& blobs,
                                                                       syntax::Dictionary& annot,
                                                                       const RegenerateRequest& request);

// The strokes less those whose place is listed (a place listed twice removes its
// stroke once), then the added ones, each with its own points and widths.
std::vector<build::InkStroke> patch_ink_strokes(const std::vector<build::InkStroke>& strokes,
                                                std::span<const std::uint32_t> remove,
                                                const std::vector<build::InkStroke>& add);

}  // namespace osmirapdf::ops
