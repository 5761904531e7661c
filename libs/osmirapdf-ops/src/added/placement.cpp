/*
 * Draws added items on a page, each as one content stream that paints a form inside its own q and
 * Q. A new item is appended or put behind the page's content, while a replaced item takes over the
 * place of its old stream. The steps share one PageEdit: the form and any opacity state are
 * registered as page resources first, because the operators are then written with the names this
 * yields. Resource names that a replaced item no longer uses are dropped at commit, unless another
 * item on the page still draws with them.
 */
#include "osmirapdf/ops/added/placement.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "osmirapdf/content/write/balance.hpp"
#include "osmirapdf/content/write/resources.hpp"
#include "osmirapdf/ops/added/placed_items.hpp"
#include "osmirapdf/ops/matrix_numbers.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

// By artifact class.
constexpr std::array<std::string_view, 6> kPaginationProperties{
    "<</Type /Pagination /Subtype /Watermark>>", "<</Type /Background>>",
    "<</Type /Pagination /Subtype /Header>>",    "<</Type /Pagination /Subtype /Footer>>",
    "<</Type /Pagination /Subtype /Bates>>",     "<</Type /Pagination>>",
};

// Whole values as integers, so that a fully transparent state reads 0, not 0.0.
syntax::Object opacity_number(double opacity) {
  // The bound of 1e15 keeps the cast well inside the range of int64. For example 0.0 is written as
  // 0, while 0.5 stays a real number.
  if (std::isfinite(opacity) && opacity == std::trunc(opacity) && std::fabs(opacity) < 1e15)
    return syntax::Object(static_cast<std::int64_t>(opacity));
  // PDF has no notation for NaN or infinity, so such a value becomes 0.0. NaN does get this far,
  // since the test for opacity >= 1 is false for it.
  return syntax::Object(std::isfinite(opacity) ? opacity : 0.0);
}

// Appends the operator that opens marked content for the tag. Each alternative but None opens
// exactly one sequence, which placement_content closes with EMC, so a new alternative has to keep
// to that as well.
struct TagOpening {
  std::string& out;
  void operator()(placement_tag::None) const {}
  void operator()(placement_tag::LayoutArtifact) const { out += " /Artifact <</Type /Layout>> BDC"; }
  void operator()(placement_tag::Figure tag) const { out += " /Figure <</MCID " + std::to_string(tag.mcid) + ">> BDC"; }
  void operator()(placement_tag::Paragraph tag) const { out += " /P <</MCID " + std::to_string(tag.mcid) + ">> BDC"; }
  void operator()(placement_tag::PaginationArtifact tag) const {
    out += " /Artifact ";
    // An index past the table takes the last entry, the plain Pagination one: index 9 reads entry
    // 5.
    out += kPaginationProperties[std::min<std::size_t>(tag.index, kPaginationProperties.size() - 1)];
    out += " BDC";
  }
};

// Where a behind item goes: right after the last of the page's behind streams, else
// right after the opening stream that balancing put first.
std::uint64_t behind_position(const std::vector<syntax::Object>& contents,
                              std::span<const syntax::ObjectId> behind_streams) {
  // Searching from the end finds the topmost behind stream first. With contents of opening stream,
  // b1, b2 and page, the match is at 2 and the result 3. Entries that aren't references can't
  // match an id and are passed over.
  for (std::size_t i = contents.size(); i-- > 0;) {
    const syntax::ObjectId* id = contents[i].as_reference();
    if (id == nullptr) continue;
    for (const syntax::ObjectId& behind : behind_streams)
      if (behind == *id) return i + 1;
  }
  // With no behind stream the position is 1, or 0 when the page has no contents.
  return std::min<std::uint64_t>(1, contents.size());
}

}  // namespace

// Gives the resource name for the gs operator, or nothing for an opaque item, which then needs no
// state object. CA and ca carry the same value, so strokes and fills fade alike.
std::expected<std::optional<std::string>, cos::ReadError> make_opacity_state(content::PageEdit& edit,
                                                                             double opacity) {
  if (opacity >= 1) return std::nullopt;
  syntax::Dictionary state;
  state.push_back({syntax::Name("Type"), syntax::new_name_object("ExtGState")});
  state.push_back({syntax::Name("CA"), opacity_number(opacity)});
  state.push_back({syntax::Name("ca"), opacity_number(opacity)});
  OSMIRA_TRY(const syntax::ObjectId id, edit.store.add_object(syntax::Object(std::move(state))));
  OSMIRA_TRY(const syntax::Name name, content::add_page_resource(edit, "ExtGState", "Gs", syntax::Object(id)));
  return name.to_bytes();
}

std::expected<FormPlacement, cos::ReadError> place_form(content::PageEdit& edit, syntax::ObjectId form,
                                                        const model::Matrix& matrix,
                                                        std::optional<std::string> opacity_state,
                                                        const PlacementTag& tag) {
  OSMIRA_TRY(const syntax::Name name, content::add_page_resource(edit, "XObject", "Fm", syntax::Object(form)));
  return FormPlacement{name.to_bytes(), std::move(opacity_state), tag, matrix};
}

