/*
 * Turns parts of the document model into plain records for display: outline entries, page
 * summaries and label ranges. For the outline, item_node fills one record from an item's
 * destination, action, flags, title and colour, and outline_node assembles such records into a
 * tree. Destinations pass through destination_view, which maps page coordinates into the rotated
 * view with the caller's transform for that page. The transforms are therefore expected in page
 * order, one per page index. Read errors are returned to the caller, while an item, page or range
 * that is out of bounds gives an empty optional.
 */
#include "osmirapdf/model/document_queries.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/actions.hpp"
#include "osmirapdf/model/page_geometry.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::model::query {

namespace {

using cos::ReadError;
using syntax::Object;

// The largest 32-bit value. Page indexes and label starts that do not fit are clamped to it, and
// it also bounds the page count for which a last-page target can be formed.
constexpr std::uint32_t kNoFit = 0xFFFFFFFF;

// The action's N when it only moves between pages; none otherwise, or when N does not
// resolve to a name.
std::expected<std::optional<std::string>, ReadError> named_page_action(const DocModel& model,
                                                                       const syntax::Dictionary& action) {
  const Object* n = syntax::dict_get(action, "N");
  if (n == nullptr) return std::optional<std::string>{};
  auto resolved = resolve_lenient(*model.reader, *n);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return std::optional<std::string>{};
  const syntax::Name* name = (**resolved)->as_name();
  if (name == nullptr) return std::optional<std::string>{};
  if (const auto known = page_action_name(name->bytes())) return std::optional<std::string>(*known);
  return std::optional<std::string>{};
}


// An item entry resolved leniently, borrowed from the item; none when absent or
// broken.
std::expected<std::optional<cos::Resolved>, ReadError> entry(const DocModel& model,
                                                             std::size_t item,
                                                             syntax::BytesView key) {
  const Object* value = outline_item_entry(model, item, key);
  if (value == nullptr) return std::optional<cos::Resolved>{};
  return resolve_lenient(*model.reader, *value);
}

// The item's node without its children.
std::expected<OutlineNode, ReadError> item_node(DocModel& model, std::size_t item,
                                                std::span<const ViewTransform> transforms) {
  OutlineNode node;
  // The index is not checked here; outline_item_node and outline_node both test it against
  // model.items first.
  node.id = model.items[item].id;

  // The item's own Dest comes first. The D of a GoTo action is read further down, and only if Dest
  // gave no destination.
  std::optional<Destination> destination;
  if (const Object* dest = outline_item_entry(model, item, "Dest")) {
    auto read = read_destination(model, *dest);
    if (!read) return std::unexpected(read.error());
    destination = std::move(*read);
  }
  auto action = outline_item_action(model, item);
  if (!action) return std::unexpected(action.error());
  const syntax::Dictionary* action_dict = *action ? dict_of(***action) : nullptr;
  std::optional<ActionKind> kind;
  if (action_dict != nullptr) {
    auto read = model_action_kind(model, *action_dict);
    if (!read) return std::unexpected(read.error());
    kind = std::move(*read);
  }
  // False when the item has no action or its kind is not a standard one. Since kind is set only
  // when action_dict is not null, a true answer also means that action_dict may be dereferenced.
  const auto is = [&](StandardAction standard) {
    return kind && std::holds_alternative<StandardAction>(*kind) &&
           std::get<StandardAction>(*kind) == standard;
  };
  if (!destination && is(StandardAction::GoTo)) {
    if (const Object* d = syntax::dict_get(*action_dict, "D")) {
      auto read = read_destination(model, *d);
      if (!read) return std::unexpected(read.error());
      destination = std::move(*read);
    }
  }
  if (destination) {
    // A page without a transform leaves the target empty, but the destination's name is still
    // reported. A name that is not valid UTF-8 is left out instead of being altered.
    if (destination->page_index && *destination->page_index < transforms.size()) {
      node.target = destination_view(*destination, transforms[*destination->page_index]);
    }
    if (destination->name && syntax::is_valid_utf8(*destination->name)) {
      node.destination_name = *destination->name;
    }
  }
  // GoTo and URI are left out because they show up in the target, destination name or uri. A Named
  // action is reported here as well as in named_action.
  if (kind && !is(StandardAction::GoTo) && !is(StandardAction::URI)) {
    node.other_action = action_type_name(*kind);
  }
  if (is(StandardAction::Named)) {
    auto named = named_page_action(model, *action_dict);
    if (!named) return std::unexpected(named.error());
    node.named_action = std::move(*named);
    // The first and the last page are where the action leads whatever page is shown;
    // the view is left as it is, as going to a page by number leaves it.
    if (node.named_action && !node.target && !transforms.empty() && transforms.size() <= kNoFit) {
      if (*node.named_action == "FirstPage") node.target = TargetView{0, ViewAt{}};
      if (*node.named_action == "LastPage")
        node.target = TargetView{static_cast<std::uint32_t>(transforms.size() - 1), ViewAt{}};
    }
  }

  auto flags = entry(model, item, "F");
  if (!flags) return std::unexpected(flags.error());
  if (*flags) {
    // Bit 1 is italic and bit 2 is bold, so F of 3 sets both. A missing or non-integer F leaves
    // the node's defaults.
    if (const auto* f = (**flags)->as_integer()) {
      node.italic = (*f & 1) != 0;
      node.bold = (*f & 2) != 0;
    }
  }
  auto title = entry(model, item, "Title");
  if (!title) return std::unexpected(title.error());
  if (*title) {
    if (const auto* s = (**title)->as_string()) node.title = syntax::decode_text_string(s->bytes());
  }
  auto open = outline_count(model, item);
  if (!open) return std::unexpected(open.error());
  node.open = *open;
  auto uri = outline_item_uri(model, item);
  if (!uri) return std::unexpected(uri.error());
  node.uri = std::move(*uri);
  auto color = outline_item_color(model, item);
  if (!color) return std::unexpected(color.error());
  if (*color) node.color = outline_colour(**color);
  return node;
}

}  // namespace

