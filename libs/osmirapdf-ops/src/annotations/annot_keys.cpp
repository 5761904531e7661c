/*
 * Turns an annotation spec into the dictionary keys of a PDF annotation. write_annot_spec visits
 * the spec variant and sends a free text box to write_free_text and every other kind to its
 * write_kind_keys overload; both paths share the helpers for borders, colours and rectangle
 * differences. The dictionary is edited in place, and many optional keys are removed when the spec
 * has no value for them, so that rewriting an annotation does not leave an old setting behind.
 * /Rect must be in the dictionary before a box or shape is written, because /RD is worked out from
 * it.
 */
#include "osmirapdf/ops/annotations/annot_keys.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "osmirapdf/build/appearance/stamps.hpp"
#include "osmirapdf/ops/matrix_numbers.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/overloaded.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::ops {
namespace {

namespace colour = content::colour;
namespace intent = build::free_text_intent;

std::array<double, 3> rgb_channels(const content::Colour& c) {
  return std::visit(syntax::Overloaded{
                        [](const colour::Gray& g) { return std::array{g.gray, g.gray, g.gray}; },
                        [](const colour::Rgb& rgb) { return std::array{rgb.r, rgb.g, rgb.b}; },
                        [](const colour::Cmyk& k) {
                          return std::array{(1 - k.c) * (1 - k.k), (1 - k.m) * (1 - k.k), (1 - k.y) * (1 - k.k)};
                        },
                    },
                    c);
}

// The number of components identifies the colour space, as in PDF colour arrays: one is gray,
// three RGB, four CMYK. default_appearance picks its operator by this count, so a component must
// not be dropped or added.
std::vector<double> components_of(const content::Colour& c) {
  return std::visit(syntax::Overloaded{
                        [](const colour::Gray& g) { return std::vector{g.gray}; },
                        [](const colour::Rgb& rgb) { return std::vector{rgb.r, rgb.g, rgb.b}; },
                        [](const colour::Cmyk& k) { return std::vector{k.c, k.m, k.y, k.k}; },
                    },
                    c);
}

// A value that append_shortest_decimal refuses is written as 0, so the operator or unit that
// follows still has its number.
void append_decimal(std::string& out, double value) {
  if (!syntax::append_shortest_decimal(out, value)) out.push_back('0');
}

// Both views point at string literals, so they stay valid after font_names returns.
struct FontNames {
  std::string_view resource;  // in /DA
  std::string_view family;    // in /DS and rich text
};

// A FontRef that holds something other than a StandardFont, such as a blob id, takes the Helvetica
// names. write_free_text records the blob id itself under OSMR_Font.
FontNames font_names(const build::FontRef& font) {
  const auto* standard = std::get_if<build::StandardFont>(&font);
  switch (standard ? *standard : build::StandardFont::Helvetica) {
    case build::StandardFont::Times:
      return {"TiRo", "Times,serif"};
    case build::StandardFont::Courier:
      return {"Cour", "Courier,monospace"};
    case build::StandardFont::Helvetica:
      break;
  }
  return {"Helv", "Helvetica,sans-serif"};
}

std::string_view align_name(build::TextAlign align) {
  switch (align) {
    case build::TextAlign::Center:
      return "center";
    case build::TextAlign::Right:
      return "right";
    case build::TextAlign::Left:
      break;
  }
  return "left";
}

// Builds the content stream fragment for /DA. Helvetica at size 12 in pure red gives "/Helv 12 Tf
// 1 0 0 rg".
std::string default_appearance(const build::annot_spec::FreeText& box, const content::Colour& text) {
  std::string da = "/";
  da += font_names(box.font).resource;
  da += ' ';
  append_decimal(da, box.size);
  da += " Tf ";
  const std::vector<double> components = components_of(text);
  for (double component : components) {
    append_decimal(da, component);
    da += ' ';
  }
  // Indexed by component count: 1 selects g, 3 rg and 4 k. The entries for 0 and 2 are only
  // padding, as components_of returns neither count.
  static constexpr std::array<std::string_view, 5> kOperators{"", "g", "", "rg", "k"};
  da += kOperators[components.size()];
  return da;
}

// The same font, size and colour as in /DA, but as a CSS-like string with the alignment added:
// "font: Helvetica,sans-serif 12pt; text-align:left; color:#FF0000".
std::string default_style(const build::annot_spec::FreeText& box, const content::Colour& text) {
  std::string ds = "font: ";
  ds += font_names(box.font).family;
  ds += ' ';
  append_decimal(ds, box.size);
  ds += "pt; text-align:";
  ds += align_name(box.align);
  ds += "; color:";
  ds += colour_hex(text);
  return ds;
}

// The body element carries the style common to the whole box, and a span adds only what differs
// from it, which is bold or italic. Span text is the only free-form input here and goes through
// xml_escape; the font and alignment names come from fixed tables. An empty paragraph still yields
// "<p></p>", so the paragraph count is kept.
std::string rich_text(const build::annot_spec::FreeText& box, const content::Colour& text) {
  std::string rc = R"(<?xml version="1.0"?><body xmlns="http://www.w3.org/1999/xhtml" style="font-family:)";
  rc += font_names(box.font).family;
  rc += ";font-size:";
  append_decimal(rc, box.size);
  rc += "pt;text-align:";
  rc += align_name(box.align);
  rc += ";color:";
  rc += colour_hex(text);
  rc += "\">";
  for (const auto& paragraph : box.text) {
    rc += "<p>";
    for (const build::TextSpan& span : paragraph) {
      // Null means a plain span, which is written without a wrapper. The same null test decides
      // the closing tag below, so the two stay paired.
      const char* style = span.bold && span.italic ? "font-weight:bold;font-style:italic"
                          : span.bold              ? "font-weight:bold"
                          : span.italic            ? "font-style:italic"
                                                   : nullptr;
      if (style != nullptr) {
        rc += "<span style=\"";
        rc += style;
        rc += "\">";
      }
      rc += xml_escape(span.text);
      if (style != nullptr) rc += "</span>";
    }
    rc += "</p>";
  }
  rc += "</body>";
  return rc;
}

syntax::Array reals(const std::vector<double>& values) {
  syntax::Array array;
  array.reserve(values.size());
  for (double value : values) array.emplace_back(value);
  return array;
}

syntax::Object hex_text(const BlobId& id) { return syntax::pdf_text_string(build::blob_id_hex(id)); }

// No rotation is stored as a missing key instead of a zero.
void set_or_remove_rotation(syntax::Dictionary& annot, std::uint16_t rotation) {
  if (rotation != 0) {
    syntax::dict_set_int(annot, "Rotate", rotation);
  } else {
    syntax::dict_remove(annot, "Rotate");
  }
}

// Writes a complete free text box. /DA, /DS and /RC each get the same resolved colour, so a viewer
// sees the same text colour whichever of them it uses.
void write_free_text(syntax::Dictionary& annot, const build::annot_spec::FreeText& box,
                     const std::optional<content::Colour>& text_colour) {
  // Without a stated text colour the text is black, gray level 0.
  const content::Colour text = text_colour.value_or(colour::Gray{0});
  syntax::dict_set_string(annot, "DA", syntax::pdf_text_string(default_appearance(box, text)));
  syntax::dict_set_string(annot, "DS", syntax::pdf_text_string(default_style(box, text)));
  // The enumerator is written as a number, so TextAlign must keep the values /Q uses: 0 for left,
  // 1 for centred, 2 for right.
  syntax::dict_set_int(annot, "Q", static_cast<std::int64_t>(box.align));
  syntax::dict_set_string(annot, "Contents", syntax::pdf_text_string(free_text_plain_text(box.text)));
  // /RC is needed only when some span is bold or italic, since /DA, /DS and /Q already hold the
  // rest. For plain text it is removed; an old /RC would otherwise go on showing the former text
  // beside the new /Contents.
  const bool styled = std::any_of(box.text.begin(), box.text.end(), [](const auto& paragraph) {
    return std::any_of(paragraph.begin(), paragraph.end(),
                       [](const build::TextSpan& span) { return span.bold || span.italic; });
  });
  if (styled) {
    syntax::dict_set_string(annot, "RC", syntax::pdf_text_string(rich_text(box, text)));
  } else {
    syntax::dict_remove(annot, "RC");
  }
  // A typewriter box has neither background nor border: its fill is ignored here, and its border
  // is replaced by a solid one of width 0 further down.
  const bool typewriter = std::holds_alternative<intent::Typewriter>(box.intent);
  if (box.fill && !typewriter) {
    syntax::dict_set_object(annot, "C", colour_array(*box.fill));
  } else {
    syntax::dict_remove(annot, "C");
  }
  // /CL is a flat list of coordinates, so the points (10,20) and (30,40) become [10 20 30 40]. /LE
  // is a single name for a callout, unlike the pair that write_line_endings stores for lines.
  if (const auto* callout = std::get_if<intent::Callout>(&box.intent)) {
    syntax::dict_set_name(annot, "IT", "FreeTextCallout");
    std::vector<double> line;
    for (const build::Point& p : callout->line) {
      line.push_back(p.x);
      line.push_back(p.y);
    }
    syntax::dict_set_object(annot, "CL", reals(line));
    syntax::dict_set_name(annot, "LE", line_ending_name(callout->end));
  } else {
    if (typewriter) {
      syntax::dict_set_name(annot, "IT", "FreeTextTypeWriter");
    } else {
      syntax::dict_remove(annot, "IT");
    }
    // Both keys belong to callouts only, so a box that stops being one must lose them.
    syntax::dict_remove(annot, "CL");
    syntax::dict_remove(annot, "LE");
  }
  write_annot_border(annot, typewriter ? build::Border{0, build::border::Solid{}} : box.border);
  write_rect_differences(annot, box.rect);
  // /DA names Helvetica for such a font, so this id is the only record in the dictionary of which
  // font was chosen.
  if (const auto* blob = std::get_if<BlobId>(&box.font)) {
    syntax::dict_set_object(annot, "OSMR_Font", hex_text(*blob));
  } else {
    syntax::dict_remove(annot, "OSMR_Font");
  }
  if (!box.fallbacks.empty()) {
    syntax::Array fallbacks;
    for (const BlobId& id : box.fallbacks) fallbacks.push_back(hex_text(id));
    syntax::dict_set_object(annot, "OSMR_Fallbacks", std::move(fallbacks));
  } else {
    syntax::dict_remove(annot, "OSMR_Fallbacks");
  }
  set_or_remove_rotation(annot, box.rotation);
}

namespace spec = build::annot_spec;

syntax::Object name_value(std::string_view text) { return syntax::Object(syntax::Name(text)); }

syntax::Array point_reals(std::span<const build::Point> points) {
  syntax::Array array;
  array.reserve(points.size() * 2);
  for (const build::Point& p : points) {
    array.emplace_back(p.x);
    array.emplace_back(p.y);
  }
  return array;
}

// Flattens the quads to eight numbers each, corner by corner as x then y, so two quads make
// sixteen numbers. quads_of_numbers groups them again on reading.
syntax::Array quad_reals(const std::vector<build::Quad>& quads) {
  syntax::Array array;
  array.reserve(quads.size() * 8);
  for (const build::Quad& quad : quads) {
    for (syntax::Object& number : point_reals(quad)) array.push_back(std::move(number));
  }
  return array;
}

// A fill byte as a component, four decimals being finer than any screen shows.
double byte_component(std::uint8_t byte) { return std::round(byte / 255.0 * 10'000) / 10'000; }

// Only the quads are written. The markup kind is not set here, though read_kind relies on /Subtype
// to tell it.
void write_kind_keys(syntax::Dictionary& annot, const spec::TextMarkup& markup) {
  syntax::dict_set_object(annot, "QuadPoints", quad_reals(markup.quads));
}

// The icon's numeric value is the index, so the table must follow the order of NoteIcon and match
// kNoteIconNames on the reading side. A value past the end makes at() throw std::out_of_range.
void write_kind_keys(syntax::Dictionary& annot, const spec::Note& note) {
  static constexpr std::array<std::string_view, 7> kIcons{"Note",      "Comment",      "Key",   "Help",
                                                          "Paragraph", "NewParagraph", "Insert"};
  syntax::dict_set_object(annot, "Name", name_value(kIcons.at(static_cast<std::size_t>(note.icon))));
  syntax::dict_set_object(annot, "Open", syntax::Object(note.open));
}

void write_kind_keys(syntax::Dictionary& annot, const spec::Caret& caret) {
  syntax::dict_set_object(annot, "Sy", name_value(caret.symbol == build::CaretSymbol::Paragraph ? "P" : "None"));
}

void write_kind_keys(syntax::Dictionary& annot, const spec::Ink& ink) {
  syntax::Array strokes;
  for (const build::InkStroke& stroke : ink.strokes) strokes.emplace_back(point_reals(stroke.points));
  syntax::dict_set_object(annot, "InkList", std::move(strokes));
  write_annot_border(annot, build::Border{ink.width, build::border::Solid{}});
  // OSMR_Widths runs parallel to /InkList: as soon as one stroke has widths, every stroke gets an
  // entry, empty where it has none. Three strokes of which only the second has widths give [[] [2
  // 3] []]. Leaving out the empty entries would shift the widths onto the wrong strokes.
  const bool any_widths = std::any_of(ink.strokes.begin(), ink.strokes.end(),
                                      [](const build::InkStroke& stroke) { return stroke.widths.has_value(); });
  if (any_widths) {
    syntax::Array widths;
    for (const build::InkStroke& stroke : ink.strokes) {
      syntax::Array own;
      if (stroke.widths) {
        for (float width : *stroke.widths) own.emplace_back(static_cast<double>(width));
      }
      widths.emplace_back(std::move(own));
    }
    syntax::dict_set_object(annot, "OSMR_Widths", std::move(widths));
  } else {
    syntax::dict_remove(annot, "OSMR_Widths");
  }
  // Smoothing is the default, so only its absence is stored; read_ink takes a missing key as true.
  if (ink.smoothing) {
    syntax::dict_remove(annot, "OSMR_Smoothing");
  } else {
    syntax::dict_set_object(annot, "OSMR_Smoothing", syntax::Object(false));
  }
}

void write_kind_keys(syntax::Dictionary& annot, const spec::Shape& shape) {
  write_annot_border(annot, shape.border);
  write_interior_colour(annot, shape.interior);
  write_rect_differences(annot, shape.rect);
}

// The three leader keys are set or removed together, so no extension or offset outlives its leader
// length.
void write_kind_keys(syntax::Dictionary& annot, const spec::LineMark& line) {
  syntax::dict_set_object(annot, "L", syntax::Array{syntax::Object(line.from.x), syntax::Object(line.from.y),
                                                    syntax::Object(line.to.x), syntax::Object(line.to.y)});
  write_line_endings(annot, line.ends);
  write_interior_colour(annot, line.interior);
  write_annot_border(annot, line.border);
  if (line.leader) {
    syntax::dict_set_object(annot, "LL", syntax::Object(line.leader->length));
    syntax::dict_set_object(annot, "LLE", syntax::Object(line.leader->extension));
    syntax::dict_set_object(annot, "LLO", syntax::Object(line.leader->offset));
  } else {
    for (const std::string_view key : {"LL", "LLE", "LLO"}) syntax::dict_remove(annot, key);
  }
}

void write_kind_keys(syntax::Dictionary& annot, const spec::Poly& poly) {
  syntax::dict_set_object(annot, "Vertices", point_reals(poly.vertices));
  // Only an open polyline has ends to decorate. A polygon loses any /LE it had.
  if (poly.kind == build::PolyKind::PolyLine) {
    write_line_endings(annot, poly.ends);
  } else {
    syntax::dict_remove(annot, "LE");
  }
  write_interior_colour(annot, poly.interior);
  write_annot_border(annot, poly.border);
}

// /Name tells the kinds of stamp apart: a standard stamp stores its own name, while image and
// dynamic stamps store a private marker. For a dynamic stamp, the lines and the style go into keys
// of their own.
void write_kind_keys(syntax::Dictionary& annot, const spec::Stamp& stamp) {
  std::visit(syntax::Overloaded{
                 [&](const build::stamp_kind::Standard& standard) {
                   syntax::dict_set_object(annot, "Name", name_value(build::standard_stamp_info(standard.value).name));
                 },
                 [&](const build::stamp_kind::Image&) { syntax::dict_set_object(annot, "Name", name_value("OSMR_Image")); },
                 [&](const build::stamp_kind::Dynamic& dynamic) {
                   // Indexed by DynamicStampStyle, so the order must follow that enum; at() throws
                   // for a value beyond the three.
                   static constexpr std::array<std::string_view, 3> kStyles{"Green", "Red", "Blue"};
                   syntax::Array lines;
                   // The lines are stored as direct strings, which read_stamp needs because it
                   // does not follow references inside this array.
                   for (const std::string& line : dynamic.value.lines) lines.emplace_back(syntax::pdf_text_string(line));
                   syntax::dict_set_object(annot, "OSMR_Lines", std::move(lines));
                   syntax::dict_set_object(annot, "OSMR_Style",
                                           name_value(kStyles.at(static_cast<std::size_t>(dynamic.value.style))));
                   syntax::dict_set_object(annot, "Name", name_value("OSMR_Dynamic"));
                 },
             },
             stamp.stamp);
  set_or_remove_rotation(annot, stamp.rotation);
}

// The table must keep the order of FileAttachmentIcon and agree with kAttachmentIconNames, which
// turns the name back into an index.
void write_kind_keys(syntax::Dictionary& annot, const spec::FileAttachment& attachment) {
  static constexpr std::array<std::string_view, 4> kIcons{"Paperclip", "PushPin", "Graph", "Tag"};
  syntax::dict_set_object(annot, "Name", name_value(kIcons.at(static_cast<std::size_t>(attachment.icon))));
}

void write_kind_keys(syntax::Dictionary& annot, const spec::Redact& redact) {
  // Without text quads the key must go, since read_redaction prefers /QuadPoints and turns to
  // /Rect only when it finds no full quad.
  if (const auto* text = std::get_if<build::redact_area::Text>(&redact.area)) {
    syntax::dict_set_object(annot, "QuadPoints", quad_reals(text->quads));
  } else {
    syntax::dict_remove(annot, "QuadPoints");
  }
  const build::RgbBytes& fill = redact.look.fill;
  syntax::dict_set_object(annot, "IC", syntax::Array{syntax::Object(byte_component(fill.red)),
                                                     syntax::Object(byte_component(fill.green)),
                                                     syntax::Object(byte_component(fill.blue))});
  if (redact.look.overlay_text) {
    syntax::dict_set_object(annot, "OverlayText", syntax::Object(syntax::pdf_text_string(*redact.look.overlay_text)));
  } else {
    syntax::dict_remove(annot, "OverlayText");
  }
  syntax::dict_set_object(annot, "Repeat", syntax::Object(redact.look.repeat));
  // The overlay text colour is derived from the fill, so /DA has to be rewritten whenever the fill
  // changes.
  syntax::dict_set_string(annot, "DA", syntax::pdf_text_string(redaction_appearance_string(fill)));
}

}  // namespace

// The enumerator is used as an index without a range check, so it must be below kLineEndingCount
// and the names must keep the enum's order. The view refers to static storage.
std::string_view line_ending_name(build::LineEnding ending) {
  static constexpr std::array<std::string_view, kLineEndingCount> kNames{
      "None", "Square", "Circle", "Diamond", "OpenArrow", "ClosedArrow", "Butt", "ROpenArrow", "RClosedArrow", "Slash"};
  return kNames[static_cast<std::size_t>(ending)];
}

// The generic branch relies on overload resolution, so a new alternative in AnnotSpec does not
// compile until it has a write_kind_keys overload. text_colour matters for free text only and is
// ignored for the other kinds.
void write_annot_spec(syntax::Dictionary& annot, const build::AnnotSpec& spec,
                      const std::optional<content::Colour>& text_colour) {
  std::visit(syntax::Overloaded{
                 [&](const build::annot_spec::FreeText& box) { write_free_text(annot, box, text_colour); },
                 [&](const auto& other) { write_kind_keys(annot, other); },
             },
             spec);
}

void write_interior_colour(syntax::Dictionary& annot, const std::optional<content::Colour>& interior) {
  if (interior) {
    syntax::dict_set_object(annot, "IC", colour_array(*interior));
  } else {
    syntax::dict_remove(annot, "IC");
  }
}

// The order matters: the first name belongs to the start of the line, the second to its end.
void write_line_endings(syntax::Dictionary& annot, const build::LineEndings& ends) {
  syntax::dict_set_object(annot, "LE", syntax::Array{syntax::Object(syntax::Name(line_ending_name(ends[0]))),
                                                     syntax::Object(syntax::Name(line_ending_name(ends[1])))});
}

// Chooses white or black text for contrast with the fill. The weights add up to 1, so the
// luminance stays between 0 and 255: pure red gives about 54 and gets white text, yellow about 237
// and gets black. In /DA, a font size of 0 means automatic sizing.
std::string redaction_appearance_string(const build::RgbBytes& fill) {
  const double luminance = 0.2126 * fill.red + 0.7152 * fill.green + 0.0722 * fill.blue;
  return luminance < 128 ? "/Helv 0 Tf 1 g" : "/Helv 0 Tf 0 g";
}

syntax::Array colour_array(const content::Colour& colour) { return reals(components_of(colour)); }

// Gray 0.5 becomes 127.5, rounds to 128 and gives #808080.
std::string colour_hex(const content::Colour& colour) {
  static constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string hex = "#";
  for (double channel : rgb_channels(colour)) {
    // NaN is tested first because std::clamp would let it through, and converting NaN to an
    // integer is undefined.
    const double clamped = std::isnan(channel) ? 0 : std::clamp(channel, 0.0, 1.0);
    const auto byte = static_cast<unsigned>(std::clamp(std::round(clamped * 255), 0.0, 255.0));
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 15]);
  }
  return hex;
}

