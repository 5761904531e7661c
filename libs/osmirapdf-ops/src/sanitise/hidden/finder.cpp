/*
 * Decides for one page which content is hidden and can be removed, and which is kept and merely
 * counted. find_hidden_content loads the page and walks it once, collecting glyph facts, object
 * positions and the work to charge; PageFinder then judges the content objects one by one against
 * the view, their layers and the glyph reasons. Later passes over loose operations, alternate text
 * and kept text read the removals planned by then, so their order is fixed. The outcome is a set
 * of findings with the loaded content as a rewrite plan, which removal_request turns into a scrub
 * request.
 */
#include "osmirapdf/ops/sanitise/hidden/finder.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>

#include "osmirapdf/content/edit/glyph_removal.hpp"
#include "osmirapdf/content/edit/resource_usage.hpp"
#include "osmirapdf/content/load.hpp"
#include "osmirapdf/content/locator.hpp"
#include "osmirapdf/content/operators.hpp"
#include "osmirapdf/content/resource_lookup.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/page_geometry.hpp"
#include "osmirapdf/ops/content/resources.hpp"
#include "osmirapdf/ops/sanitise/hidden/form_walk.hpp"
#include "osmirapdf/ops/sanitise/hidden/page_facts.hpp"
#include "osmirapdf/ops/sanitise/hidden/streams.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "osmirapdf/text/glyph_entries.hpp"

