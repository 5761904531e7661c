#include "osmirapdf/content/write/scrub.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

#include "osmirapdf/content/edit/edits.hpp"
#include "osmirapdf/content/edit/glyph_removal.hpp"
#include "osmirapdf/content/edit/op_ranges.hpp"

namespace osmirapdf::content {

namespace {

// Path painting other than n, which ends a path without painting it.
bool paints_path(const ContentOp& op) {
  const Operator o = op.op();
  return o.is_path_painting() && o.kind != OperatorKind::EndPath;
}

ContentOp end_path() { return content_op_from_text("n", {}); }

// The openings and EMCs of the sequences to unmark that are marked-content operators.
std::set<std::uint64_t> markers_to_drop(const PageContent& content, const std::set<std::size_t>& unmark) {
  std::set<std::uint64_t> markers;
  const auto take = [&](std::uint64_t index) {
    if (index < content.ops.size() && content.ops[index].op().is_marked_content()) markers.insert(index);
  };
  for (const std::size_t q : unmark) {
    if (q >= content.sequences.size()) break;
    take(content.sequences[q].opening);
    if (content.sequences[q].end) take(*content.sequences[q].end);
  }
  return markers;
}

// The openings with an inline property list, rebuilt without their replacement texts.
// A property list named from the resources may be shared with other pages, so it is
// not the scrub's to change.
std::map<std::uint64_t, ContentOp> stripped_openings(const PageContent& content,
                                                     const std::set<std::size_t>& strip) {
  std::map<std::uint64_t, ContentOp> rewrites;
  for (const std::size_t q : strip) {
    if (q >= content.sequences.size()) break;
    const std::uint64_t index = content.sequences[q].opening;
    if (index >= content.ops.size()) continue;
    const ContentOp& op = content.ops[index];
    if (op.operands.size() < 2 || op.operands[1].as_dictionary() == nullptr) continue;
    std::vector<syntax::Object> operands = op.operands;
    syntax::Dictionary& properties = *operands[1].as_dictionary();
    for (const char* key : {"ActualText", "Alt", "E"}) syntax::dict_remove(properties, key);
    rewrites.emplace(index, content_op_from_text(op.operator_text, std::move(operands)));
  }
  return rewrites;
}

// For each object (by position), whether it starts while a W or W* still waits for the
// painting that applies it: its path then belongs to the clip.
std::vector<bool> clip_continuations(const PageContent& content) {
  std::vector<bool> continues(content.objects.size(), false);
  bool pending = false;
  std::size_t next = 0;
  for (std::uint64_t i = 0; i < content.ops.size(); ++i) {
    for (; next < content.objects.size() && content.objects[next].first_op <= i; ++next) {
      if (pending && content.objects[next].first_op == i) continues[next] = true;
    }
    const Operator op = content.ops[i].op();
    if (op.is_clipping()) {
      pending = true;
    } else if (op.is_path_painting()) {
      pending = false;
    }
  }
  return continues;
}

// The position of the object whose operations hold the index, if any.
std::optional<std::size_t> holder_index(const PageContent& content, std::uint64_t index) {
  const auto after = std::upper_bound(content.objects.begin(), content.objects.end(), index,
                                      [](std::uint64_t i, const ContentObject& o) { return i < o.first_op; });
  if (after == content.objects.begin()) return std::nullopt;
  const auto holder = std::prev(after);
  if (index >= holder->end_op) return std::nullopt;
  return static_cast<std::size_t>(holder - content.objects.begin());
}

// Openings and EMCs inside an object whose partner is not in the same object (or,
// for an opening, that have none). A splice of the object keeps the original of each
// for the balance of what lies outside it, so a rebuilt object must not hold a copy.
std::set<std::uint64_t> straddling_markers(const PageContent& content) {
  std::set<std::uint64_t> straddling;
  for (const MarkedSequence& sequence : content.sequences) {
    const auto opening = holder_index(content, sequence.opening);
    const auto end = sequence.end ? holder_index(content, *sequence.end) : std::nullopt;
    if (opening && (!sequence.end || opening != end)) straddling.insert(sequence.opening);
    if (end && opening != end) straddling.insert(*sequence.end);
  }
  return straddling;
}

// What a deleted object leaves: its carried state, after an n that ends a path it
// built (with the path itself when it is a clip's).
std::vector<ContentOp> deletion_remains(const ContentObject& object, const std::vector<ContentOp>& ops,
                                        bool continues_clip) {
  std::vector<ContentOp> remains;
  if (object.kind == ContentObjectKind::Path) {
    if (continues_clip) {
      std::copy_if(ops.begin(), ops.end(), std::back_inserter(remains),
                   [](const ContentOp& op) { return !paints_path(op); });
    }
    remains.push_back(end_path());
  }
  std::vector<ContentOp> carried = state_setup_ops(ops);
  std::move(carried.begin(), carried.end(), std::back_inserter(remains));
  return remains;
}

// Non-empty ranges merged into ascending, disjoint ones, for bisection.
class RangeSet {
 public:
  void add(std::uint64_t first, std::uint64_t end) {
    if (first < end) ranges_.push_back({first, end});
  }

