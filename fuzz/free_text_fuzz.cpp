// Reads arbitrary bytes as a text box's rich text, as a style string, and as the
// entries of a text box's dictionary. Besides the sanitizers, it traps when rich text
// decodes into more text than it holds or into no paragraph, when a style states a
// size or colour that cannot be drawn, when a box that reads breaks the limits of
// what can be drawn, and when the keys written from a box that reads without loss do
// not read back to the same box, without loss. The same entries are read as an
// annotation of each kind that reads back.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <variant>

#include "fuzz_support.hpp"
#include "fuzz_target.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/annotations/annot_keys.hpp"
#include "osmirapdf/ops/annotations/annot_reading.hpp"
#include "osmirapdf/ops/annotations/free_text_reading.hpp"
#include "osmirapdf/ops/forms/flattening.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/sources.hpp"

namespace free_text_fuzz {

namespace {

using namespace osmirapdf;
using osmirapdf::fuzz::check;
namespace intent = build::free_text_intent;

bool unit_interval(double v) { return v >= 0 && v <= 1; }

void check_colour(const content::Colour& colour) {
  std::visit(
      [](const auto& c) {
        if constexpr (requires { c.gray; }) check(unit_interval(c.gray));
        if constexpr (requires { c.r; }) check(unit_interval(c.r) && unit_interval(c.g) && unit_interval(c.b));
        if constexpr (requires { c.k; }) {
          check(unit_interval(c.c) && unit_interval(c.m) && unit_interval(c.y) && unit_interval(c.k));
        }
      },
      colour);
}

void check_style(const ops::DefaultStyle& style) {
  if (style.size) check(std::isfinite(*style.size) && *style.size > 0);
  if (style.colour) check_colour(*style.colour);
}

std::size_t text_bytes(const build::Paragraphs& paragraphs) {
  std::size_t bytes = 0;
  for (const auto& paragraph : paragraphs) {
    for (const build::TextSpan& span : paragraph) bytes += span.text.size();
  }
  return bytes;
}

void check_box(const ops::FreeTextReading& reading) {
  const build::annot_spec::FreeText& box = reading.box;
  check(std::isfinite(box.rect.x0) && std::isfinite(box.rect.y1) && box.rect.x0 <= box.rect.x1 &&
        box.rect.y0 <= box.rect.y1);
  check(box.size >= 1 && box.size <= 500);
  check(box.rotation % 90 == 0 && box.rotation < 360);
  if (const auto* callout = std::get_if<intent::Callout>(&box.intent)) {
    check(callout->line.size() >= 2 && callout->line.size() <= 3);
  }
  if (std::holds_alternative<intent::Typewriter>(box.intent)) check(!box.fill);
  if (box.fill) check_colour(*box.fill);
  if (reading.text_colour) check_colour(*reading.text_colour);
  check(ops::check_border(box.border, true));
}

// The engine's own keys for a box read back as that box: its text too, unless it holds
// ESC, which a text string never stores, and its border unless it is a typewriter's
// (none).
void check_rewrite(const cos::Reader& reader, const ops::FreeTextReading& reading) {
  const build::annot_spec::FreeText& box = reading.box;
  syntax::Dictionary annot;
  syntax::dict_set_object(annot, "Rect", syntax::Array{box.rect.x0, box.rect.y0, box.rect.x1, box.rect.y1});
  ops::write_annot_spec(annot, box, reading.text_colour);
  auto again = ops::read_free_text(reader, annot);
  check(again.has_value() && again->has_value());
  const build::annot_spec::FreeText& read = (*again)->box;
  check(!(*again)->lossy);
  check(read.rect == box.rect && read.font == box.font && read.size == box.size && read.align == box.align);
  check(read.intent == box.intent && read.fill == box.fill && read.rotation == box.rotation);
  check(read.fallbacks == box.fallbacks);
  if (!std::holds_alternative<intent::Typewriter>(box.intent)) check(read.border == box.border);
  const std::string text = ops::free_text_plain_text(box.text);
  if (text.find('\x1b') == std::string::npos) check(ops::free_text_plain_text(read.text) == text);
}

// The same entries under every subtype that reads back, and one that does not: a
// reading holds only colours that can be drawn.
constexpr const char* kSubtypes[] = {"Highlight", "Underline", "StrikeOut", "Squiggly", "Text",    "Caret",
                                     "Ink",       "Square",    "Circle",    "Line",     "Polygon", "PolyLine",
                                     "FreeText",  "Stamp",     "FileAttachment", "Redact", "Link"};

void check_annotation_reading(const cos::Reader& reader, std::uint32_t number) {
  auto dict = model::load_object_dict(reader, {number, 0});
  if (!dict || !*dict) return;
  auto read = ops::read_annot_spec(reader, **dict);
  if (!read || !*read) return;
  if ((*read)->colour) check_colour(*(*read)->colour);
}

}  // namespace

OSMIRA_FUZZ_TARGET(free_text)(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  const ops::RichText rich = ops::parse_rich_text(input);
  check(!rich.paragraphs.empty());
  check(text_bytes(rich.paragraphs) <= input.size());
  check_style(rich.style);
  check_style(ops::parse_default_style(input));

  testing::PdfFixture pdf;
  pdf.object(1, "<< /Subtype /FreeText " + input + " >>");
  const char* subtype = kSubtypes[size > 0 ? data[0] % std::size(kSubtypes) : 0];
  pdf.object(2, std::string("<< /Subtype /") + subtype + " " + input + " >>");
  pdf.table("/Size 3 /Root 1 0 R");
  auto reader = cos::open_reader(testing::memory_source(pdf.bytes()), osmirapdf::fuzz::fuzz_open_options());
  if (!reader) return 0;
  check_annotation_reading(*reader, 2);
  auto root = cos::catalog(*reader);
  if (!root) return 0;
  auto reading = ops::read_free_text(*reader, **root);
  if (!reading || !*reading) return 0;
  check_box(**reading);
  if (!(*reading)->lossy) check_rewrite(*reader, **reading);
  return 0;
}

}  // namespace free_text_fuzz
