#pragma once

// How an added item's form is drawn on a page: a placing stream of its own in the
// page's /Contents that saves the state, sets the matrix, optionally the opacity and a
// marked-content tag, draws the form and restores. One stream per item and page keeps
// every item findable, replaceable and removable on its own.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>

#include "osmirapdf/content/write/balance.hpp"
#include "osmirapdf/content/write/page_edit.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/model/geometry.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

struct PlacedItem;

namespace placement_tag {
struct None {
  friend bool operator==(None, None) = default;
};
struct LayoutArtifact {
  friend bool operator==(LayoutArtifact, LayoutArtifact) = default;
};
struct Figure {
  std::int64_t mcid = 0;
  friend bool operator==(Figure, Figure) = default;
};
struct Paragraph {
  std::int64_t mcid = 0;
  friend bool operator==(Paragraph, Paragraph) = default;
};
// The index is a pagination artifact class (ArtifactClass), 0 to 5.
struct PaginationArtifact {
  std::uint8_t index = 0;
  friend bool operator==(PaginationArtifact, PaginationArtifact) = default;
};
}  // namespace placement_tag

// How the drawing is marked in the content; the index of each alternative is the
// tag's byte (0 none to 4 pagination artifact).
using PlacementTag = std::variant<placement_tag::None, placement_tag::LayoutArtifact, placement_tag::Figure,
                                  placement_tag::Paragraph, placement_tag::PaginationArtifact>;

// The classes of pagination artifacts, which index their property lists.
enum class ArtifactClass : std::uint8_t { Watermark, Background, Header, Footer, Bates, Other };

struct FormPlacement {
  std::string form_name;                     // in the page's XObject resources
  std::optional<std::string> opacity_state;  // in its ExtGState resources; none when opaque
  PlacementTag tag;
  model::Matrix matrix;  // the form's space onto the page's user space
};

// What the caller decides about a drawing.
struct ItemPlacement {
  PlacementTag tag;
  model::Matrix matrix;
  double opacity = 1;  // 0 to 1, checked by the caller
  bool behind = false;
};

// None for an opacity of 1 or more; else the page's name of a new graphics state of
// that constant opacity (one per call: states are never shared between items).
[[nodiscard]] std::expected<std::optional<std::string>, cos::ReadError> make_opacity_state(
    content::PageEdit& edit, double opacity);

// The form entered in the page's XObject resources ("Fm" names; a form the page
// already lists keeps its name) and the placement that draws it.
[[nodiscard]] std::expected<FormPlacement, cos::ReadError> place_form(content::PageEdit& edit, syntax::ObjectId form,
                                                                      const model::Matrix& matrix,
                                                                      std::optional<std::string> opacity_state,
                                                                      const PlacementTag& tag);

// The placing stream's bytes, on one line without leading or trailing space.
std::string placement_content(const FormPlacement& placement);

// Balances the page's content once, then appends a front item's placing stream, or
// inserts a behind item's right after the last of the page's behind streams (right
// after the opening stream when none is there). Answers the new placing stream. An
// edit placing on many pages passes its readings, so that content the pages share is
// read once.
[[nodiscard]] std::expected<syntax::ObjectId, cos::ReadError> place_added_form(
    cos::ObjectStore& store, const model::PageEntry& page, syntax::ObjectId form, const ItemPlacement& placement,
    std::span<const syntax::ObjectId> behind_streams, content::ContentReadings* readings = nullptr);

// The item's placing stream replaced at its /Contents position by one drawing
// `drawn`, and the edit committed without the item's old form and state names where
// `drawn` no longer uses them. Answers the new placing stream.
[[nodiscard]] std::expected<syntax::ObjectId, cos::ReadError> replace_item_stream(content::PageEdit& edit,
                                                                                const model::PageEntry& page,
                                                                                const PlacedItem& item,
                                                                                const FormPlacement& drawn);

// The edit committed without the resource names given, except those another item
// found on the page still draws with.
[[nodiscard]] std::expected<void, cos::ReadError> commit_without_names(content::PageEdit& edit,
                                                                      const model::PageEntry& page,
                                                                      std::set<content::ResourceKey> names);

// The item's placing stream replaced in its place by one for the new form (the
// placement's behind is not used), and the old form's and opacity state's names
// dropped from the page's resources when the new placement no longer uses them.
// The old form and stream stay in the store, unreferenced.
[[nodiscard]] std::expected<syntax::ObjectId, cos::ReadError> replace_placed_form(
    cos::ObjectStore& store, const model::PageEntry& page, const PlacedItem& item, syntax::ObjectId new_form,
    const ItemPlacement& placement);

}  // namespace osmirapdf::ops
