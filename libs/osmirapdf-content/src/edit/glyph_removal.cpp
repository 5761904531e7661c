/*
 * Turns chosen glyphs of a text object into equal gaps, so that what follows them keeps its place.
 * remove_glyphs walks the object's operations, keeps the text metrics current, decodes each
 * text-showing operation it handles into glyph references and adjustments, and rebuilds those that
 * lose a glyph. One cursor runs through the glyph table across the operations, so the table must
 * list the glyphs in the order they are shown. can_remove_glyphs does the same run and keeps just
 * the outcome.
 */
#include "osmirapdf/content/edit/glyph_removal.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace osmirapdf::content {

namespace {

constexpr double kSmallest = 0x1p-52;

// Appends an adjustment, adding it to one just before it.
void add_adjustment(std::vector<ShowPart>& parts, double value) {
  if (!parts.empty()) {
    if (auto* item = std::get_if<ShowItem>(&parts.back())) {
      if (auto* adjustment = std::get_if<show_item::Adjustment>(item)) {
        adjustment->value += value;
        return;
      }
    }
  }
  parts.emplace_back(ShowItem(show_item::Adjustment{value}));
}

}  // namespace

std::expected<std::vector<ContentOp>, ContentEditRefusal> remove_glyphs(
    const PageContent& content, std::uint32_t id, std::span<const GlyphEntry> glyphs,
    std::span<const std::uint8_t> mask, const std::set<std::uint64_t>& drop,
    const std::map<std::uint64_t, ContentOp>& substitutes) {
  if (glyphs.size() != mask.size()) return std::unexpected(ContentEditRefusal::Unavailable);
  auto ops = collect_object_ops(content, id);
  if (!ops) return std::unexpected(ops.error());
  const ContentObject* object = find_content_object(content, id);
  if (object == nullptr || !object->start_state) return std::unexpected(ContentEditRefusal::Unavailable);
  const GraphicsParams& start = *object->start_state;
  // Render modes 4 to 7 add the glyphs to the clipping path, so taking one out would change what
  // later content is clipped to.
  if (start.render_mode > 3) return std::unexpected(ContentEditRefusal::Clips);

  ShowMetrics metrics{start.font_size, start.char_spacing, start.word_spacing, start.horizontal_scaling};
  const GlyphSource source{glyphs, {}};
  std::uint64_t cursor = 0;
  std::vector<ContentOp> out;
  out.reserve(ops->size());
  for (std::size_t i = 0; i < ops->size(); ++i) {
    const ContentOp& op = (*ops)[i];
    // Both drop and substitutes are keyed by the index in the page's operation list, not in the
    // object.
    const std::uint64_t position = object->first_op + i;
    if (drop.contains(position) && op.op().is_marked_content()) continue;
    // A substitute skips the metrics and the cursor, so it must not stand in for an operation that
    // shows glyphs: matching or the count at the end would then refuse the edit.
    if (const auto substitute = substitutes.find(position); substitute != substitutes.end()) {
      out.push_back(substitute->second);
      continue;
    }
    // This comes before decoding because the double quote operator sets spacing that already
    // applies to its own string.
    update_show_metrics(metrics, op.operator_text, op.operands);
    if (!op.op().is_text_showing()) {
      out.push_back(op);
      continue;
    }
    auto items = decode_show_op(op, glyphs, cursor);
    if (!items) return std::unexpected(items.error());
    const auto removed = [&](const ShowItem& item) {
      const auto* glyph = std::get_if<show_item::GlyphRef>(&item);
      return glyph != nullptr && mask[glyph->index] == 1;
    };
    // Decoding was still needed for an operation that stays as it is, since it moves the cursor
    // on.
    if (std::none_of(items->begin(), items->end(), removed)) {
      out.push_back(op);
      continue;
    }
    const double scale = metrics.font_size * metrics.horizontal_scale;
    if (std::fabs(scale) <= kSmallest) return std::unexpected(ContentEditRefusal::Unavailable);
    std::vector<ShowPart> parts;
    for (const ShowItem& item : *items) {
      if (const auto* adjustment = std::get_if<show_item::Adjustment>(&item)) {
        add_adjustment(parts, adjustment->value);
      } else if (removed(item)) {
        // The advance the glyph had, before scaling, as a TJ number.
        const GlyphEntry& entry = glyphs[std::get<show_item::GlyphRef>(item).index];
        double advance = entry.width / 1000 * metrics.font_size;
        if (!entry.is_spacing()) {
          advance += metrics.char_spacing + (entry.word_space != 0 ? metrics.word_spacing : 0);
        }
        // Width 500 at size 12 with character spacing 1 advances 6 + 1 = 7, which gives -1000 * 7
        // / 12 = -583.33; a TJ number moves against its sign.
        add_adjustment(parts, -1000 * advance * metrics.horizontal_scale / scale);
      } else {
        parts.emplace_back(item);
      }
    }
    for (ContentOp& built : build_show_ops(op, parts, source)) out.push_back(std::move(built));
  }
  // A cursor short of the end means that the table lists glyphs these operations did not show.
  if (cursor != mask.size()) return std::unexpected(ContentEditRefusal::Unavailable);
  return out;
}

ContentEditResult can_remove_glyphs(const PageContent& content, std::uint32_t id,
                                    std::span<const GlyphEntry> glyphs,
                                    std::span<const std::uint8_t> mask) {
  auto removed = remove_glyphs(content, id, glyphs, mask);
  if (!removed) return std::unexpected(removed.error());
  return {};
}

}  // namespace osmirapdf::content
