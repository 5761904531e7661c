/*
 * Turns an annotation's appearance stream into content that the page itself paints.
 * build_placement gathers the matrix, Form XObject and optional content for one annotation, or
 * gives nothing when there is nothing to show. It leaves the page id and the page and annotation
 * indexes unset, so they must be filled in before the placements go to place_appearances. That
 * function sorts them, cuts them into runs of one page and appends one content stream per run.
 * Nothing here removes the annotation from its page.
 */
#include "osmirapdf/ops/annotations/flatten/placement.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>

#include "osmirapdf/content/write/balance.hpp"
#include "osmirapdf/content/write/page_edit.hpp"
#include "osmirapdf/content/write/resources.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/annotations.hpp"
#include "osmirapdf/model/appearance.hpp"
#include "osmirapdf/model/catalog.hpp"
#include "osmirapdf/model/geometry.hpp"
#include "osmirapdf/model/optional_content.hpp"
#include "osmirapdf/model/page_geometry.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/conformance/review.hpp"
#include "osmirapdf/ops/pages/page_ref.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

using syntax::Dictionary;
using syntax::Object;

model::Matrix as_model_matrix(const std::array<double, 6>& m) { return {m[0], m[1], m[2], m[3], m[4], m[5]}; }

std::array<double, 6> as_array(const model::Matrix& m) { return {m.a, m.b, m.c, m.d, m.e, m.f}; }

// The stream as a Form XObject of its own: an indirect Form is painted as it is,
// anything else through a copy that says what it is.
std::expected<syntax::ObjectId, cos::ReadError> form_xobject_of(cos::ObjectStore& store,
                                                                const model::AppearanceStream& appearance) {
  const auto subtype = syntax::dict_get_name(appearance.stream.dict(), "Subtype");
  if (appearance.object && subtype && *subtype == "Form") return *appearance.object;
  syntax::Stream copy = appearance.stream;
  syntax::dict_set_name(copy.dict(), "Type", "XObject");
  syntax::dict_set_name(copy.dict(), "Subtype", "Form");
  return store.add_object(Object(std::move(copy)));
}

// Either sign is enough: mark information that says marked, or a StructTreeRoot entry in the
// catalog, whatever its value.
std::expected<bool, cos::ReadError> document_tagged(const cos::Reader& reader) {
  OSMIRA_TRY(const bool marked, model::read_mark_info(reader));
  if (marked) return true;
  OSMIRA_TRY(const auto root, cos::catalog(reader));
  return root && syntax::dict_get(*root, "StructTreeRoot") != nullptr;
}

std::string name_operand(const syntax::Name& name) {
  return "/" + std::string(name.bytes());
}

// The placements must not be empty, since a last line feed is taken off the collected bytes.
// place_appearances keeps to this, as each run holds at least its first element.
std::expected<void, OpError> paint_page(cos::ObjectStore& store, const model::PageTree& tree,
                                        const records::ElementId& page, std::span<const Placement> placements,
                                        bool tagged) {
  const auto found = tree.index_by_id.find(page);
  if (found == tree.index_by_id.end()) return std::unexpected(unknown_page(page));
  OSMIRA_TRY(content::PageEdit edit, content::open_page_edit(store, tree.pages[found->second]));
  // Comes before any appending, so that a matrix the old content left in force does not act on the
  // placements.
  OSMIRA_TRY_VOID(content::balance_page_content(edit));
  std::string bytes;
  for (const Placement& placement : placements) {
    OSMIRA_TRY(const syntax::Name form, content::add_page_resource(edit, "XObject", "Fm", Object(placement.xobject)));
    // The marks sit inside the q: what follows the page's wrapped content then saves
    // and restores only, so a later edit still finds the content wrapped.
    bytes += "q\n";
    // In a tagged document, content outside the structure tree is marked as an artifact. With both
    // marks the order is q, Artifact, OC, cm, Do, EMC, EMC, Q.
    if (tagged) bytes += "/Artifact BMC\n";
    if (placement.optional_content) {
      OSMIRA_TRY(const syntax::Name oc,
                 content::add_page_resource(edit, "Properties", "Oc", *placement.optional_content));
      bytes += "/OC " + name_operand(oc) + " BDC\n";
    }
    for (std::size_t i = 0; i < placement.matrix.size(); ++i)
      bytes += syntax::format_real(placement.matrix[i]) + (i + 1 < placement.matrix.size() ? " " : " cm\n");
    bytes += name_operand(form) + " Do\n";
    if (placement.optional_content) bytes += "EMC\n";
    if (tagged) bytes += "EMC\n";
    bytes += "Q\n";
  }
  // The stream gets its own final line feed.
  bytes.pop_back();
  OSMIRA_TRY_VOID(content::append_content_stream(edit, bytes));
  return {};
}

}  // namespace

// Turns counter-clockwise and leaves the point (x, y) where it is. For 90 degrees about (100, 200)
// the result is 0 1 -1 0 300 100: (100, 200) maps to itself and (110, 200) to (100, 210).
std::array<double, 6> rotation_about(double degrees, double x, double y) {
  const double theta = degrees * std::numbers::pi / 180;
  // Quarter turns are exact, so that a turned note lands on whole points.
  double c = std::cos(theta);
  double s = std::sin(theta);
  // In floating point the cosine of 90 degrees is a tiny number rather than 0, so it is rounded
  // away. The test also holds for 0 and for negative multiples.
  if (std::fmod(degrees, 90) == 0) {
    c = std::round(c);
    s = std::round(s);
  }
  return {c, s, -s, c, x - x * c + y * s, y - x * s - y * c};
}

