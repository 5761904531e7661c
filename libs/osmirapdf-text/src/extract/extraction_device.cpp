/*
 * Records the glyphs a page shows, with their position, text, colour and marked content, as the
 * content interpreter walks the page. Each text showing finds its font's decoder, opens one
 * context for the state its glyphs share, and then adds a record per character code while moving
 * the text position along. Painting events raise counters that are copied into later contexts, and
 * marked-content events keep a stack that the contexts read. Events other than the request to show
 * text are also passed on to an optional inner visitor. Errors do not stop the walk; the first one
 * is kept.
 */
#include "osmirapdf/text/extraction_device.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "extract/unicode_text.hpp"
#include "fonts/font_reads.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/warning.hpp"
#include "osmirapdf/syntax/overloaded.hpp"
#include "osmirapdf/syntax/text_string.hpp"

namespace osmirapdf::text {
namespace {

constexpr std::uint32_t kCountCap = std::numeric_limits<std::uint32_t>::max();

// Stays at the cap instead of wrapping to zero, so the counts never go backwards.
void bump(std::uint32_t& count) {
  if (count != kCountCap) ++count;
}

double luma(const content::ClampedRgb& c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }

Rgb rgb_of(const content::ClampedRgb& c) { return {c.r, c.g, c.b}; }

// Gives the one colour a reader would see the text in, or none when it can't be told: under a soft
// mask or a blend mode other than 0, for modes that paint nothing, and for colours that don't
// convert.
std::optional<Rgb> text_colour(const content::GraphicsParams& params) {
  if (params.soft_mask_active || params.blend_mode != 0) return std::nullopt;
  const auto fill = [&] { return content::clamped_colour(params.non_stroking_colour); };
  const auto stroke = [&] { return content::clamped_colour(params.stroking_colour); };
  switch (params.render_mode) {
    case 0:
    case 4:
      if (auto c = fill()) return rgb_of(*c);
      return std::nullopt;
    case 1:
    case 5:
      if (auto c = stroke()) return rgb_of(*c);
      return std::nullopt;
    case 2:
    case 6: {
      const auto f = fill();
      const auto s = stroke();
      if (!f || !s) return std::nullopt;
      // Text both filled and stroked reports the darker of the two, so a white fill with a black
      // outline reads as black. On a tie the fill is taken.
      return rgb_of(luma(*f) <= luma(*s) ? *f : *s);
    }
    default:
      return std::nullopt;
  }
}

// The font selected in the state and the reference it was reached through.
struct SelectedFont {
  const syntax::SharedObject* font = nullptr;
  std::optional<syntax::ObjectId> reference;
};

// The font pointer refers into ref, so the result must not outlive the graphics state it came
// from.
SelectedFont selected_font(const content::FontRef& ref) {
  return std::visit(syntax::Overloaded{
                        [](const content::font_ref::None&) { return SelectedFont{}; },
                        [](const content::font_ref::Resource& r) {
                          return SelectedFont{&r.font, r.reference};
                        },
                        [](const content::font_ref::FromExtGState& r) {
                          return SelectedFont{&r.font, r.reference};
                        },
                    },
                    ref);
}

const std::shared_ptr<const std::string>& empty_name() {
  static const auto name = std::make_shared<const std::string>();
  return name;
}

// Maps glyph-space thousandths at a running text-space position into the view.
struct GlyphMapping {
  model::Matrix text_to_page;  // Tm × CTM
  model::ViewTransform view;
  double font_size = 0;
  double scaling = 1;  // Th
  double rise = 0;

