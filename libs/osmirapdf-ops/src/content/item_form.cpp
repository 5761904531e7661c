/*
 * Turns the spec of an added content object (an image, a shape, a page of another PDF or a text
 * block) into a form object in the store, and separately judges whether a spec's own values are in
 * range. build_item_form confirms that the blobs the spec names were sent, borrows or opens a
 * page's source document, asks the builder whether it can draw the spec, and then lets the builder
 * write the form. FormCache puts a map in front of that path, so specs with equal text share one
 * form. check_content_object_spec looks at the spec alone and is not part of the build path.
 */
#include "osmirapdf/ops/content/item_form.hpp"

#include <cmath>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "marks/mark_text.hpp"
#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/build/builder/added_content.hpp"
#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/cos/security.hpp"
#include "osmirapdf/model/conformance.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/syntax/overloaded.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::ops {

namespace {

namespace object = build::object;

// A blob listed with a null pointer counts as not sent, so code that passed this check may
// dereference the entry.
bool sent(const build::EditBlobs& blobs, const BlobId& blob) {
  const auto found = blobs.find(blob);
  return found != blobs.end() && found->second != nullptr;
}

std::unexpected<OpError> unsent(const BlobId& blob) {
  return std::unexpected(OpError(OpError::Kind::UnknownBlob, "no blob of this edit holds what the content shows", blob));
}

std::unexpected<OpError> invalid_source(std::string message) {
  return std::unexpected(OpError(OpError::Kind::ContentObjectInvalid, std::move(message)));
}

// The document a page spec draws from: one the edit already opened, or its blob
// opened here for this call only.
struct PageSource {
  // Borrowed from the edit's open sources, so that source must outlive this object.
  const cos::ObjectStore* held = nullptr;
  std::optional<cos::ObjectStore> opened;
  // Works the pointer out on each call because a PageSource is moved out of page_source: a stored
  // pointer into `opened` would still aim at the old object. It is null when neither member is
  // set, which is how build_item_form sees that the spec draws on no page.
  const cos::ObjectStore* store() const { return opened ? &*opened : held; }
};

std::expected<PageSource, OpError> page_source(const ItemFormInputs& inputs, const object::Form& form) {
  if (!sent(inputs.blobs, form.blob)) return unsent(form.blob);
  PageSource source;
  // A null map, a blob missing from it and a null entry all lead to the same fallback: the
  // document is opened from its bytes below.
  if (inputs.sources != nullptr) {
    const auto held = inputs.sources->find(form.blob);
    if (held != inputs.sources->end() && held->second != nullptr) source.held = &held->second->store();
  }
  if (source.held == nullptr) {
    // at() can't throw and the pointer isn't null here, since sent() passed for this same blob.
    const syntax::Bytes& bytes = *inputs.blobs.at(form.blob);
    auto reader = cos::open_reader(cos::share_source(std::make_shared<const cos::MemoryByteSource>(bytes)),
                                   cos::OpenOptions{});
    if (!reader) return invalid_source("an added page's PDF does not open: " + reader.error().message());
    source.opened.emplace(std::move(*reader));
  }
  const cos::Reader& reader = source.store()->reader();
  // Goes through store(), so the copy permission is checked for a borrowed document as well as for
  // one opened here.
  if (!cos::copy_permitted(reader.security() ? &*reader.security() : nullptr)) {
    return std::unexpected(OpError(OpError::Kind::OwnerPasswordRequired,
                                   "the added page's PDF forbids copying its content: it needs its owner password"));
  }
  auto tree = model::read_page_tree(reader);
  if (!tree) return invalid_source("an added page's PDF has no readable pages: " + tree.error().message());
  // Page indexes count from zero: in a PDF of 3 pages, 0 to 2 pass and 3 is refused.
  if (form.page >= tree->page_count()) return invalid_source("an added page isn't in its PDF");
  return source;
}

// A font reference that isn't a blob id needs nothing sent and is passed over; the first missing
// blob ends the check.
std::expected<void, OpError> fonts_sent(const build::EditBlobs& blobs, const build::TextBlock& block) {
  for (const build::FontRef& font : block.fonts) {
    if (const auto* blob = std::get_if<BlobId>(&font); blob != nullptr && !sent(blobs, *blob)) return unsent(*blob);
  }
  return {};
}

std::string_view problem_message(build::AppearanceProblem problem) {
  switch (problem) {
    case build::AppearanceProblem::NeedsText:
      return "the text is drawn only in a font sent with it, which the standard fonts cannot stand in for";
    case build::AppearanceProblem::GlyphMissing:
      return "the standard fonts cannot show a character of the text";
    case build::AppearanceProblem::ImageInvalid:
      return "the added content's image or page can't be read";
    case build::AppearanceProblem::FontInvalid:
    case build::AppearanceProblem::FontNotEmbeddable:
      return "the text's font can't be used";
    // Leaves the switch for the closing return, which also answers for a value that matches no
    // case.
    case build::AppearanceProblem::Unavailable:
      break;
  }
  return "no appearance can be drawn here";
}

std::unexpected<OpError> no_builder() {
  return std::unexpected(OpError(OpError::Kind::AppearanceUnavailable, "no appearance can be drawn here"));
}

}  // namespace