namespace osmirapdf::ops {
namespace {
namespace finder_detail {

using content::ContentObjectKind;
using content::OperatorKind;

constexpr std::uint64_t kMaxCount = std::numeric_limits<std::uint64_t>::max();

// Tests by subtraction so that the check itself can't wrap: with b at 10, any a above the maximum
// less 10 gives the maximum.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > kMaxCount - b ? kMaxCount : a + b; }

// Counts operators whatever their form depth, so the charge for a page includes the forms walked
// with it. The count stops at the maximum and doesn't start over.
class OperationCounter final : public content::ContentVisitor {
 public:
  void on_operator(const content::lex::Operation& /*operation*/, const content::GraphicsState& /*state*/,
                   std::size_t /*form_depth*/) override {
    if (count != kMaxCount) ++count;
  }
  std::uint64_t count = 0;
};

// The kept findings of one page, in the order they are reported.
struct KeptCounts {
  std::uint64_t invisible_text = 0;
  std::uint64_t clipped_text = 0;
  std::uint64_t hidden_text_in_form = 0;
  std::uint64_t covered_by_annotation = 0;
  std::uint64_t undecided_layer = 0;
  std::uint64_t near_page_edge = 0;
  std::uint64_t blended_text = 0;
  std::uint64_t not_removable = 0;
};

void push_page_counts(HiddenFindings& findings, const KeptCounts& counts, const PageLocation& page) {
  const std::pair<HiddenKeptKind, std::uint64_t> rows[] = {
      {HiddenKeptKind::InvisibleText, counts.invisible_text},
      {HiddenKeptKind::ClippedText, counts.clipped_text},
      {HiddenKeptKind::HiddenTextInForm, counts.hidden_text_in_form},
      {HiddenKeptKind::CoveredByAnnotation, counts.covered_by_annotation},
      {HiddenKeptKind::UndecidedLayer, counts.undecided_layer},
      {HiddenKeptKind::NearPageEdge, counts.near_page_edge},
      {HiddenKeptKind::BlendedText, counts.blended_text},
      {HiddenKeptKind::NotRemovable, counts.not_removable},
  };
  for (const auto& [kind, count] : rows) {
    // Only kinds that occurred make a finding, and counts too large for the 32-bit field are
    // capped at its maximum.
    if (count == 0) continue;
    findings.hidden_kept.push_back(
        HiddenKept{kind, page.object, page.index, static_cast<std::uint32_t>(std::min<std::uint64_t>(count, 0xFFFFFFFF))});
  }
}

// Carries a single finding and no rewrite plan, so a page that can't be read is reported and not
// changed.
HiddenContentResult unreadable(const PageLocation& page) {
  HiddenContentResult result;
  result.findings.hidden_kept.push_back(HiddenKept{HiddenKeptKind::UnreadableContent, page.object, page.index, 1});
  return result;
}

// The /Contents references' object numbers in order. A broken entry only leaves the
// list short: the content load that follows decides whether the page is readable.
std::expected<std::vector<std::uint32_t>, OpError> contents_numbers(const cos::Reader& reader,
                                                                    const syntax::Dictionary& page) {
  std::vector<std::uint32_t> numbers;
  const syntax::Object* entry = syntax::dict_get(page, "Contents");
  if (entry == nullptr) return numbers;
  if (const syntax::ObjectId* id = entry->as_reference()) numbers.push_back(id->number);
  auto resolved = cos::resolve_owned(reader, *entry);
  if (!resolved) return std::unexpected(OpError(std::move(resolved.error())));
  if (!*resolved || **resolved == nullptr) return numbers;
  if (const syntax::Array* items = (**resolved)->as_array()) {
    // A reference to an array is not itself content, so its number gives way to those of the
    // items. For a reference to object 7 holding references to 8 and 9, the list goes from 7 to 8,
    // 9.
    numbers.clear();
    for (const syntax::Object& item : *items) {
      if (const syntax::ObjectId* id = item.as_reference()) numbers.push_back(id->number);
    }
  }
  return numbers;
}

// The greater of the lengths that a unit step along x and along y gets from the matrix. Scaling by
// 2 across and 3 up gives 3, so a margin based on it fits the wider direction.
double column_length(const model::Matrix& m) { return std::max(std::hypot(m.a, m.b), std::hypot(m.c, m.d)); }

// True for operators that build or clip a path but leave no mark. It is asked of the last operator
// of a path object, where a painting operator would otherwise stand.
bool paints_nothing(OperatorKind kind) {
  switch (kind) {
    case OperatorKind::MoveTo:
    case OperatorKind::LineTo:
    case OperatorKind::CurveTo:
    case OperatorKind::CurveToV:
    case OperatorKind::CurveToY:
    case OperatorKind::ClosePath:
    case OperatorKind::Rectangle:
    case OperatorKind::Clip:
    case OperatorKind::ClipEvenOdd:
      return true;
    default:
      return false;
  }
}

// Takes integers and reals alike, and gives nothing for a missing operand or one of another type.
std::optional<double> number_operand(const content::ContentOp& op, std::size_t at) {
  if (op.operands.size() <= at) return std::nullopt;
  if (const std::int64_t* integer = op.operands[at].as_integer()) return static_cast<double>(*integer);
  if (const double* real = op.operands[at].as_real()) return *real;
  return std::nullopt;
}

bool is_type3(const syntax::Object& font) {
  const syntax::Dictionary* dict = font.as_dictionary();
  if (dict == nullptr && font.as_stream() != nullptr) dict = &font.as_stream()->dict();
  if (dict == nullptr) return false;
  const auto subtype = syntax::dict_get_name(*dict, "Subtype");
  return subtype && *subtype == "Type3";
}

// Where each glyph came from: the page operation that showed it, how (0 in a content
// object of the page, 1 inside a form, 2 from no content object) and its object.
struct GlyphPlace {
  std::optional<std::uint64_t> op;
  std::optional<std::uint32_t> object;
  std::uint8_t tag = 2;
};

struct ObjectFacts {
  std::vector<std::uint64_t> glyphs;  // indexes into the page's glyphs, in order
};

// The reasons, items and counts of one page, built object by object.
class PageFinder {
 public:
  PageFinder(const Document& document, const PageTextFacts& facts, content::PageContent& content,
             const syntax::Object* resources, SanitiseOptions& options, WorkBudget& budget, PageLocation page)
      : store_(document.store()),
        reader_(document.reader()),
        facts_(facts),
        content_(content),
        resources_(resources),
        options_(options),
        budget_(budget),
        page_(page) {}

  std::expected<void, OpError> run(const MarkedContentStates& states, const std::vector<content::TextOrigin>& origins);
  HiddenFindings& findings() { return findings_; }

 private:
  // How far marks may reach beyond an object's box, before the page's user unit is applied. When
  // it is not known, a box outside the view counts as near the edge and is not removed for its
  // position.
  struct Margin {
    double value = 0;
    bool known = true;
  };

  std::expected<bool, OpError> shows_type3(const content::ContentObject& object, const ObjectFacts& glyphs);
  std::expected<Margin, OpError> margin_of(const content::ContentObject& object, const ObjectFacts& glyphs);
  std::expected<void, OpError> examine(const content::ContentObject& object, const ObjectFacts& glyphs);
  std::expected<void, OpError> examine_text(const content::ContentObject& object, const ObjectFacts& glyphs,
                                           const Margin& margin, bool off_page, bool near_edge);
  void remove_content_object(const content::ContentObject& object, std::vector<SanitiseItem> items);
  SanitiseItem item(SanitiseItemKind kind, std::string_view subtype, std::optional<std::uint32_t> object) const {
    return SanitiseItem{kind, object, page_.object, page_.index, std::string(subtype), std::nullopt};
  }
  // An operation that is absent or out of range counts as visible, so missing layer information
  // never leads to a removal.
  OcState op_state(std::optional<std::uint64_t> op) const {
    return op && *op < op_states_.size() ? op_states_[*op] : OcState::Visible;
  }
  bool glyph_is_removed(std::uint64_t glyph) const;
  void count_kept_text();

