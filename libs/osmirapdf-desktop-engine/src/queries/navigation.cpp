// The outline and the named destinations, their targets turned into page indexes and
// views in the page's display space, so that the front end never meets an object
// reference.

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "osmirapdf/document.hpp"
#include "osmirapdf/engine/queries/json_answers.hpp"
#include "osmirapdf/model/destination.hpp"
#include "osmirapdf/model/document_queries.hpp"
#include "osmirapdf/model/outline.hpp"
#include "osmirapdf/model/page_geometry.hpp"
#include "osmirapdf/syntax/utf8.hpp"
#include "queries/navigation_model.hpp"
#include "queries/query_kinds.hpp"

namespace osmirapdf::engine::queries {

namespace {

// The destination's answer when it names a page of this document whose view
// converts; none otherwise. A failed page read ends the query.
std::expected<std::optional<DestinationAnswer>, cos::ReadError> resolve_target(
    model::DocModel& model, const model::Destination& destination) {
  auto tree = model::model_pages(model);
  if (!tree) return std::unexpected(std::move(tree.error()));
  if (*tree == nullptr || !destination.page_index ||
      *destination.page_index >= (*tree)->page_count()) {
    return std::optional<DestinationAnswer>{};
  }
  auto geometry = model::page_geometry(model::page_at(**tree, *destination.page_index));
  if (!geometry) return std::unexpected(std::move(geometry.error()));
  return model::query::destination_view(destination, *geometry);
}

std::expected<std::optional<DestinationAnswer>, cos::ReadError> named_target(
    model::DocModel& model, syntax::BytesView name) {
  auto found = model::find_named_destination(model, name);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return std::optional<DestinationAnswer>{};
  return resolve_target(model, **found);
}

}  // namespace

QueryAnswer outline(const Document& document) {
  auto model = model::read_outline(document.reader());
  if (!model) return failed(model.error());
  auto tree = model::model_pages(*model);
  if (!tree) return failed(tree.error());
  // Without a readable page list no item leads to a page.
  std::vector<model::ViewTransform> transforms;
  if (*tree != nullptr) {
    transforms.reserve((*tree)->page_count());
    for (std::size_t i = 0; i < (*tree)->page_count(); ++i) {
      auto geometry = model::page_geometry(model::page_at(**tree, i));
      if (!geometry) return failed(geometry.error());
      transforms.push_back(*geometry);
    }
  }
  // Room for the usual item's members up front, so the answer is not copied as it grows.
  std::string buffer;
  buffer.reserve(model->items.size() * 192);
  json::Writer out(json::Layout::compact, std::move(buffer));
  // Each item is written as the walk meets it, depth first, with no tree built on the
  // way; a closing mark on the stack ends its children's list once they are written.
  constexpr std::size_t kClose = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> stack(model->roots.rbegin(), model->roots.rend());
  out.begin_array();
  while (!stack.empty()) {
    const std::size_t item = stack.back();
    stack.pop_back();
    if (item == kClose) {
      end_outline_item_json(out);
      continue;
    }
    auto node = model::query::outline_item_node(*model, item, transforms);
    if (!node) return failed(node.error());
    if (!*node) continue;
    begin_outline_item_json(out, outline_answer_item(std::move(**node)));
    stack.push_back(kClose);
    const auto& children = model->items[item].children;
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  out.end_array();
  return std::move(out).take();
}

QueryAnswer named_destination(const Document& document, std::string_view name) {
  model::DocModel& model = navigation_model(document);
  auto target = named_target(model, name);
  if (!target) return failed(target.error());
  if (!*target) return std::string("null");
  json::Writer out;
  write_destination_json(out, **target);
  return std::move(out).take();
}

QueryAnswer named_destinations(const Document& document) {
  model::DocModel& model = navigation_model(document);
  auto names = model::named_destinations(model);
  if (!names) return failed(names.error());
  json::Writer out;
  out.begin_array();
  // The map holds the names in ascending byte order.
  for (const auto& [name, value] : **names) {
    if (!syntax::is_valid_utf8(name)) continue;
    auto target = named_target(model, name);
    if (!target) return failed(target.error());
    out.begin_object();
    write_json_str_field(out, "name", name);
    if (*target) {
      out.key("target");
      write_destination_json(out, **target);
    }
    out.end_object();
  }
  out.end_array();
  return std::move(out).take();
}

}  // namespace osmirapdf::engine::queries