std::expected<syntax::ObjectId, OpError> build_item_form(cos::ObjectStore& store, const ItemFormInputs& inputs,
                                                         const build::ContentObjectSpec& spec) {
  // Tested before anything else because both builder calls below dereference it.
  if (inputs.builder == nullptr) return no_builder();
  // Declared outside the form branch because the request borrows its store until the builder has
  // returned.
  PageSource source;
  if (const auto* image = std::get_if<object::Image>(&spec); image != nullptr && !sent(inputs.blobs, image->blob)) {
    return unsent(image->blob);
  }
  if (const auto* text = std::get_if<json::Newtype<build::TextBlock>>(&spec)) {
    OSMIRA_TRY_VOID(fonts_sent(inputs.blobs, text->value));
  }
  if (const auto* form = std::get_if<object::Form>(&spec)) {
    OSMIRA_TRY(source, page_source(inputs, *form));
  }
  OSMIRA_TRY(const model::ContentColourTarget target, model::read_conformance_context(store.reader()));
  // Converts by number, so the two enums must give matching modes the same value; reordering one
  // of them would pick another colour mode without an error.
  const auto mode = static_cast<build::ColourModel>(target);

  // Asked before the builder is handed the store, so a refused spec adds no form to it.
  if (const auto problem = inputs.builder->check_content_appearance(spec, &inputs.blobs, source.store() != nullptr)) {
    return std::unexpected(OpError(build::added_content_problem_error(*problem), std::string(problem_message(*problem))));
  }
  const build::AddedContentRequest request{
      .spec = spec, .blobs = &inputs.blobs, .source = source.store(), .colour_mode = mode};
  auto built = inputs.state != nullptr ? inputs.builder->content_appearance_with_state(store, request, *inputs.state)
                                       : inputs.builder->content_appearance(store, request);
  if (!built) return std::unexpected(OpError(std::move(built.error())));
  return *built;
}

// The key covers the spec only, not the store or the inputs. Object ids mean something in one
// store alone, so a cache must not be shared between stores.
std::string FormCache::key_of(const build::ContentObjectSpec& spec) { return build::write_content_object_spec(spec); }

std::optional<syntax::ObjectId> FormCache::find(const std::string& key) const {
  const auto found = forms_.find(key);
  if (found == forms_.end()) return std::nullopt;
  return found->second;
}

// A second insert under the same key replaces the earlier id.
void FormCache::insert(std::string key, syntax::ObjectId form) { forms_.insert_or_assign(std::move(key), form); }

std::expected<syntax::ObjectId, OpError> FormCache::form_for(cos::ObjectStore& store, const ItemFormInputs& inputs,
                                                             const build::ContentObjectSpec& spec) {
  std::string key = key_of(spec);
  if (const auto cached = find(key)) return *cached;
  // A failed build returns here before the insert, so errors aren't cached and the next call tries
  // again.
  OSMIRA_TRY(const syntax::ObjectId form, build_item_form(store, inputs, spec));
  insert(std::move(key), form);
  return form;
}

