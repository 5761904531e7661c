/*
 * Works out, glyph by glyph, which text on a page cannot be seen and for what reason.
 * collect_document_facts walks the content once, with one device collecting glyphs while an
 * inspector behind it records paint. Glyphs are then joined into runs, and each run is tested for
 * reasons of its own before it is compared with covering paint. Cover by annotations is read from
 * their appearance streams and kept apart from the reasons, so a caller can tell text under an
 * annotation from text hidden by the page itself.
 */
#include "osmirapdf/ops/sanitise/hidden/page_facts.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <map>
#include <optional>
#include <ranges>
#include <string_view>
#include <utility>
#include <variant>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/stream_data.hpp"
#include "osmirapdf/model/annotations.hpp"
#include "osmirapdf/model/appearance.hpp"
#include "osmirapdf/model/page_geometry.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/sanitise/walks.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "osmirapdf/text/covered_text.hpp"
#include "osmirapdf/text/extraction_device.hpp"
#include "osmirapdf/text/painted_areas.hpp"

namespace osmirapdf::ops {
namespace {
namespace facts_detail {

constexpr std::int64_t kHiddenFlag = 2;
constexpr std::int64_t kNoViewFlag = 32;

// Empty text counts as blank. Only space, tab, line feed, carriage return and the two-byte
// no-break space are skipped; any other character, other Unicode spaces included, makes the text
// not blank.
bool is_blank(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    if (text.substr(at, 1) == " " || text.substr(at, 1) == "\t" || text.substr(at, 1) == "\n" ||
        text.substr(at, 1) == "\r") {
      ++at;
    } else if (text.substr(at, 2) == "\xC2\xA0") {
      at += 2;
    } else {
      return false;
    }
  }
  return true;
}

// All three channels must reach 0.9, so 0.95, 0.95, 0.85 is not near white.
bool near_white(const text::Rgb& colour) { return colour.r >= 0.9 && colour.g >= 0.9 && colour.b >= 0.9; }

model::Matrix matrix_of(const std::array<double, 6>& m) { return model::Matrix{m[0], m[1], m[2], m[3], m[4], m[5]}; }

// A failure that only leaves an annotation out, or one that must reach the caller.
using Skip = std::optional<cos::ReadError>;

// An empty result still travels as the error of annotation_cover, so its caller has to look inside
// that error to tell an annotation to skip from a failure to pass on.
Skip hard_only(cos::ReadError error) {
  if (is_hard_read_failure(error)) return error;
  return std::nullopt;
}

// An annotation lays opaque paint over the page only when it is shown, fully opaque,
// in no layer and blended normally.
std::expected<bool, cos::ReadError> may_cover(const cos::Reader& reader, const syntax::Dictionary& annot) {
  if (const auto subtype = syntax::dict_get_name(annot, "Subtype"); subtype && *subtype == "Popup") return false;
  // Either bit is enough to refuse. An F of 36 is 32 + 4 and has the no-view bit, so it lays no
  // cover; an F of 4 passes this test.
  if (const auto flags = syntax::dict_get_int(annot, "F"); flags && (*flags & (kHiddenFlag | kNoViewFlag)) != 0)
    return false;
  if (const syntax::Object* alpha = syntax::dict_get(annot, "CA")) {
    OSMIRA_TRY(const auto value, model::read_number(reader, *alpha));
    // A CA that is not a number refuses just as 0.99 does, while a missing CA passes as opaque.
    if (!value || *value < 1) return false;
  }
  if (syntax::dict_contains(annot, "OC")) return false;
  if (const syntax::Object* blend = syntax::dict_get(annot, "BM")) {
    const syntax::Name* name = blend->as_name();
    // A blend mode that is not a single name, such as an array of names, counts as not normal.
    if (name == nullptr || (name->bytes() != "Normal" && name->bytes() != "Compatible")) return false;
  }
  return true;
}

// The rectangles one annotation's appearance paints, in the page view.
std::expected<std::vector<text::CoveringArea>, Skip> annotation_cover(const cos::Reader& reader,
                                                                      const model::ViewTransform& view,
                                                                      const syntax::Dictionary& annot) {
  auto covers = may_cover(reader, annot);
  if (!covers) return std::unexpected(hard_only(std::move(covers.error())));
  if (!*covers) return std::vector<text::CoveringArea>{};
  auto appearance = model::annot_appearance(reader, annot);
  if (!appearance) return std::unexpected(hard_only(std::move(appearance.error())));
  // may_cover looks at the annotation's own dictionary only, so a layer set on the appearance
  // stream has to be refused here.
  if (!*appearance || syntax::dict_contains((*appearance)->stream.dict(), "OC")) return std::vector<text::CoveringArea>{};
  const syntax::Stream& stream = (*appearance)->stream;
  auto box = model::annot_appearance_box(reader, annot, stream.dict());
  if (!box) return std::unexpected(hard_only(std::move(box.error())));
  auto rect = model::annot_rect(reader, annot);
  if (!rect) return std::unexpected(hard_only(std::move(rect.error())));
  // Without both the appearance box and the rectangle, the paint cannot be placed on the page.
  if (!*box || !*rect) return std::vector<text::CoveringArea>{};

  const std::optional<std::uint32_t> number =
      (*appearance)->object ? std::optional((*appearance)->object->number) : std::nullopt;
  auto bytes = cos::decode_stream(reader, stream, number);
  if (!bytes) return std::unexpected(hard_only(std::move(bytes.error())));
  // Stays null when the stream has no resources or they resolve to nothing; the paint is inspected
  // all the same.
  syntax::SharedObject resources;
  if (const syntax::Object* entry = syntax::dict_get(stream.dict(), "Resources")) {
    auto resolved = cos::resolve_owned(reader, *entry);
    if (!resolved) return std::unexpected(hard_only(std::move(resolved.error())));
    if (*resolved) resources = std::move(**resolved);
  }
  // The appearance's own matrix comes first, then the one fitting the result to the annotation's
  // rectangle, the order PDF sets for appearance streams. Swapped, a scaled or turned appearance
  // would land elsewhere.
  const model::Matrix placement = model::matrix_concat(matrix_of((*box)->matrix), matrix_of((*box)->to_rect));
  text::PaintInspector inspector = text::new_paint_inspector(view, placement, model::rect_to_view(view, **rect));
  if (auto walked = text::run_paint_inspection(inspector, reader, *bytes, resources, {number}); !walked)
    return std::unexpected(hard_only(std::move(walked.error())));
  return text::finish_paint_inspection(std::move(inspector)).covering;
}

// Soft failures cost only the part they touch: an unreadable Annots entry gives no areas, and an
// unreadable annotation is skipped while the others still count.
std::expected<std::vector<text::CoveringArea>, cos::ReadError> annotation_covers(const cos::Reader& reader,
                                                                                 const model::ViewTransform& view,
                                                                                 const syntax::Dictionary& page) {
  std::vector<text::CoveringArea> areas;
  const syntax::Object* entry = syntax::dict_get(page, "Annots");
  if (entry == nullptr) return areas;
  auto annots = cos::resolve(reader, *entry);
  if (!annots) {
    if (Skip hard = hard_only(std::move(annots.error()))) return std::unexpected(std::move(*hard));
    return areas;
  }
  const syntax::Array* list = (*annots)->as_array();
  if (list == nullptr) return areas;
  for (const syntax::Object& item : *list) {
    auto annot = cos::resolve(reader, item);
    if (!annot) {
      if (Skip hard = hard_only(std::move(annot.error()))) return std::unexpected(std::move(*hard));
      continue;
    }
    const syntax::Dictionary* dict = (*annot)->as_dictionary();
    if (dict == nullptr) continue;
    auto cover = annotation_cover(reader, view, *dict);
    if (!cover) {
      // The error is itself optional: a value in it is a hard failure that stops the page, an
      // empty one only drops this annotation.
      if (cover.error()) return std::unexpected(std::move(*cover.error()));
      continue;
    }
    areas.insert(areas.end(), cover->begin(), cover->end());
  }
  return areas;
}

// Where paint leaves ink, for telling near-white text over ink from near-white text
// on a blank area: rectangles listed in the cells of a coarse grid they touch, the
// few that touch very many cells kept aside and tried every time.
class InkIndex {
 public:
  void add(const model::Rect& rect) {
    // The corners may come in any order; sorting them gives the low and high edges that overlaps
    // relies on.
    const double x0 = std::min(rect.x1, rect.x2), x1 = std::max(rect.x1, rect.x2);
    const double y0 = std::min(rect.y1, rect.y2), y1 = std::max(rect.y1, rect.y2);
    // Written as negated comparisons so that NaN fails them as well; rectangles without area are
    // not added either.
    if (!(x1 > x0) || !(y1 > y0)) return;
    const model::Rect box{x0, y0, x1, y1};
    const auto [cx0, cy0] = cell(x0, y0);
    const auto [cx1, cy1] = cell(x1, y1);
    const std::size_t index = rects_.size();
    rects_.push_back(box);
    // A square from 0 to 4095 touches 64 by 64 cells, 4096 in all, and still goes into the grid.
    // One from 0 to 4096 touches 65 by 65, 4225 in all, and is put aside.
    if ((cx1 - cx0 + 1) * (cy1 - cy0 + 1) > kMaxCells) {
      wide_.push_back(index);
      return;
    }
    for (std::int64_t x = cx0; x <= cx1; ++x) {
      for (std::int64_t y = cy0; y <= cy1; ++y) cells_[{x, y}].push_back(index);
    }
  }

