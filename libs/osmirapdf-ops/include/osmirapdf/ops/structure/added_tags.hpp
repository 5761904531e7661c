#pragma once

// Added content keeps a tagged document tagged: added text becomes a paragraph unless
// the caller declares it an artifact, an object with alternate text a figure that
// carries it, and anything else a layout artifact. A new element hangs under the
// document's top-level element and owns the next marked-content identifier of its
// page in the ParentTree. New annotations and widgets get an element each that
// refers to them, beside the content they belong to. Only a document whose
// StructTreeRoot is a reference to a dictionary is tagged; in any other nothing is
// written and the drawing is unmarked.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/ops/added/item_record.hpp"
#include "osmirapdf/ops/added/placement.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

enum class TextTag : std::uint8_t { Paragraph, Artifact };

// The kind of element made, which is also the kind of tag given back: /P and
// Paragraph, or /Figure and Figure.
enum class AddedElement : std::uint8_t { Paragraph, Figure };

[[nodiscard]] std::expected<PlacementTag, cos::ReadError> tag_text_block(cos::ObjectStore& store,
                                                                        syntax::ObjectId page, TextTag tag);

// A figure for an alternate text; a layout artifact for decoration or no choice.
[[nodiscard]] std::expected<PlacementTag, cos::ReadError> tag_figure(cos::ObjectStore& store, syntax::ObjectId page,
                                                                    const std::optional<AltChoice>& alt);

// The new element's MCID is the length of the page's ParentTree array. A page with
// no direct integer StructParents gets the next free key.
[[nodiscard]] std::expected<PlacementTag, cos::ReadError> add_structure_element(cos::ObjectStore& store,
                                                                               syntax::ObjectId page,
                                                                               AddedElement kind,
                                                                               const std::optional<std::string>& alt);

// The page's ParentTree entry of the MCID nulled (the other MCIDs keep their places)
// and the element unlinked from its parent; the element object stays in the store.
[[nodiscard]] std::expected<void, cos::ReadError> remove_structure_element(cos::ObjectStore& store,
                                                                          syntax::ObjectId page, std::int64_t mcid);

// The structure tree following a changed alternate-text choice; answers the tag the
// drawing now takes.
[[nodiscard]] std::expected<PlacementTag, cos::ReadError> update_figure_alt(cos::ObjectStore& store,
                                                                           syntax::ObjectId page,
                                                                           const PlacementTag& current,
                                                                           const AltChoice& alt);

// A reference to the kid put into the parent's K right after the anchor when K lists
// it, else at the end; K is written back as an array whatever it held before. A
// parent that is no dictionary is left alone.
[[nodiscard]] std::expected<void, cos::ReadError> insert_struct_kid(cos::ObjectStore& store, syntax::ObjectId parent,
                                                                   syntax::ObjectId kid,
                                                                   std::optional<syntax::ObjectId> anchor);
// The same at the end.
[[nodiscard]] std::expected<void, cos::ReadError> append_struct_kid(cos::ObjectStore& store, syntax::ObjectId parent,
                                                                   syntax::ObjectId kid);

// The page's StructParents set to the key, written only when it changed.
[[nodiscard]] std::expected<void, cos::ReadError> set_struct_parents(cos::ObjectStore& store, syntax::ObjectId page,
                                                                    std::int64_t key);

// The element's P when it is a reference.
std::optional<syntax::ObjectId> element_parent_ref(const syntax::Dictionary& element);

// The /S of an annotation's element: Form for widgets, Annot for the others.
enum class StructureType : std::uint8_t { Form, Annot };

// One element per annotation, each with an OBJR to it and the annotation's
// StructParent leading back through the ParentTree. They follow, in order, the
// element owning the first of the marked MCIDs that has one, else the page's last
// tagged content, else they end the top-level element. A page without /Tabs gets
// structure order.
[[nodiscard]] std::expected<void, cos::ReadError> tag_annotation(cos::ObjectStore& store, syntax::ObjectId page,
                                                                std::span<const syntax::ObjectId> annotations,
                                                                std::span<const std::uint32_t> marked,
                                                                StructureType type);

// tag_annotation with type Form once per page, in the order pages first appear, for
// the widgets paired with it by position.
[[nodiscard]] std::expected<void, cos::ReadError> tag_widgets(cos::ObjectStore& store,
                                                             std::span<const syntax::ObjectId> pages,
                                                             std::span<const syntax::ObjectId> widgets);

}  // namespace osmirapdf::ops
