/*
 * Replaces the text of one run, or of many runs in one operation, and keeps the page's fonts,
 * content streams and structure tree in step. edit_text does one replacement from start to end: it
 * resolves the run, splits the new text by font, tries the rewrite on a copy, then opens the page,
 * rewrites it for real and updates the structure for MCIDs that no longer paint. The ReplaceText
 * form sorts its edits back to front and runs edit_text for each, so later calls work on the page
 * as the earlier ones left it.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "osmirapdf/content/edit/edits.hpp"
#include "osmirapdf/content/edit/text_rewrite.hpp"
#include "osmirapdf/content/write/page_edit.hpp"
#include "osmirapdf/content/write_back.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/ops/change/record.hpp"
#include "osmirapdf/ops/content/objects.hpp"
#include "osmirapdf/ops/content/page_structure.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/structure/parent_tree.hpp"
#include "osmirapdf/ops/text/execute.hpp"
#include "osmirapdf/ops/text/font_chain.hpp"
#include "osmirapdf/ops/text/text_runs.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {
namespace edit_text_steps {

// Serves two tests in note_growth: an old width this small isn't divided by, and a change this
// small isn't counted as one.
constexpr double kLengthTolerance = 0.01;

OpError not_editable(content::ContentEditRefusal reason) {
  return OpError::content_not_editable(static_cast<std::uint8_t>(reason));
}

// The pieces that take the run's place, one per segment, each in its font's codes.
// Chain fonts are named once the page is open; until then a piece has no name.
std::expected<std::vector<content::TextPiece>, OpError> encode_segments(FontChain& chain, const DecodedFont& run_font,
                                                                        std::string_view run_font_name,
                                                                        const std::vector<TextSegment>& segments) {
  // Pieces stay parallel to segments, one to one and in order; edit_text relies on that when it
  // fills in the chain font names by index.
  std::vector<content::TextPiece> pieces;
  pieces.reserve(segments.size());
  for (const TextSegment& segment : segments) {
    content::TextPiece piece;
    if (segment.uses_chain) {
      OSMIRA_TRY(piece.glyphs, encode_with_chain_font(chain, segment.chain_index, segment.text));
    } else {
      OSMIRA_TRY(piece.glyphs, encode_with_run_font(run_font, run_font_name, segment.text));
    }
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

std::expected<content::rewrite_result::Rewritten, OpError> rewritten(const content::RewriteResult& result) {
  // The refusal has to be tested first, because std::get throws when the variant holds something
  // else.
  if (const auto* refused = std::get_if<content::rewrite_result::Refused>(&result)) {
    return std::unexpected(not_editable(refused->reason));
  }
  return std::get<content::rewrite_result::Rewritten>(result);
}

// The structure element that owns the MCID in the page's array, when it is one.
std::optional<syntax::ObjectId> owner_of(const PageStructArray& array, std::int64_t mcid) {
  if (mcid < 0 || static_cast<std::uint64_t>(mcid) >= array.entries.size()) return std::nullopt;
  const syntax::ObjectId* owner = array.entries[static_cast<std::size_t>(mcid)].as_reference();
  return owner ? std::optional(*owner) : std::nullopt;
}

TextEditNote begun_note(const EditText& args, const std::vector<Substitution>& substitutions) {
  TextEditNote note;
  note.page = args.page;
  note.ordinal = args.run.object.ordinal;
  note.start = args.run.start;
  note.end = args.run.end;
  for (const Substitution& substitution : substitutions) {
    note.substitutions.push_back(SubstitutedText{substitution.text, substitution.font, substitution.differs});
    // A single differing substitution sets 2 for the whole edit, and note_growth leaves that value
    // in place.
    if (substitution.differs) note.fidelity = 2;
  }
  return note;
}

// How the replaced run's advance changed, turned from text space into page space
// along the run by its old length.
void note_growth(TextEditNote& note, const content::rewrite_result::Rewritten& widths, double old_length) {
  // An old width of 500 with an old length of 6 gives a scale of 0.012, so a new width of 600 is a
  // change of 1.2. When the old width is near zero the scale is 1, to avoid dividing by it.
  const double scale =
      std::abs(widths.old_width) > kLengthTolerance ? old_length / widths.old_width : 1.0;
  const double change = (widths.new_width - widths.old_width) * scale;
  // A run that shrinks has a growth of 0, yet its change still moves the fidelity from 0 to 1.
  note.growth = std::fmax(change, 0.0);
  if (note.fidelity == 0 && std::abs(change) > kLengthTolerance) note.fidelity = 1;
}

// One edit's record, and whether its object left the content: a later replacement
// in the same object can then no longer find it by its ordinal.
struct TextEdited {
  OpChangeRecord record;
  bool object_removed = false;
};

std::expected<TextEdited, OpError> edit_text(EditContext& context, const EditText& args, bool check_hash) {
  Document& document = context.document;
  cos::ObjectStore& store = document.store();
  OSMIRA_TRY(PageTextContext text, page_text_context(document, args.page));
  // Without check_hash the ordinal alone finds the object. That is for a further edit in the same
  // object, whose content an earlier edit has changed since the caller's reference was made.
  OSMIRA_TRY(const std::uint32_t object, check_hash ? resolve_object_ref(text.content, args.page, args.run.object)
                                                    : object_at_ordinal(text, args.run.object.ordinal));
  OSMIRA_TRY(const ResolvedRun run, resolve_text_run(text, document, object, args.run.start, args.run.end));
  const DecodedFont* font = find_decoded_font(text.decoded_fonts, run.font.first, run.font.second);
  if (font == nullptr) return std::unexpected(OpError(OpError::Kind::InvalidOp, "the font wasn't read"));
  OSMIRA_TRY(const TextRunInfo info, text_run_info(text, object, args.run.start, args.run.end, run));
  // The run's first glyph decides which MCID, and so which element, may have its texts updated
  // further down.
  const std::optional<std::int64_t> mcid = text.glyphs[run.run_glyphs.front()].mcid;

  OSMIRA_TRY(FontChain chain, build_font_chain(context.blobs, info.font_name, args.fonts));
  OSMIRA_TRY(const std::vector<TextSegment> segments, split_text_by_font(args.text, *font, info.font_name, chain));
  OSMIRA_TRY(std::vector<content::TextPiece> pieces, encode_segments(chain, *font, info.font_name, segments));
  TextEditNote note = begun_note(args, substitution_list(segments, chain));

  // A run the rewrite refuses is refused before the page is opened or a number taken.
  {
    // The trial runs on a copy, so text.content still holds the old run for painted_before and for
    // the real rewrite.
    content::PageContent trial = text.content;
    OSMIRA_TRY_VOID(rewritten(content::rewrite_text_object(trial, object, info.glyph_entries, args.run.start,
                                                           args.run.end, pieces, false)));
  }
  const std::set<std::int64_t> painted_before = content::painted_mcids(text.content);

  OSMIRA_TRY(const model::PageEntry entry, find_page_by_id(document, args.page));
  OSMIRA_TRY(content::PageEdit page_edit, content::open_page_edit(store, entry));
  OSMIRA_TRY(const auto names, add_chain_fonts_to_page(store, chain, page_edit));
  // Several segments can share a chain font and then get the same name; pieces in the run's own
  // font are left without one.
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (!segments[i].uses_chain) continue;
    const auto name = names.find(segments[i].chain_index);
    if (name != names.end()) pieces[i].font = name->second;
  }
  OSMIRA_TRY(const content::rewrite_result::Rewritten widths,
             rewritten(content::rewrite_text_object(text.content, object, info.glyph_entries, args.run.start,
                                                    args.run.end, pieces, false)));
  note_growth(note, widths, info.extent);

  bool removed = false;
  // Empty text alone isn't enough to delete the object: when other runs in it still paint, it
  // stays.
  if (args.text.empty() && !content::object_paints(text.content, object)) {
    if (const content::ContentEditResult taken = content::delete_content_object(text.content, object); !taken) {
      return std::unexpected(not_editable(taken.error()));
    }
    removed = true;
  }
  // MCIDs that painted before and don't now are the emptied ones: {0, 1, 2} before and {0, 2}
  // after gives {1}. An MCID that another object still paints stays out of it. std::set_difference
  // needs sorted ranges, which std::set provides.
  const std::set<std::int64_t> painted_after = content::painted_mcids(text.content);
  std::set<std::int64_t> emptied;
  std::set_difference(painted_before.begin(), painted_before.end(), painted_after.begin(), painted_after.end(),
                      std::inserter(emptied, emptied.end()));

  const std::vector<content::SegmentOutput> outputs = content::serialize_page_content(text.content, false);
  OSMIRA_TRY_VOID(content::replace_content_streams(page_edit, text.content.segments, outputs));
  OSMIRA_TRY_VOID(finish_font_embedding(chain.set, store));

  OSMIRA_TRY(std::optional<PageStructArray> array, page_parent_tree_array(store, args.page));
  if (array) {
    // Decided against the array as it stands, written once the emptied MCIDs are out.
    std::optional<syntax::ObjectId> described;
    // An element isn't described anew when this MCID was emptied, since update_parent_tree takes
    // that content away from it. The lookup also has to come before that call, which is given the
    // array by move.
    if (mcid && !emptied.contains(*mcid) && info.text != args.text) described = owner_of(*array, *mcid);
    OSMIRA_TRY_VOID(update_parent_tree(store, std::move(*array), emptied));
    if (described) OSMIRA_TRY_VOID(update_struct_texts(store, *described, info.text, args.text));
  }

  TextEdited edited;
  edited.record.touched.push_back(args.page);
  edited.record.text_edits.push_back(std::move(note));
  edited.record.removes_data = true;
  edited.object_removed = removed;
  return edited;
}

// A replacement comes first when it lies later: a greater page text, then a greater
// ordinal, start and end.
struct SortedReplacement {
  std::string page_text;
  const TextReplacement* replacement = nullptr;
};

// Sorting by this puts replacements back to front, so in one object the run from 7 to 9 is
// replaced before the one from 2 to 4, whose offsets are then still right.
bool lies_later(const SortedReplacement& a, const SortedReplacement& b) {
  const TextRunRef& x = a.replacement->run;
  const TextRunRef& y = b.replacement->run;
  return std::tie(a.page_text, x.object.ordinal, x.start, x.end) >
         std::tie(b.page_text, y.object.ordinal, y.start, y.end);
}

// Ranges are half open: a run from 5 to 8 doesn't overlap one from 2 to 5.
bool overlap(const TextReplacement& later, const TextReplacement& earlier) {
  return later.page == earlier.page && later.run.object.ordinal == earlier.run.object.ordinal &&
         later.run.start < earlier.run.end;
}

}  // namespace edit_text_steps
}  // namespace

ExecuteResult execute(EditContext& context, const EditText& args) {
  OSMIRA_TRY(edit_text_steps::TextEdited edited, edit_text_steps::edit_text(context, args, true));
  return std::move(edited.record);
}

ExecuteResult execute(EditContext& context, const ReplaceText& args) {
  using namespace edit_text_steps;
  if (args.edits.empty()) {
    return std::unexpected(OpError(OpError::Kind::InvalidOp, "replaceText needs at least one edit"));
  }
  std::vector<SortedReplacement> order;
  order.reserve(args.edits.size());
  for (const TextReplacement& replacement : args.edits) {
    order.push_back(SortedReplacement{model::element_id_text(replacement.page), &replacement});
  }
  std::stable_sort(order.begin(), order.end(), lies_later);
  // Comparing neighbours is enough. Starts never rise along the sorted list within an object, so
  // if a run overlaps one further on, the runs between them start before that one's end too.
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (overlap(*order[i - 1].replacement, *order[i].replacement)) {
      return std::unexpected(OpError(OpError::Kind::InvalidOp, "replaceText's matches overlap"));
    }
  }

  // By page text and ordinal: whether the object is still where it was.
  std::map<std::pair<std::string, std::uint32_t>, bool> seen;
  std::set<ElementId> touched;
  OpChangeRecord record;
  for (const SortedReplacement& entry : order) {
    const TextReplacement& replacement = *entry.replacement;
    // first is true for the first edit in an object, which is then resolved by its full reference;
    // later edits in it go by ordinal.
    const auto [at, first] = seen.try_emplace({entry.page_text, replacement.run.object.ordinal}, true);
    // An earlier edit deleted the object, so its ordinal could now name a different one or none.
    if (!at->second) return std::unexpected(OpError::stale_content_object(replacement.run.object.ordinal));
    const EditText edit{replacement.page, replacement.run, replacement.text, args.fonts};
    OSMIRA_TRY(TextEdited edited, edit_text(context, edit, first));
    at->second = !edited.object_removed;
    touched.insert(replacement.page);
    for (TextEditNote& note : edited.record.text_edits) record.text_edits.push_back(std::move(note));
    record.removes_data = record.removes_data || edited.record.removes_data;
  }
  // The set lists a page once, however many of its runs were replaced.
  record.touched.assign(touched.begin(), touched.end());
  return record;
}

}  // namespace osmirapdf::ops
