/*
 * Applies a change of text style to runs of one page: font, size, colour, baseline and underline
 * for the runs, alignment and line spacing for their lines. execute checks the request, finds the
 * runs, restyles them one at a time from the end of the page to its start, and moves lines last.
 * restyle_run and move_lines both load the page's content afresh and write it back, so what passes
 * between the steps is an object's ordinal and not a pointer or object number. The notes go back
 * in the order the caller listed the runs.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "osmirapdf/content/edit/line_shift.hpp"
#include "osmirapdf/content/edit/text_rewrite.hpp"
#include "osmirapdf/content/operators.hpp"
#include "osmirapdf/content/write/page_edit.hpp"
#include "osmirapdf/content/write_back.hpp"
#include "osmirapdf/model/geometry.hpp"
#include "osmirapdf/ops/change/record.hpp"
#include "osmirapdf/ops/content/objects.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/text/execute.hpp"
#include "osmirapdf/ops/text/font_chain.hpp"
#include "osmirapdf/ops/text/text_runs.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "osmirapdf/text/standard_fonts.hpp"

namespace osmirapdf::ops {

namespace {
namespace text_style {

// A scale this close to 1, or a shift this close to 0, counts as no change.
constexpr double kTiny = 2.220446049250313e-16;
constexpr double kSameLineShare = 0.45;
// Widths that differ by no more than this count as equal, and an old width this small is not
// divided by.
constexpr double kLengthTolerance = 0.01;
constexpr double kSubscriptScale = 0.65;
constexpr double kSyntheticBold = 0.03;
// The tangent of 12 degrees.
constexpr double kSyntheticSkew = 0.21255656166997;
constexpr double kUnderlineDrop = 0.12;
constexpr double kUnderlineWidth = 0.06;
// About half the largest double, so two values within it can be added without overflow.
constexpr double kHalfLargest = 8.988465674311579e307;

OpError refused(std::string_view message) { return OpError(OpError::Kind::InvalidOp, std::string(message)); }

// A bound that is not a number is out of range.
bool within(double x, double low, double high) { return x >= low && x <= high; }

// Tests the components of whichever colour space is held; one outside 0 to 1 rejects the colour.
bool colour_within(const content::Colour& colour) {
  return std::visit(
      [](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, content::colour::Gray>) {
          return within(c.gray, 0, 1);
        } else if constexpr (std::is_same_v<C, content::colour::Rgb>) {
          return within(c.r, 0, 1) && within(c.g, 0, 1) && within(c.b, 0, 1);
        } else {
          return within(c.c, 0, 1) && within(c.m, 0, 1) && within(c.y, 0, 1) && within(c.k, 0, 1);
        }
      },
      colour);
}

// Asks whether an option is present, not what it holds, so bold set to false still counts as a
// restyle.
bool restyles_runs(const SetTextStyle& args) {
  return args.font || args.bold || args.italic || args.underline || args.size || args.color || args.baseline;
}

bool moves_lines(const SetTextStyle& args) { return args.align || args.line_spacing; }

std::expected<void, OpError> check_style(const SetTextStyle& args) {
  if (args.runs.empty()) return std::unexpected(refused("setTextStyle needs at least one run"));
  if (!restyles_runs(args) && !moves_lines(args)) return std::unexpected(refused("setTextStyle changes nothing"));
  // An option left out doesn't equal false, so this catches an explicit false alone.
  if (args.underline == false) {
    return std::unexpected(refused("an underline Osmira PDF didn't draw can't be taken off: leave underline out"));
  }
  // Lines are moved after the underline has been drawn, and it is a separate path that wouldn't
  // follow the text.
  if (args.underline == true && moves_lines(args)) {
    return std::unexpected(refused("an underline is drawn where the text is now, so it can't be set together with "
                                   "align or lineSpacing: set them in another op"));
  }
  if ((args.size && !within(*args.size, 1, 500)) || (args.line_spacing && !within(*args.line_spacing, 0.5, 10)) ||
      (args.color && !colour_within(*args.color))) {
    return std::unexpected(refused("setTextStyle's size, colour or line spacing is out of range"));
  }
  return {};
}

// A run as the preparation found it: the line of its object it starts on, its place
// in the operation's list, and its object's ordinal in the content as first loaded.
struct RunRecord {
  std::optional<std::size_t> line;
  std::size_t position = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t ordinal = 0;
};

// A run's start and end count positions in this list. Its pointers lead into the context, which
// has to outlive them, and an object without listed glyphs gives an empty list.
std::vector<const TextGlyph*> object_glyphs(const PageTextContext& context, std::uint32_t object) {
  std::vector<const TextGlyph*> glyphs;
  const auto listed = context.object_glyphs.find(object);
  if (listed == context.object_glyphs.end()) return glyphs;
  for (const std::uint64_t index : listed->second) {
    if (index < context.glyphs.size()) glyphs.push_back(&context.glyphs[index]);
  }
  return glyphs;
}

// The line whose baseline lies within a share of the size of the run's first glyph,
// measured across the object's writing direction from its first glyph.
std::optional<std::size_t> line_of_run(const PageTextContext& context, std::uint32_t object, std::uint32_t start) {
  const std::vector<TextLine> lines = text_lines(context, object);
  const std::vector<const TextGlyph*> glyphs = object_glyphs(context, object);
  if (lines.empty() || start >= glyphs.size()) return std::nullopt;
  const model::Point d = writing_direction(glyphs);
  const model::Point o = glyphs.front()->origin;
  const TextGlyph& first = *glyphs[start];
  // The cross product gives the distance at right angles to the writing. For level text the
  // direction is (1, 0), and this is the difference in y from the object's first glyph.
  const double across = d.x * (first.origin.y - o.y) - d.y * (first.origin.x - o.x);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // At size 10 a baseline up to 4.5 away still matches, so a slightly raised run finds its line.
    // The first match wins.
    if (std::abs(lines[i].baseline - across) <= kSameLineShare * first.size) return i;
  }
  return std::nullopt;
}

std::expected<std::vector<RunRecord>, OpError> run_records(const PageTextContext& context,
                                                           const SetTextStyle& args) {
  std::vector<RunRecord> records;
  records.reserve(args.runs.size());
  for (std::size_t i = 0; i < args.runs.size(); ++i) {
    const TextRunRef& run = args.runs[i];
    OSMIRA_TRY(const std::uint32_t object, resolve_object_ref(context.content, args.page, run.object));
    // The line may be empty. Such a run can still be restyled, but move_lines leaves it out.
    records.push_back(RunRecord{line_of_run(context, object, run.start), i, run.start, run.end, run.object.ordinal});
  }
  // The last object of the page first, and in an object the last run first, so that
  // what a run adds moves nothing still to be worked.
  std::stable_sort(records.begin(), records.end(), [](const RunRecord& a, const RunRecord& b) {
    return std::tie(a.ordinal, a.start) > std::tie(b.ordinal, b.start);
  });
  // Comparing neighbours is enough after the sort: a run that reaches into a later one also
  // reaches past the start of the run next to it. Runs 5 to 9 and 2 to 6 are refused because 6 is
  // past 5, while 2 to 5 merely touches and is accepted.
  for (std::size_t i = 1; i < records.size(); ++i) {
    if (records[i - 1].ordinal == records[i].ordinal && records[i].end > records[i - 1].start) {
      return std::unexpected(refused("setTextStyle's runs overlap"));
    }
  }
  return records;
}

// The face a run is drawn in after the edit: none to keep its own font.
struct NewFace {
  std::optional<text::StandardFontIndex> standard;
  std::optional<BlobId> blob;
  bool keeps() const { return !standard && !blob; }
};

// The words have to be given in lowercase, because the name alone is lowered.
bool has_word(std::string_view name, std::initializer_list<std::string_view> words) {
  std::string lowered(name);
  for (char& c : lowered) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view word) { return lowered.find(word) != std::string::npos; });
}

// The family of one of the twelve faces of Helvetica, Times and Courier.
std::optional<std::uint8_t> standard_family(std::string_view name) {
  // The lookup comes first because standard_family_of looks at no more than the beginning of a
  // name.
  if (!text::find_standard_font(name)) return std::nullopt;
  return standard_family_of(name);
}

// Options left out keep the bold and italic that a standard font's name shows, so "Times-Bold"
// with italic asked for gives Times-BoldItalic. A font given as bytes is taken as it is, and an
// empty face means the run keeps its font.
std::expected<NewFace, OpError> choose_face(const SetTextStyle& args, std::string_view run_font) {
  const bool standard = text::find_standard_font(run_font).has_value();
  const bool bold_now = standard && run_font.find("Bold") != std::string_view::npos;
  const bool italic_now = standard && (run_font.find("Italic") != std::string_view::npos ||
                                       run_font.find("Oblique") != std::string_view::npos);
  const bool bold = args.bold.value_or(bold_now);
  const bool italic = args.italic.value_or(italic_now);
  if (args.font) {
    if (const auto* family = std::get_if<build::StandardFont>(&*args.font)) {
      return NewFace{standard_face_name(static_cast<std::uint8_t>(*family), bold, italic), std::nullopt};
    }
    if (args.bold || args.italic) {
      return std::unexpected(
          refused("a font given by its bytes is one face: name the bold or italic face as the font"));
    }
    return NewFace{std::nullopt, std::get<BlobId>(*args.font)};
  }
  if (!args.bold && !args.italic) return NewFace{};
  if (const auto family = standard_family(run_font)) {
    const text::StandardFontIndex wanted = standard_face_name(*family, bold, italic);
    // The run already has the face asked for, so it keeps its own codes. The dereference is valid
    // because standard_family found the same name.
    if (wanted == *text::find_standard_font(run_font)) return NewFace{};
    return NewFace{wanted, std::nullopt};
  }
  // Asking an embedded font for bold or italic falls through to an empty face, and style_piece
  // then imitates the style. There is no such imitation for taking a style away.
  if (args.bold == false || args.italic == false) {
    return std::unexpected(refused("a font with no regular face can't be made regular: set font"));
  }
  return NewFace{};
}

// The style the rewrite applies to the run, its glyphs and font aside.
content::TextPiece style_piece(const SetTextStyle& args, const TextRunInfo& info, double& scale) {
  content::TextPiece piece;
  // From size 12 to 18 the ratio is 1.5. A run whose size is 0 keeps 1, since there is nothing to
  // divide by.
  const double ratio = args.size && info.size > 0 ? *args.size / info.size : 1.0;
  scale = ratio;
  if (args.baseline) {
    // The first choice puts the text back on the baseline, the second raises it and the remaining
    // one lowers it. The last two also shrink it to 0.65, on top of the size change: with a ratio
    // of 1.5 the scale is 0.975.
    switch (args.baseline->index()) {
      case 0: piece.rise = 0.0; break;
      case 1: scale = kSubscriptScale * ratio; piece.rise = 0.5; break;
      default: scale = kSubscriptScale * ratio; piece.rise = -0.2; break;
    }
  }
  // Left unset when the size stays the same, so the piece asks for no size change.
  if (std::abs(scale - 1) > kTiny) piece.size_scale = scale;
  piece.colour = args.color;
  // Imitation is for runs that keep a font outside the twelve standard faces, as choose_face picks
  // a real bold or italic face for those. A font whose name already says bold or italic isn't
  // thickened or slanted again.
  const bool synthetic = !args.font && !standard_family(info.font_name);
  if (synthetic && args.bold == true && !has_word(info.font_name, {"bold", "black", "heavy"})) {
    // The stroke grows with the final size: at size 10 and scale 1 it is 0.3.
    piece.stroke_bold = kSyntheticBold * info.size * scale;
  }
  if (synthetic && args.italic == true && !has_word(info.font_name, {"italic", "oblique", "slanted"})) {
    piece.slant = kSyntheticSkew;
  }
  return piece;
}

OpError not_editable(content::ContentEditRefusal reason) {
  return OpError::content_not_editable(static_cast<std::uint8_t>(reason));
}

content::ContentOp op_of(std::string_view name, std::vector<syntax::Object> operands = {}) {
  return content::content_op_from_text(name, std::move(operands));
}

// A stroked line under the run, from 0.12 of the size below its origin along its
// length, in the object's own user space; an artifact when the run is tagged.
std::expected<std::vector<content::ContentOp>, OpError> underline_ops(const content::ContentObject& object,
                                                                      const TextRunInfo& info, double scale,
                                                                      double length,
                                                                      const std::optional<content::Colour>& colour) {
  // The run is measured after the object's matrix has been applied, while the operators below are
  // read before it. The points therefore go back through the inverse, and a matrix without one
  // ends in a refusal.
  const auto inverse = object.start_state ? model::invert_matrix(object.start_state->ctm) : std::nullopt;
  if (!inverse) return std::unexpected(not_editable(content::ContentEditRefusal::Unavailable));
  const model::Matrix& m = object.start_state->ctm;
  const double s = info.size * scale;
  const model::Point d = info.direction;
  // Steps off at right angles to the writing. For level text at size 10 the line starts 1.2 below
  // the run's origin.
  const model::Point start{info.origin.x + kUnderlineDrop * s * d.y, info.origin.y - kUnderlineDrop * s * d.x};
  const model::Point end{start.x + length * d.x, start.y + length * d.y};
  const model::Point from = model::transform_point(*inverse, start);
  const model::Point to = model::transform_point(*inverse, end);
  // The root of the determinant is the matrix's average scale. With a scale of 2 both ways it is
  // 2, so a width of 0.6 at size 10 is written as 0.3 and comes out as 0.6. A root near 0 leaves
  // the width undivided.
  const double root = std::sqrt(std::abs(m.a * m.d - m.b * m.c));
  const double width = root > kTiny ? kUnderlineWidth * s / root : kUnderlineWidth * s;

  std::vector<syntax::Object> components;
  std::string_view setter = "G";
  // The new colour comes first, then the run's own, then black.
  const content::Colour drawn = colour      ? *colour
                                : info.colour ? content::Colour(content::colour::Rgb{info.colour->r, info.colour->g,
                                                                                     info.colour->b})
                                              : content::Colour(content::colour::Gray{0});
  std::visit(
      [&](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, content::colour::Gray>) {
          components = {content::number_operand(c.gray)};
        } else if constexpr (std::is_same_v<C, content::colour::Rgb>) {
          setter = "RG";
          components = {content::number_operand(c.r), content::number_operand(c.g), content::number_operand(c.b)};
        } else {
          setter = "K";
          components = {content::number_operand(c.c), content::number_operand(c.m), content::number_operand(c.y),
                        content::number_operand(c.k)};
        }
      },
      drawn);
  std::vector<content::ContentOp> ops;
  if (info.tagged) ops.push_back(op_of("BMC", {syntax::new_name_object("Artifact")}));
  // Saving and restoring the graphics state keeps the line's colour and width from reaching what
  // is drawn after it. The artifact mark goes outside the pair, so both stay properly nested.
  ops.push_back(op_of("q"));
  ops.push_back(op_of(setter, std::move(components)));
  ops.push_back(op_of("w", {content::number_operand(width)}));
  ops.push_back(op_of("m", {content::number_operand(from.x), content::number_operand(from.y)}));
  ops.push_back(op_of("l", {content::number_operand(to.x), content::number_operand(to.y)}));
  ops.push_back(op_of("S"));
  ops.push_back(op_of("Q"));
  if (info.tagged) ops.push_back(op_of("EMC"));
  return ops;
}

// Works on a fresh load of the page, because runs handled earlier have already rewritten its
// content. The new streams are written at the end, so a refusal on the way leaves the content
// streams as they were.
std::expected<TextEditNote, OpError> restyle_run(EditContext& context, const SetTextStyle& args,
                                                 const RunRecord& record) {
  Document& document = context.document;
  cos::ObjectStore& store = document.store();
  OSMIRA_TRY(PageTextContext text, page_text_context(document, args.page));
  OSMIRA_TRY(const std::uint32_t object, object_at_ordinal(text, record.ordinal));
  // Told before the run's glyphs are looked for: an object that isn't text has none.
  const content::ContentObject* found = content::find_content_object(text.content, object);
  if (found == nullptr || found->kind != content::ContentObjectKind::Text) {
    return std::unexpected(refused("setTextStyle names an object that isn't text"));
  }
  // Orientation is checked and the run's text, size and font are read before anything changes, as
  // the steps below need the run as it was.
  OSMIRA_TRY(const ResolvedRun run, resolve_text_run(text, document, object, record.start, record.end));
  OSMIRA_TRY_VOID(check_glyph_orientation(text.glyphs, run.run_glyphs));
  OSMIRA_TRY(const TextRunInfo info, text_run_info(text, object, record.start, record.end, run));

  double scale = 1;
  content::TextPiece piece = style_piece(args, info, scale);
  OSMIRA_TRY(const NewFace face, choose_face(args, info.font_name));

  OSMIRA_TRY(const model::PageEntry entry, find_page_by_id(document, args.page));
  // Opened before the font is dealt with, because the font's resource name is recorded in this
  // same page edit.
  OSMIRA_TRY(content::PageEdit page_edit, content::open_page_edit(store, entry));
  TextEditNote note;
  note.page = args.page;
  note.ordinal = record.ordinal;
  note.start = record.start;
  note.end = record.end;
  std::optional<FontChain> chain;
  if (!face.keeps()) {
    if (face.standard) {
      OSMIRA_TRY(chain, build_face_chain(*face.standard));
    } else {
      // The chain holds just this font, which is why index 0 is used from here on.
      OSMIRA_TRY(chain, build_font_chain(context.blobs, info.font_name, {*face.blob}));
    }
    // A font the caller asked for is recorded as different even when its name matches the run's.
    chain->fonts.front().differs = true;
    // Encoding marks the font as used; the next step would otherwise pass over it and the name
    // lookup would come back empty.
    OSMIRA_TRY(piece.glyphs, encode_with_chain_font(*chain, 0, info.text));
    OSMIRA_TRY(const auto names, add_chain_fonts_to_page(store, *chain, page_edit));
    const auto name = names.find(0);
    if (name == names.end()) return std::unexpected(refused("the font wasn't added to the page"));
    piece.font = name->second;
    // A face that came from bold or italic alone is not noted as a substitution, so it doesn't
    // raise the fidelity value to 2.
    if (args.font) {
      for (const Substitution& substitution : substitution_list({TextSegment{true, 0, info.text}}, *chain)) {
        note.substitutions.push_back(SubstitutedText{substitution.text, substitution.font, substitution.differs});
      }
    }
  }
  // A run in a new font takes its text in that font's codes; one that keeps its font
  // keeps its glyphs and takes the style around them.
  const content::RewriteResult result = content::rewrite_text_object(
      text.content, object, info.glyph_entries, record.start, record.end, std::span(&piece, 1), face.keeps());
  if (const auto* refusal = std::get_if<content::rewrite_result::Refused>(&result)) {
    return std::unexpected(not_editable(refusal->reason));
  }
  const auto& widths = std::get<content::rewrite_result::Rewritten>(result);
  const double a = widths.old_width;
  const double b = widths.new_width;
  // Turns the change of width into page distance by the ratio of the old extent to the old width:
  // from 20 to 25 with an extent of 40 the run grows by 10. When the old width is close to 0 there
  // is no ratio to use, so the plain difference stands.
  const double delta = std::abs(a) > kLengthTolerance ? (b - a) * info.extent / a : b - a;

  if (args.underline == true) {
    // Looked up again because the rewrite has changed the content since the earlier pointer was
    // taken.
    const content::ContentObject* drawn = content::find_content_object(text.content, object);
    if (drawn == nullptr) return std::unexpected(not_editable(content::ContentEditRefusal::Unavailable));
    // The underline takes the length of the restyled text, not the length it had before.
    OSMIRA_TRY(std::vector<content::ContentOp> ops,
               underline_ops(*drawn, info, scale, info.extent + delta, args.color));
    if (const content::ContentEditResult appended = content::append_object_ops(text.content, object, std::move(ops));
        !appended) {
      return std::unexpected(not_editable(appended.error()));
    }
  }
  // Serialized after the underline has been added, so one write carries both changes.
  const std::vector<content::SegmentOutput> outputs = content::serialize_page_content(text.content, false);
  OSMIRA_TRY_VOID(content::replace_content_streams(page_edit, text.content.segments, outputs));
  // Comes after the page has named the font, since that is what marks its slot for embedding and
  // reserves the object number the page refers to.
  if (chain) OSMIRA_TRY_VOID(finish_font_embedding(chain->set, store));

  // A run that got shorter reports a growth of 0.
  note.growth = std::fmax(delta, 0.0);
  const bool differs = std::any_of(note.substitutions.begin(), note.substitutions.end(),
                                   [](const SubstitutedText& s) { return s.differs; });
  // 2 means text was set in a different font, 1 that the run's length changed by more than 0.01,
  // and 0 neither.
  note.fidelity = differs ? 2 : std::abs(delta) > kLengthTolerance ? 1 : 0;
  return note;
}

// Adds first where the sum can't overflow. Larger values are halved before they are added.
double middle(double low, double high) {
  if (std::abs(low) <= kHalfLargest && std::abs(high) <= kHalfLargest) return (low + high) * 0.5;
  return low * 0.5 + high * 0.5;
}

// The named lines of each object moved to the alignment and the spacing asked for,
// objects in ascending ordinal; the content is written back even when nothing moved.
std::expected<void, OpError> move_lines(EditContext& context, const SetTextStyle& args,
                                        const std::vector<RunRecord>& records) {
  Document& document = context.document;
  // Loaded after any restyling, so the lines are aligned by the widths they have now.
  OSMIRA_TRY(PageTextContext text, page_text_context(document, args.page));
  std::map<std::uint32_t, std::set<std::size_t>> named;
  for (const RunRecord& record : records) {
    // The set keeps a line once even when several runs lie on it, so it isn't moved twice.
    if (record.line) named[record.ordinal].insert(*record.line);
  }
  for (const auto& [ordinal, lines_named] : named) {
    OSMIRA_TRY(const std::uint32_t object, object_at_ordinal(text, ordinal));
    const std::vector<TextLine> lines = text_lines(text, object);
    // Asked before the object is touched. The streams are written after the loop, so a refusal at
    // any object leaves the moves of the others unwritten too.
    if (const content::ContentEditResult ops = content::check_object_ops(text.content, object); !ops) {
      return std::unexpected(not_editable(ops.error()));
    }
    const auto listed = text.object_glyphs.find(object);
    if (listed != text.object_glyphs.end()) OSMIRA_TRY_VOID(check_glyph_orientation(text.glyphs, listed->second));
    // The edges come from the object's whole set of lines, not just the named ones, so a named
    // line is aligned with its neighbours. Positions that aren't numbers are left out.
    double left = std::numeric_limits<double>::infinity();
    double right = -std::numeric_limits<double>::infinity();
    for (const TextLine& line : lines) {
      if (!std::isnan(line.start)) left = std::fmin(left, line.start);
      if (!std::isnan(line.end)) right = std::fmax(right, line.end);
    }
    const double centre = middle(left, right);
    std::vector<content::LineShift> shifts;
    std::size_t count = 0;
    std::optional<double> first_baseline;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (!lines_named.contains(i)) continue;
      const TextLine& line = lines[i];
      double along = 0;
      if (args.align == build::TextAlign::Left) {
        // With the left edge at 50, a line that starts at 62 moves by -12.
        along = left - line.start;
      } else if (args.align == build::TextAlign::Center) {
        along = centre - middle(line.start, line.end);
      } else if (args.align == build::TextAlign::Right) {
        along = right - line.end;
      }
      double across = 0;
      // The first named line stays where it is and the others are placed from it. With its
      // baseline at 100, a spacing of 1.5 and size 10, the next goes to 85, so a line now at 88
      // moves by -3; the one after goes to 70. Lines that aren't named don't add to the count.
      if (args.line_spacing) {
        if (first_baseline) {
          ++count;
          across = *first_baseline - *args.line_spacing * static_cast<double>(count) * line.size - line.baseline;
        } else {
          first_baseline = line.baseline;
        }
      }
      // A line already in place makes no shift, and an object without shifts isn't rewritten.
      if (std::abs(along) > kTiny || std::abs(across) > kTiny) {
        shifts.push_back(content::LineShift{line.first_show, line.last_show, along, across, line.size});
      }
    }
    if (!shifts.empty()) {
      if (const content::ContentEditResult shifted = content::shift_text_lines(text.content, object, shifts);
          !shifted) {
        return std::unexpected(not_editable(shifted.error()));
      }
    }
  }
  OSMIRA_TRY(const model::PageEntry entry, find_page_by_id(document, args.page));
  OSMIRA_TRY(content::PageEdit page_edit, content::open_page_edit(document.store(), entry));
  const std::vector<content::SegmentOutput> outputs = content::serialize_page_content(text.content, false);
  OSMIRA_TRY_VOID(content::replace_content_streams(page_edit, text.content.segments, outputs));
  return {};
}

}  // namespace text_style
}  // namespace

ExecuteResult execute(EditContext& context, const SetTextStyle& args) {
  using namespace text_style;
  OSMIRA_TRY_VOID(check_style(args));
  std::vector<RunRecord> records;
  {
    // The block drops this context once the runs are found, because it describes content that the
    // steps below replace.
    OSMIRA_TRY(const PageTextContext text, page_text_context(context.document, args.page));
    OSMIRA_TRY(records, run_records(text, args));
  }
  OpChangeRecord record;
  if (restyles_runs(args)) {
    // The runs are worked from back to front, so a note travels with its place in the caller's
    // list and is sorted back afterwards.
    std::vector<std::pair<std::size_t, TextEditNote>> outcomes;
    for (const RunRecord& run : records) {
      OSMIRA_TRY(TextEditNote note, restyle_run(context, args, run));
      outcomes.emplace_back(run.position, std::move(note));
    }
    std::stable_sort(outcomes.begin(), outcomes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [position, note] : outcomes) record.text_edits.push_back(std::move(note));
  }
  // Follows the restyling, so that new sizes and fonts are already in the text when its lines are
  // measured.
  if (moves_lines(args)) OSMIRA_TRY_VOID(move_lines(context, args, records));
  record.touched.push_back(args.page);
  return record;
}

}  // namespace osmirapdf::ops
