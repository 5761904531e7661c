/*
 * Pairs annotation specifications with the exact content and box their drawing has to give. The
 * table is built on the first call and every later call returns the same vector, so results
 * gathered in one pass can be matched by index in another. Position matters, since the saved-file
 * test picks some entries by number. Content is compared as text, so number formatting and
 * operator order count as much as geometry.
 */
#pragma once

// The drawings whose every operation is known: each kind's specification, the box it
// gets and the content it draws, checked in memory and again in a saved file.

#include <string>
#include <vector>

#include "osmirapdf/build/annot_specs.hpp"
#include "osmirapdf/build/appearance/annotation.hpp"

namespace osmirapdf::build::testing {

namespace spec = annot_spec;

// Corners run top left, top right, bottom left, bottom right, not round the outline. quad(0, 0,
// 100, 10) gives (0,10), (100,10), (0,0), (100,0).
inline Quad quad(double x0, double y0, double x1, double y1) {
  return {Point{x0, y1}, Point{x1, y1}, Point{x0, y0}, Point{x1, y0}};
}

struct WorkedExample {
  const char* name;
  AnnotSpec spec;
  // For stroked lines the box reaches half the line width beyond the path: an arrow arm at
  // 5.196152 with width 1 gives 5.696152. A redaction does the reverse, pulling its outline in by
  // 0.5 so the stroke stays inside. In a quad 0.8 high the two sides would cross, so both go to
  // the centre, 0.4.
  CanvasBox box;
  // Numbers carry single precision, so 6/7 stands as 0.85714287. There is no newline after the
  // last operator.
  const char* text;  // the whole content, or with `part` a piece of it
  bool part = false;
};

// Drawn without a colour of their own, at opacity 1, in RGB.
inline const std::vector<WorkedExample>& worked_examples() {
  // The text markup widths scale with the quad: 12 high gives 12/14, or 0.85714287, while 6 high
  // expects 0.5 and not 6/14. An underline sits half its width above the bottom, at 0.42857143, so
  // its lower edge touches the quad. Round shapes are curves with handles of 0.5522848 times the
  // radius: the cloud's radius of 6 gives 3.3137085, and 6 less that is 2.6862915.
  static const std::vector<WorkedExample> examples = {
      {"highlight of one quad", spec::TextMarkup{TextMarkupKind::Highlight, {quad(0, 0, 100, 10)}}, {0, 0, 100, 10},
       "/GS0 gs\n1 1 0 rg\n0 0 m\n100 0 l\n100 10 l\n0 10 l\nh\nf"},
      {"underline 12 high", spec::TextMarkup{TextMarkupKind::Underline, {quad(0, 0, 50, 12)}}, {0, 0, 50, 12},
       "0 0.6 0 RG\n0.85714287 w\n0 0.42857143 m\n50 0.42857143 l\nS"},
      {"underline 6 high", spec::TextMarkup{TextMarkupKind::Underline, {quad(0, 0, 50, 6)}}, {0, 0, 50, 6},
       "0 0.6 0 RG\n0.5 w\n0 0.25 m\n50 0.25 l\nS"},
      {"strike-out", spec::TextMarkup{TextMarkupKind::StrikeOut, {quad(0, 0, 50, 12)}}, {0, 0, 50, 12},
       "1 0 0 RG\n0.85714287 w\n0 6 m\n50 6 l\nS"},
      {"squiggly steps", spec::TextMarkup{TextMarkupKind::Squiggly, {quad(0, 0, 10, 12)}}, {0, 0, 10, 12},
       "0 0.4 1 RG\n0.85714287 w\n0 0.42857143 m\n2 2 l\n4 0.42857143 l\n6 2 l\n8 0.42857143 l\n10 2 l\nS"},
      {"redaction square", spec::Redact{redact_area::Area{{0, 0, 10, 10}}, {}}, {0, 0, 10, 10},
       "1 0 0 RG\n1 w\n0.5 0.5 m\n9.5 0.5 l\n9.5 9.5 l\n0.5 9.5 l\nh\nS"},
      {"thin redaction quads meet at their centre", spec::Redact{redact_area::Text{{quad(0, 0, 10, 0.8)}}, {}},
       {0, 0, 10, 0.8}, "1 0 0 RG\n1 w\n0.5 0.4 m\n9.5 0.4 l\n9.5 0.4 l\n0.5 0.4 l\nh\nS"},
      {"caret", spec::Caret{{0, 0, 10, 20}, CaretSymbol::None}, {0, 0, 10, 20},
       "0 0 1 rg\n0 0 m\n2.75 4 4.25 12 5 20 c\n5.75 12 7.25 4 10 0 c\nh\nf"},
      {"caret with paragraph", spec::Caret{{0, 0, 10, 20}, CaretSymbol::Paragraph}, {0, 0, 10, 20},
       "0 0 1 rg\n0 0 m\n2.75 2 4.25 6 5 10 c\n5.75 6 7.25 2 10 0 c\nh\nf\n0 0 1 RG\n0.8333333 w\n"
       "6.4 17.5 m\n6.4 18.715027 5.4150267 19.7 4.2 19.7 c\n2.9849737 19.7 2 18.715027 2 17.5 c\n"
       "2 16.284973 2.9849737 15.3 4.2 15.3 c\n5.4150267 15.3 6.4 16.284973 6.4 17.5 c\nh\nf\n"
       "4.2 19.7 m\n8.2 19.7 l\n6 19.7 m\n6 10 l\n8.2 19.7 m\n8.2 10 l\nS"},
      {"note", spec::Note{{100, 700}, NoteIcon::Note, false}, {100, 680, 120, 700},
       "1 0.82 0 rg\n0 0 0 RG\n0.6 w\n103 681 14 18 re\nB\n106 694 m\n114 694 l\n106 691 m\n114 691 l\n"
       "106 688 m\n114 688 l\n106 685 m\n114 685 l\nS"},
      {"one-point ink", spec::Ink{{InkStroke{{{10, 10}}, std::nullopt}}, 2, true}, {8, 8, 12, 12},
       "1 0 0 RG\n2 w\n1 J\n1 j\n1 0 0 rg\n11 10 m\n11 10.552285 10.552285 11 10 11 c\n"
       "9.447715 11 9 10.552285 9 10 c\n9 9.447715 9.447715 9 10 9 c\n10.552285 9 11 9.447715 11 10 c\nh\nf"},
      {"ink with widths", spec::Ink{{InkStroke{{{0, 0}, {10, 0}}, std::vector<float>{2, 4}}}, 1, false},
       {-1.5, -2.5, 12.5, 2.5},
       "1 0 0 rg\n0 1 m\n10 2 l\n10 2 l\n11.104569 2 12 1.1045696 12 0 c\n12 -1.1045696 11.104569 -2 10 -2 c\n"
       "10 -2 l\n0 -1 l\n0 -1 l\n-0.5522848 -1 -1 -0.5522848 -1 0 c\n-1 0.5522848 -0.5522848 1 0 1 c\nh\nf"},
      {"zero-length line drawn along x", spec::LineMark{{10, 10}, {10, 10}, {LineEnding::Butt, LineEnding::Butt}, {}, {}, {}},
       {9.5, 5, 10.5, 15},
       "1 0 0 RG\n1 w\n1 J\n1 j\n10 10 m\n10 10 l\nS\n[] 0 d\n10 5.5 m\n10 14.5 l\nS\n10 14.5 m\n10 5.5 l\nS"},
      {"leader of length -10 on the other side",
       spec::LineMark{{0, 0}, {100, 0}, {LineEnding::None, LineEnding::None}, {}, {}, Leader{-10, 2, 1}},
       {-0.5, -12.5, 100.5, -0.5},
       "1 0 0 RG\n1 w\n1 J\n1 j\n0 -1 m\n0 -12 l\n100 -1 m\n100 -12 l\n0 -10 m\n100 -10 l\nS"},
      {"endings of size 9", spec::LineMark{{0, 0}, {100, 0}, {LineEnding::None, LineEnding::OpenArrow}, {}, {}, {}},
       {-0.5, -5.696152, 100.5, 5.696152},
       "1 0 0 RG\n1 w\n1 J\n1 j\n0 0 m\n100 0 l\nS\n[] 0 d\n91 5.196152 m\n100 0 l\n91 -5.196152 l\nS"},
      {"cloudy square of 25 bumps",
       spec::Shape{ShapeKind::Square, {0, 0, 100, 50}, std::nullopt, Border{.width = 1, .style = border::Cloudy{1}}},
       {-6.5, -6.5, 106.5, 56.5}, "1 0 0 RG\n1 w\n1 J\n1 j\n0 0 m\n0 -3.3137085 2.6862915 -6 6 -6 c\n", true},
  };
  return examples;
}

}  // namespace osmirapdf::build::testing