  const cos::ObjectStore& store_;
  const cos::Reader& reader_;
  const PageTextFacts& facts_;
  content::PageContent& content_;
  const syntax::Object* resources_;
  SanitiseOptions& options_;
  WorkBudget& budget_;
  PageLocation page_;
  HiddenFindings findings_;
  KeptCounts counts_;
  // A view into the states given to run, which must outlive its use here.
  std::span<const OcState> op_states_;
  OpObjects op_objects_;
  // Runs parallel to the page's glyphs, one place for each index.
  std::vector<GlyphPlace> places_;
  // The cut glyphs of each text object, by glyph index.
  std::set<std::uint64_t> cut_glyphs_;
  // Keyed by object number and generation and kept for the whole page, so a font shared by many
  // text objects is loaded once.
  std::map<std::pair<std::uint32_t, std::uint16_t>, bool> type3_fonts_;
};

// Looks in two places: the fonts of the placed glyphs, and the fonts selected by name in the
// object's operations. The second finds fonts that have no placed glyph to show for them.
std::expected<bool, OpError> PageFinder::shows_type3(const content::ContentObject& object, const ObjectFacts& glyphs) {
  for (const std::uint64_t glyph : glyphs.glyphs) {
    const std::optional<text::FontObject>& font = facts_.glyphs.context(facts_.glyphs[glyph]).font_object;
    if (!font) continue;
    auto [slot, fresh] = type3_fonts_.try_emplace({font->number, font->generation}, false);
    if (fresh) {
      auto loaded = cos::resolve_owned(reader_, syntax::Object(syntax::ObjectId{font->number, font->generation}));
      if (!loaded) return std::unexpected(OpError(std::move(loaded.error())));
      slot->second = *loaded && **loaded != nullptr && is_type3(***loaded);
    }
    if (slot->second) return true;
  }
  std::vector<std::string> names;
  const auto first = std::min<std::uint64_t>(object.first_op, content_.ops.size());
  // Clamping the end between the start and the operation count keeps the span valid even for a
  // reversed range: first 5 and end 3 give an empty span at 5.
  const auto end = std::clamp<std::uint64_t>(object.end_op, first, content_.ops.size());
  collect_tf_font_names(names, std::span(content_.ops).subspan(first, end - first));
  for (const std::string& name : names) {
    OSMIRA_TRY(const auto found, resource_by_name(store_, resources_, content::category::kFont, name));
    if (found && is_type3(found->value)) return true;
  }
  return false;
}

std::expected<PageFinder::Margin, OpError> PageFinder::margin_of(const content::ContentObject& object,
                                                                 const ObjectFacts& glyphs) {
  // Without a graphics state there is no scale or line width to reckon with.
  if (!object.last_state) return Margin{0, false};
  const content::GraphicsParams& state = *object.last_state;
  const double columns = column_length(state.ctm);
  switch (object.kind) {
    case ContentObjectKind::Text: {
      OSMIRA_TRY(const bool type3, shows_type3(object, glyphs));
      // The glyphs of a Type 3 font are content streams of their own and can paint well beyond the
      // font size, so no margin would be reliable.
      if (type3) return Margin{0, false};
      double largest_glyph = 0;
      for (const std::uint64_t glyph : glyphs.glyphs)
        largest_glyph = std::max(largest_glyph, std::abs(facts_.glyphs.context(facts_.glyphs[glyph]).size));
      double line_width = std::abs(state.line_width);
      // The width may differ between the start and the end of the object; the larger one is used
      // so that the margin is not too small.
      if (object.start_state) line_width = std::max(line_width, std::abs(object.start_state->line_width));
      // Text render modes 1, 2, 5 and 6 stroke the glyph outlines, which adds ink outside them.
      bool strokes = state.render_mode == 1 || state.render_mode == 2 || state.render_mode == 5 ||
                     state.render_mode == 6;
      // The object may change its line width or render mode midway and set it back before its end,
      // so the states at both ends aren't enough. One stroking mode anywhere in it makes the whole
      // object count as stroked.
      for (std::uint64_t op = object.first_op; op < object.end_op && op < content_.ops.size(); ++op) {
        const content::ContentOp& operation = content_.ops[op];
        const auto value = number_operand(operation, 0);
        if (!value) continue;
        if (operation.op().kind == OperatorKind::LineWidth) line_width = std::max(line_width, std::abs(*value));
        if (operation.op().kind == OperatorKind::RenderMode)
          strokes = strokes || *value == 1 || *value == 2 || *value == 5 || *value == 6;
      }
      // Half of a stroke lies outside the outline: a line width of 2 at scale 3 adds 3. With a
      // glyph size of 12 as the larger size, the margin becomes 15.
      const double stroke = strokes ? 0.5 * line_width * columns : 0;
      return Margin{std::max(largest_glyph, std::abs(state.font_size) * columns) + stroke, true};
    }
    case ContentObjectKind::Path:
      // A mitred corner reaches as far as half the line width times the miter limit, and a square
      // cap as far as half the width times the root of 2. Width 2 at scale 1 with a limit of 10
      // gives 10.
      return Margin{0.5 * std::abs(state.line_width) * columns * std::max(state.miter_limit, std::sqrt(2.0)), true};
    case ContentObjectKind::Image:
    case ContentObjectKind::Shading:
      return Margin{0, true};
    case ContentObjectKind::Form:
    case ContentObjectKind::XObject:
      break;
  }
  // The box is in the view already: undo the scaling every margin gets below.
  if (!object.bounds) return Margin{0, true};
  // A box 100 wide and 40 high on a page with user unit 2 gives 50, which examine multiplies back
  // to 100. Such an object must thus lie its own larger side away from the view to be off the
  // page.
  const double size = std::max(std::abs(object.bounds->x2 - object.bounds->x1), std::abs(object.bounds->y2 - object.bounds->y1));
  return Margin{size / facts_.user_unit, true};
}

std::expected<void, OpError> PageFinder::run(const MarkedContentStates& states,
                                             const std::vector<content::TextOrigin>& origins) {
  op_states_ = states.ops;
  op_objects_ = op_object_map(content_);
  std::map<std::uint32_t, const content::ContentObject*> by_id;
  for (const content::ContentObject& object : content_.objects) by_id.emplace(object.id, &object);

  std::map<std::uint32_t, ObjectFacts> object_glyphs;
  places_.resize(facts_.glyphs.size());
  for (std::size_t glyph = 0; glyph < facts_.glyphs.size(); ++glyph) {
    const std::uint32_t shown = facts_.glyphs.context(facts_.glyphs[glyph]).text_show_count;
    GlyphPlace& place = places_[glyph];
    // A glyph whose text operation is not among the origins keeps tag 2, and if it is hidden,
    // count_kept_text counts it as not removable.
    if (shown >= origins.size()) continue;
    place.op = origins[shown].op;
    if (!place.op || *place.op >= op_objects_.size() || !op_objects_[*place.op]) continue;
    place.object = op_objects_[*place.op];
    place.tag = origins[shown].in_form ? 1 : 0;
    const auto found = by_id.find(*place.object);
    // Glyphs inside a form belong to the object that draws the form and can't be cut from it one
    // by one, so they get a place but are not listed with an object.
    if (place.tag == 0 && found != by_id.end() && found->second->kind == ContentObjectKind::Text)
      object_glyphs[*place.object].glyphs.push_back(glyph);
  }

  for (const content::ContentObject& object : content_.objects) {
    OSMIRA_TRY_VOID(budget_.take());
    const auto found = object_glyphs.find(object.id);
    OSMIRA_TRY_VOID(examine(object, found != object_glyphs.end() ? found->second : ObjectFacts{}));
  }

  // From here on the set of removed objects is settled. The loose operations and the alternate
  // text are judged by what is left of the page around them.
  mark_hidden_loose_ops(findings_, content_.ops, states.ops, op_objects_);
  const PropertyListUses uses =
      alternate_text_of_removed_content(findings_, content_, states.sequences, op_objects_, page_);
  // Forms and Type 3 fonts may look up names in the page's resources too, so the properties may be
  // changed only where there are none.
  const bool resources_may_change = !resources_use_forms_or_type3(reader_, resources_);
  OSMIRA_TRY_VOID(strip_alternate_text_properties(store_, content_, resources_, findings_, uses, page_,
                                                  resources_may_change));
  // Comes after the passes above because it asks of each glyph whether its operation or object is
  // being removed.
  count_kept_text();
  push_page_counts(findings_, counts_, page_);
  return {};
}

std::expected<void, OpError> PageFinder::examine(const content::ContentObject& object, const ObjectFacts& glyphs) {
  OSMIRA_TRY(const Margin margin, margin_of(object, glyphs));
  const ViewSize view{facts_.width, facts_.height};
  bool off_page = false;
  bool near_edge = false;
  if (object.bounds) {
    const double x0 = std::min(object.bounds->x1, object.bounds->x2);
    const double x1 = std::max(object.bounds->x1, object.bounds->x2);
    const double y0 = std::min(object.bounds->y1, object.bounds->y2);
    const double y1 = std::max(object.bounds->y1, object.bounds->y2);
    // The bare box is tested first, then the box grown by the margin. With the view starting at 0,
    // a box ending at -5 with a margin of 8 may reach 3 and is near the edge; with a margin of 4
    // it ends at -1 and is off the page.
    if (outside_view(view, x0, y0, x1, y1)) {
      if (!object.last_state || !margin.known) {
        near_edge = true;
      } else {
        const double grow = margin.value * facts_.user_unit;
        off_page = outside_view(view, x0 - grow, y0 - grow, x1 + grow, y1 + grow);
        near_edge = !off_page;
      }
    }
  }

  // The end is exclusive, so the state is that of the last operation. An object with no operations
  // counts as visible.
  OcState state = object.end_op > object.first_op ? op_state(object.end_op - 1) : OcState::Visible;
  std::optional<std::uint32_t> drawn_object;
  if (draws_xobject(object.kind)) {
    // Searches backwards for the operator that draws the object and stops at the first one found.
    // Here op is one past that operator, which also keeps the unsigned index from going below
    // zero.
    for (std::uint64_t op = object.end_op; op > object.first_op; --op) {
      if (op - 1 >= content_.ops.size() || content_.ops[op - 1].op().kind != OperatorKind::PaintXObject) continue;
      OSMIRA_TRY(const auto drawn, xobject_oc_state(store_, content_.ops, op, resources_, options_, budget_));
      if (drawn) {
        // An XObject can name a layer of its own, so it may be hidden although the content around
        // the drawing operator is not.
        state = combined_oc_state(state, drawn->state);
        drawn_object = drawn->object;
        if (drawn->object && options_.tracked_xobjects.contains(*drawn->object))
          findings_.xobjects_met.insert(object.id);
      }
      break;
    }
  }

  // Such a path may still set the clip for what follows, so it is kept wherever it lies: without
  // it, content that was clipped could come into view.
  if (object.kind == ContentObjectKind::Path && object.end_op > object.first_op &&
      object.end_op - 1 < content_.ops.size() && paints_nothing(content_.ops[object.end_op - 1].op().kind)) {
    findings_.kept_objects.push_back(object.id);
    return {};
  }
  // A text object the walk placed no glyph of either shows none (nothing of it is
  // hidden, and taking it out would change the page for nothing) or shows glyphs of
  // a font that did not load, which a renderer may still draw: only its box and layer
  // can tell.
  const bool unplaced_text = object.kind == ContentObjectKind::Text && glyphs.glyphs.empty();
  if (object.kind != ContentObjectKind::Text || unplaced_text) {
    if (near_edge) ++counts_.near_page_edge;
    if (off_page || state == OcState::Hidden) {
      // A hidden layer names the reason even when the object lies off the page as well.
      const SanitiseItemKind kind = state == OcState::Hidden ? SanitiseItemKind::LayerContent : SanitiseItemKind::OffPageContent;
      remove_content_object(object, {item(kind, content_kind_label(object.kind), drawn_object)});
      return {};
    }
    if (state == OcState::Undecided) ++counts_.undecided_layer;
    findings_.kept_objects.push_back(object.id);
    return {};
  }
  return examine_text(object, glyphs, margin, off_page, near_edge);
}

// Decides glyph by glyph, then acts on the whole: no glyph flagged keeps the object, all flagged
// removes it, and anything between asks for a cut. examine sends only objects with at least one
// glyph here, so an empty mask can't pass for a fully flagged one.
std::expected<void, OpError> PageFinder::examine_text(const content::ContentObject& object, const ObjectFacts& glyphs,
                                                      const Margin& margin, bool off_page, bool near_edge) {
  const ViewSize view{facts_.width, facts_.height};
  // A set, so that ten tiny glyphs in one object give one item and not ten.
  std::set<std::pair<SanitiseItemKind, std::string_view>> kinds;
  std::vector<std::uint8_t> mask(glyphs.glyphs.size(), 0);
  bool undecided = false;
  for (std::size_t i = 0; i < glyphs.glyphs.size(); ++i) {
    const std::uint64_t glyph = glyphs.glyphs[i];
    const text::GlyphRecord& record = facts_.glyphs[glyph];
    std::optional<std::string_view> label;
    switch (facts_.reasons[glyph]) {
      case HiddenReason::OffPage: {
        // The glyph's box is outside the view, but its ink could still reach in, so it stays and
        // is counted as near the edge.
        if (!margin.known) {
          near_edge = true;
          break;
        }
        double x0 = record.quad[0].x, x1 = x0, y0 = record.quad[0].y, y1 = y0;
        for (const model::Point& corner : record.quad) {
          x0 = std::min(x0, corner.x);
          x1 = std::max(x1, corner.x);
          y0 = std::min(y0, corner.y);
          y1 = std::max(y1, corner.y);
        }
        const double grow =
            std::max(margin.value, std::abs(facts_.glyphs.context(record).size)) * facts_.user_unit;
        if (outside_view(view, x0 - grow, y0 - grow, x1 + grow, y1 + grow)) {
          label = "off-page";
        } else {
          near_edge = true;
        }
        break;
      }
      case HiddenReason::Tiny:
        label = "tiny";
        break;
      case HiddenReason::LowContrast:
        label = "low-contrast";
        break;
      case HiddenReason::Covered:
        label = "covered";
        break;
      // Invisible and clipped glyphs get no label and so are not removed on that account;
      // count_kept_text counts them by run.
      default:
        break;
    }
    const OcState state = op_state(places_[glyph].op);
    // The first reason that applies is the one reported: the layer, then the position of the whole
    // object, then the glyph's own label.
    if (state == OcState::Hidden) {
      kinds.emplace(SanitiseItemKind::LayerContent, "text");
    } else if (off_page) {
      kinds.emplace(SanitiseItemKind::OffPageContent, "text");
    } else if (label) {
      kinds.emplace(SanitiseItemKind::HiddenText, *label);
    } else {
      // Noted for kept glyphs only, since an undecided layer no longer matters for one removed for
      // another reason.
      undecided = undecided || state == OcState::Undecided;
      continue;
    }
    mask[i] = 1;
  }
  if (undecided) ++counts_.undecided_layer;
  if (near_edge) ++counts_.near_page_edge;

  std::vector<SanitiseItem> items;
  for (const auto& [kind, subtype] : kinds) items.push_back(item(kind, subtype, std::nullopt));
  const auto flagged = static_cast<std::size_t>(std::ranges::count(mask, 1));
  if (flagged == mask.size()) {
    remove_content_object(object, std::move(items));
    return {};
  }
  if (flagged == 0) {
    // Nothing was flagged, but a blend mode or soft mask can change how the text looks from what
    // its own colour suggests, so it is counted for the report.
    if (object.last_state && (object.last_state->blend_mode != 0 || object.last_state->soft_mask_active))
      ++counts_.blended_text;
    findings_.kept_objects.push_back(object.id);
    return {};
  }
  OSMIRA_TRY(auto table, measure_glyph_advances(reader_, options_.fonts, facts_.glyphs, glyphs.glyphs));
  // The table has an entry for each glyph of the object in the order of the mask. When a glyph
  // can't be measured or the cut can't be made, the object is kept whole, hidden glyphs included,
  // and counted as not removable.
  if (!table || !content::can_remove_glyphs(content_, object.id, *table, mask)) {
    ++counts_.not_removable;
    findings_.kept_objects.push_back(object.id);
    return {};
  }
  // The cut glyphs are noted before the mask is moved into the cut; count_kept_text needs them to
  // leave these glyphs out.
  for (std::size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] != 0) cut_glyphs_.insert(glyphs.glyphs[i]);
  }
  findings_.text_cuts.emplace(object.id, content::GlyphCut{std::move(*table), std::move(mask)});
  findings_.items[object.id] = std::move(items);
  return {};
}

void PageFinder::remove_content_object(const content::ContentObject& object, std::vector<SanitiseItem> items) {
  // A refused plan is no error: the object is kept and counted, so the report tells that something
  // hidden stayed.
  if (!plan_content_object_removal(findings_, content_, object.id, std::move(items))) {
    ++counts_.not_removable;
    findings_.kept_objects.push_back(object.id);
  }
}

// A glyph can go in three ways: with its operation, with its object, or by a cut. The object test
// covers glyphs inside forms too, as they go with the object that draws the form.
bool PageFinder::glyph_is_removed(std::uint64_t glyph) const {
  const GlyphPlace& place = places_[glyph];
  if (place.op && findings_.removed_ops.contains(*place.op)) return true;
  if (place.object && findings_.removed_objects.contains(*place.object)) return true;
  return cut_glyphs_.contains(glyph);
}

void PageFinder::count_kept_text() {
  const std::size_t count = facts_.glyphs.size();
  for (const text::ExtractedSpan& run : facts_.runs) {
    // The end is exclusive. Empty runs and those reaching past the glyph list are skipped, which
    // keeps the lookups below in range.
    if (run.glyph_start >= run.glyph_end || run.glyph_end > count) continue;
    bool any_kept = false;
    bool kept_under_annotation = false;
    for (std::uint64_t glyph = run.glyph_start; glyph < run.glyph_end; ++glyph) {
      if (glyph_is_removed(glyph)) continue;
      any_kept = true;
      kept_under_annotation = kept_under_annotation || facts_.covered_by_annotation[glyph];
      const HiddenReason reason = facts_.reasons[glyph];
      const bool hidden = reason == HiddenReason::OffPage || reason == HiddenReason::Tiny ||
                          reason == HiddenReason::LowContrast || reason == HiddenReason::Covered;
      if (!hidden) continue;
      // A hidden glyph of a page object was kept on purpose and counted with it.
      if (places_[glyph].tag == 1) ++counts_.hidden_text_in_form;
      if (places_[glyph].tag == 2) ++counts_.not_removable;
    }
    if (any_kept) {
      // The first glyph stands for the run, and the run counts only if at least one of its glyphs
      // is kept.
      if (facts_.reasons[run.glyph_start] == HiddenReason::Invisible) ++counts_.invisible_text;
      if (facts_.reasons[run.glyph_start] == HiddenReason::Clipped) ++counts_.clipped_text;
    }
    if (kept_under_annotation) ++counts_.covered_by_annotation;
  }
}

}  // namespace finder_detail
}  // namespace