// Builds /BS from scratch, so no entry of an earlier border style survives. /BE remains only for a
// cloudy border, and the older /Border array is removed so that the border is described in one
// place.
void write_annot_border(syntax::Dictionary& annot, const build::Border& border) {
  syntax::Dictionary style;
  syntax::dict_set_name(style, "Type", "Border");
  syntax::dict_set_object(style, "W", content::number_operand(border.width));
  std::visit(syntax::Overloaded{
                 [&](const build::border::Solid&) {
                   syntax::dict_set_name(style, "S", "S");
                   syntax::dict_remove(annot, "BE");
                 },
                 [&](const build::border::Dashed& dashed) {
                   syntax::dict_set_name(style, "S", "D");
                   syntax::dict_set_object(style, "D", reals(dashed.pattern));
                   syntax::dict_remove(annot, "BE");
                 },
                 [&](const build::border::Cloudy& cloudy) {
                   // A cloudy border is still a solid line in /BS; the cloud shape and its
                   // intensity live in the separate /BE dictionary.
                   syntax::dict_set_name(style, "S", "S");
                   syntax::Dictionary effect;
                   syntax::dict_set_name(effect, "S", "C");
                   syntax::dict_set_object(effect, "I", content::number_operand(cloudy.intensity));
                   syntax::dict_set_dict(annot, "BE", std::move(effect));
                 },
             },
             border.style);
  syntax::dict_set_dict(annot, "BS", std::move(style));
  syntax::dict_remove(annot, "Border");
}

