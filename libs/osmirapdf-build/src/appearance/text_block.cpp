/*
 * Draws a block of styled text into an appearance canvas, clipped to its box and turned by quarter
 * turns. split_text_lines first cuts the block's runs into lines at carriage returns and line
 * feeds; write_text_block then wraps those lines to the box, writes the content operators and adds
 * the fonts used to the canvas. The font names are given out while the lines are being written, so
 * the font resources can be built only afterwards. draw_text_block wraps the same steps in a
 * canvas of its own and returns the id of the finished object.
 */
#include "osmirapdf/build/appearance/text_block.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "appearance/quarter_turn.hpp"

namespace osmirapdf::build {

namespace {

// The first text line's baseline sits this far below the padding, in thousandths of
// the size: the regular face's ascent, so that the tallest capitals touch the top.
double family_ascent(StandardFont family) {
  switch (family) {
    case StandardFont::Times:
      return 683;
    case StandardFont::Courier:
      return 629;
    case StandardFont::Helvetica:
      break;
  }
  return 718;
}

// A font that is not one of the standard families is laid out with Helvetica's widths and ascent.
StandardFont layout_family(const FontRef& font) {
  const auto* family = std::get_if<StandardFont>(&font);
  return family != nullptr ? *family : StandardFont::Helvetica;
}

// Corners that are infinite or not a number can make a side that is not finite; such a side
// becomes 0 and does not spread into the text positions.
double finite_length(double value) { return std::isfinite(value) ? value : 0; }

// The box the lines are laid out in, its sides exchanged for a quarter turn.
struct TextFrame {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double width = 0;
  double height = 0;
  int rotation = 0;
};

TextFrame frame_of(const TextBlockLayout& layout) {
  TextFrame f;
  f.x0 = narrow(layout.box.x0);
  f.y0 = narrow(layout.box.y0);
  f.x1 = narrow(layout.box.x1);
  f.y1 = narrow(layout.box.y1);
  f.rotation = quarter_turn(layout.rotation);
  f.width = finite_length(f.x1 - f.x0);
  f.height = finite_length(f.y1 - f.y0);
  if (f.rotation == 90 || f.rotation == 270) std::swap(f.width, f.height);
  return f;
}


// Appends to the last line, so `lines` must not be empty. The new span keeps the run's bold and
// italic.
void add_piece(Paragraphs& lines, const TextSpan& run, std::string_view text) {
  if (!text.empty()) lines.back().push_back(TextSpan{.text = std::string(text), .bold = run.bold, .italic = run.italic});
}

// Names each face by its position among the faces the text selects, in the order it
// first selects them.
class FaceNames {
 public:
  std::string name_of(text::StandardFontIndex face) {
    const auto found = std::find(list_.standard.begin(), list_.standard.end(), face);
    const auto position = static_cast<std::size_t>(found - list_.standard.begin());
    // The position was taken before this append, so a new face gets the index it is about to
    // occupy. The names S0, S1 and so on depend on this list keeping its order.
    if (found == list_.standard.end()) list_.standard.push_back(face);
    return "S" + std::to_string(position);
  }
  const FontResourceList& list() const { return list_; }

 private:
  FontResourceList list_;
};

void write_lines(ContentWriter& content, const TextLines& lines, const TextBlockLayout& layout,
                 const TextFrame& frame, double pad, double available, FaceNames& faces) {
  const float size = narrow(layout.size);
  // With a height of 100, a pad of 1 and Helvetica at size 10, the first baseline is 100 - 1 -
  // 7.18 = 91.82, and the next one lies 12 lower at 79.82.
  const double first_baseline = frame.height - pad - family_ascent(layout_family(layout.first_font)) * size / 1000;
  std::optional<text::StandardFontIndex> current;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const TextLine& line = lines[i];
    // A blank line writes nothing, but it has used up its index, so the lines after it still sit
    // lower.
    if (line.runs.empty()) continue;
    const double free = available - line.width;
    double x = pad;
    if (layout.align == TextAlign::Center) x += free / 2;
    if (layout.align == TextAlign::Right) x += free;
    const double y = first_baseline - 1.2 * size * static_cast<double>(i);
    set_text_matrix(content, {1, 0, 0, 1, narrow(x), narrow(y)});
    for (const TextRun& run : line.runs) {
      // The selected font stays in force from line to line, so it is written again only when the
      // face changes.
      if (current != run.font) select_font(content, faces.name_of(run.font), size);
      current = run.font;
      content.string(syntax::BytesView(run.codes)).op("Tj");
    }
  }
}

}  // namespace

