/*
 * Turns a page's content into a list of glyphs in page space, grouped by the content object that
 * draws them, and answers questions about runs and lines of that text. page_text_context comes
 * first and builds the state the others share. resolve_text_run then checks a glyph range of one
 * object and stores its font, decoded, in that context; text_run_info describes the resolved run
 * and needs that stored font. text_lines needs just the context and an object. Failures come back
 * as OpError values, and an error met on the way ends the call.
 */
#include "osmirapdf/ops/text/text_runs.hpp"

#include <cmath>

#include "osmirapdf/content/edit/edits.hpp"
#include "osmirapdf/content/load.hpp"
#include "osmirapdf/content/locator.hpp"
#include "osmirapdf/content/walk.hpp"
#include "osmirapdf/model/page_geometry.hpp"
#include "osmirapdf/ops/pages/page_ref.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "osmirapdf/text/font_embedding.hpp"
#include "osmirapdf/text/font_reuse.hpp"

namespace osmirapdf::ops {

namespace {

// The margin check_glyph_orientation allows above zero, so rounding noise in a cross product
// doesn't refuse a glyph.
constexpr double kTinyLength = 2.220446049250313e-16;
// A fraction of the glyph's size: at size 10 a glyph may lie up to 4.5 off a line's baseline and
// still belong to it.
constexpr double kSameLine = 0.45;

OpError run_refused(std::string message) { return OpError(OpError::Kind::InvalidOp, std::move(message)); }

model::Point point_minus(model::Point a, model::Point b) { return {a.x - b.x, a.y - b.y}; }

// The glyphs of the walk in page space: the extraction gives the view, whose y runs
// down and which a page's /Rotate turns.
std::vector<TextGlyph> page_glyphs(const text::GlyphRecords& records, const model::PageGeometry& geometry,
                                   const content::LocatorTarget& target) {
  const model::Matrix to_page = model::view_to_page_matrix(geometry);
  std::vector<TextGlyph> glyphs;
  glyphs.reserve(records.size());
  for (const text::GlyphRecord& record : records.all()) {
    const text::GlyphContext& context = records.context(record);
    TextGlyph glyph;
    glyph.show = context.text_show_count;
    // A show operator with no entry in the locator's list leaves the object empty, and the glyph
    // is then absent from object_glyphs.
    if (glyph.show < target.object_of_text.size()) glyph.object = target.object_of_text[glyph.show];
    glyph.font = context.font_object;
    glyph.font_name = context.font_name;
    glyph.code = record.code;
    glyph.code_length = record.code_length;
    glyph.text = records.text(record);
    glyph.origin = model::transform_point(to_page, record.origin);
    // The advance is a vector, so both its ends are transformed and subtracted. The matrix's
    // translation cancels out; transforming the advance as if it were a point would add it in.
    const model::Point end = model::transform_point(
        to_page, model::Point{record.origin.x + record.advance.x, record.origin.y + record.advance.y});
    glyph.advance = point_minus(end, glyph.origin);
    // The records run lower-left, lower-right, upper-right, upper-left.
    glyph.quad = {model::transform_point(to_page, record.quad[3]), model::transform_point(to_page, record.quad[2]),
                  model::transform_point(to_page, record.quad[0]), model::transform_point(to_page, record.quad[1])};
    glyph.size = context.size;
    glyph.colour = context.colour;
    glyph.mcid = context.mcid;
    glyph.replacement = context.actual_text.has_value();
    glyphs.push_back(glyph);
  }
  return glyphs;
}

// The pointers lead into the given vector and hold only while it isn't resized or destroyed.
// Indexes past its end are skipped, so the result can be shorter than the list asked for, or
// empty.
std::vector<const TextGlyph*> glyphs_at(const std::vector<TextGlyph>& glyphs, std::span<const std::uint64_t> indexes) {
  std::vector<const TextGlyph*> out;
  out.reserve(indexes.size());
  for (const std::uint64_t index : indexes) {
    if (index < glyphs.size()) out.push_back(&glyphs[index]);
  }
  return out;
}

}  // namespace

std::expected<PageTextContext, OpError> page_text_context(const Document& document, const records::ElementId& page) {
  const cos::Reader& reader = document.reader();
  PageTextContext context;
  OSMIRA_TRY(model::PageTree pages, model::read_page_tree(reader));
  context.pages = std::make_shared<const model::PageTree>(std::move(pages));
  const std::optional<model::PageHandle> handle = model::page_by_id(*context.pages, page);
  if (!handle) return std::unexpected(unknown_page(page));
  context.page = *handle;
  context.page_id = page;
  OSMIRA_TRY(context.content, content::load_page_content(reader, handle->entry->dict, page));
  OSMIRA_TRY(context.geometry, model::page_geometry(*handle));

  // One walk over the parsed content's own text, so that the locator meets the
  // parsed operations at their offsets and every glyph learns its object.
  context.font_cache = std::make_shared<text::FontCache>();
  // The lists start empty and are filled while the content is walked, so object_of_text means
  // something only after walk_content has returned.
  content::LocatorTarget target{context.content, {}, {}, false};
  content::ContentObjectLocator locator(context.geometry, target);
  text::ExtractionDevice device(context.geometry, reader, *context.font_cache, &locator);
  device.reserve_for_content(context.content.source_text.size());
  OSMIRA_TRY(const syntax::SharedObject resources, model::inherited_resources(*handle));
  // A page dictionary without an object of its own gives a location with no number.
  const content::ContentLocation location{handle->entry->object ? std::optional(handle->entry->object->number)
                                                                : std::nullopt};
  OSMIRA_TRY_VOID(content::walk_content(content::WalkContext(reader, device), context.content.source_text,
                                        resources, location));
  // The device keeps its own first error apart from the walk's result, so a walk that succeeded
  // must still be checked before its glyphs are taken.
  if (device.first_error()) return std::unexpected(OpError(*device.first_error()));

  context.records = std::make_shared<const text::GlyphRecords>(std::move(device).take_glyphs());
  context.glyphs = page_glyphs(*context.records, context.geometry, target);
  // Each object's list holds ascending indexes into context.glyphs, in drawing order. The start
  // and end of a run count positions in this list, not on the page.
  for (std::uint64_t index = 0; index < context.glyphs.size(); ++index) {
    if (const auto object = context.glyphs[index].object) context.object_glyphs[*object].push_back(index);
  }
  // Numbers each object's show operators from 0 in drawing order. Shows belonging to objects 7, 7,
  // none, 9, 7 get positions 0, 1, none, 0, 2.
  std::map<std::uint32_t, std::uint32_t> shows_of_object;
  context.show_positions.reserve(target.object_of_text.size());
  for (const std::optional<std::uint32_t>& object : target.object_of_text) {
    context.show_positions.push_back(object ? std::optional(shows_of_object[*object]++) : std::nullopt);
  }
  return context;
}

// The entry is returned by value, since the page tree it was found in is local to this call.
std::expected<model::PageEntry, OpError> find_page_by_id(const Document& document, const records::ElementId& page) {
  OSMIRA_TRY(const model::PageTree pages, model::read_page_tree(document.reader()));
  const std::optional<model::PageHandle> handle = model::page_by_id(pages, page);
  if (!handle) return std::unexpected(unknown_page(page));
  return *handle->entry;
}

// Translates a position in the page's object list into that object's id. The two are separate
// numbers, and the other functions here take the id.
std::expected<std::uint32_t, OpError> object_at_ordinal(const PageTextContext& context, std::uint32_t ordinal) {
  if (ordinal >= context.content.objects.size()) return std::unexpected(OpError::stale_content_object(ordinal));
  return context.content.objects[ordinal].id;
}

// Takes the glyphs from start up to but not including end, counted within the object. The context
// isn't const because a font met for the first time is decoded and stored in it.
std::expected<ResolvedRun, OpError> resolve_text_run(PageTextContext& context, const Document& document,
                                                     std::uint32_t object, std::uint32_t start, std::uint32_t end) {
  // Gives the reference below something lasting to bind to when the object draws no glyphs.
  static const std::vector<std::uint64_t> kNoGlyphs;
  const auto listed = context.object_glyphs.find(object);
  const std::vector<std::uint64_t>& indexes = listed == context.object_glyphs.end() ? kNoGlyphs : listed->second;
  // Refuses an empty run, so the calls to front() below have an element. An object without glyphs
  // has size 0 and fails here for every range; one with 5 glyphs accepts 0 to 5 but not 5 to 5 or
  // 3 to 6.
  if (start >= end || end > indexes.size()) return std::unexpected(run_refused("the run's glyphs aren't among the object's"));
  ResolvedRun run;
  run.object = object;
  run.object_glyphs = indexes;
  run.run_glyphs.assign(indexes.begin() + start, indexes.begin() + end);

  const std::vector<TextGlyph>& glyphs = context.glyphs;
  const auto valid = [&](std::uint64_t index) { return index < glyphs.size(); };
  if (!valid(run.run_glyphs.front())) return std::unexpected(run_refused("the run's glyphs aren't drawn by one show operator"));
  const TextGlyph& first = glyphs[run.run_glyphs.front()];
  for (const std::uint64_t index : run.run_glyphs) {
    if (!valid(index) || glyphs[index].show != first.show) {
      return std::unexpected(run_refused("the run's glyphs aren't drawn by one show operator"));
    }
  }
  for (const std::uint64_t index : run.run_glyphs) {
    // A run whose first glyph has no font object is refused too, which is what lets first.font be
    // dereferenced after the loop.
    if (!first.font || glyphs[index].font != first.font) return std::unexpected(run_refused("the run's glyphs aren't in one font"));
  }
  run.font = {first.font->number, first.font->generation};

  // Codes are gathered from the whole page, not just from this run, because the stored result also
  // serves later runs in the same font.
  if (!context.decoded_fonts.contains(run.font)) {
    std::vector<text::ShownCode> codes;
    for (const TextGlyph& glyph : glyphs) {
      if (glyph.font == first.font) codes.push_back({glyph.code, glyph.code_length});
    }
    OSMIRA_TRY(text::FontReusePlan plan,
               text::font_dict_kind(*context.font_cache, document.reader(),
                                    syntax::ObjectId{run.font.first, run.font.second}, codes));
    context.decoded_fonts.emplace(run.font, decoded_font(std::move(plan)));
  }
  if (const content::ContentEditResult ops = content::check_object_ops(context.content, object); !ops) {
    return std::unexpected(OpError::content_not_editable(static_cast<std::uint8_t>(ops.error())));
  }
  // An empty result means the run can be edited; otherwise the reason becomes the error's code.
  if (const auto reason = run_editability(context.decoded_fonts, glyphs, run.run_glyphs, run.font)) {
    return std::unexpected(OpError::content_not_editable(*reason));
  }
  return run;
}

// Refuses glyphs whose outline is mirrored on the page. Indexes past the end of the list are
// passed over, not refused.
std::expected<void, OpError> check_glyph_orientation(std::span<const TextGlyph> glyphs,
                                                     std::span<const std::uint64_t> indexes) {
  for (const std::uint64_t index : indexes) {
    if (index >= glyphs.size()) continue;
    const auto& [p0, p1, p2, p3] = glyphs[index].quad;
    (void)p2;
    // The corners run upper-left, upper-right, lower-left, lower-right. This is the cross product
    // of the top edge and the diagonal to the lower-right: a glyph 5 wide and 10 high gives -10 *
    // 5 - 5 * 0 = -50 and passes. Rotation keeps the sign, while mirroring it left to right gives
    // +50.
    const double turn = (p3.y - p0.y) * (p1.x - p0.x) - (p3.x - p0.x) * (p1.y - p0.y);
    if (turn > kTinyLength) return std::unexpected(OpError::content_not_editable(kTurnedText));
  }
  return {};
}

// The run must come from resolve_text_run on the same context with the same object, start and end;
// those three are copied into the result unchecked.
std::expected<TextRunInfo, OpError> text_run_info(const PageTextContext& context, std::uint32_t object,
                                                  std::uint32_t start, std::uint32_t end, const ResolvedRun& run) {
  const DecodedFont* font = find_decoded_font(context.decoded_fonts, run.font.first, run.font.second);
  if (font == nullptr) return std::unexpected(run_refused("the font wasn't read"));
  const std::vector<const TextGlyph*> glyphs = glyphs_at(context.glyphs, run.run_glyphs);
  if (glyphs.empty()) return std::unexpected(run_refused("setTextStyle's run has no glyphs"));
  // Colour, font name, size, origin and tagging are those of the first glyph, even if later glyphs
  // in the run differ.
  const TextGlyph& first = *glyphs.front();
  TextRunInfo info;
  info.colour = first.colour;
  info.font_name = first.font_name ? *first.font_name : std::string();
  info.text = run_text(glyphs);
  // The entries are built from all the object's glyphs, not just the run's.
  info.glyph_entries = run_glyph_entries(context.glyphs, run.object_glyphs, *font);
  info.start = start;
  info.end = end;
  info.size = first.size;
  info.direction = writing_direction(glyphs);
  info.extent = run_extent(glyphs);
  info.origin = first.origin;
  info.object = object;
  info.tagged = first.mcid.has_value();
  return info;
}

// Groups an object's glyphs into lines in drawing order. A glyph is compared with the latest line
// alone, so text that returns to an earlier baseline opens a new entry.
std::vector<TextLine> text_lines(const PageTextContext& context, std::uint32_t object) {
  const auto listed = context.object_glyphs.find(object);
  if (listed == context.object_glyphs.end()) return {};
  const std::vector<const TextGlyph*> glyphs = glyphs_at(context.glyphs, listed->second);
  if (glyphs.empty()) return {};
  const model::Point d = writing_direction(glyphs);
  const model::Point o = glyphs.front()->origin;
  std::vector<TextLine> lines;
  for (const TextGlyph* glyph : glyphs) {
    const model::Point p = point_minus(glyph->origin, o);
    // Positions are measured from the first glyph's origin, along and across the writing
    // direction. With direction (1, 0), a first origin of (100, 700) and a glyph at (106, 686),
    // along is 6 and across is -14. At size 12 the limit is 5.4, so that glyph starts a new line.
    const double along = d.x * p.x + d.y * p.y;
    const double glyph_end = along + d.x * glyph->advance.x + d.y * glyph->advance.y;
    const double across = d.x * p.y - d.y * p.x;
    const std::uint32_t show = glyph->show < context.show_positions.size()
                                   ? context.show_positions[glyph->show].value_or(0)
                                   : 0;
    // The baseline stays that of the line's first glyph, so small shifts from glyph to glyph don't
    // add up to carry the line away.
    if (!lines.empty() && std::abs(lines.back().baseline - across) <= kSameLine * glyph->size) {
      TextLine& line = lines.back();
      line.start = std::fmin(line.start, along);
      line.end = std::fmax(line.end, glyph_end);
      line.first_show = std::min(line.first_show, show);
      line.last_show = std::max(line.last_show, show);
    } else {
      // The two ends are ordered here because an advance against the writing direction puts the
      // glyph's end before its start.
      lines.push_back(TextLine{std::fmin(along, glyph_end), std::fmax(along, glyph_end), across, glyph->size, show, show});
    }
  }
  return lines;
}

std::expected<std::vector<text::EmbeddedFont>, OpError> finish_font_embedding(const text::FontSet& set,
                                                                             cos::ObjectStore& store) {
  auto embedded = text::embed_font(set, store);
  if (!embedded) return std::unexpected(OpError(std::move(embedded.error())));
  return std::move(*embedded);
}

}  // namespace osmirapdf::ops