  bool overlaps(const text::SpanBox& box) const {
    // The cells only narrow the search, and this test decides. The comparisons are strict, so
    // boxes that merely share an edge do not overlap.
    const auto meets = [&](std::size_t index) {
      const model::Rect& rect = rects_[index];
      return box.max_x > rect.x1 && rect.x2 > box.min_x && box.max_y > rect.y1 && rect.y2 > box.min_y;
    };
    if (std::ranges::any_of(wide_, meets)) return true;
    const auto [cx0, cy0] = cell(box.min_x, box.min_y);
    const auto [cx1, cy1] = cell(box.max_x, box.max_y);
    // For a very large box, trying every rectangle replaces the cell lookups, which bounds the
    // loops below.
    if ((cx1 - cx0 + 1) * (cy1 - cy0 + 1) > kMaxCells) return std::ranges::any_of(std::views::iota(std::size_t{0}, rects_.size()), meets);
    for (std::int64_t x = cx0; x <= cx1; ++x) {
      for (std::int64_t y = cy0; y <= cy1; ++y) {
        // A rectangle may be tried once for each cell it shares with the box. That changes
        // nothing, since the first hit ends the search.
        const auto found = cells_.find({x, y});
        if (found != cells_.end() && std::ranges::any_of(found->second, meets)) return true;
      }
    }
    return false;
  }

