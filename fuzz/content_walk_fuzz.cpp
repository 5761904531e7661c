// Walks arbitrary content as a page's and as one form's, in a small document whose
// resources hold a font, ExtGStates, colour spaces, a pattern, a shading, an image, a
// form that draws itself and a chain of forms, with two visitors that look at every
// event. The operation limit is lowered so every input finishes quickly.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_target.hpp"
#include "osmirapdf/content/walk.hpp"
#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/ops/conformance/colours.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"

namespace content_walk_fuzz {

namespace {

using namespace osmirapdf;

// Traps in every build, unlike assert, which disappears when NDEBUG is defined.
void check(bool condition) {
  if (!condition) __builtin_trap();
}

// Builds a stream object's body. /Length is counted from the data, so arbitrary bytes, even ones
// that spell endstream, keep a correct length. The newline before endstream lies outside it: the
// data "x" gives /Length 1.
std::string stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

// Touches what each event borrows, so that a dangling view shows under the sanitizers.
class Toucher final : public content::ContentVisitor {
 public:
  // Unsigned, so a long run may wrap without undefined behaviour. The value means nothing by
  // itself; it is only compared between the two visitors after the walk.
  std::uint64_t sum = 0;
  // Signed, so an end without its begin leaves -1. Only the final total is checked, so an end that
  // comes before its begin would still cancel out.
  std::int64_t marked = 0;
  std::int64_t forms = 0;

