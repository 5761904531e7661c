/*
 * Builds the appearance of a form field: background, border and then its text, comb, option list
 * or check mark. widget_appearance works out one Frame, from which the drawing functions take
 * their positions, and picks one of them by the request's content. These write operators straight
 * to the canvas and record the fonts they select in FontsUsed, from which the font resources are
 * made once the drawing is done. check_widget_appearance draws nothing; it reports beforehand
 * whether the text to be shown can be encoded.
 */
#include "osmirapdf/build/appearance/widget.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/build/appearance/path.hpp"
#include "osmirapdf/build/appearance/standard_text.hpp"
#include "osmirapdf/syntax/utf8.hpp"
#include "osmirapdf/text/encodings.hpp"
#include "appearance/quarter_turn.hpp"
#include "osmirapdf/text/standard_fonts.hpp"

namespace osmirapdf::build {

namespace {

namespace colour = content::colour;

constexpr char32_t kBullet = 0x2022;
constexpr double kLineSpacing = 1.2;
constexpr double kSingleLineSizeRatio = 1.35;
constexpr double kLargestMultilineSize = 12;
constexpr double kSmallestMultilineSize = 4;
constexpr double kListSize = 12;
// The mark's width in thousandths when ZapfDingbats knows none for the code.
constexpr double kMarkWidthFallback = 0.846;
const content::Colour kListHighlight = colour::Rgb{0.6, 0.75, 0.86};

double finite_or_zero(double value) { return std::isfinite(value) ? value : 0; }

// A given size that is zero, negative or not finite would draw nothing visible, so it
// asks for the size that fits instead.
std::optional<double> usable_size(const std::optional<double>& size) {
  // The test is made on the narrowed value, so a size too small to survive narrowing also counts
  // as missing. Writing it as not greater than zero catches a value that is not a number as well.
  if (!size || !std::isfinite(*size) || !(narrow(*size) > 0)) return std::nullopt;
  return *size;
}

text::StandardFontIndex base_font(StandardFont family) {
  switch (family) {
    case StandardFont::Helvetica:
      return text::find_standard_font("Helvetica").value_or(4);
    case StandardFont::Times:
      return text::find_standard_font("Times-Roman").value_or(4);
    case StandardFont::Courier:
      break;
  }
  return text::find_standard_font("Courier").value_or(4);
}

struct VerticalMetrics {
  double ascent = 718;
  double descent = -207;
};

VerticalMetrics vertical_metrics(text::StandardFontIndex font) {
  const text::StandardFont& entry = text::standard_font_entry(font);
  // Both values come from the font or both from the defaults, so an ascent is not paired with
  // another source's descent.
  if (!entry.ascender || !entry.descender) return {};
  return {static_cast<double>(*entry.ascender), static_cast<double>(*entry.descender)};
}

// The working values of one drawing, in the frame the text is laid out in: the
// rectangle's sides swapped for a quarter turn.
struct Frame {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the rectangle as drawn
  double width = 0;
  double height = 0;
  double border = 0;
  double pad = 0;
  double inner_width = 0;
  double inner_height = 0;
  int rotation = 0;
};


Frame frame_of(const WidgetAppearanceRequest& request, bool bordered) {
  Frame f;
  f.x0 = narrow(request.rect.x0);
  f.y0 = narrow(request.rect.y0);
  f.x1 = narrow(request.rect.x1);
  f.y1 = narrow(request.rect.y1);
  f.rotation = quarter_turn(request.rotation);
  f.width = finite_or_zero(f.x1 - f.x0);
  f.height = finite_or_zero(f.y1 - f.y0);
  // The corners keep the unturned rectangle, which the background and border are drawn with; only
  // the sides used for the text change places.
  if (f.rotation == 90 || f.rotation == 270) std::swap(f.width, f.height);
  f.border = bordered ? narrow(request.border_width) : 0;
  f.pad = f.border + 2;
  // A rectangle of 100 by 20 with a border of 1 has a pad of 3 and an inner area of 94 by 14. A
  // rectangle smaller than its padding gets an inner side of 0, not a negative one.
  f.inner_width = std::max(0.0, f.width - 2 * f.pad);
  f.inner_height = std::max(0.0, f.height - 2 * f.pad);
  return f;
}

// The fonts the content selects, in the order it first selects them.
class FontsUsed {
 public:
  // Keeps a reference to the writer, which must outlive this object.
  explicit FontsUsed(ContentWriter& content) : content_(content) {}

