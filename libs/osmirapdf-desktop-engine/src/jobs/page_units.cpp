/*
 * Reads page measures from the document for the rendering code and converts its units into a
 * renderer scale. Bands use the user unit, tiles the listed size.
 */
#include "osmirapdf/engine/jobs/page_units.hpp"

#include "osmirapdf/model/model_services.hpp"
#include "osmirapdf/model/page_geometry.hpp"
#include "osmirapdf/model/page_tree.hpp"

namespace osmirapdf::engine {

std::expected<double, ErrorCode> page_user_unit(const Document& document, std::uint32_t page) {
  auto tree = model::read_page_tree(document.reader());
  if (!tree) return std::unexpected(error_code(tree.error()));
  // A page past the end gets the neutral factor; plan_print_band then asks the renderer for its
  // size.
  if (page >= tree->page_count()) return 1.0;
  auto unit = model::page_user_unit(model::page_at(*tree, page));
  if (!unit) return std::unexpected(error_code(unit.error()));
  return *unit;
}

// An error means the listing failed; an empty optional means it has no such page.
std::expected<std::optional<render::PageSize>, ErrorCode> listed_page_size(const Document& document,
                                                                           std::uint32_t page) {
  auto listing = document.pages();
  if (!listing) return std::unexpected(error_code(listing.error()));
  const model::PageSummaryList* summaries = model::page_summaries(*listing);
  if (summaries == nullptr || page >= summaries->pages.size()) return std::nullopt;
  const auto& summary = summaries->pages[page];
  // Quarter turns: 270 degrees become 3.
  return render::PageSize{static_cast<float>(summary.width), static_cast<float>(summary.height),
                          static_cast<std::uint8_t>(summary.rotation / 90)};
}

float renderer_scale(double pixels_per_unit, double user_unit) {
  return static_cast<float>(pixels_per_unit * user_unit);
}

}  // namespace osmirapdf::engine