 private:
  static constexpr double kCell = 64;
  static constexpr std::int64_t kMaxCells = 4096;

  static std::pair<std::int64_t, std::int64_t> cell(double x, double y) {
    const auto one = [](double v) {
      // NaN has to be caught first, because clamp lets it through and converting it to an integer
      // is undefined.
      if (std::isnan(v)) return std::int64_t{0};
      // The limits keep the conversion in range and the cell counts multiplied by the callers too:
      // at most 2,000,000,001 squared, about 4.0e18, fits a signed 64-bit integer.
      return static_cast<std::int64_t>(std::floor(std::clamp(v / kCell, -1e9, 1e9)));
    };
    return {one(x), one(y)};
  }

  // wide_ and cells_ hold positions in this list, and each rectangle is listed in just one of the
  // two. Nothing is ever erased, so the positions stay valid.
  std::vector<model::Rect> rects_;
  std::vector<std::size_t> wide_;
  std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::size_t>> cells_;
};

// A run without a known colour counts as leaving ink.
bool leaves_ink(const text::ExtractedSpan& run) { return !run.invisible && !(run.colour && near_white(*run.colour)); }

// The first test that matches names the reason, so an invisible run that also lies off the page is
// reported as Invisible. Covering is not tested here; the caller does that for runs that come back
// with None.
HiddenReason run_reason(const text::ExtractedSpan& run, const ViewSize& view, double user_unit,
                        const InkIndex& painted) {
  const text::SpanBox& box = run.box;
  if (run.invisible) return HiddenReason::Invisible;
  if (outside_view(view, box.min_x, box.min_y, box.max_x, box.max_y)) return HiddenReason::OffPage;
  // The size is scaled by the page's user unit: 0.6 with a unit of 1 is tiny, while with a unit of
  // 2 it makes 1.2 and is not.
  if (run.size * user_unit < 1.0) return HiddenReason::Tiny;
  // Only a run wholly outside its clip counts, and touching its edge is still outside. A run that
  // is partly cut off goes on to the next test.
  if (run.clip && (box.max_x <= run.clip->x1 || box.max_y <= run.clip->y1 || box.min_x >= run.clip->x2 ||
                   box.min_y >= run.clip->y2))
    return HiddenReason::Clipped;
  // Any indexed ink that overlaps the box makes near-white text count as seen. The index must
  // therefore be filled beforehand, since an empty one would report all such text as low contrast.
  if (run.colour && near_white(*run.colour) && !painted.overlaps(box)) return HiddenReason::LowContrast;
  return HiddenReason::None;
}

// Calls mark(glyph, whole) for each glyph of the run the answer calls covered; whole
// when the answer was for the run at once.
template <typename Mark>
void for_covered(const text::CoverAnswer& answer, const text::ExtractedSpan& run, Mark&& mark) {
  if (const auto* whole = std::get_if<text::CoveredWhole>(&answer)) {
    if (!whole->covered) return;
    for (std::uint64_t glyph = run.glyph_start; glyph < run.glyph_end; ++glyph) mark(glyph, true);
    return;
  }
  const auto& each = std::get<text::CoveredGlyphs>(answer).covered;
  // Positions in this answer count from the start of the run: with glyph_start 10 and the values
  // false, true, only glyph 11 is marked.
  for (std::size_t i = 0; i < each.size(); ++i) {
    if (each[i]) mark(run.glyph_start + i, false);
  }
}

}  // namespace facts_detail
}  // namespace

