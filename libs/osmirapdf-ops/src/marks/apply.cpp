/*
 * Draws page marks (watermarks, backgrounds, headers and footers, Bates numbers) on a set of
 * pages, and replaces them. The execute overloads only pack their arguments into a request;
 * apply_page_mark does the work for all of them. It checks the request, the ids and the image
 * first, settles the layer group the pages share, then for each page lays the mark out, builds one
 * form, stores the mark's record on it and places it or swaps it for the old one. Layers of
 * replaced marks are released after the last page.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "marks/layout.hpp"
#include "marks/mark_groups.hpp"
#include "marks/mark_text.hpp"
#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/model/ocg_registration.hpp"
#include "osmirapdf/ops/added/execute.hpp"
#include "osmirapdf/ops/added/item_record.hpp"
#include "osmirapdf/ops/added/placement.hpp"
#include "osmirapdf/ops/content/item_form.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/marks/execute.hpp"
#include "osmirapdf/ops/matrix_numbers.hpp"
#include "osmirapdf/ops/pages/page_ref.hpp"
#include "osmirapdf/ops/structure/parent_tree.hpp"
#include "osmirapdf/syntax/filters.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::ops {

namespace {

using build::MarkKind;

// Text limits count characters, not bytes, so text in any script gets the same room.
constexpr std::size_t kMostMarkTextCharacters = 1'000;
constexpr std::size_t kMostDisplayNameCharacters = 40;
constexpr double kMostMarkMargin = 10'000;
// Twenty digits are enough for the largest 64-bit number, 18446744073709551615.
constexpr unsigned kMostBatesDigits = 20;

inline constexpr std::string_view kOtherKindMessage =
    "another page has this ID for something of another kind: a mark's ID names one kind on every page";
inline constexpr std::string_view kOwnKindMessage = "a page mark is replaced by one of its own kind";

OpError page_mark_refused() { return OpError(OpError::Kind::InvalidOp, std::string(kMarkRequestMessage)); }

bool short_text(std::string_view text) { return count_characters(text) <= kMostMarkTextCharacters; }

// Each side must lie between 0 and the limit, both included; a NaN or infinite side is refused
// before it is compared.
bool margins_in_range(const build::MarkMargins& margins) {
  return std::ranges::all_of(std::array{margins.top, margins.right, margins.bottom, margins.left},
                             [](double side) { return std::isfinite(side) && side >= 0 && side <= kMostMarkMargin; });
}

bool watermark_in_range(const build::WatermarkSpec& spec) {
  // Both -360 and 360 are still accepted. The text limit below applies to text marks only, as an
  // image mark has no text to measure.
  if (!std::isfinite(spec.angle) || std::fabs(spec.angle) > 360) return false;
  const auto* text = std::get_if<build::mark::Text>(&spec.mark);
  return text == nullptr || short_text(text->text);
}

bool header_footer_in_range(const build::HeaderFooterSpec& spec) {
  if (!margins_in_range(spec.margins) || !short_text(spec.date) || !short_text(spec.file)) return false;
  // At least one slot must hold more than white space, or the mark would show nothing. A blank
  // slot is fine beside a filled one: " " with "Page 1" passes, " " alone does not.
  bool something = false;
  for (const std::optional<std::string>& slot : spec.slots) {
    if (!slot) continue;
    if (!short_text(*slot)) return false;
    something = something || !syntax::trim_unicode_white_space(*slot).empty();
  }
  return something;
}

// The start number has no limit here; stored_spec handles a sum that would overflow.
bool bates_in_range(const build::BatesSpec& spec) {
  return margins_in_range(spec.margins) && spec.digits <= kMostBatesDigits && short_text(spec.prefix) &&
         short_text(spec.suffix);
}

// The ranges the readers leave open; a text's size is checked on each drawing.
bool mark_spec_in_range(const build::PageMarkSpec& spec) {
  // The variant's alternatives stand in the order watermark, background, header and footer, Bates.
  // The numbered std::get calls rely on that order, here and in watermark_of and stored_spec, and
  // would throw on a mismatch.
  switch (build::mark_kind(spec)) {
    case MarkKind::Watermark:
      return watermark_in_range(std::get<0>(spec).value);
    case MarkKind::Background:
      return watermark_in_range(std::get<1>(spec).value);
    case MarkKind::HeaderFooter:
      return header_footer_in_range(std::get<2>(spec).value);
    case MarkKind::Bates:
      return bates_in_range(std::get<3>(spec).value);
  }
  return false;
}

// Watermarks and backgrounds share one spec type, so a null result is how callers tell the other
// two kinds apart. The pointer leads into the spec passed in and lives no longer than it.
const build::WatermarkSpec* watermark_of(const build::PageMarkSpec& spec) {
  if (const auto* watermark = std::get_if<0>(&spec)) return &watermark->value;
  if (const auto* background = std::get_if<1>(&spec)) return &background->value;
  return nullptr;
}

// The first line, without the return before its feed, cut to its first characters.
std::string display_line(std::string_view text) {
  // Without a line feed, find gives npos and substr keeps the whole text.
  text = text.substr(0, text.find('\n'));
  if (text.ends_with('\r')) text.remove_suffix(1);
  std::size_t length = 0;
  for (std::size_t count = 0; count < kMostDisplayNameCharacters && length < text.size(); ++count) {
    // Moves on by whole decoded units, so the cut never falls inside a multi-byte character: 50
    // two-byte characters are cut to 40 of them, 80 bytes.
    length += syntax::utf8_decode_unit(text.substr(length)).length;
  }
  return std::string(text.substr(0, length));
}

syntax::Object bbox_number(double value) {
  if (!std::isfinite(value)) return syntax::Object(std::int64_t{0});
  // Whole numbers are written as integers, so 612.0 becomes 612 while 595.28 stays real. The limit
  // of 1e15 keeps the cast well inside the 64-bit range, where an out-of-range cast would be
  // undefined.
  if (value == std::trunc(value) && std::fabs(value) < 1e15) return syntax::Object(static_cast<std::int64_t>(value));
  return syntax::Object(value);
}

syntax::Dictionary single_entry(std::string_view key, syntax::Object value) {
  syntax::Dictionary dict;
  dict.push_back({syntax::Name(std::string(key)), std::move(value)});
  return dict;
}

// A new group, on and last in the layer list, for a viewer to hide the mark with.
std::expected<syntax::ObjectId, cos::ReadError> add_mark_group(cos::ObjectStore& store,
                                                               const build::PageMarkSpec& spec) {
  syntax::Dictionary group;
  group.push_back({syntax::Name("Type"), syntax::new_name_object("OCG")});
  group.push_back({syntax::Name("Name"), syntax::Object(syntax::pdf_text_string(mark_display_name(spec)))});
  // The usage entry tells a viewer whether the layer is a background or a foreground page element.
  const bool background = build::mark_kind(spec) == MarkKind::Background;
  group.push_back({syntax::Name("Usage"),
                   syntax::Object(single_entry(
                       "PageElement", syntax::Object(single_entry("Subtype", syntax::new_name_object(background ? "BG" : "FG")))))});
  // The group is stored before it is registered, because the registration lists it by its object
  // id.
  OSMIRA_TRY(const syntax::ObjectId id, store.add_object(syntax::Object(std::move(group))));
  OSMIRA_TRY_VOID(model::ensure_ocg_registered(
      store, model::OcgRegistration{.groups = {id}, .on = {id}, .off = {}, .order = {syntax::Object(id)}}));
  return id;
}

// A kept layer takes the new version's name; a group that is no dictionary is left.
std::expected<void, cos::ReadError> rename_mark_group(cos::ObjectStore& store, syntax::ObjectId group,
                                                      const build::PageMarkSpec& spec) {
  OSMIRA_TRY(const std::optional<syntax::SharedObject> stored, store.get_object(group));
  const syntax::Dictionary* dict = stored && *stored ? (*stored)->as_dictionary() : nullptr;
  if (dict == nullptr) return {};
  // Working on a copy of the whole dictionary keeps the group's other entries; only Name changes.
  syntax::Dictionary renamed = *dict;
  syntax::dict_set_object(renamed, "Name", syntax::Object(syntax::pdf_text_string(mark_display_name(spec))));
  return model::replace_with_dictionary(store, group, std::move(renamed));
}

// The result points into the given span, so it is valid only while those items are.
const PlacedItem* first_item_with_id(std::span<const PlacedItem> items, std::string_view id) {
  const auto found = std::ranges::find(items, id, [](const PlacedItem& item) -> std::string_view { return item.record.id; });
  return found == items.end() ? nullptr : &*found;
}

// Each listed page's mark of the id, of the new version's kind, and the layers the
// replaced marks drew in.
std::expected<ReplacedGroups, OpError> check_marks_replaced(const PageMarkRequest& request,
                                                            std::span<const MarkTargetPage> pages) {
  ReplacedGroups replaced;
  for (const MarkTargetPage& page : pages) {
    const PlacedItem* item = first_item_with_id(page.items, request.id.text);
    // One listed page without the mark refuses the whole update, and that happens before anything
    // is written.
    if (item == nullptr || !item->record.mark) {
      return std::unexpected(
          OpError(OpError::Kind::UnknownPageMark, "the page has no page mark with the id " + request.id.text));
    }
    if (build::mark_kind(*item->record.mark) != build::mark_kind(request.spec)) {
      return std::unexpected(OpError(OpError::Kind::InvalidOp, std::string(kOwnKindMessage)));
    }
    // All the layers in use are collected, and the first one found is the one the new version goes
    // on using: pages drawing in groups 12, 15 and 12 give the set {12, 15} with 12 kept.
    if (const auto group = item_group(*item)) {
      replaced.groups.insert(*group);
      if (!replaced.kept) replaced.kept = group;
    }
  }
  return replaced;
}

// What each page's record stores: a Bates mark the page's own first number.
build::PageMarkSpec stored_spec(const build::PageMarkSpec& spec, std::uint64_t ordinal) {
  build::PageMarkSpec stored = spec;
  if (auto* bates = std::get_if<3>(&stored)) {
    std::uint64_t start = 0;
    // A mark starting at 100 stores 102 on the third page, whose ordinal is 2. A sum past the
    // 64-bit range stays at the largest value instead of wrapping to a small number.
    bates->value.start =
        __builtin_add_overflow(bates->value.start, ordinal, &start) ? std::numeric_limits<std::uint64_t>::max() : start;
  }
  return stored;
}

// When known is false the mark shows no image, and size holds only its default.
struct ImageSize {
  bool known = false;
  build::DisplayedSize size;
};

std::expected<ImageSize, OpError> mark_image_size(const build::AppearanceBuilder& builder,
                                                  const build::EditBlobs& blobs, const build::PageMarkSpec& spec) {
  const build::WatermarkSpec* watermark = watermark_of(spec);
  const auto* image = watermark != nullptr ? std::get_if<build::mark::Image>(&watermark->mark) : nullptr;
  if (image == nullptr) return ImageSize{};
  const auto blob = blobs.find(image->blob);
  // An entry with a null blob is treated like a missing one, which also makes the dereference
  // below valid.
  if (blob == blobs.end() || !blob->second) {
    return std::unexpected(
        OpError(OpError::Kind::UnknownBlob, "no blob of this edit holds the image the mark shows", image->blob));
  }
  const auto size = builder.image_size(*blob->second);
  if (!size) {
    return std::unexpected(OpError(OpError::Kind::ContentObjectInvalid, "the mark's image is not one that can be shown"));
  }
  return ImageSize{true, *size};
}

}  // namespace

// Gives the layer its name in add_mark_group and rename_mark_group, for example "Watermark: Draft"
// for a text or "Background image" for a picture.
std::string mark_display_name(const build::PageMarkSpec& spec) {
  switch (build::mark_kind(spec)) {
    case MarkKind::HeaderFooter:
      return "Header and footer";
    case MarkKind::Bates:
      return "Bates number";
    case MarkKind::Watermark:
    case MarkKind::Background:
      break;
  }
  std::string name = build::mark_kind(spec) == MarkKind::Watermark ? "Watermark" : "Background";
  // The switch has returned for the kinds without a watermark spec, so the pointer is not null
  // here.
  const build::WatermarkSpec& watermark = *watermark_of(spec);
  if (const auto* text = std::get_if<build::mark::Text>(&watermark.mark)) return name + ": " + display_line(text->text);
  return name + " image";
}

// For a new mark, a listed page may not use the id at all, while other pages may use it for a mark
// of the same kind. That lets one mark be added to further pages in a later operation under the
// same id. Updates follow the rules of check_marks_replaced instead.
std::expected<ReplacedGroups, OpError> check_mark_ids(const cos::ObjectStore& store, const model::PageTree& tree,
                                                      const PageMarkRequest& request,
                                                      std::span<const MarkTargetPage> pages) {
  if (request.update) return check_marks_replaced(request, pages);
  const std::string_view kind = item_kind_name(request.spec);
  std::vector<bool> listed(tree.page_count(), false);
  for (const MarkTargetPage& page : pages) listed[page.index] = true;
  for (std::size_t index = 0; index < tree.page_count(); ++index) {
    // Listed pages are left to the second loop, whose rule is stricter and has its own error.
    if (listed[index]) continue;
    OSMIRA_TRY(const auto items, find_placed_items(store, tree.pages[index]));
    for (const PlacedItem& item : items) {
      if (item.record.id == request.id.text && (!item.record.mark || item.record.kind != kind)) {
        return std::unexpected(OpError(OpError::Kind::InvalidOp, std::string(kOtherKindMessage)));
      }
    }
  }
  for (const MarkTargetPage& page : pages) {
    for (const PlacedItem& item : page.items) {
      if (item.record.id == request.id.text) {
        return std::unexpected(
            OpError(OpError::Kind::ContentIdInUse, "the id " + request.id.text + " is already used on this page"));
      }
    }
  }
  return ReplacedGroups{};
}

// Gathers a page's drawings into a single form the size of the page frame, so that the page places
// one object however many pieces the mark has.
std::expected<syntax::ObjectId, cos::ReadError> build_mark_form(cos::ObjectStore& store,
                                                                std::span<const MarkDrawing> drawings,
                                                                const MarkFormFrame& frame) {
  syntax::Dictionary dict;
  dict.push_back({syntax::Name("Type"), syntax::new_name_object("XObject")});
  dict.push_back({syntax::Name("Subtype"), syntax::new_name_object("Form")});
  dict.push_back({syntax::Name("BBox"), syntax::Object(syntax::Array{syntax::Object(std::int64_t{0}),
                                                                     syntax::Object(std::int64_t{0}),
                                                                     bbox_number(frame.width),
                                                                     bbox_number(frame.height)})});
  syntax::Dictionary xobjects;
  std::string content;
  for (std::size_t i = 0; i < drawings.size(); ++i) {
    // The same name serves as the resource key and in the content's Do operator; the index keeps
    // the names apart even when two drawings use the same form.
    const std::string name = "M" + std::to_string(i);
    xobjects.push_back({syntax::Name(name), syntax::Object(drawings[i].form)});
    // Each row gets its own artifact marks, so top rows read as header and the others as footer
    // inside one form.
    if (frame.wrap_rows) {
      content += drawings[i].top ? "/Artifact <</Type /Pagination /Subtype /Header>> BDC\n"
                                 : "/Artifact <</Type /Pagination /Subtype /Footer>> BDC\n";
    }
    // The q and Q around each drawing keep its matrix from carrying over to the next one.
    content += "q " + matrix_array(drawings[i].matrix) + " cm /" + name + " Do Q\n";
    if (frame.wrap_rows) content += "EMC\n";
  }
  dict.push_back({syntax::Name("Resources"), syntax::Object(single_entry("XObject", syntax::Object(std::move(xobjects))))});
  if (frame.group) dict.push_back({syntax::Name("OC"), syntax::Object(*frame.group)});
  // As a transparency group the form is composited as one object, so an opacity below 1 applies to
  // the whole mark and overlapping pieces don't show through each other.
  if (frame.transparency) {
    dict.push_back({syntax::Name("Group"), syntax::Object(single_entry("S", syntax::new_name_object("Transparency")))});
  }
  return store.add_object(syntax::Object(syntax::flate_encode_stream(std::move(dict), content)));
}

ExecuteResult apply_page_mark(cos::ObjectStore& store, const build::AppearanceBuilder* builder,
                              const build::EditBlobs& blobs, const PageMarkRequest& request) {
  OSMIRA_TRY_VOID(check_mark_pages(request.pages));
  if (!mark_spec_in_range(request.spec)) return std::unexpected(page_mark_refused());
  if (builder == nullptr) {
    return std::unexpected(OpError(OpError::Kind::AppearanceUnavailable, "page marks are drawn by the appearance builder"));
  }
  OSMIRA_TRY(const model::PageTree tree, model::read_page_tree(store.reader()));
  OSMIRA_TRY(const std::vector<MarkTargetPage> pages, collect_mark_pages(store, tree, request.pages));
  // Both the ids and the image are checked before the layer group is written, so a refusal up to
  // here leaves the store as it was.
  auto replaced = check_mark_ids(store, tree, request, pages);
  if (!replaced) return std::unexpected(std::move(replaced).error());
  OSMIRA_TRY(const ImageSize image, mark_image_size(*builder, blobs, request.spec));

  const MarkKind kind = build::mark_kind(request.spec);
  const build::WatermarkSpec* watermark = watermark_of(request.spec);
  std::optional<syntax::ObjectId> group;
  // Only watermarks and backgrounds can have a layer. An update to a mark that is not hideable
  // leaves group unset, so its forms carry no OC entry even if the old ones did.
  if (watermark != nullptr && watermark->hideable) {
    if (replaced->kept) {
      group = replaced->kept;
      OSMIRA_TRY_VOID(rename_mark_group(store, *group, request.spec));
    } else {
      OSMIRA_TRY(const syntax::ObjectId added, add_mark_group(store, request.spec));
      group = added;
    }
  }
  OSMIRA_TRY(const auto structure, parent_tree_of(store));
  const bool tagged = structure.has_value();
  const bool background = kind == MarkKind::Background;
  const double opacity = watermark != nullptr ? watermark->opacity : 1;

  // One cache serves all the pages, so drawings can be shared between them and not only within one
  // page.
  FormCache cache;
  content::ContentReadings readings;
  std::unique_ptr<AppearanceServiceState> state;
  const ItemFormInputs inputs{.sources = nullptr, .builder = builder, .blobs = blobs, .state = &state};
  for (std::size_t ordinal = 0; ordinal < pages.size(); ++ordinal) {
    const MarkTargetPage& target = pages[ordinal];
    // A page without an object of its own can't be written back by reference, so it is refused.
    if (!target.page.object) return std::unexpected(direct_page(target.page_id));
    // index is the page's place in the document and ordinal its place among the pages being
    // marked: if the marked pages have indexes 4 and 8, their ordinals are 0 and 1.
    const MarkPageInput input{.label = target.label,
                              .width = target.layout.width,
                              .height = target.layout.height,
                              .index = target.index,
                              .page_count = tree.page_count(),
                              .ordinal = ordinal,
                              .image_known = image.known,
                              .image_width = image.size.width,
                              .image_height = image.size.height};
    OSMIRA_TRY(const std::vector<MarkItem> items, layout_page_mark(request.spec, input));
    const ArtifactClass artifact = mark_artifact_class(kind, items);
    std::vector<MarkDrawing> drawings;
    drawings.reserve(items.size());
    for (const MarkItem& item : items) {
      if (!check_content_object_spec(item.spec)) return std::unexpected(page_mark_refused());
      OSMIRA_TRY(const syntax::ObjectId form, cache.form_for(store, inputs, item.spec));
      drawings.push_back(MarkDrawing{form, item.matrix, item.row == MarkRow::Top});
    }
    // Rows are marked inside the form only when a tagged document's header and footer come out as
    // the class Other, with no single class to describe them; otherwise the placement's tag below
    // says it all.
    const MarkFormFrame frame{.group = group,
                              .wrap_rows = tagged && kind == MarkKind::HeaderFooter && artifact == ArtifactClass::Other,
                              .width = target.layout.width,
                              .height = target.layout.height,
                              .transparency = watermark != nullptr && opacity < 1};
    OSMIRA_TRY(const syntax::ObjectId form, build_mark_form(store, drawings, frame));
    const ItemRecord record{.spec = std::nullopt,
                            .mark = stored_spec(request.spec, ordinal),
                            .id = request.id.text,
                            .kind = std::string(item_kind_name(request.spec)),
                            .alt = std::nullopt,
                            .behind = background};
    // The record goes on the form before the form is placed, and it is what later operations read
    // to find the mark by its id and kind.
    OSMIRA_TRY_VOID(write_item_record(store, form, record, request.modified));
    const ItemPlacement placement{
        .tag = tagged ? PlacementTag(placement_tag::PaginationArtifact{static_cast<std::uint8_t>(artifact)})
                      : PlacementTag(placement_tag::None{}),
        .matrix = target.layout.matrix,
        .opacity = opacity,
        .behind = background};
    // An update swaps the form in at the old item's place; a new mark is placed with the streams
    // already drawn behind the page passed along.
    if (request.update) {
      if (const PlacedItem* replaced_item = first_item_with_id(target.items, request.id.text)) {
        OSMIRA_TRY_VOID(replace_placed_form(store, target.page, *replaced_item, form, placement));
      }
    } else {
      const std::vector<syntax::ObjectId> behind = behind_streams(target.items);
      OSMIRA_TRY_VOID(place_added_form(store, target.page, form, placement, behind, &readings));
    }
  }
  // Runs after the loop, when the listed pages already show the new forms. The set also holds a
  // kept group, which those forms may still name.
  OSMIRA_TRY_VOID(release_mark_groups(store, replaced->groups));

  OpChangeRecord change = empty_change_record();
  change.touched = request.pages;
  return change;
}

ExecuteResult execute(EditContext& context, const AddWatermark& args) {
  const build::WatermarkSpec spec{args.mark, args.opacity, args.angle, args.hideable};
  return apply_page_mark(context.document.store(), context.appearance, context.blobs,
                         PageMarkRequest{args.id, args.pages, build::page_mark<MarkKind::Watermark>(spec), args.modified, false});
}

ExecuteResult execute(EditContext& context, const AddBackground& args) {
  // The spec is the same as a watermark's; the kind alone puts the mark behind the page's content
  // and names its layer differently.
  const build::WatermarkSpec spec{args.mark, args.opacity, args.angle, args.hideable};
  return apply_page_mark(context.document.store(), context.appearance, context.blobs,
                         PageMarkRequest{args.id, args.pages, build::page_mark<MarkKind::Background>(spec), args.modified, false});
}

// Despite its name this adds a mark: update is false, so an id already used on a listed page is
// refused and UpdatePageMark is the way to replace it.
ExecuteResult execute(EditContext& context, const SetHeaderFooter& args) {
  const build::HeaderFooterSpec spec{args.slots, args.fonts, args.size, args.color, args.margins, args.date, args.file};
  return apply_page_mark(
      context.document.store(), context.appearance, context.blobs,
      PageMarkRequest{args.id, args.pages, build::page_mark<MarkKind::HeaderFooter>(spec), args.modified, false});
}

ExecuteResult execute(EditContext& context, const ApplyBates& args) {
  // The values are matched to the spec's fields by position, so their order must follow the
  // struct's.
  const build::BatesSpec spec{args.prefix, args.start, args.digits, args.suffix, args.slot,
                              args.fonts,  args.size,  args.color,  args.margins};
  return apply_page_mark(context.document.store(), context.appearance, context.blobs,
                         PageMarkRequest{args.id, args.pages, build::page_mark<MarkKind::Bates>(spec), args.modified, false});
}

// The mark given here replaces the old spec as a whole; nothing of the old version carries over
// except a layer that can be kept.
ExecuteResult execute(EditContext& context, const UpdatePageMark& args) {
  return apply_page_mark(context.document.store(), context.appearance, context.blobs,
                         PageMarkRequest{args.id, args.pages, args.mark, args.modified, true});
}

}  // namespace osmirapdf::ops