// Copies the plans out of the findings, so that the findings remain complete for the report.
content::ScrubRequest removal_request(const HiddenFindings& findings) {
  content::ScrubRequest request;
  request.delete_objects = findings.removed_objects;
  request.glyph_removals = findings.text_cuts;
  request.drop_ops = findings.removed_ops;
  request.strip_alt_text = findings.alt_text_removed_sequences;
  return request;
}

// Looks up the font and code of each glyph and leaves the measuring to the overload below. An
// empty result means that some glyph has no font object or lies out of range, and the caller then
// keeps the text; an error is returned only for a failed read.
std::expected<std::optional<std::vector<content::GlyphEntry>>, OpError> measure_glyph_advances(
    const cos::Reader& reader, text::FontCache& fonts, const text::GlyphRecords& glyphs,
    std::span<const std::uint64_t> indexes) {
  std::vector<ShownGlyph> shown;
  shown.reserve(indexes.size());
  for (const std::uint64_t index : indexes) {
    if (index >= glyphs.size()) return std::nullopt;
    const text::GlyphRecord& glyph = glyphs[index];
    const std::optional<text::FontObject>& font = glyphs.context(glyph).font_object;
    if (!font) return std::nullopt;
    shown.push_back(ShownGlyph{syntax::ObjectId{font->number, font->generation}, glyph.code, glyph.code_length});
  }
  return measure_glyph_advances(reader, fonts, shown);
}