// Stores how far the drawn rectangle lies inside /Rect, in the order left, top, right, bottom.
// /Rect [0 0 100 50] with a drawn rectangle from (5,5) to (90,40) gives [5 10 10 5]. If /Rect is
// not a direct array of four numbers, the method returns and leaves /RD as it was.
void write_rect_differences(syntax::Dictionary& annot, const build::WireRect& rect) {
  const syntax::Object* stored = syntax::dict_get(annot, "Rect");
  const syntax::Array* array = stored ? stored->as_array() : nullptr;
  if (array == nullptr || array->size() != 4) return;
  const auto numbers = numbers_of_array(*array);
  if (!numbers) return;
  const auto& n = *numbers;
  // /Rect may name any two opposite corners, so they are sorted before the differences are taken.
  const double x0 = std::min(n[0], n[2]);
  const double y0 = std::min(n[1], n[3]);
  const double x1 = std::max(n[0], n[2]);
  const double y1 = std::max(n[1], n[3]);
  syntax::Array differences;
  for (double d : {rect.x0 - x0, y1 - rect.y1, x1 - rect.x1, rect.y0 - y0}) {
    // A drawn rectangle that reaches beyond /Rect would give a negative difference; that, like a
    // non-finite one, is stored as 0.
    differences.push_back(content::number_operand(std::isfinite(d) && d > 0 ? d : 0));
  }
  syntax::dict_set_object(annot, "RD", std::move(differences));
}

