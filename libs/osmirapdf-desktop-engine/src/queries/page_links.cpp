// One page's links: each Link annotation's rectangle in the page's upright view (the
// space of its text's quads) and what it does, a destination resolved to a page and a
// view as the outline's are, so that the front end never meets an object reference.

#include <optional>
#include <string>

#include "osmirapdf/document.hpp"
#include "osmirapdf/engine/queries/json_answers.hpp"
#include "osmirapdf/model/destination.hpp"
#include "osmirapdf/model/document_queries.hpp"
#include "osmirapdf/model/geometry.hpp"
#include "osmirapdf/model/outline.hpp"
#include "osmirapdf/model/page_geometry.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/syntax/utf8.hpp"
#include "queries/navigation_model.hpp"
#include "queries/query_kinds.hpp"

namespace osmirapdf::engine::queries {

namespace {

using model::ReadResult;

// What a link does, as far as a reader can follow it.
struct LinkAction {
  std::string kind;  // "goto", "named", "uri", "launch", "remote" or "other"
  std::optional<DestinationAnswer> target;
  std::string text;  // the destination's name, the address, the action's type
};

ReadResult<DestinationAnswer> resolved(model::DocModel& model, const model::Destination& destination) {
  auto tree = model::model_pages(model);
  if (!tree) return std::unexpected(std::move(tree.error()));
  if (*tree == nullptr || !destination.page_index || *destination.page_index >= (*tree)->page_count()) {
    return std::optional<DestinationAnswer>{};
  }
  auto geometry = model::page_geometry(model::page_at(**tree, *destination.page_index));
  if (!geometry) return std::unexpected(std::move(geometry.error()));
  return model::query::destination_view(destination, *geometry);
}

// A destination value (an explicit array, a name or a string) as a "goto" with its
// target, or a "named" that kept its name when it reads no page.
std::expected<std::optional<LinkAction>, cos::ReadError> destination_action(model::DocModel& model,
                                                                          const syntax::Object& value) {
  auto destination = model::read_destination(model, value);
  if (!destination) return std::unexpected(std::move(destination.error()));
  if (!*destination) return std::optional<LinkAction>{};
  auto target = resolved(model, **destination);
  if (!target) return std::unexpected(std::move(target.error()));
  if (*target) return LinkAction{.kind = "goto", .target = **target, .text = {}};
  const auto& name = (*destination)->name;
  if (name && syntax::is_valid_utf8(*name)) {
    return LinkAction{.kind = "named", .target = std::nullopt, .text = *name};
  }
  return std::optional<LinkAction>{};
}

std::expected<std::optional<LinkAction>, cos::ReadError> link_action(model::DocModel& model,
                                                                   const syntax::Dictionary& link) {
  const cos::Reader& reader = *model.reader;
  if (const syntax::Object* dest = syntax::dict_get(link, "Dest")) return destination_action(model, *dest);
  OSMIRA_TRY(const auto action, model::entry_dict(reader, link, "A"));
  if (!action) return std::optional<LinkAction>{};
  OSMIRA_TRY(const auto type, model::entry_name(reader, **action, "S"));
  const std::string kind = type ? *type : std::string();
  if (kind == "GoTo") {
    const syntax::Object* dest = syntax::dict_get(**action, "D");
    if (dest == nullptr) return std::optional<LinkAction>{};
    return destination_action(model, *dest);
  }
  if (kind == "URI") {
    OSMIRA_TRY(const auto uri, model::entry_text(reader, **action, "URI"));
    if (!uri || uri->empty()) return std::optional<LinkAction>{};
    return LinkAction{.kind = "uri", .target = std::nullopt, .text = *uri};
  }
  // Another file or a program: named, never followed here.
  if (kind == "Launch") return LinkAction{.kind = "launch", .target = std::nullopt, .text = kind};
  if (kind == "GoToR" || kind == "GoToE") return LinkAction{.kind = "remote", .target = std::nullopt, .text = kind};
  if (!syntax::is_valid_utf8(kind)) return LinkAction{.kind = "other", .target = std::nullopt, .text = {}};
  return LinkAction{.kind = "other", .target = std::nullopt, .text = kind};
}

}  // namespace

QueryAnswer page_links(const Document& document, std::uint32_t index) {
  model::DocModel& model = navigation_model(document);
  auto tree = model::model_pages(model);
  if (!tree) return failed(tree.error());
  if (*tree == nullptr || index >= (*tree)->page_count()) return failed(DocumentError::page_index_out_of_range());
  const model::PageHandle page = model::page_at(**tree, index);
  auto geometry = model::page_geometry(page);
  if (!geometry) return failed(geometry.error());
  const cos::Reader& reader = document.reader();

  json::Writer out;
  out.begin_array();
  auto annotations = model::entry_array(reader, page.entry->dict, "Annots");
  if (!annotations) return failed(annotations.error());
  if (*annotations) {
    for (const syntax::Object& listed : ***annotations) {
      auto annotation = model::resolve_dict(reader, listed);
      if (!annotation) return failed(annotation.error());
      if (!*annotation) continue;
      const syntax::Dictionary& link = ***annotation;
      auto subtype = model::entry_name(reader, link, "Subtype");
      if (!subtype) return failed(subtype.error());
      if (!*subtype || **subtype != "Link") continue;
      auto rect = model::entry_rect(reader, link, "Rect");
      if (!rect) return failed(rect.error());
      if (!*rect) continue;
      auto action = link_action(model, link);
      if (!action) return failed(action.error());
      if (!*action) continue;
      const model::Rect view = model::rect_to_view(*geometry, **rect);
      out.begin_object();
      write_json_box_field(out, "rect", {view.x1, view.y1, view.x2, view.y2});
      write_json_str_field(out, "kind", (*action)->kind);
      if ((*action)->target) {
        out.key("target");
        write_destination_json(out, *(*action)->target);
      }
      if (!(*action)->text.empty()) write_json_str_field(out, "text", (*action)->text);
      out.end_object();
    }
  }
  out.end_array();
  return std::move(out).take();
}

}  // namespace osmirapdf::engine::queries