TextBlockLayout split_text_lines(const TextBlock& block) {
  TextBlockLayout layout;
  // The box spans from 0 to the given side in either direction: a width of -50 gives x0 = -50 and
  // x1 = 0, so x0 does not exceed x1.
  layout.box = {std::min(0.0, block.width), std::min(0.0, block.height), std::max(0.0, block.width),
                std::max(0.0, block.height)};
  // add_piece needs a line to append to, and a block without text still yields this one empty
  // line.
  layout.lines.emplace_back();
  // A line feed straight after a carriage return ends no second line, even when the
  // two are the end of one run and the start of the next.
  bool after_return = false;
  for (const TextSpan& run : block.runs) {
    const std::string_view text = run.text;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c != '\r' && c != '\n') {
        after_return = false;
        continue;
      }
      add_piece(layout.lines, run, text.substr(start, i - start));
      start = i + 1;
      // In "a\r\nb" the carriage return stores "a" and opens a line. The line feed then only moves
      // `start` past itself, so the result is two lines and not three.
      if (c == '\n' && after_return) {
        after_return = false;
        continue;
      }
      layout.lines.emplace_back();
      after_return = c == '\r';
    }
    // The rest of the run goes on the line that is still open, where the next run may continue it.
    add_piece(layout.lines, run, text.substr(start));
  }
  layout.size = block.size;
  layout.align = block.align;
  if (!block.fonts.empty()) layout.first_font = block.fonts.front();
  for (std::size_t i = 1; i < block.fonts.size(); ++i) {
    if (const auto* blob = std::get_if<BlobId>(&block.fonts[i])) layout.fallback_fonts.push_back(*blob);
  }
  layout.colour = block.color;
  return layout;
}

FreeTextContent text_as_free_text(const TextBlock& block) {
  TextBlockLayout layout = split_text_lines(block);
  return FreeTextContent{.paragraphs = std::move(layout.lines),
                         .font = layout.first_font,
                         .fallbacks = std::move(layout.fallback_fonts)};
}

std::expected<void, cos::ReadError> write_text_block(AppearanceCanvas& canvas, cos::ObjectStore& store,
                                                     const TextBlockLayout& layout,
                                                     const std::optional<content::Colour>& colour,
                                                     ColourModel model) {
  const TextFrame frame = frame_of(layout);
  const double border = layout.border ? narrow(layout.border->width) : 0;
  // The pad is the border's width plus 2, or 1 without a border. A border of 1.5 gives a pad of
  // 3.5 and leaves the frame's width less 7 for the text.
  const double pad = border > 0 ? border + 2 : 1;
  const double available = frame.width - 2 * pad;

  ContentWriter& content = canvas.content;
  content.op("q");
  // The clip uses the box's own corners, so it has to be set before the quarter turn changes the
  // coordinates. write_lines counts from the turned frame's origin and relies on the turn having
  // been written.
  content.op("re", {frame.x0, frame.y0, frame.x1 - frame.x0, frame.y1 - frame.y0});
  content.op("W");
  content.op("n");
  write_quarter_turn(content, frame.rotation, frame.x0, frame.y0, frame.x1, frame.y1);
  const content::Colour drawn = convert_colour(colour.value_or(content::colour::Gray{0}), model);
  write_fill_colour(drawn, content);
  write_stroke_colour(drawn, content);

  FaceNames faces;
  if (auto lines = layout_text(layout.lines, layout_family(layout.first_font), narrow(layout.size), available)) {
    content.op("BT");
    write_lines(content, *lines, layout, frame, pad, available, faces);
    content.op("ET");
  }
  // Stands outside the branch above so that the saved graphics state is restored even when the
  // text could not be laid out and nothing was drawn.
  content.op("Q");

  if (faces.list().standard.empty()) return {};
  auto fonts = standard_font_resources(faces.list(), store);
  if (!fonts) return std::unexpected(std::move(fonts.error()));
  // The entries are appended, so fonts already on the canvas stay there.
  for (auto& entry : *fonts) canvas.fonts.push_back(std::move(entry));
  return {};
}

std::expected<syntax::ObjectId, cos::ReadError> draw_text_block(cos::ObjectStore& store,
                                                                const TextBlockLayout& layout,
                                                                const std::optional<content::Colour>& colour,
                                                                double opacity, ColourModel model) {
  AppearanceCanvas canvas = begin_canvas(layout.box, opacity, false);
  if (auto written = write_text_block(canvas, store, layout, colour, model); !written) {
    return std::unexpected(std::move(written.error()));
  }
  auto finished = finish_canvas(std::move(canvas), store);
  if (!finished) return std::unexpected(std::move(finished.error()));
  return finished->id;
}

}  // namespace osmirapdf::build