  void select(text::StandardFontIndex font, double size) {
    std::size_t position = 0;
    while (position < list_.standard.size() && list_.standard[position] != font) ++position;
    // A font met before keeps its position and thus its name; a new one takes the next free
    // position. The operator is written on each call, so callers avoid needless repeats
    // themselves.
    if (position == list_.standard.size()) list_.standard.push_back(font);
    std::string name = "S";
    name += std::to_string(position);
    select_font(content_, name, narrow(size));
  }

  const FontResourceList& list() const { return list_; }

 private:
  ContentWriter& content_;
  FontResourceList list_;
};

void move_text(ContentWriter& content, double x, double y) { set_text_matrix(content, {1, 0, 0, 1, narrow(x), narrow(y)}); }

// Copies each piece into a span that is neither bold nor italic, so the result does not depend on
// `text` staying alive and a temporary string may be passed in.
Paragraphs plain_paragraphs(std::string_view text) {
  Paragraphs paragraphs;
  for (std::string_view paragraph : split_paragraphs(text)) {
    paragraphs.push_back({TextSpan{.text = std::string(paragraph)}});
  }
  return paragraphs;
}

// With a pad of 3, an inner width of 94 and a line of 40, the line starts at 3, at 30 when centred
// and at 57 when set right. A line wider than the inner width starts left of the pad in the last
// two cases.
double aligned_x(TextAlign align, double pad, double inner_width, double line_width) {
  switch (align) {
    case TextAlign::Center:
      return pad + (inner_width - line_width) / 2;
    case TextAlign::Right:
      return pad + inner_width - line_width;
    case TextAlign::Left:
      break;
  }
  return pad;
}

// The baseline that centres a line of `size` points between the top and the bottom.
double centred_baseline(double height, double size, const VerticalMetrics& metrics) {
  // The descent is negative, so the second term adds to the height. For height 20, size 12, ascent
  // 718 and descent -207 the baseline is (20 - 8.616 + 2.484) / 2 = 6.934, which leaves 4.45 free
  // above and below.
  return ((height - metrics.ascent * size / 1000) + (-metrics.descent * size / 1000)) / 2;
}

constexpr double kUnlimited = std::numeric_limits<double>::infinity();

double automatic_single_line_size(const Paragraphs& paragraphs, StandardFont family, const Frame& frame) {
  const double s0 = frame.inner_height / kSingleLineSizeRatio;
  const auto lines = layout_text(paragraphs, family, s0, kUnlimited);
  // Text that cannot be laid out or has no width gives nothing to shrink to, and this also keeps
  // the division below away from zero.
  if (!lines || lines->empty() || !(lines->front().width > 0)) return s0;
  const double width = lines->front().width;
  // Widths grow in proportion to the size, so one measurement is enough: a line twice as wide as
  // the inner width halves the size.
  return width > frame.inner_width ? s0 * frame.inner_width / width : s0;
}

double automatic_multiline_size(const Paragraphs& paragraphs, StandardFont family, const Frame& frame) {
  // Each step lays the text out again, because a smaller size can also wrap into fewer lines.
  // Three lines in a height of 40 need 43.2 at size 12 and 41.4 at 11.5, and fit with 39.6 at 11.
  for (double size = kLargestMultilineSize; size > kSmallestMultilineSize; size -= 0.5) {
    const auto lines = layout_text(paragraphs, family, size, frame.inner_width);
    if (!lines) break;
    const double needed = static_cast<double>(std::max<std::size_t>(lines->size(), 1)) * size * kLineSpacing;
    if (needed <= frame.inner_height) return size;
  }
  // Reached when no larger size fits or the text cannot be encoded. At this size the text may
  // still be taller than the frame.
  return kSmallestMultilineSize;
}

std::string bullets_for(std::string_view text) {
  std::string shown;
  std::string_view rest = text;
  // One bullet stands for each decoded unit, whatever its length in bytes.
  while (!rest.empty()) {
    const syntax::Utf8Unit unit = syntax::utf8_decode_unit(rest);
    syntax::append_utf8(shown, kBullet);
    rest.remove_prefix(unit.length);
  }
  return shown;
}

std::string shown_text(const WidgetAppearanceRequest& request) {
  return request.password ? bullets_for(request.text) : request.text;
}

void draw_text(const WidgetAppearanceRequest& request, const Frame& frame, const content::Colour& text_colour,
               ContentWriter& content, FontsUsed& fonts) {
  write_fill_colour(text_colour, content);
  const Paragraphs paragraphs = plain_paragraphs(shown_text(request));
  const StandardFont family = request.font_family;
  double size = 0;
  if (const auto given = usable_size(request.font_size)) {
    size = *given;
  } else {
    size = request.multiline ? automatic_multiline_size(paragraphs, family, frame)
                             : automatic_single_line_size(paragraphs, family, frame);
  }
  const auto lines = layout_text(paragraphs, family, size, request.multiline ? frame.inner_width : kUnlimited);
  // A character without a code leaves the field without text; only the fill colour has been
  // written by then.
  if (!lines) return;
  const VerticalMetrics metrics = vertical_metrics(base_font(family));
  // Multiline text hangs from the top padding, while a single line is centred on the full height
  // of the frame.
  const double first_baseline = request.multiline ? frame.height - frame.pad - metrics.ascent * size / 1000
                                                  : centred_baseline(frame.height, size, metrics);
  content.op("BT");
  std::optional<text::StandardFontIndex> current;
  for (std::size_t k = 0; k < lines->size(); ++k) {
    const TextLine& line = (*lines)[k];
    // Each line gets its own absolute position, so an empty line still moves the following ones
    // down by its height.
    move_text(content, aligned_x(request.align, frame.pad, frame.inner_width, line.width),
              first_baseline - static_cast<double>(k) * size * kLineSpacing);
    for (const TextRun& run : line.runs) {
      if (current != run.font) {
        fonts.select(run.font, size);
        current = run.font;
      }
      content.string(run.codes).op("Tj");
    }
  }
  content.op("ET");
}

// The characters a comb skips without using a cell: those that are never drawn.
bool takes_no_cell(char32_t c) { return is_line_break(c) || is_ignorable(c); }

void draw_comb(const WidgetAppearanceRequest& request, const Frame& frame, const content::Colour& text_colour,
               ContentWriter& content, FontsUsed& fonts) {
  write_fill_colour(text_colour, content);
  const text::StandardFontIndex font = base_font(request.font_family);
  // Kept in a named variable because the paragraphs below are views into it.
  const std::string shown = shown_text(request);
  const std::vector<std::string_view> paragraphs = split_paragraphs(shown);
  std::string joined;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    if (i > 0) joined.push_back('\r');
    joined.append(paragraphs[i]);
  }
  const std::u32string characters = syntax::utf8_to_code_points(joined);
  // The caller makes sure that max_len is above zero. The cells divide the full width of the
  // frame, without border or padding.
  const double cell = frame.width / request.max_len;
  double size = 0;
  if (const auto given = usable_size(request.font_size)) {
    size = *given;
  } else {
    const double s0 = frame.inner_height / kSingleLineSizeRatio;
    double widest = 0;
    for (char32_t c : characters) {
      // Characters without a code are not drawn, so they have no say in the size.
      if (const auto code = win_ansi_code(c)) widest = std::max(widest, win_ansi_width(font, *code));
    }
    // The size is reduced when the widest glyph would not fit its cell: with s0 = 20, a widest
    // glyph of 800 and cells of 10, the glyph would take 16, so the size becomes 10 / 0.8 = 12.5.
    // When nothing can be encoded, `widest` is 0 and s0 is kept, without a division by zero.
    size = cell < s0 * widest / 1000 ? cell / (widest / 1000) : s0;
  }
  const double y = centred_baseline(frame.height, size, vertical_metrics(font));
  content.op("BT");
  fonts.select(font, size);
  std::uint32_t used = 0;
  for (char32_t c : characters) {
    if (used >= request.max_len) break;
    if (takes_no_cell(c)) continue;
    // The cell is used up before the character is encoded, so one without a code leaves its cell
    // empty and the later characters keep their places.
    const std::uint32_t i = used++;
    const auto code = win_ansi_code(c);
    if (!code) continue;
    const double w = win_ansi_width(font, *code);
    // Centres the glyph in its cell. With cells of 10, a glyph of 500 at size 12 is 6 wide and
    // starts 2 into the cell, so the second character starts at 12.
    move_text(content, i * cell + (cell - w * size / 1000) / 2, y);
    const char byte = static_cast<char>(*code);
    content.string(std::string_view(&byte, 1)).op("Tj");
  }
  content.op("ET");
}

void draw_list(const WidgetAppearanceRequest& request, const Frame& frame, const content::Colour& text_colour,
               ContentWriter& content, FontsUsed& fonts) {
  const double size = usable_size(request.font_size).value_or(kListSize);
  const double line_height = kLineSpacing * size;
  const double top = frame.height - frame.pad;
  const text::StandardFontIndex font = base_font(request.font_family);
  const VerticalMetrics metrics = vertical_metrics(font);
  // A sorted copy, because the binary search below needs ascending order and the request is
  // constant.
  std::vector<std::uint32_t> selected = request.selected;
  std::ranges::sort(selected);
  // `index` walks the options from the first visible one, while `row` counts from 0 to place them.
  // A top_index past the last option draws no rows.
  for (std::size_t index = request.top_index, row = 0; index < request.options.size(); ++index, ++row) {
    const double row_top = top - static_cast<double>(row) * line_height;
    // Stops at the first row whose top has reached the lower padding. With a height of 60, a pad
    // of 3 and size 12, the tops are 57, 42.6, 28.2 and 13.8; the next would be -0.6, so four rows
    // are drawn and the clip cuts the last one off.
    if (!(frame.pad < row_top)) break;
    if (std::ranges::binary_search(selected, index)) {
      write_fill_colour(kListHighlight, content);
      content.op("re", {frame.pad, row_top - line_height, frame.inner_width, line_height});
      content.op("f");
    }
    const auto lines = layout_text(plain_paragraphs(request.options[index]), request.font_family, size, kUnlimited);
    // An option that cannot be encoded loses its text but still takes its row, and keeps its
    // highlight if it is selected.
    if (!lines || lines->empty()) continue;
    const TextLine& line = lines->front();
    // The highlight changes the fill colour, so the text colour has to be set again for the row.
    write_fill_colour(text_colour, content);
    content.op("BT");
    // One selection serves the whole line, because plain_paragraphs makes regular spans only and
    // these use the same face as base_font.
    fonts.select(font, size);
    // Half of the extra line spacing goes above the text: at size 12 the row is 14.4 high, so the
    // ascent starts 1.2 below its top.
    move_text(content, aligned_x(request.align, frame.pad, frame.inner_width, line.width),
              row_top - metrics.ascent * size / 1000 - (line_height - size) / 2);
    for (const TextRun& run : line.runs) content.string(run.codes).op("Tj");
    content.op("ET");
  }
}

// The mark's width in thousandths of its size: its own glyph's, else that of the
// dingbat a20, else a fixed ratio.
double mark_width(std::uint8_t code) {
  const auto width_of = [](std::string_view name) -> std::optional<double> {
    const auto glyph = text::standard_glyph_id(text::kZapfDingbatsFont, name);
    if (!glyph) return std::nullopt;
    const auto width = text::standard_glyph_width(text::kZapfDingbatsFont, *glyph);
    if (!width) return std::nullopt;
    // The result is a fraction of the size, so callers multiply by the size without dividing by
    // 1000: a width of 846 becomes 0.846.
    return *width / 1000.0;
  };
  const auto name = text::encoding_glyph_name(text::BuiltinEncoding::ZapfDingbatsEncoding, code);
  // A glyph the font knows but has no width for takes the fixed ratio; a20 stands in only when the
  // code leads to no glyph.
  if (name && text::standard_glyph_id(text::kZapfDingbatsFont, *name)) return width_of(*name).value_or(kMarkWidthFallback);
  return width_of("a20").value_or(kMarkWidthFallback);
}

void draw_check(const WidgetAppearanceRequest& request, const Frame& frame, const content::Colour& text_colour,
                ContentWriter& content, FontsUsed& fonts) {
  if (!request.multiline) return;
  write_fill_colour(text_colour, content);
  if (request.check_char > 255) return;
  const auto code = static_cast<std::uint8_t>(request.check_char);
  const double w = mark_width(code);
  double size = 0;
  if (const auto given = usable_size(request.font_size)) {
    size = *given;
  } else {
    const double side = std::min(finite_or_zero(frame.x1 - frame.x0), finite_or_zero(frame.y1 - frame.y0));
    // The size makes the mark fill about 0.8 of the inner side. For a side of 20, a pad of 3 and a
    // width of 0.846 it is 14 * 0.8 / 0.846, about 13.2. The lower bounds keep a tiny field from
    // giving a size of zero or less, and a narrow mark from growing too large.
    size = std::max(1.0, side - 2 * frame.pad) * 0.8 / std::max(0.5, w);
  }
  content.op("BT");
  fonts.select(text::kZapfDingbatsFont, size);
  // Centres the mark across by its width, and upwards as if it were 0.7 of the size high.
  move_text(content, (frame.width - w * size) / 2, (frame.height - 0.7 * size) / 2);
  const char byte = static_cast<char>(code);
  content.string(std::string_view(&byte, 1)).op("Tj");
  content.op("ET");
}

}  // namespace