std::expected<std::optional<Placement>, cos::ReadError> build_placement(cos::ObjectStore& store,
                                                                       const Dictionary& annot, std::uint32_t flags,
                                                                       std::uint16_t page_rotation) {
  const cos::Reader& reader = store.reader();
  OSMIRA_TRY(const auto appearance, model::annot_appearance(reader, annot));
  if (!appearance) return std::nullopt;
  const Dictionary& stream_dict = appearance->stream.dict();
  // The stream's own OC can only drop the placement here. The annotation's OC is kept instead and
  // written around the painted form.
  if (const Object* own_oc = syntax::dict_get(stream_dict, "OC")) {
    OSMIRA_TRY(const bool hidden, model::oc_hides_content(reader, *own_oc));
    if (hidden) return std::nullopt;
  }
  OSMIRA_TRY(const auto box, model::annot_appearance_box(reader, annot, stream_dict));
  if (!box) return std::nullopt;
  Placement placement;
  placement.matrix = box->to_rect;
  // A NoRotate annotation stays upright while the page is turned clockwise, so its appearance is
  // turned back by the same angle about the upper left corner of its Rect. Without a readable Rect
  // the matrix stays as it is.
  if (page_rotation != 0 && (flags & kAnnotNoRotateFlag) != 0) {
    OSMIRA_TRY(const auto rect, model::annot_rect(reader, annot));
    if (rect) {
      const auto turn = rotation_about(page_rotation, rect->x1, rect->y2);
      placement.matrix = as_array(model::matrix_concat(as_model_matrix(placement.matrix), as_model_matrix(turn)));
    }
  }
  OSMIRA_TRY(placement.fonts_embedded, appearance_fonts_embedded(reader, stream_dict));
  // This is the one step that can add an object, and it comes after all the checks that give up,
  // so a skipped annotation leaves no stray form behind.
  OSMIRA_TRY(placement.xobject, form_xobject_of(store, *appearance));
  if (const Object* oc = syntax::dict_get(annot, "OC")) placement.optional_content = *oc;
  return placement;
}

// Reads the whole page tree on each call; with a tree at hand, the other overload saves that.
std::expected<std::uint16_t, OpError> page_rotation_degrees(const cos::Reader& reader, const records::ElementId& page) {
  OSMIRA_TRY(const model::PageTree tree, model::read_page_tree(reader));
  return page_rotation_degrees(tree, page);
}

std::expected<std::uint16_t, OpError> page_rotation_degrees(const model::PageTree& tree, const records::ElementId& page) {
  const auto found = tree.index_by_id.find(page);
  if (found == tree.index_by_id.end()) return std::unexpected(unknown_page(page));
  OSMIRA_TRY(const std::uint8_t turns, model::page_rotation(tree, tree.pages[found->second]));
  // Quarter turns become degrees below 360: 3 gives 270 and 5 gives 90.
  return static_cast<std::uint16_t>(turns % 4 * 90);
}

// Looks at the fonts in the appearance's own Resources and stops at the first one not embedded. No
// resources or no fonts count as embedded, and an entry that is not a dictionary is passed over.
std::expected<bool, cos::ReadError> appearance_fonts_embedded(const cos::Reader& reader, const Dictionary& appearance) {
  OSMIRA_TRY(const auto resources, model::entry_dict(reader, appearance, "Resources"));
  if (!resources) return true;
  OSMIRA_TRY(const auto fonts, model::entry_dict(reader, **resources, "Font"));
  if (!fonts) return true;
  for (const syntax::DictEntry& entry : **fonts) {
    OSMIRA_TRY(const auto font, model::resolve_dict(reader, entry.value));
    if (!font) continue;
    OSMIRA_TRY(const bool embedded, font_embedded(reader, **font));
    if (!embedded) return false;
  }
  return true;
}

std::expected<std::vector<records::ElementId>, OpError> place_appearances(cos::ObjectStore& store,
                                                                         std::vector<Placement> placements) {
  // Annotation order within a page becomes painting order, so a later annotation still covers an
  // earlier one. The sort also brings the placements of a page together for the runs below.
  std::ranges::stable_sort(placements, {}, [](const Placement& p) { return std::pair{p.page_index, p.annot_index}; });
  OSMIRA_TRY(const bool tagged, document_tagged(store.reader()));
  std::vector<records::ElementId> pages;
  if (placements.empty()) return pages;
  OSMIRA_TRY(const model::PageTree tree, model::read_page_tree(store.reader()));
  for (auto first = placements.begin(); first != placements.end();) {
    const auto last = std::find_if(first, placements.end(), [&](const Placement& p) { return p.page != first->page; });
    OSMIRA_TRY_VOID(paint_page(store, tree, first->page, std::span(first, last), tagged));
    // One page id can head two runs if its placements carry different page indexes; it is still
    // reported once.
    if (std::ranges::find(pages, first->page) == pages.end()) pages.push_back(first->page);
    first = last;
  }
  return pages;
}

}  // namespace osmirapdf::ops
