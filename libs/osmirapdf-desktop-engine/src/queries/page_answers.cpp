// The answers about pages: one page's boxes, and the page label ranges tied to their
// first pages.

#include <array>
#include <cmath>

#include "osmirapdf/document.hpp"
#include "osmirapdf/engine/queries/json_answers.hpp"
#include "osmirapdf/model/page_geometry.hpp"
#include "osmirapdf/model/page_labels.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "queries/query_kinds.hpp"

namespace osmirapdf::engine::queries {

namespace {

using model::Rect;

// Flattened in the order write_json_box_field puts out: the first corner's x and y, then the
// second's.
std::array<double, 4> corners(const Rect& box) { return {box.x1, box.y1, box.x2, box.y2}; }

// The crop box inside the media box; fmax and fmin take the other value where one is
// NaN. An empty intersection leaves the media box.
Rect clipped_crop(const Rect& crop, const Rect& media) {
  // With media 0 0 600 800, a crop of -10 20 700 500 becomes 0 20 600 500.
  const Rect clipped{std::fmax(crop.x1, media.x1), std::fmax(crop.y1, media.y1),
                     std::fmin(crop.x2, media.x2), std::fmin(crop.y2, media.y2)};
  // A crop from x 700 to 900 beside media ending at 600 gives x1 700 and x2 600, so the media box
  // is returned. Boxes that just touch leave a zero width or height, which passes.
  if (clipped.x2 < clipped.x1 || clipped.y1 > clipped.y2) return media;
  return clipped;
}

// Indexed by a label range's style number, so the order carries meaning.
constexpr std::string_view kStyleNames[] = {"decimal", "upperRoman", "lowerRoman",
                                            "upperLetters", "lowerLetters"};

}  // namespace

// The index is zero-based and checked before the page is looked up. Every read that can fail comes
// before the writer is made, so an error never follows half an answer.
QueryAnswer page_boxes(const Document& document, std::uint32_t index) {
  auto tree = model::read_page_tree(document.reader());
  if (!tree) return failed(tree.error());
  if (index >= tree->page_count()) return failed(DocumentError::page_index_out_of_range());
  const model::PageHandle page = model::page_at(*tree, index);

  auto boxes = model::page_boxes(page);
  if (!boxes) return failed(boxes.error());
  // The fallbacks chain: no media box gives the default page box, no crop box gives the media box,
  // and the three boxes below fall back to the crop already clipped here.
  const Rect media = boxes->media.value_or(model::kDefaultPageBox);
  const Rect crop = boxes->crop ? clipped_crop(*boxes->crop, media) : media;
  // Positions 0, 1 and 2 are bleed, trim and art in all three arrays, and the output below relies
  // on it.
  static constexpr std::string_view kOwnKeys[] = {"BleedBox", "TrimBox", "ArtBox"};
  std::array<Rect, 3> others{};
  std::array<bool, 3> own{};
  for (std::size_t i = 0; i < others.size(); ++i) {
    auto box = model::page_box(page, kOwnKeys[i]);
    if (!box) return failed(box.error());
    others[i] = box->value_or(crop);
    // Present counts, usable or not; inherited values never do.
    own[i] = syntax::dict_get(page.entry->dict, kOwnKeys[i]) != nullptr;
  }
  auto user_unit = model::page_user_unit(page);
  if (!user_unit) return failed(user_unit.error());

  json::Writer out;
  out.begin_object();
  write_json_box_field(out, "media", corners(media));
  write_json_box_field(out, "crop", corners(crop));
  write_json_box_field(out, "bleed", corners(others[0]));
  write_json_box_field(out, "trim", corners(others[1]));
  write_json_box_field(out, "art", corners(others[2]));
  // Lets a reader tell a box set on the page itself from one filled in from the crop, which look
  // the same in the members above.
  out.key("own");
  out.begin_object();
  out.key("bleed");
  out.boolean(own[0]);
  out.key("trim");
  out.boolean(own[1]);
  out.key("art");
  out.boolean(own[2]);
  out.end_object();
  write_json_number_field(out, "userUnit", *user_unit);
  out.end_object();
  return std::move(out).take();
}

// Both the labels and the page tree are read before any output, because a range has to be matched
// to the page it starts on.
QueryAnswer label_ranges(const Document& document) {
  auto ranges = model::read_page_labels(document.reader());
  if (!ranges) return failed(ranges.error());
  auto tree = model::read_page_tree(document.reader());
  if (!tree) return failed(tree.error());

  json::Writer out;
  out.begin_array();
  for (const auto& range : *ranges) {
    // A range past the last page is left out without a word.
    const auto entry = model::query::label_range_entry(*tree, range);
    if (!entry) continue;
    out.begin_object();
    // The page goes out as its element id, not as an index as in a destination.
    write_json_str_field(out, "page", model::element_id_text(entry->page));
    // A style number beyond the table writes no "style" member.
    if (entry->style < std::size(kStyleNames)) {
      write_json_str_field(out, "style", kStyleNames[entry->style]);
    }
    if (!entry->prefix.empty()) write_json_str_field(out, "prefix", entry->prefix);
    // Starting at 1 is the unwritten default: a range that starts at 5 writes "first" as 5, and a
    // missing member means 1.
    if (entry->first != 1) {
      out.key("first");
      out.number(std::uint64_t{entry->first});
    }
    out.end_object();
  }
  out.end_array();
  return std::move(out).take();
}

}  // namespace osmirapdf::engine::queries
