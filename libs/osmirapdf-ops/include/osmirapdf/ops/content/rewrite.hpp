#pragma once

// The content edits this library rewrites itself: a path's outline, paint and line, an
// object's clip set or released, and the masks an object is drawn with taken off.
// Each replaces the object's operations in place; a resource it needs goes into the
// open page edit under a name of its own, so a resource other objects share is never
// changed.

#include <cstddef>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "osmirapdf/content/edit/resource_usage.hpp"
#include "osmirapdf/content/page_content.hpp"
#include "osmirapdf/content/write/page_edit.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/geometry.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/content/execute.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

inline constexpr std::size_t kMaxOutlineSteps = 40000;

// The refusal of an outline that does not start with a move, has fewer than two or
// more than 40,000 steps, or holds a number that is not finite.
std::optional<std::string_view> outline_refusal(const PathOutline& outline);

// editPath, setPaint or setClip on the object: invalid-op for an outline that is none
// or a clip to release that nothing sets, content-not-editable with the reason byte
// when the object's operations or matrix do not allow the edit.
[[nodiscard]] std::expected<void, OpError> rewrite_path_object(content::PageContent& content, const ContentEdit& edit,
                                                             std::uint32_t id, const model::ViewTransform& view);

// A masked image of the page's XObject resources, without its masks: its dictionary
// lacks /SMask and /Mask, its data is the stored data.
struct MaskedImage {
  content::ResourceKey key;  // (XObject, name)
  syntax::Dictionary dict;
  syntax::Bytes data;
};

// The masked images among the XObjects the usage names, read before the page edit
// opens; names missing or not streams are passed over.
[[nodiscard]] std::expected<std::vector<MaskedImage>, cos::ReadError> prepare_unmasked_images(
    const cos::Reader& reader, const syntax::Object* resources, const content::ResourceUsage& usage);

// removeMask on the object: an image drawn from a masked XObject draws its unmasked
// copy (the old names join the dropped candidates), and a soft mask of the graphics
// state is turned off around the object. invalid-op when neither is there.
[[nodiscard]] std::expected<void, OpError> remove_object_mask(content::PageContent& content,
                                                            content::PageEdit& page_edit,
                                                            std::span<const MaskedImage> copies,
                                                            std::set<content::ResourceKey>& dropped_candidates,
                                                            std::uint32_t id);

}  // namespace osmirapdf::ops