std::expected<std::optional<std::vector<content::GlyphEntry>>, OpError> measure_glyph_advances(
    const cos::Reader& reader, text::FontCache& fonts, std::span<const ShownGlyph> glyphs) {
  std::vector<content::GlyphEntry> table;
  table.reserve(glyphs.size());
  std::map<std::pair<std::uint32_t, std::uint16_t>, text::SharedFontDecoder> decoders;
  for (const ShownGlyph& glyph : glyphs) {
    // One decoder serves all glyphs of a font. The slot starts empty and stays so if the font
    // can't be used, in which case the whole table is given up, since a gap would put it out of
    // step with the glyphs.
    auto [slot, fresh] = decoders.try_emplace({glyph.font.number, glyph.font.generation});
    if (fresh) {
      auto loaded = cos::resolve_owned(reader, syntax::Object(glyph.font));
      if (!loaded) return std::unexpected(OpError(std::move(loaded.error())));
      const syntax::Dictionary* dict = *loaded && **loaded != nullptr ? (**loaded)->as_dictionary() : nullptr;
      if (dict != nullptr) {
        auto decoder = text::cached_font_decoder(fonts, reader, text::FontKey::of_object(glyph.font), *dict);
        if (!decoder) {
          // Any other decoder failure leaves the slot empty, which leads to an empty result and
          // not to an error.
          if (is_hard_read_failure(decoder.error())) return std::unexpected(OpError(std::move(decoder.error())));
        } else {
          slot->second = std::move(*decoder);
        }
      }
    }
    if (!slot->second) return std::nullopt;
    table.push_back(text::measured_glyph(*slot->second, glyph.code, glyph.code_length));
  }
  return table;
}