// Indexed by the position of the held alternative, so this table must keep the order of
// TargetViewKind; a new alternative needs a name at the matching place.
std::string_view target_view_name(const TargetViewKind& view) {
  static constexpr std::string_view names[] = {"at", "fit", "fit-width", "fit-height", "fit-rect"};
  return names[view.index()];
}

// Gives the one entry with no children filled in, for callers that do not want the whole subtree
// built.
std::expected<std::optional<OutlineNode>, ReadError> outline_item_node(
    DocModel& model, std::size_t item, std::span<const ViewTransform> transforms) {
  if (item >= model.items.size()) return std::optional<OutlineNode>{};
  auto node = item_node(model, item, transforms);
  if (!node) return std::unexpected(std::move(node.error()));
  return std::optional<OutlineNode>{std::move(*node)};
}

// Works in three passes: list the subtree, build a node per entry, then fold nodes into their
// parents. If item 0 has children 1 and 2, and 1 has child 3, the order is 0, 1, 3, 2 with parent
// places 0, 0, 1, 0. Folding from the back moves 2 into 0, 3 into 1 and 1 into 0; item 0 then
// holds 2, 1 and is reversed to 1, 2.
std::expected<std::optional<OutlineNode>, ReadError> outline_node(
    DocModel& model, std::size_t item, std::span<const ViewTransform> transforms) {
  if (item >= model.items.size()) return std::optional<OutlineNode>{};
  // The subtree in pre-order, each entry with its parent's place in this list. Built
  // without recursion: the child lists are only as deep as the file made them.
  struct Entry {
    std::size_t item;
    std::size_t parent;
  };
  std::vector<Entry> order;
  // The root's parent place of 0 is a filler; the folding loop stops before the root and does not
  // read it.
  std::vector<Entry> stack = {{item, 0}};
  while (!stack.empty()) {
    const Entry at = stack.back();
    stack.pop_back();
    if (at.item >= model.items.size()) continue;
    const std::size_t place = order.size();
    order.push_back(at);
    const auto& children = model.items[at.item].children;
    // Reversed so that the first child is popped next, which keeps the list in pre-order. The
    // place stored is the parent's position in the list, not its item index.
    for (auto kid = children.rbegin(); kid != children.rend(); ++kid) stack.push_back({*kid, place});
  }
  std::vector<OutlineNode> nodes;
  nodes.reserve(order.size());
  for (const Entry& e : order) {
    auto node = item_node(model, e.item, transforms);
    if (!node) return std::unexpected(node.error());
    // Room for every child up front: a growing list would copy the subtrees it holds.
    node->children.reserve(model.items[e.item].children.size());
    nodes.push_back(std::move(*node));
  }
  // Every child follows its parent, so walking backwards completes each node before
  // it moves into its parent; children arrive last first.
  for (std::size_t i = nodes.size(); i-- > 1;) {
    std::reverse(nodes[i].children.begin(), nodes[i].children.end());
    nodes[order[i].parent].children.push_back(std::move(nodes[i]));
  }
  std::reverse(nodes[0].children.begin(), nodes[0].children.end());
  return std::optional<OutlineNode>{std::move(nodes[0])};
}