  void seal() {
    std::sort(ranges_.begin(), ranges_.end(),
              [](const OpRange& a, const OpRange& b) { return a.first < b.first; });
    std::vector<OpRange> merged;
    for (const OpRange& range : ranges_) {
      if (!merged.empty() && range.first <= merged.back().end) {
        merged.back().end = std::max(merged.back().end, range.end);
      } else {
        merged.push_back(range);
      }
    }
    ranges_ = std::move(merged);
  }

  bool holds(std::uint64_t index) const {
    const auto after = std::upper_bound(ranges_.begin(), ranges_.end(), index,
                                        [](std::uint64_t i, const OpRange& r) { return i < r.first; });
    return after != ranges_.begin() && index < std::prev(after)->end;
  }

 private:
  std::vector<OpRange> ranges_;
};

}  // namespace

std::vector<ScrubRefusal> scrub_page_content(PageContent& content, const ScrubRequest& request) {
  const std::set<std::uint64_t> markers = markers_to_drop(content, request.unmark_sequences);
  std::map<std::uint64_t, ContentOp> rewrites = stripped_openings(content, request.strip_alt_text);
  const std::vector<bool> continues = clip_continuations(content);
  const std::set<std::uint64_t> straddling = straddling_markers(content);
  std::set<std::uint64_t> left_out = markers;
  left_out.insert(straddling.begin(), straddling.end());

  std::vector<ScrubRefusal> refusals;
  std::vector<OpSplice> splices;
  std::set<std::uint32_t> deleted, cut;
  for (std::size_t j = 0; j < content.objects.size(); ++j) {
    const ContentObject& object = content.objects[j];
    if (request.delete_objects.contains(object.id)) {
      auto ops = collect_object_ops(content, object.id);
      if (!ops) {
        refusals.push_back({object.id, ops.error()});
        continue;
      }
      // Marked content that holds nothing but the object goes with it.
      const OpRange range = wrapping_range(content.sequences, object.first_op, object.end_op);
      splices.push_back(OpSplice{std::nullopt, deletion_remains(object, *ops, continues[j]), range.first,
                                 range.end, anchor_at(content, range.first)});
      deleted.insert(object.id);
    } else if (const auto found = request.glyph_removals.find(object.id);
               found != request.glyph_removals.end()) {
      auto ops = remove_glyphs(content, object.id, found->second.glyphs, found->second.mask, left_out, rewrites);
      if (!ops) {
        refusals.push_back({object.id, ops.error()});
        continue;
      }
      splices.push_back(
          OpSplice{j, std::move(*ops), object.first_op, object.end_op, anchor_at(content, object.first_op)});
      cut.insert(object.id);
    }
  }
  std::stable_sort(splices.begin(), splices.end(),
                   [](const OpSplice& a, const OpSplice& b) { return a.first < b.first; });

  // What the object splices replace, and every object's own operations: a single
  // drop or rewrite there would cut into an object's drawing.
  RangeSet taken, in_objects;
  for (const OpSplice& splice : splices) taken.add(splice.first, std::min(splice.end, content.ops.size()));
  for (const ContentObject& object : content.objects) {
    in_objects.add(object.first_op, std::min(object.end_op, content.ops.size()));
  }
  taken.seal();
  in_objects.seal();
  const auto free_standing = [&](std::uint64_t index) {
    return index < content.ops.size() && !taken.holds(index) && !in_objects.holds(index);
  };

  std::set<std::uint64_t> singles = markers;
  singles.insert(request.drop_ops.begin(), request.drop_ops.end());
  for (const std::uint64_t index : singles) {
    if (!free_standing(index)) continue;
    // Stray painting still ends the path before it, which may be a clip's.
    std::vector<ContentOp> replacement;
    if (paints_path(content.ops[index])) replacement.push_back(end_path());
    splices.push_back(OpSplice{std::nullopt, std::move(replacement), index, index + 1, anchor_at(content, index)});
  }

  // Rewritten openings stay in place: a splice would keep the old opening beside the
  // new one, since its EMC survives. So does an opening inside a deleted or rebuilt
  // object whose EMC lies outside it, which the splice keeps as it is.
  for (auto& [index, op] : rewrites) {
    const auto holder = holder_index(content, index);
    const bool kept_by_splice = straddling.contains(index) && holder &&
                                (deleted.contains(content.objects[*holder].id) ||
                                 cut.contains(content.objects[*holder].id));
    if (!kept_by_splice && (markers.contains(index) || !free_standing(index))) continue;
    replace_op_in_place(content, index, std::move(op));
  }

  splice_ops(content, std::move(splices), request.unmark_sequences);
  if (!deleted.empty() || !cut.empty()) {
    // An empty object's record is not dropped by the splice that deletes it.
    std::erase_if(content.objects, [&](const ContentObject& object) { return deleted.contains(object.id); });
    for (ContentObject& object : content.objects) {
      if (cut.contains(object.id)) object.bounds.reset();  // located again by the next walk
    }
  }
  return refusals;
}

}  // namespace osmirapdf::content
