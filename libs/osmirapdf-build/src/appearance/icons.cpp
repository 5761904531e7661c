/*
 * Holds the icons as constant tables of drawing steps and turns a chosen table into PDF content
 * operators. note_icon and attachment_icon map an icon kind to a view of its table, and draw_icon
 * walks that view from front to back, writing content for each step as it goes. Order inside a
 * table matters: a width or colour step affects the painting steps after it, and path steps gather
 * into one path until a painting step ends it.
 */
#include "appearance/icons.hpp"

#include "osmirapdf/build/appearance/annotation.hpp"
#include "osmirapdf/build/appearance/path.hpp"

namespace osmirapdf::build {

// Named, so that the enumerators brought in for the tables stay here.
namespace icon_tables {

using enum IconOp;

constexpr IconStep kNote[] = {
    {Rect, {3, 1, 14, 18}}, {FillStroke}, {Move, {6, 14}}, {Line, {14, 14}}, {Move, {6, 11}}, {Line, {14, 11}},
    {Move, {6, 8}},         {Line, {14, 8}}, {Move, {6, 5}}, {Line, {14, 5}}, {Stroke},
};
constexpr IconStep kComment[] = {
    {Move, {2, 7}}, {Line, {18, 7}}, {Line, {18, 19}}, {Line, {2, 19}}, {Close},
    {Move, {5, 7}}, {Line, {4, 1.5}}, {Line, {10, 7}}, {FillStroke},
};
// The shaft starts at (9.5, 10.5), about 4.24 units from the centre of the bow, whose radius is
// 4.5, so the two join without a gap.
constexpr IconStep kKey[] = {
    {Circle, {6.5, 13.5, 4.5}}, {FillStroke}, {Width, {1.5}}, {Move, {9.5, 10.5}}, {Line, {17.5, 2.5}},
    {Move, {14.5, 5.5}},        {Line, {16.5, 7.5}}, {Move, {12, 8}}, {Line, {14, 10}}, {Stroke},
};
// FillOutline comes after the disc has been painted. Any earlier and the disc would take the
// outline colour too; here only the dot under the mark does.
constexpr IconStep kHelp[] = {
    {Circle, {10, 10, 9}}, {FillStroke}, {Width, {1.6}}, {Move, {7, 12.5}}, {Curve, {7, 16.5, 13, 16.5, 13, 12.5}},
    {Curve, {13, 10, 10, 10, 10, 7.5}}, {Stroke}, {FillOutline}, {Circle, {10, 4.5, 1}}, {Fill},
};
constexpr IconStep kParagraph[] = {
    {Rect, {1, 1, 18, 18}}, {FillStroke}, {FillOutline}, {Width, {1.2}}, {Pilcrow, {4, 3, 14}},
};
constexpr IconStep kNewParagraph[] = {
    {Move, {10, 19}}, {Line, {2, 8}},  {Line, {18, 8}}, {Close},         {FillStroke}, {Width, {1.2}},
    {Move, {3, 5}},   {Line, {17, 5}}, {Move, {3, 2}},  {Line, {17, 2}}, {Stroke},
};
constexpr IconStep kInsert[] = {
    {Move, {10, 18}}, {Line, {2, 2}}, {Line, {18, 2}}, {Close}, {FillStroke},
};
// StrokeColour lets the annotation colour show in this icon, since the clip is one open line that
// is stroked and not filled.
constexpr IconStep kPaperclip[] = {
    {StrokeColour},
    {Width, {1.8}},
    {Move, {13, 6}},
    {Line, {13, 15}},
    {Curve, {13, 19.5, 6, 19.5, 6, 15}},
    {Line, {6, 5}},
    {Curve, {6, 1, 11, 1, 11, 5}},
    {Line, {11, 14}},
    {Curve, {11, 16, 8, 16, 8, 14}},
    {Line, {8, 7}},
    {Stroke},
};
constexpr IconStep kPushPin[] = {
    {Rect, {7, 15, 10, 3.5}}, {Move, {9.5, 15}}, {Line, {14.5, 15}}, {Line, {15.5, 10}}, {Line, {8.5, 10}},
    {Close},                  {Rect, {5, 8, 14, 2}}, {FillStroke}, {Width, {1.2}}, {Move, {12, 8}},
    {Line, {12, 1}},          {Stroke},
};
constexpr IconStep kGraph[] = {
    {Rect, {4, 3, 3.5, 7}}, {Rect, {8.5, 3, 3.5, 12}}, {Rect, {13, 3, 3.5, 9}}, {FillStroke},
    {Move, {2, 18}},        {Line, {2, 2}},            {Line, {18, 2}},         {Stroke},
};
// The hole is stroked after the tag has been filled, so it is a ring drawn on top and cuts nothing
// out of the fill.
constexpr IconStep kTag[] = {
    {Move, {2, 11}}, {Line, {10, 19}}, {Line, {18, 19}}, {Line, {18, 11}},        {Line, {10, 3}},
    {Close},         {FillStroke},     {Circle, {14.5, 15.5, 1.4}}, {Stroke},
};

}  // namespace icon_tables

IconSteps note_icon(NoteIcon icon) {
  switch (icon) {
    case NoteIcon::Note:
      return icon_tables::kNote;
    case NoteIcon::Comment:
      return icon_tables::kComment;
    case NoteIcon::Key:
      return icon_tables::kKey;
    case NoteIcon::Help:
      return icon_tables::kHelp;
    case NoteIcon::Paragraph:
      return icon_tables::kParagraph;
    case NoteIcon::NewParagraph:
      return icon_tables::kNewParagraph;
    case NoteIcon::Insert:
      return icon_tables::kInsert;
  }
  // Reached only when the value is outside the enumerators; it then draws as the plain note.
  return icon_tables::kNote;
}

IconSteps attachment_icon(FileAttachmentIcon icon) {
  switch (icon) {
    case FileAttachmentIcon::Paperclip:
      return icon_tables::kPaperclip;
    case FileAttachmentIcon::PushPin:
      return icon_tables::kPushPin;
    case FileAttachmentIcon::Graph:
      return icon_tables::kGraph;
    case FileAttachmentIcon::Tag:
      return icon_tables::kTag;
  }
  return icon_tables::kPaperclip;
}

// Only positions move by the origin; sizes, radii and line widths are written as they stand. With
// the origin at (100, 200), the first step of kNote becomes "103 201 14 18 re". Nothing here saves
// the graphics state, so a width or colour set by a step still holds after the last one.
void draw_icon(AppearanceCanvas& canvas, Point origin, IconSteps icon, const content::Colour& colour,
               const content::Colour& outline) {
  ContentWriter& content = canvas.content;
  // Icons draw at a fixed place in their box: no bounds are kept.
  PathPen pen(content);
  const auto at = [&](double x, double y) { return Point{origin.x + x, origin.y + y}; };
  for (const IconStep& step : icon) {
    const auto& v = step.v;
    switch (step.op) {
      case IconOp::Rect:
        // One re makes a whole closed subpath, which is why no Close step follows a Rect in the
        // tables.
        content.op("re", {origin.x + v[0], origin.y + v[1], v[2], v[3]});
        break;
      case IconOp::Move:
        pen.move_to(at(v[0], v[1]));
        break;
      case IconOp::Line:
        pen.line_to(at(v[0], v[1]));
        break;
      case IconOp::Curve:
        pen.curve_to(at(v[0], v[1]), at(v[2], v[3]), at(v[4], v[5]));
        break;
      case IconOp::Close:
        pen.close();
        break;
      case IconOp::FillStroke:
        content.op("B");
        break;
      case IconOp::Stroke:
        content.op("S");
        break;
      case IconOp::Fill:
        content.op("f");
        break;
      case IconOp::Circle:
        icon_circle(canvas, origin, v[0], v[1], v[2]);
        break;
      case IconOp::Width:
        content.op("w", {v[0]});
        break;
      case IconOp::FillOutline:
        write_fill_colour(outline, content);
        break;
      case IconOp::StrokeColour:
        write_stroke_colour(colour, content);
        break;
      case IconOp::Pilcrow:
        pilcrow(canvas, origin, v[0], v[1], v[2]);
        break;
    }
  }
}

}  // namespace osmirapdf::build