// The pieces are views into `text`, which must outlive them. Empty text gives one empty piece, and
// a break at the end gives an empty last piece, so the result is not empty.
std::vector<std::string_view> split_paragraphs(std::string_view text) {
  std::vector<std::string_view> paragraphs;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    paragraphs.push_back(text.substr(start, i - start));
    // Skips the line feed of a pair, so that "a\r\nb" gives two pieces without an empty one
    // between them.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  paragraphs.push_back(text.substr(start));
  return paragraphs;
}

// For a list this is the options joined by line feeds, whatever is scrolled out of view; for other
// content it is the text as drawn, with a password already turned into bullets.
std::string widget_shown_text(const WidgetAppearanceRequest& request) {
  if (request.content != WidgetContent::List) return shown_text(request);
  std::string joined;
  for (std::size_t i = 0; i < request.options.size(); ++i) {
    if (i > 0) joined.push_back('\n');
    joined += request.options[i];
  }
  return joined;
}

std::expected<FinishedCanvas, cos::ReadError> widget_appearance(cos::ObjectStore& store,
                                                                const WidgetAppearanceRequest& request) {
  const ColourModel model = request.colour_model;
  // A border needs both a colour and a positive width. Without either, the frame's border is 0 and
  // the text gets its space.
  const bool bordered = request.border_colour && request.border_width > 0;
  const Frame frame = frame_of(request, bordered);
  AppearanceCanvas canvas = begin_canvas({frame.x0, frame.y0, frame.x1, frame.y1}, 1, false);
  ContentWriter& content = canvas.content;

  if (request.background) {
    write_fill_colour(convert_colour(*request.background, model), content);
    content.op("re", {frame.x0, frame.y0, frame.x1 - frame.x0, frame.y1 - frame.y0});
    content.op("f");
  }
  if (bordered) {
    const double b = frame.border;
    write_stroke_colour(convert_colour(*request.border_colour, model), content);
    content.op("w", {b});
    write_border_dash(content, request.border_dash);
    // A stroke lies half on each side of its path, so the path is set in by half the width to keep
    // the border inside the rectangle.
    content.op("re", {frame.x0 + b / 2, frame.y0 + b / 2, std::max(0.0, frame.x1 - frame.x0 - b),
                      std::max(0.0, frame.y1 - frame.y0 - b)});
    content.op("S");
  }
  content.name("Tx").op("BMC");
  content.op("q");
  // The background and border above use the rectangle's own corners. From here on, positions count
  // from the turned frame's origin, so the clip inside the border has to come after the turn.
  write_quarter_turn(content, frame.rotation, frame.x0, frame.y0, frame.x1, frame.y1);
  content.op("re", {frame.border, frame.border, std::max(0.0, frame.width - 2 * frame.border),
                    std::max(0.0, frame.height - 2 * frame.border)});
  content.op("W");
  content.op("n");

  const content::Colour text_colour = convert_colour(request.text_colour.value_or(colour::Gray{0}), model);
  FontsUsed fonts(content);
  switch (request.content) {
    case WidgetContent::Text:
      // A comb without cells has nowhere to put a character: it is drawn as plain text.
      if (request.comb && request.max_len > 0) {
        draw_comb(request, frame, text_colour, content, fonts);
      } else {
        draw_text(request, frame, text_colour, content, fonts);
      }
      break;
    case WidgetContent::List:
      draw_list(request, frame, text_colour, content, fonts);
      break;
    case WidgetContent::Check:
      draw_check(request, frame, text_colour, content, fonts);
      break;
  }
  // Closes what was opened in reverse order: first the graphics state, then the marked content.
  content.op("Q");
  content.op("EMC");

  // The names written into the content are positions in this list, so it is read after the
  // drawing. Without a selected font the store is not asked for font resources.
  if (!fonts.list().standard.empty()) {
    auto resources = standard_font_resources(fonts.list(), store);
    if (!resources) return std::unexpected(std::move(resources.error()));
    canvas.fonts = std::move(*resources);
  }
  return finish_canvas(std::move(canvas), store);
}

std::optional<AppearanceProblem> check_widget_appearance(const WidgetAppearanceRequest& request) {
  if (request.content == WidgetContent::Check) return std::nullopt;
  // A password is checked as the bullets that are shown, and the bullet has a WinAnsi code, so its
  // real characters cannot raise a problem here.
  const auto unencodable = first_unencodable(plain_paragraphs(widget_shown_text(request)));
  // This test comes first, so a text field with a font entry reports NeedsText for a character
  // without a code, where a list or a field without that entry reports GlyphMissing.
  if (request.content == WidgetContent::Text && request.font_entry && (request.font_flag || unencodable)) {
    return AppearanceProblem::NeedsText;
  }
  if (unencodable) return AppearanceProblem::GlyphMissing;
  return std::nullopt;
}

}  // namespace osmirapdf::build
