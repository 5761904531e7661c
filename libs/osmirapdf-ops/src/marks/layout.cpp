/*
 * Turns a page mark's specification into drawings with matrices for one page. The dispatch on the
 * mark's kind leads to an image, a text, a row-and-slot or a numbering layout, and the text itself
 * is built and placed by the helpers in mark_text. Watermarks and backgrounds are first centred on
 * the origin, then turned and moved to the page's centre; header, footer and Bates text goes
 * straight to its slot. The row stored with each drawing later decides whether a header and footer
 * mark is tagged as one or the other.
 */
#include "marks/layout.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

#include "marks/mark_text.hpp"
#include "osmirapdf/ops/added/placed_items.hpp"

namespace osmirapdf::ops {

namespace {

// Limits only the height reserved for a watermark's block; the text is handed on whole.
constexpr std::size_t kMostMarkLines = 255;

OpError mark_refused() { return OpError(OpError::Kind::InvalidOp, std::string(kMarkRequestMessage)); }

// Slots 0 to 2 form the top row and the rest the bottom one, the same split that is_bottom makes
// in mark_text.cpp.
MarkRow row_of(build::MarkSlot slot) {
  return static_cast<std::uint8_t>(slot) < 3 ? MarkRow::Top : MarkRow::Bottom;
}

std::expected<std::vector<MarkItem>, OpError> layout_image(const build::mark::Image& image, bool background,
                                                           double angle, const MarkPageInput& page) {
  if (!page.image_known) return std::unexpected(OpError(OpError::Kind::ContentObjectInvalid, ""));
  // At least 1, since both sizes are divisors below and an image may report 0.
  const double w = std::max<double>(page.image_width, 1);
  const double h = std::max<double>(page.image_height, 1);
  double d = 0;
  if (background) {
    // The turned image covers the page whole.
    const double radians = angle * std::numbers::pi / 180;
    // Absolute values, because the extent of a turned rectangle is the same in whichever quadrant
    // the angle falls.
    const double c = std::fabs(std::cos(radians));
    const double s = std::fabs(std::sin(radians));
    // The page's extent measured along the image's own axes, divided by the image's size; the
    // larger ratio covers both directions. A 600 by 800 page at 90 degrees needs 800 by 600, so a
    // 400 by 300 image is scaled by max(800/400, 600/300) = 2.
    d = std::max((c * page.width + s * page.height) / w, (s * page.width + c * page.height) / h);
  } else {
    // A fifth to spare on the tighter side.
    d = 0.8 * std::min(page.width / w, page.height / h);
  }
  // Maps the unit square to a box of w * d by h * d around the origin, which is the point the
  // rotation turns about. At a scale of 1.2, a 400 by 300 image spans -240 to 240 across and -180
  // to 180 down.
  const model::Matrix scaled{w * d, 0, 0, h * d, -w * d / 2, -h * d / 2};
  std::vector<MarkItem> items;
  items.push_back(MarkItem{build::object::Image{image.blob, std::nullopt},
                           model::matrix_concat(scaled, rotation_about_centre(angle, page.width, page.height)),
                           MarkRow::None});
  return items;
}

std::vector<MarkItem> layout_text(const build::mark::Text& text, double angle, const MarkPageInput& page) {
  const auto feeds = static_cast<std::size_t>(std::ranges::count(text.text, '\n'));
  const auto lines = static_cast<double>(std::min(feeds + 1, kMostMarkLines));
  // Nine tenths of the page's diagonal, whatever the angle: 900 on a 600 by 800 page. The floor of
  // 1 keeps a width for an empty page.
  const double width = std::max(0.9 * std::hypot(page.width, page.height), 1.0);
  const double height = lines * 1.5 * text.size;
  const MarkTextStyle style{text.fonts, text.size, text.color};
  // The block's upward y turned downward, centred on the origin, then turned and set
  // on the page's centre.
  const model::Matrix centred{1, 0, 0, -1, -width / 2, height / 2};
  std::vector<MarkItem> items;
  items.push_back(MarkItem{text_block_for(style, text.text, build::TextAlign::Center, width, height),
                           model::matrix_concat(centred, rotation_about_centre(angle, page.width, page.height)),
                           MarkRow::None});
  return items;
}

std::expected<std::vector<MarkItem>, OpError> layout_watermark(const build::WatermarkSpec& spec, bool background,
                                                               const MarkPageInput& page) {
  if (const auto* image = std::get_if<build::mark::Image>(&spec.mark)) {
    return layout_image(*image, background, spec.angle, page);
  }
  return layout_text(std::get<build::mark::Text>(spec.mark), spec.angle, page);
}

std::vector<MarkItem> layout_header_footer(const build::HeaderFooterSpec& spec, const MarkPageInput& page) {
  const TemplateValues values{.label = page.label,
                              .date = spec.date,
                              .file = spec.file,
                              .page = page.index + 1,
                              .pages = page.page_count};
  const MarkTextStyle style{spec.fonts, spec.size, spec.color};
  std::vector<MarkItem> items;
  // The position in the list is the slot number, so it decides both the row and the alignment. A
  // slot with no template, or one whose text comes out blank, adds no item.
  for (std::size_t i = 0; i < spec.slots.size(); ++i) {
    const auto slot = static_cast<build::MarkSlot>(i);
    auto block = expand_slot_template(values, spec.margins, style, page.width, page.height, slot, spec.slots[i]);
    if (block) items.push_back(MarkItem{std::move(block->block), block->matrix, row_of(slot)});
  }
  return items;
}

// Pads with leading zeros up to the given digits and never shortens: 7 in 6 digits gives 000007,
// while 1234567 stays as it is.
std::string padded_number(std::uint64_t number, std::uint8_t digits) {
  // The largest 64-bit number has 20 digits, so to_chars cannot run out of room; it writes no
  // terminator, hence the view built from its end pointer.
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
  const std::string_view written(buffer, static_cast<std::size_t>(end - buffer));
  std::string out;
  // The test also keeps the unsigned subtraction from wrapping when the number is longer than the
  // padding.
  if (written.size() < digits) out.assign(digits - written.size(), '0');
  out += written;
  return out;
}

std::expected<std::vector<MarkItem>, OpError> layout_bates(const build::BatesSpec& spec, const MarkPageInput& page) {
  std::uint64_t number = 0;
  // Counts by place in the operation's list, not by place in the document: with a start of 100,
  // the third listed page gets 102 wherever it stands. A sum past 64 bits is refused instead of
  // wrapping to a low number.
  if (__builtin_add_overflow(spec.start, page.ordinal, &number)) return std::unexpected(mark_refused());
  const std::string text = spec.prefix + padded_number(number, spec.digits) + spec.suffix;
  const MarkTextStyle style{spec.fonts, spec.size, spec.color};
  std::vector<MarkItem> items;
  if (auto block = place_slot_text(text, spec.slot, spec.margins, style, page.width, page.height)) {
    items.push_back(MarkItem{std::move(block->block), block->matrix, row_of(spec.slot)});
  }
  return items;
}

}  // namespace

// The index given to each std::get must stay matched to the kind that mark_kind reports for that
// alternative.
std::expected<std::vector<MarkItem>, OpError> layout_page_mark(const build::PageMarkSpec& spec,
                                                              const MarkPageInput& page) {
  switch (build::mark_kind(spec)) {
    case build::MarkKind::Watermark:
      return layout_watermark(std::get<0>(spec).value, false, page);
    case build::MarkKind::Background:
      return layout_watermark(std::get<1>(spec).value, true, page);
    case build::MarkKind::HeaderFooter:
      return layout_header_footer(std::get<2>(spec).value, page);
    case build::MarkKind::Bates:
      return layout_bates(std::get<3>(spec).value, page);
  }
  return std::vector<MarkItem>{};
}

// Only a header and footer mark depends on its drawings. Items in the top row alone make a Header
// and in the bottom row alone a Footer; both rows, or no items at all, give Other.
ArtifactClass mark_artifact_class(build::MarkKind kind, std::span<const MarkItem> items) {
  switch (kind) {
    case build::MarkKind::Watermark:
      return ArtifactClass::Watermark;
    case build::MarkKind::Background:
      return ArtifactClass::Background;
    case build::MarkKind::Bates:
      return ArtifactClass::Bates;
    case build::MarkKind::HeaderFooter:
      break;
  }
  const bool top = std::ranges::any_of(items, [](const MarkItem& item) { return item.row == MarkRow::Top; });
  const bool bottom = std::ranges::any_of(items, [](const MarkItem& item) { return item.row == MarkRow::Bottom; });
  if (top && !bottom) return ArtifactClass::Header;
  if (bottom && !top) return ArtifactClass::Footer;
  return ArtifactClass::Other;
}

}  // namespace osmirapdf::ops