namespace {

constexpr double kMaxCoordinate = 1'000'000;

// At most 10^6 from 0 either way; NaN is not.
bool within(double value) { return std::abs(value) <= kMaxCoordinate; }
bool within(const build::Point& p) { return within(p.x) && within(p.y); }
// The comparisons are strict, so a box with x1 = 5 and x2 = 5 is refused, as is one with swapped
// corners.
bool ordered_box(const model::Rect& r) {
  return within(r.x1) && within(r.y1) && within(r.x2) && within(r.y2) && r.x1 < r.x2 && r.y1 < r.y2;
}

bool crop_valid(const model::Rect& c) {
  return std::isfinite(c.x1) && std::isfinite(c.y1) && std::isfinite(c.x2) && std::isfinite(c.y2) && 0 <= c.x1 &&
         c.x1 < c.x2 && c.x2 <= 1 && 0 <= c.y1 && c.y1 < c.y2 && c.y2 <= 1;
}

// Whether the path can be drawn, and whether it can be filled.
struct PathVerdict {
  bool valid = false;
  bool fillable = false;
};

PathVerdict path_verdict(const build::PathSpec& path) {
  return std::visit(
      syntax::Overloaded{
          [](const build::path::Line& line) {
            // Exact comparison: only a line whose two ends are the same point is refused for its
            // length. A line is never fillable.
            const bool distinct = !(line.from.x == line.to.x && line.from.y == line.to.y);
            return PathVerdict{within(line.from) && within(line.to) && distinct, false};
          },
          [](const build::path::Rectangle& shape) {
            const model::Rect& r = shape.rect;
            // The largest radius is half the shorter side, so a 100 by 40 box takes up to 20.
            // Swapped corners make this negative, and then no radius fits.
            const double half_side = std::min(r.x2 - r.x1, r.y2 - r.y1) / 2;
            const bool radius = std::isfinite(shape.radius) && shape.radius >= 0 && shape.radius <= half_side;
            return PathVerdict{ordered_box(r) && radius, true};
          },
          [](const build::path::Ellipse& shape) { return PathVerdict{ordered_box(shape.rect), true}; },
          [](const build::path::Polygon& polygon) {
            const std::size_t n = polygon.points.size();
            // A closed polygon needs 3 points and an open one 2. The loop condition includes
            // `valid`, so it doesn't run after a bad count and stops at the first point out of
            // range.
            bool valid = n >= (polygon.closed ? 3U : 2U) && n <= 10'000;
            for (std::size_t i = 0; valid && i < n; ++i) valid = within(polygon.points[i]);
            return PathVerdict{valid, polygon.closed};
          },
      },
      path);
}

bool shape_valid(const object::Shape& shape) {
  const PathVerdict path = path_verdict(shape.path);
  if (!path.valid) return false;
  // A shape must have a fill or a stroke, and the fill is accepted only where the path can hold
  // one: an open polygon with a fill is refused.
  if (!shape.fill && !shape.stroke) return false;
  if (shape.fill && !path.fillable) return false;
  if (shape.stroke) {
    const double w = shape.stroke->width;
    // Written as a negated range so that a NaN width, which fails each comparison, is refused too.
    if (!(w > 0 && w <= 144)) return false;
  }
  return true;
}

bool text_valid(const build::TextBlock& block) {
  const auto sized = [](double v) { return v > 0 && v <= kMaxCoordinate; };
  if (!sized(block.width) || !sized(block.height)) return false;
  if (!(block.size >= 1 && block.size <= 500)) return false;
  bool shown = false;
  std::vector<std::string_view> texts;
  texts.reserve(block.runs.size());
  for (const build::TextSpan& run : block.runs) {
    // One run with something other than white space is enough; a block with no runs, or with blank
    // runs only, is refused.
    shown = shown || !syntax::trim_unicode_white_space(run.text).empty();
    texts.push_back(run.text);
  }
  // The limit applies to the runs taken together, not to each run.
  if (!shown || count_characters(texts) > 100'000) return false;
  if (block.fonts.size() > 8) return false;
  // Starts at 1 because the first font may be of either kind, while the ones after it must be
  // blobs.
  for (std::size_t i = 1; i < block.fonts.size(); ++i) {
    if (!std::holds_alternative<BlobId>(block.fonts[i])) return false;
  }
  return true;
}

}  // namespace

bool check_content_object_spec(const build::ContentObjectSpec& spec) {
  return std::visit(syntax::Overloaded{
                        [](const object::Image& image) { return !image.crop || crop_valid(*image.crop); },
                        [](const object::Shape& shape) { return shape_valid(shape); },
                        [](const object::Form&) { return true; },
                        [](const json::Newtype<build::TextBlock>& text) { return text_valid(text.value); },
                    },
                    spec);
}

}  // namespace osmirapdf::ops