  void operator_start(const content::lex::Operation& op, std::size_t depth) override {
    sum += op.operands.size() + depth + content::operator_name(op.op).size();
  }
  void on_operator(const content::lex::Operation& op, const content::GraphicsState& state,
                   std::size_t) override {
    sum += op.keyword_position + state.saved.size() + state.params.dash_array.size();
  }
  content::TextDisplacement show_text(const content::TextShowing& showing) override {
    // Anything shown that is not a string adds a flat 1.
    sum += showing.text.is_string() ? showing.text.as_string()->bytes().size() : 1;
    showing.budget.charge(1);
    // The same displacement for every showing, whatever the font or text.
    return {1, 0};
  }
  void text_shown(const content::TextShowing& showing, content::TextDisplacement) override {
    sum += showing.form_depth;
  }
  void path_segment(const content::PathSegment& segment, const model::Matrix&) override {
    sum += segment.index();
  }
  void path_painted(const content::PathPainting& painting) override {
    sum += static_cast<std::uint64_t>(painting.kind) + (painting.bounds ? 1 : 0);
  }
  void ext_gstate_applied(const content::ExtGStateEvent& event) override {
    sum += event.name.size() + event.dict.size();
  }
  void shading_painted(const content::ShadingEvent& event) override {
    sum += event.name.size() + static_cast<std::uint64_t>(event.shading.kind());
  }
  void image_placed(const content::ImagePlacement& placement) override {
    if (const auto* image = std::get_if<content::XObjectImage>(&placement.image)) {
      sum += image->stream.data().size() + image->name.size();
    } else {
      // std::get throws if the variant holds neither of these two types, so a further kind of
      // image would need its own branch.
      const content::InlineImage* inline_image = std::get<const content::InlineImage*>(placement.image);
      sum += inline_image->data.size() + inline_image->dict.size();
    }
  }
  void begin_marked_content(const content::MarkedContentEvent& event) override {
    ++marked;
    sum += event.tag.size() + (event.properties ? event.properties->size() : 0);
  }
  void end_marked_content() override { --marked; }
  // A point has no matching end, so it must leave the marked count alone.
  void marked_content_point(const content::MarkedContentEvent& event) override {
    sum += event.tag.size();
  }
  void begin_form(const content::FormEvent& event) override {
    ++forms;
    sum += event.form.data().size() + event.depth;
  }
  void end_form(const content::FormEvent& event) override {
    --forms;
    sum += event.id.number;
  }
  void on_warning(const cos::Warning& warning) override { sum += static_cast<std::uint64_t>(warning.code()); }
};

// Only object 8's content varies with the input; everything else is fixed. The page's content is
// not stored here, as the walk receives it directly, which is why the page tree can stay empty.
std::string document(const std::string& form_content) {
  osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  // Serves both as the page's resources and as form 8's, so a name means the same in either
  // content. Some entries are deliberately odd: the font array in /G2 starts with a name instead
  // of a reference, and the last element of /C3 points at the font dictionary.
  pdf.object(3,
             "<< /Font << /F1 4 0 R >>"
             " /ExtGState << /G1 << /LW 2 /CA 0.5 /BM [/Foo /Multiply] /D [[1 2] 0] /Font [4 0 R 9]"
             " /SMask /None >> /G2 << /Font [/X 1] /LC 1.5 /RI /Perceptual >> >>"
             " /ColorSpace << /C1 [/ICCBased 5 0 R] /C2 [/Lab << /Range [0 10 -5 5] >>]"
             " /C3 [/DeviceN [/A /B] /DeviceRGB 4 0 R] /C4 [/Indexed /DeviceRGB 1 <000000ffffff>] >>"
             " /Pattern << /P1 << /PatternType 2 /Shading 6 0 R >> >>"
             " /Shading << /S1 6 0 R >>"
             " /XObject << /Im 7 0 R /Self 8 0 R /Chain 9 0 R >>"
             " /Properties << /Pr << /MCID 1 >> >> >>");
  pdf.object(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  pdf.object(5, stream("/N 3 /Range [0 1 0 1 0 1]", ""));
  pdf.object(6, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 1] >>");
  pdf.object(7, stream("/Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray", "x"));
  pdf.object(8, stream("/Subtype /Form /BBox [0 0 10 10] /Matrix [1 0 0 1 2 2] /Resources 3 0 R", form_content));
  // A chain of forms, each drawing the next and itself.
  for (std::uint32_t i = 0; i < 6; ++i) {
    const std::uint32_t number = 9 + i;
    // The last form, object 14, names object 8 as its next, so a form content that draws /Chain
    // closes a longer loop: 8, 9, up to 14, then 8 again.
    const std::string next = i + 1 < 6 ? std::to_string(number + 1) + " 0 R" : "8 0 R";
    pdf.object(number, stream("/Subtype /Form /BBox [0 0 5 5] /Resources << /XObject << /N " + next +
                                  " /S " + std::to_string(number) + " 0 R >> >>",
                              "q /N Do /S Do Q"));
  }
  // One more than the highest object number, 14. A longer chain needs a larger /Size.
  pdf.table("/Size 15 /Root 1 0 R");
  return pdf.bytes();
}

}  // namespace

OSMIRA_FUZZ_TARGET(content_walk)(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte says where the page's content ends and the form's begins.
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Scales the byte to the text's length, so the cut never passes its end: 0 gives everything to
  // the form, 255 everything to the page, and 51 with ten bytes of text gives 510 / 255 = 2 bytes
  // to the page.
  const std::size_t cut = text.empty() ? 0 : (data[0] * text.size()) / 255;
  const std::string page = text.substr(0, cut);
  const std::string form = text.substr(cut);

  cos::OpenOptions options;
  options.limits.max_content_operations = 100'000;
  options.limits.max_token_bytes = 4096;
  options.limits.max_nesting_depth = 64;
  // Odd bytes from 201 up, so in strict runs the page gets at least about 78% of the text.
  options.strict = (data[0] & 1) != 0 && data[0] > 200;
  auto reader = cos::open_reader(
      cos::share_source(std::make_shared<cos::MemoryByteSource>(document(form))), options);
  if (!reader) return 0;
  auto resources = cos::resolve_reference(*reader, 3, 0);
  // Object 3 doesn't depend on the input, so failing to resolve it is a defect and not a rejected
  // input.
  check(resources.has_value());

  Toucher first;
  Toucher second;
  content::PairVisitor pair(first, second);
  auto walked = content::walk_content(content::WalkContext(*reader, pair), page, *resources,
                                      content::ContentLocation{3});
  // Checked even when the walk returned an error: begins and ends must balance however it stopped.
  check(first.marked == 0 && second.marked == 0);
  check(first.forms == 0 && second.forms == 0);
  // Both visitors add up the same quantities, so a difference means the pair did not pass them the
  // same events.
  check(first.sum == second.sum);
  if (walked) check(walked->operations <= options.limits.max_content_operations);

  // The conformance colour check reads the same form, which draws itself, under the
  // spaces the first byte picks.
  const ops::AllowedDeviceSpaces allowed{(data[0] & 2) != 0, (data[0] & 4) != 0, (data[0] & 8) != 0,
                                         (data[0] & 16) != 0};
  (void)ops::check_content_colours(*reader, syntax::Object(syntax::ObjectId{8, 0}), allowed,
                                   (*resources)->as_dictionary());
  // The colour check's result is discarded, so only a crash, a hang or a sanitizer report can fail
  // that part.
  return 0;
}

}  // namespace content_walk_fuzz