ViewSize view_size(const model::PageGeometry& geometry) {
  const double width = std::abs(geometry.x1 - geometry.x0) * geometry.user_unit;
  const double height = std::abs(geometry.y1 - geometry.y0) * geometry.user_unit;
  // Rotation counts quarter turns, so an odd one swaps the sides: 612 by 792 with a user unit of 1
  // and rotation 1 gives 792 by 612.
  if (geometry.rotation % 2 == 1) return {height, width};
  return {width, height};
}

// The view runs from 0 to its width and height. A box that only touches an edge is outside, one
// that crosses it is not.
bool outside_view(const ViewSize& view, double x0, double y0, double x1, double y1) {
  return x0 >= view.width || y0 >= view.height || x1 <= 0 || y1 <= 0;
}

std::expected<PageTextFacts, cos::ReadError> collect_document_facts(const Document& document,
                                                                    const model::PageHandle& page,
                                                                    syntax::BytesView content,
                                                                    content::ContentVisitor* extra,
                                                                    text::FontCache& fonts,
                                                                    const content::PageContent* parsed) {
  OSMIRA_TRY(const model::PageGeometry geometry, model::page_geometry(page));
  const cos::Reader& reader = document.reader();

  text::PageInkInspector ink(geometry);
  // Declared outside the branch because inner points into it for as long as the device is in use.
  std::optional<content::PairVisitor> both;
  content::ContentVisitor* inner = &ink;
  if (extra != nullptr) inner = &both.emplace(ink, *extra);
  text::ExtractionDevice device(geometry, reader, fonts, inner);
  device.reserve_for_content(content.size());
  OSMIRA_TRY(const syntax::SharedObject resources, model::inherited_resources(page));
  const content::ContentLocation location{page.entry->object ? std::optional(page.entry->object->number)
                                                             : std::nullopt};
  // Already parsed content saves a second parse but must stem from the same bytes as content. If
  // bytes were skipped in parsing it, the raw content is walked instead.
  if (parsed != nullptr && !parsed->bytes_skipped) {
    OSMIRA_TRY_VOID(content::walk_parsed_content(content::WalkContext(reader, device), *parsed, resources, location));
  } else {
    OSMIRA_TRY_VOID(content::walk_content(content::WalkContext(reader, device), content, resources, location));
  }
  // The device keeps errors of its own, so a walk that ended well does not yet mean the glyphs are
  // complete.
  if (device.first_error()) return std::unexpected(*device.first_error());

  PageTextFacts facts;
  const ViewSize view = view_size(geometry);
  facts.width = view.width;
  facts.height = view.height;
  facts.user_unit = geometry.user_unit;
  // Read before the next statement, which moves the glyphs out of the device.
  const std::vector<std::string> actual_texts = device.actual_texts();
  facts.glyphs = std::move(device).take_glyphs();
  facts.runs = text::build_spans(facts.glyphs, actual_texts);
  // Text that leaves ink paints too: a white figure drawn on a dark glyph (the
  // numbered discs of symbol fonts) is seen.
  facts_detail::InkIndex painted;
  // Only near-white runs consult the index, and such runs do not leave ink. When every run does,
  // building it would be wasted work.
  if (std::ranges::any_of(facts.runs, [](const text::ExtractedSpan& run) { return !facts_detail::leaves_ink(run); })) {
    for (const model::Rect& rect : ink.ink_rects()) painted.add(rect);
    for (const text::ExtractedSpan& run : facts.runs) {
      if (facts_detail::leaves_ink(run)) painted.add(model::Rect{run.box.min_x, run.box.min_y, run.box.max_x, run.box.max_y});
    }
  }
  // Moves the paint record out of ink, so this comes after the walk and after the ink rectangles
  // were read.
  const text::PaintedAreas areas = text::finish_paint_inspection(std::move(ink.paint));

  OSMIRA_TRY(const std::vector<text::CoveringArea> annotation_areas,
             facts_detail::annotation_covers(reader, geometry, page.entry->dict));
  // Each grid belongs to the list of areas it was built from, and the two must be passed on as a
  // pair.
  const text::CoverGrid annotation_grid = text::cover_grid(facts.glyphs, annotation_areas);
  const text::CoverGrid content_grid = text::cover_grid(facts.glyphs, areas.covering);

  const std::size_t count = facts.glyphs.size();
  // Both lists run parallel to facts.glyphs, one entry per glyph.
  facts.reasons.assign(count, HiddenReason::None);
  facts.covered_by_annotation.assign(count, false);
  const auto not_blank = [&](std::uint64_t glyph) {
    // The bounds test comes first, as a covered answer may name a glyph past the end of the list.
    return glyph < count && !facts_detail::is_blank(facts.glyphs.text(facts.glyphs[glyph]));
  };
  for (const text::ExtractedSpan& run : facts.runs) {
    // A run whose range is reversed or reaches past the glyph list is passed over, which keeps the
    // fills and index accesses below in bounds.
    if (run.glyph_start > run.glyph_end || run.glyph_end > count) continue;
    const HiddenReason reason = facts_detail::run_reason(run, view, geometry.user_unit, painted);
    if (reason != HiddenReason::None) {
      std::fill(facts.reasons.begin() + static_cast<std::ptrdiff_t>(run.glyph_start),
                facts.reasons.begin() + static_cast<std::ptrdiff_t>(run.glyph_end), reason);
      // A run with a reason of its own skips the cover tests, so Covered never replaces that
      // reason.
      continue;
    }
    const text::CoverRun cover = text::cover_run(run);
    if (!annotation_areas.empty()) {
      facts_detail::for_covered(text::glyphs_covered(facts.glyphs, cover, annotation_areas, annotation_grid), run,
                  [&](std::uint64_t glyph, bool /*whole*/) {
                    // Cover by an annotation sets only this flag and leaves the glyph's reason at
                    // None.
                    if (not_blank(glyph)) facts.covered_by_annotation[glyph] = true;
                  });
    }
    if (!areas.covering.empty()) {
      facts_detail::for_covered(text::glyphs_covered(facts.glyphs, cover, areas.covering, content_grid), run,
                  [&](std::uint64_t glyph, bool whole) {
                    // When the whole run is covered, its blanks are marked too. When the answer is
                    // per glyph, blanks are left out: with all of "a b" covered glyph by glyph, a
                    // and b are marked but the space keeps None.
                    if (glyph < count && (whole || not_blank(glyph))) facts.reasons[glyph] = HiddenReason::Covered;
                  });
    }
  }
  // A glyph can pass the annotation test first and then be found covered by page content. Clearing
  // the flag here means that no glyph carries both a reason and the annotation mark.
  for (std::size_t glyph = 0; glyph < count; ++glyph) {
    if (facts.reasons[glyph] != HiddenReason::None) facts.covered_by_annotation[glyph] = false;
  }
  return facts;
}

}  // namespace osmirapdf::ops