// The result is pure ASCII: the five XML special characters become named entities, and everything
// above 0x7F becomes a hexadecimal character reference, so é turns into "&#xE9;".
std::string xml_escape(std::string_view text) {
  static constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const syntax::Utf8Unit unit = syntax::utf8_decode_unit(text);
    text.remove_prefix(unit.length);
    const char32_t c = unit.code_point;
    switch (c) {
      case U'&':
        out += "&amp;";
        // Inside the switch, continue moves on to the next character of the while loop and so
        // skips the general handling below.
        continue;
      case U'<':
        out += "&lt;";
        continue;
      case U'>':
        out += "&gt;";
        continue;
      case U'"':
        out += "&quot;";
        continue;
      case U'\'':
        out += "&apos;";
        continue;
      default:
        break;
    }
    if (c <= 0x7F) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    out += "&#x";
    // Six hex digits cover the largest code point, 10FFFF, so the top digit sits at shift 20.
    // Leading zeros are skipped: U+1F600 starts at shift 16 and is written as 1F600.
    int shift = 20;
    while (shift > 0 && ((c >> shift) & 15) == 0) shift -= 4;
    for (; shift >= 0; shift -= 4) out.push_back(kDigits[(c >> shift) & 15]);
    out.push_back(';');
  }
  return out;
}

// Drops the styling and joins paragraphs with a carriage return, without one at the end: the
// paragraphs "ab" and "c" give "ab\rc". No paragraphs give an empty string.
std::string free_text_plain_text(const build::Paragraphs& paragraphs) {
  std::string text;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    if (i > 0) text.push_back('\r');
    for (const build::TextSpan& span : paragraphs[i]) text += span.text;
  }
  return text;
}

}  // namespace osmirapdf::ops