// Gives none when the destination has no page index or one beyond 32 bits. A destination with a
// page but no view becomes a ViewAt with nothing set.
std::optional<TargetView> destination_view(const Destination& destination,
                                           const ViewTransform& transform) {
  if (!destination.page_index || *destination.page_index > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  TargetView target;
  target.page = static_cast<std::uint32_t>(*destination.page_index);
  // An odd number of quarter turns swaps the axes: the view's x then comes from the page's y, and
  // the view's y from the page's x.
  const bool odd = (transform.rotation & 1) != 0;
  const auto view_of = [&](double x, double y) { return point_to_view(transform, Point{x, y}); };
  if (!destination.view) {
    target.view = ViewAt{};
    return target;
  }
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, dest::XYZ>) {
          // A missing coordinate is replaced by 0 just to run the transform, and the view
          // coordinate derived from it is then left unset. With an odd rotation and only left
          // given, at.y is set and at.x stays empty.
          const Point p = view_of(v.left.value_or(0), v.top.value_or(0));
          ViewAt at;
          if (odd ? v.top.has_value() : v.left.has_value()) at.x = p.x;
          if (odd ? v.left.has_value() : v.top.has_value()) at.y = p.y;
          // In a PDF destination a zoom of 0 means keeping the current one, so only positive
          // values are passed on.
          if (v.zoom && *v.zoom > 0) at.zoom = v.zoom;
          target.view = at;
        } else if constexpr (std::is_same_v<V, dest::Fit> || std::is_same_v<V, dest::FitB>) {
          target.view = ViewFit{};
        } else if constexpr (std::is_same_v<V, dest::FitH> || std::is_same_v<V, dest::FitBH>) {
          ViewFitWidth width;
          // On a sideways page top maps to a view x, which a fit-width view has no field for, so y
          // stays unset. The fit-height case below mirrors this.
          if (v.top && !odd) width.y = view_of(0, *v.top).y;
          target.view = width;
        } else if constexpr (std::is_same_v<V, dest::FitV> || std::is_same_v<V, dest::FitBV>) {
          ViewFitHeight height;
          if (v.left && !odd) height.x = view_of(*v.left, 0).x;
          target.view = height;
        } else {
          // The remaining alternative is the rectangle. Rotating or flipping can exchange its
          // corners, so minimum and maximum are taken again after the transform.
          const Point a = view_of(v.rect.x1, v.rect.y1);
          const Point b = view_of(v.rect.x2, v.rect.y2);
          // fmin and fmax take the other value of a pair when one is NaN.
          target.view = ViewFitRect{std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmax(a.x, b.x),
                                    std::fmax(a.y, b.y)};
        }
      },
      *destination.view);
  return target;
}

// Maps 0..1 to 0..255 with rounding: 0.5 gives 127.5 and so 128, and 1.2 is clamped to 255. NaN
// must be caught first, as clamp lets it through and converting it to an integer is undefined; a
// single NaN component voids the whole colour.
std::optional<std::array<std::uint8_t, 3>> outline_colour(const std::array<double, 3>& values) {
  std::array<std::uint8_t, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::isnan(values[i])) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(std::round(std::clamp(values[i], 0.0, 1.0) * 255.0));
  }
  return out;
}

std::expected<std::vector<PageSummary>, ReadError> page_summaries(const PageTree& tree,
                                                                  PageLabelCache& labels) {
  std::vector<PageSummary> out;
  // Grown by doubling, the list of a large document would briefly need half again
  // its own size.
  out.reserve(std::min<std::size_t>(tree.page_count(), tree.ids.size()));
  // Stops at the shorter of the page count and the id list, so tree.ids[i] stays in range.
  for (std::size_t i = 0; i < tree.page_count() && i < tree.ids.size(); ++i) {
    auto geometry = page_geometry(page_at(tree, i));
    if (!geometry) return std::unexpected(geometry.error());
    auto label = page_label(labels, *tree.reader, i);
    if (!label) return std::unexpected(label.error());
    PageSummary summary;
    summary.index = i <= kNoFit ? static_cast<std::uint32_t>(i) : kNoFit;
    summary.id = tree.ids[i];
    // The size is the box scaled by the user unit, with the sides swapped for odd quarter turns. A
    // 612 by 792 box with rotation 1 and unit 1 is reported as 792 wide, 612 high and turned by 90
    // degrees.
    const double w = (geometry->x1 - geometry->x0) * geometry->user_unit;
    const double h = (geometry->y1 - geometry->y0) * geometry->user_unit;
    const bool odd = (geometry->rotation & 1) != 0;
    summary.width = odd ? h : w;
    summary.height = odd ? w : h;
    summary.rotation = static_cast<std::uint32_t>(geometry->rotation & 3) * 90;
    summary.label = std::move(*label);
    out.push_back(std::move(summary));
  }
  return out;
}

// Replaces the range's page index with that page's id; a range starting beyond the known pages
// gives none. The style is passed on as the enum's number, so renumbering that enum changes what
// callers receive.
std::optional<LabelRangeEntry> label_range_entry(const PageTree& tree, const PageLabelRange& range) {
  if (range.page >= tree.page_count() || range.page >= tree.ids.size()) return std::nullopt;
  LabelRangeEntry out;
  out.page = tree.ids[range.page];
  out.style = static_cast<std::uint8_t>(range.style);
  out.prefix = range.prefix;
  out.first = range.first <= kNoFit ? static_cast<std::uint32_t>(range.first) : kNoFit;
  return out;
}

}  // namespace osmirapdf::model::query