// Examines one page and charges the budget for the work, on the paths that give up early too. An
// index outside the tree gives an empty result, while a page that can't be read gives a finding;
// errors are left for hard failures, spent budgets and the like.
std::expected<HiddenContentResult, OpError> find_hidden_content(const Document& document, const model::PageTree& tree,
                                                                std::size_t index, SanitiseOptions& options,
                                                                WorkBudget& budget, UnreadableContentCache& cache,
                                                                FormPageRecord* form_record) {
  if (index >= tree.pages.size() || index >= tree.ids.size()) return HiddenContentResult{};
  const cos::Reader& reader = document.reader();
  const model::PageEntry& entry = tree.pages[index];
  const model::PageHandle page = model::page_at(tree, index);
  const PageLocation location{entry.object ? std::optional(entry.object->number) : std::nullopt,
                              index <= 0xFFFFFFFF ? std::optional(static_cast<std::uint32_t>(index)) : std::nullopt};
  auto geometry = model::page_geometry(page);
  if (!geometry) return std::unexpected(OpError(std::move(geometry.error())));

  // Read before the content is loaded, because the list is the key under which unreadable content
  // is remembered.
  OSMIRA_TRY(std::vector<std::uint32_t> streams, finder_detail::contents_numbers(reader, entry.dict));
  const std::uint64_t page_charge = unreadable_content_charge(reader.limits());
  // Another page with the same streams already ran into a parse limit, so they aren't parsed
  // again. The charge is still taken, so many pages sharing such content can't pass for free.
  if (cache.contains(streams)) {
    OSMIRA_TRY_VOID(budget.take(page_charge));
    return finder_detail::unreadable(location);
  }
  auto loaded = content::load_page_content(reader, entry.dict, tree.ids[index]);
  if (!loaded) {
    if (is_hard_read_failure(loaded.error())) return std::unexpected(OpError(std::move(loaded.error())));
    // Only parse limit failures are remembered and charged in full; any other soft failure costs
    // one unit and is tried again on the next page.
    if (is_parse_limit_failure(loaded.error())) {
      OSMIRA_TRY_VOID(budget.take(page_charge));
      cache.insert(std::move(streams));
    } else {
      OSMIRA_TRY_VOID(budget.take());
    }
    return finder_detail::unreadable(location);
  }
  content::PageContent content = std::move(*loaded);

  content::LocatorTarget target{content, {}, {}, false};
  content::ContentObjectLocator locator(*geometry, target);
  finder_detail::OperationCounter counter;
  FormWalkRecorder forms;
  // Combining the visitors lets one walk serve the locator, the counter and, when the caller wants
  // a record, the form recorder.
  content::PairVisitor counted_with_forms(counter, forms);
  content::PairVisitor extras(locator, form_record != nullptr ? static_cast<content::ContentVisitor&>(counted_with_forms)
                                                              : static_cast<content::ContentVisitor&>(counter));
  auto facts = collect_document_facts(document, page, content.source_text, &extras, options.fonts, &content);
  if (!facts) {
    if (is_hard_read_failure(facts.error())) return std::unexpected(OpError(std::move(facts.error())));
    // The walk may stop partway, and the operators met until then are charged.
    OSMIRA_TRY_VOID(budget.take(counter.count));
    return finder_detail::unreadable(location);
  }
  OSMIRA_TRY_VOID(budget.take(finder_detail::saturating_add(counter.count, facts->glyphs.size())));
  if (form_record != nullptr) *form_record = std::move(forms).finish(*facts);

  // Keeps the inherited resources alive while the finder uses the plain pointer below. It stays
  // empty, and the pointer null, when the page inherits none.
  syntax::SharedObject held_resources;
  if (entry.inherited) {
    OSMIRA_TRY(held_resources, model::inherited_resources(document.reader(), *entry.inherited));
  }
  const syntax::Object* resources = held_resources.get();
  OSMIRA_TRY(const MarkedContentStates states,
             marked_content_oc_states(document.store(), content, resources, options, budget, false));
  finder_detail::PageFinder finder(document, *facts, content, resources, options, budget, location);
  // The locator fills the origins during the walk above, so they can be used only now.
  OSMIRA_TRY_VOID(finder.run(states, target.op_of_text));
  // The content is moved into the plan once the finder is done with it; the finder holds a
  // reference to it and must not run again after this.
  return HiddenContentResult{std::move(finder.findings()), PageRewritePlan{std::move(content), entry, entry.inherited}};
}

}  // namespace osmirapdf::ops