  // The same arithmetic as transform_point then point_to_view, written out here: it
  // runs several times for every glyph of a page.
  model::Point map(double px, double py, double u, double v) const {
    const double tx = u / 1000.0 * font_size * scaling + px;
    const double ty = v / 1000.0 * font_size + rise + py;
    const model::Matrix& m = text_to_page;
    const double x = m.a * tx + m.c * ty + m.e;
    const double y = m.b * tx + m.d * ty + m.f;
    const double s = view.scale;
    // Page space has y pointing up and the view has it pointing down, so the unrotated case
    // measures y from the top edge y1. The quarter turns 1 and 3 swap the axes.
    switch (view.rotation & 3) {
      case 1: return {(y - view.y0) * s, (x - view.x0) * s};
      case 2: return {(view.x1 - x) * s, (y - view.y0) * s};
      case 3: return {(view.y1 - y) * s, (view.x1 - x) * s};
      default: return {(x - view.x0) * s, (view.y1 - y) * s};
    }
  }
};

// The width of a simple font's space: code 32 with a known, positive width whose
// text is white space. TeX's fonts put other glyphs at 32 (a visible space, a
// suppressing slash), and their subsets rarely hold one at all.
std::optional<double> space_glyph_width(const FontDecoder& decoder) {
  const SimpleFontData* simple = decoder.simple();
  // Written as a negated comparison so that a width that is not a number is refused too.
  if (simple == nullptr || !simple->width_known[32] || !(simple->widths[32] > 0)) return std::nullopt;
  const auto white = [](std::string_view text) {
    return !text.empty() && is_white_space(first_code_point(text));
  };
  // The prepared code texts decide when the decoder has them. The slower code_to_text is asked
  // only when it has none.
  if (decoder.code_texts) {
    const auto text = decoder.code_texts->text(32);
    if (!text || !white(*text)) return std::nullopt;
  } else if (const auto text = code_to_text(decoder, 32, 1); !text || !white(*text)) {
    return std::nullopt;
  }
  return simple->widths[32];
}

}  // namespace

std::uint32_t GlyphRecords::add_context(GlyphContext context) {
  contexts_.push_back(std::move(context));
  return static_cast<std::uint32_t>(contexts_.size() - 1);
}

void GlyphRecords::add(GlyphRecord glyph, std::string_view text, std::optional<Quad> ink_box) {
  // A glyph belongs to the context added last, so add_context has to be called before the first
  // glyph.
  glyph.context = static_cast<std::uint32_t>(contexts_.size() - 1);
  // The text is kept as an offset and a length into one shared buffer, which stays valid when the
  // buffer grows and moves.
  glyph.text_start = texts_.size();
  glyph.text_length = static_cast<std::uint32_t>(text.size());
  texts_.append(text);
  if (ink_box) {
    glyph.ink_box = static_cast<std::uint32_t>(ink_boxes_.size());
    ink_boxes_.push_back(*ink_box);
  }
  glyphs_.push_back(glyph);
}

ExtractionDevice::ExtractionDevice(const model::PageGeometry& geometry, const cos::Reader& reader,
                                   FontCache& fonts, content::ContentVisitor* inner)
    : geometry_(geometry), reader_(reader), fonts_(fonts), inner_(inner) {}

void ExtractionDevice::reserve_for_content(std::size_t content_bytes) {
  // Text-heavy content spends three to six bytes on a glyph; the cap keeps a huge
  // stream of paths from asking for room it never fills.
  constexpr std::size_t kMostGlyphs = std::size_t{1} << 18;
  // 4,000 bytes of content reserve room for 1,000 glyphs. From about a megabyte on, the cap of
  // 262,144 applies.
  const std::size_t glyphs = std::min(content_bytes / 4, kMostGlyphs);
  glyphs_.reserve(glyphs, glyphs * 2);
}

void ExtractionDevice::keep_error(cos::ReadError error) {
  if (!first_error_) first_error_ = std::move(error);
}

// Looks the font up in this walk's own tables before turning to the shared cache. Returns null
// when no font is selected, when it is not a dictionary or when loading failed, and the text is
// then not recorded.
const FontDecoder* ExtractionDevice::current_decoder(const content::GraphicsState& state) {
  const SelectedFont selected = selected_font(state.params.font);
  if (selected.font == nullptr || *selected.font == nullptr) return nullptr;
  const syntax::Dictionary* dict = dict_of(**selected.font);
  if (dict == nullptr) return nullptr;

  LoadedFontEntry* entry = nullptr;
  if (selected.reference) {
    entry = &walk_indirect_fonts_[{selected.reference->number, selected.reference->generation}];
  } else {
    // A font written directly in the resources has no object number, so the address of its object
    // is the key.
    entry = &walk_fonts_[selected.font->get()];
  }
  // An entry with a font but no decoder is an earlier failure. It returns null again without
  // another load attempt.
  if (entry->font != nullptr) return entry->decoder.get();
  // Set before loading so that a failure is remembered as well. Holding the object also keeps its
  // address from being reused by another font while it serves as a key.
  entry->font = *selected.font;

  const FontKey key =
      selected.reference ? FontKey::of_object(*selected.reference) : FontKey::direct();
  // Asked before the decoder is fetched, since afterwards the font may already be in the cache and
  // would not count as a load.
  if (fonts_.find(key, *dict) == nullptr) ++font_loads_;
  auto decoder = cached_font_decoder(fonts_, reader_, key, *dict);
  if (!decoder) {
    keep_error(std::move(decoder.error()));
    return nullptr;
  }
  entry->decoder = std::move(*decoder);
  return entry->decoder.get();
}

content::TextDisplacement ExtractionDevice::show_text(const content::TextShowing& showing) {
  content::TextDisplacement moved;
  if (const FontDecoder* decoder = current_decoder(showing.state)) {
    record_glyphs(showing, *decoder, moved);
  }
  // Counts showings whose font could not be loaded too. It comes after recording, so a context
  // holds the number of showings before its own.
  bump(text_show_count_);
  return moved;
}

void ExtractionDevice::record_glyphs(const content::TextShowing& showing,
                                     const FontDecoder& decoder,
                                     content::TextDisplacement& moved) {
  const content::GraphicsParams& params = showing.state.params;
  const SelectedFont selected = selected_font(params.font);
  const bool vertical = decoder.composite() != nullptr && decoder.composite()->vertical;

  GlyphMapping mapping{model::matrix_concat(showing.text_matrix, params.ctm), geometry_,
                       params.font_size, params.horizontal_scaling, params.rise};

  GlyphContext context;
  // The stack runs from the outermost entry to the innermost. The innermost mcid wins, the
  // outermost ActualText wins because it replaces everything inside it, and a single artifact
  // entry marks the whole text.
  for (const MarkedContentEntry& entry : marked_) {
    if (entry.mcid) context.mcid = entry.mcid;
    if (entry.actual_text && !context.actual_text) context.actual_text = entry.actual_text;
    context.artifact = context.artifact || entry.artifact;
  }
  if (params.clip) context.clip = model::rect_to_view(geometry_, *params.clip);
  context.colour = text_colour(params);
  context.font_name = decoder.base_font ? decoder.base_font : empty_name();
  if (selected.reference)
    context.font_object = FontObject{selected.reference->number, selected.reference->generation};
  // The height of one text-space unit on the page times the font size: size 12 under a matrix that
  // doubles heights gives 24. Horizontal scaling and the view's scale don't enter.
  context.size = params.font_size * std::hypot(mapping.text_to_page.c, mapping.text_to_page.d);
  context.graphics_count = graphics_count_;
  context.text_show_count = text_show_count_;
  if (const auto space = space_glyph_width(decoder); space && !vertical) {
    // Measured as the distance between two mapped points, so position and rise cancel out and
    // rotation doesn't matter.
    const model::Point from = mapping.map(0, 0, 0, 0);
    const model::Point to = mapping.map(0, 0, *space, 0);
    context.space_width = std::hypot(to.x - from.x, to.y - from.y);
  }
  context.vertical = vertical;
  context.invisible = params.render_mode == 3 || params.render_mode == 7;
  glyphs_.add_context(std::move(context));

  const SimpleFontData* simple = decoder.simple();
  const CompositeFontData* composite = decoder.composite();
  const FontKind kind = simple != nullptr ? FontKind::Simple : FontKind::Composite;
  const CMapKind cmap_kind = composite != nullptr ? composite->cmap_kind() : CMapKind::Identity;
  static const CMap kNoCMap;
  // Points at an empty map unless the font embeds its own, so the pointer can be followed for
  // every font.
  const CMap* cmap = &kNoCMap;
  if (composite != nullptr) {
    if (const CMap* embedded = std::get_if<CMap>(&composite->cmap)) cmap = embedded;
  }

  bool unmapped = false;
  // These refer to the caller's displacement, so moving the position also builds the value
  // show_text returns.
  double& px = moved.tx;
  double& py = moved.ty;
  const double size = params.font_size;
  const double scaling = params.horizontal_scaling;

  std::string made_text;  // the text of a code no table of the decoder holds
  const auto show_string = [&](syntax::BytesView bytes) {
    while (!bytes.empty()) {
      const std::size_t length = next_code_length(kind, cmap_kind, *cmap, bytes);
      // A length that can't be used ends this string, as there is no telling where the next code
      // would start.
      if (length < 1 || length > 4 || length > bytes.size()) return;
      // Each code costs one unit of the budget. Once it runs out, the rest of the string is
      // dropped.
      if (!showing.budget.charge(1)) return;
      std::uint32_t code = 0;
      // Codes are read with the high byte first, so the bytes 01 41 give 0x0141.
      for (std::size_t i = 0; i < length; ++i)
        code = (code << 8) | static_cast<std::uint8_t>(bytes[i]);
      bytes.remove_prefix(length);
      const auto code_length = static_cast<std::uint8_t>(length);

      GlyphRecord glyph;
      glyph.code = code;
      glyph.code_length = code_length;
      glyph.w0 = glyph_advance(decoder, code, code_length);
      double shift_u = 0;
      double shift_v = 0;
      if (vertical) {
        const auto metrics = glyph_vertical_metrics(decoder, code, code_length);
        if (metrics) {
          glyph.w1 = metrics->w1y;
          // Vertical writing places a glyph by its own origin, which lies at (vx, vy) from the
          // horizontal one. Shifting back by that vector puts it on the text position.
          shift_u = -metrics->vx;
          shift_v = -metrics->vy;
        }
      }
      // Word spacing belongs to the single-byte code 32 only. A two-byte code 0x0020 does not get
      // it.
      const double spacing =
          params.char_spacing + (code_length == 1 && code == 32 ? params.word_spacing : 0.0);
      double tx = 0;
      double ty = 0;
      if (vertical) {
        ty = glyph.w1 / 1000.0 * size + spacing;
      } else {
        // With w0 500, size 10, spacing 1 and scaling 0.5 this is (5 + 1) × 0.5 = 3. The vertical
        // advance leaves horizontal scaling out.
        tx = (glyph.w0 / 1000.0 * size + spacing) * scaling;
      }

      const auto at = [&](double u, double v) {
        return mapping.map(px, py, u + shift_u, v + shift_v);
      };
      glyph.origin = at(0, 0);
      // The end of the displacement, in text space, mapped with the same shift.
      const model::Point end = mapping.map(px + tx, py + ty, shift_u, shift_v);
      glyph.advance = {end.x - glyph.origin.x, end.y - glyph.origin.y};
      // The box spans the glyph's own width, from descent to ascent, while the advance above also
      // includes the spacing. The corners start at the lower left in glyph space and go round by
      // the lower right.
      glyph.quad = {at(0, decoder.descent), at(glyph.w0, decoder.descent),
                    at(glyph.w0, decoder.ascent), at(0, decoder.ascent)};
      std::optional<Quad> ink;
      if (simple != nullptr && code < simple->glyph_boxes.size() &&
          simple->glyph_boxes[code].present) {
        const GlyphBox& box = simple->glyph_boxes[code];
        ink = Quad{at(box.x0, box.y0), at(box.x1, box.y0), at(box.x1, box.y1), at(box.x0, box.y1)};
      }

      std::optional<std::string_view> text;
      if (decoder.code_texts && code < 256) {
        text = decoder.code_texts->text(static_cast<std::uint8_t>(code));
      } else if (auto made = code_to_text(decoder, code, code_length)) {
        // The view points into made_text, which the next code may overwrite. That is fine because
        // add copies the text first.
        made_text = std::move(*made);
        text = made_text;
      }
      if (!text) {
        // U+FFFD in UTF-8 stands in, so that every code shown still has a record with a text.
        text = "\xEF\xBF\xBD";
        ++unmapped_;
        unmapped = true;
      }
      if (decoder.metrics_uncertain) {
        glyph.estimated = true;
      } else if (simple != nullptr && code < 256 && !simple->width_known[code]) {
        // With an unknown width, the glyph counts as estimated only if its text would take up
        // room.
        glyph.estimated = any_code_point(*text, takes_room);
      }
      glyphs_.add(glyph, *text, ink);
      // Moved only after the glyph is recorded, because the mapping above reads the current
      // position.
      px += tx;
      py += ty;
    }
  };

  if (const syntax::PdfString* string = showing.text.as_string()) {
    show_string(string->bytes());
  } else if (const syntax::Array* array = showing.text.as_array()) {
    for (const syntax::Object& element : *array) {
      if (showing.budget.exceeded()) break;
      if (const syntax::PdfString* piece = element.as_string()) {
        show_string(piece->bytes());
      } else if (const auto number = element.number()) {
        if (vertical) {
          // Numbers are subtracted: -250 at size 12 moves the position forward by 3. They shift
          // along the writing direction, and only the horizontal shift is scaled.
          py -= *number / 1000.0 * size;
        } else {
          px -= *number / 1000.0 * size * scaling;
        }
      }
    }
  }

  // One warning per showing, however many codes had no text. The exact number is kept in
  // unmapped_.
  if (unmapped) {
    const std::optional<std::uint32_t> object =
        selected.reference ? std::optional<std::uint32_t>(selected.reference->number)
                           : std::nullopt;
    if (auto warned = cos::warn(reader_, cos::warning::UnmappedGlyph{object}); !warned)
      keep_error(std::move(warned.error()));
  }
}

void ExtractionDevice::path_painted(const content::PathPainting& painting) {
  // Only kinds with a low byte of 0 to 4 raise the count, but the inner visitor hears of every
  // painting.
  if ((static_cast<std::uint16_t>(painting.kind) & 0xFF) <= 4) bump(graphics_count_);
  if (inner_) inner_->path_painted(painting);
}

void ExtractionDevice::shading_painted(const content::ShadingEvent& event) {
  bump(graphics_count_);
  if (inner_) inner_->shading_painted(event);
}

void ExtractionDevice::image_placed(const content::ImagePlacement& placement) {
  bump(graphics_count_);
  if (inner_) inner_->image_placed(placement);
}

void ExtractionDevice::begin_marked_content(const content::MarkedContentEvent& event) {
  MarkedContentEntry entry;
  entry.mcid = event.mcid;
  entry.artifact = event.tag == "Artifact";
  if (event.properties != nullptr) {
    if (const syntax::Object* value = syntax::dict_get(*event.properties, "ActualText")) {
      auto resolved = cos::resolve(reader_, *value);
      if (!resolved) {
        // Other failures just leave the entry without a replacement text.
        if (reaches_font_loader(resolved.error())) keep_error(std::move(resolved.error()));
      } else if (const syntax::PdfString* string = (*resolved)->as_string()) {
        actual_texts_.push_back(syntax::decode_text_string(string->bytes()));
        // Stored as an index because contexts go on referring to the text after its entry has left
        // the stack.
        entry.actual_text = static_cast<std::uint32_t>(actual_texts_.size() - 1);
      }
    }
  }
  // Pushed even when the properties gave nothing, so that each end takes off the entry of its own
  // begin.
  marked_.push_back(entry);
  if (inner_) inner_->begin_marked_content(event);
}

void ExtractionDevice::end_marked_content() {
  // An end without a begin leaves the stack alone but is still passed on.
  if (!marked_.empty()) marked_.pop_back();
  if (inner_) inner_->end_marked_content();
}

// From here on the events leave no trace in the records and go straight to the inner visitor, if
// there is one.
void ExtractionDevice::operator_start(const content::lex::Operation& operation,
                                      std::size_t form_depth) {
  if (inner_) inner_->operator_start(operation, form_depth);
}

void ExtractionDevice::on_operator(const content::lex::Operation& operation,
                                   const content::GraphicsState& state, std::size_t form_depth) {
  if (inner_) inner_->on_operator(operation, state, form_depth);
}

void ExtractionDevice::text_shown(const content::TextShowing& showing,
                                  content::TextDisplacement moved) {
  if (inner_) inner_->text_shown(showing, moved);
}

void ExtractionDevice::path_segment(const content::PathSegment& segment, const model::Matrix& ctm) {
  if (inner_) inner_->path_segment(segment, ctm);
}

void ExtractionDevice::begin_form(const content::FormEvent& event) {
  if (inner_) inner_->begin_form(event);
}

void ExtractionDevice::end_form(const content::FormEvent& event) {
  if (inner_) inner_->end_form(event);
}

}  // namespace osmirapdf::text