// With form Fm1, state Gs1 and a Figure tag the order is q, matrix cm, /Gs1 gs, the BDC, /Fm1 Do,
// EMC, Q. The closing Q restores matrix and opacity for whatever the page draws next.
std::string placement_content(const FormPlacement& placement) {
  std::string out = "q " + matrix_array(placement.matrix) + " cm";
  if (placement.opacity_state) out += " /" + *placement.opacity_state + " gs";
  std::visit(TagOpening{out}, placement.tag);
  out += " /" + placement.form_name + " Do";
  // An EMC without a BDC would unbalance the page's marked content, so this test must match the
  // alternatives of TagOpening that write something.
  if (!std::holds_alternative<placement_tag::None>(placement.tag)) out += " EMC";
  out += " Q";
  return out;
}

std::expected<syntax::ObjectId, cos::ReadError> place_added_form(cos::ObjectStore& store,
                                                                 const model::PageEntry& page,
                                                                 syntax::ObjectId form,
                                                                 const ItemPlacement& placement,
                                                                 std::span<const syntax::ObjectId> behind_streams,
                                                                 content::ContentReadings* readings) {
  OSMIRA_TRY(content::PageEdit edit, content::open_page_edit(store, page));
  // A page balanced once is left alone, so every item starts from the page's own
  // initial state without a new pair of wrapping streams per item.
  OSMIRA_TRY_VOID(content::balance_page_content(edit, readings));
  OSMIRA_TRY(auto state, make_opacity_state(edit, placement.opacity));
  OSMIRA_TRY(const FormPlacement drawn, place_form(edit, form, placement.matrix, std::move(state), placement.tag));
  const std::string run = placement_content(drawn);
  // Later streams paint over earlier ones, so an item in front goes last. One behind goes above
  // the behind items already there, yet below the page's own content.
  if (!placement.behind) return content::append_content_stream(edit, run);
  return content::insert_content_stream(edit, behind_position(edit.contents, behind_streams), run);
}

// Commits the edit and drops the given resource names, less those still in use. Both callers here
// take the item's old stream off the page first, so that the item itself isn't counted among the
// remaining ones.
std::expected<void, cos::ReadError> commit_without_names(content::PageEdit& edit, const model::PageEntry& page,
                                                         std::set<content::ResourceKey> names) {
  // A name another item of the page still draws with stays: dropping it would take
  // that item off the page.
  if (!names.empty()) {
    OSMIRA_TRY(const std::vector<PlacedItem> remaining, find_placed_items(edit.store, page));
    for (const PlacedItem& other : remaining) {
      names.erase({"XObject", other.form_name});
      if (other.state_name) names.erase({"ExtGState", *other.state_name});
    }
  }
  return content::commit_page_edit(edit, names);
}

std::expected<syntax::ObjectId, cos::ReadError> replace_item_stream(content::PageEdit& edit,
                                                                    const model::PageEntry& page,
                                                                    const PlacedItem& item,
                                                                    const FormPlacement& drawn) {
  // The recorded position is just a fallback; the index of the old stream in this edit's contents
  // takes precedence.
  std::uint64_t position = item.position;
  for (std::size_t i = 0; i < edit.contents.size(); ++i) {
    if (const syntax::ObjectId* id = edit.contents[i].as_reference(); id && *id == item.content_stream) {
      position = i;
      break;
    }
  }
  // Removing first lets the new stream go in at the same index, which keeps the painting order: a,
  // x, b becomes a, b and then a, y, b with y at 1.
  OSMIRA_TRY_VOID(content::remove_content_stream(edit, item.content_stream.number, item.content_stream.generation));
  OSMIRA_TRY(const syntax::ObjectId stream, content::insert_content_stream(edit, position, placement_content(drawn)));
  // A name goes on the list if the new drawing doesn't use it, which includes the old state name
  // when the item is now opaque.
  std::set<content::ResourceKey> unused;
  if (item.form_name != drawn.form_name) unused.insert({"XObject", item.form_name});
  if (item.state_name && drawn.opacity_state != item.state_name) unused.insert({"ExtGState", *item.state_name});
  OSMIRA_TRY_VOID(commit_without_names(edit, page, std::move(unused)));
  return stream;
}

// Draws new_form in the item's place with the matrix, opacity and tag of the placement. Its behind
// flag isn't read here: the item stays in its layer because the new stream takes the old one's
// position.
std::expected<syntax::ObjectId, cos::ReadError> replace_placed_form(cos::ObjectStore& store,
                                                                    const model::PageEntry& page,
                                                                    const PlacedItem& item,
                                                                    syntax::ObjectId new_form,
                                                                    const ItemPlacement& placement) {
  OSMIRA_TRY(content::PageEdit edit, content::open_page_edit(store, page));
  OSMIRA_TRY(auto state, make_opacity_state(edit, placement.opacity));
  OSMIRA_TRY(const FormPlacement drawn, place_form(edit, new_form, placement.matrix, std::move(state), placement.tag));
  return replace_item_stream(edit, page, item, drawn);
}

}  // namespace osmirapdf::ops
