/*
 * Removes content on hidden layers from the document's content streams, the ones outside the
 * pages' own contents. A stream is parsed and scanned into findings, which say what to remove and
 * what must stay; the findings are then applied to the parsed content and the result is stored
 * under the same object id. While the streams are gone through, a graph of which stream draws
 * which object is built up, and streams that lead to a rewritten one are scanned once more.
 * Whether the document draws under a text clip is worked out at most once per options object and
 * cached there.
 */
#include "osmirapdf/ops/sanitise/hidden/stream_layers.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "osmirapdf/content/edit/resource_usage.hpp"
#include "osmirapdf/content/operators.hpp"
#include "osmirapdf/content/write/scrub.hpp"
#include "osmirapdf/content/write_back.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/ops/content/resources.hpp"
#include "osmirapdf/ops/sanitise/hidden/finder.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace {

using content::ContentObjectKind;
using content::OperatorKind;

// The four PDF operators that show text: Tj, TJ, ' and ".
bool shows_text(OperatorKind kind) {
  return kind == OperatorKind::ShowText || kind == OperatorKind::ShowTextArray ||
         kind == OperatorKind::NextLineShowText || kind == OperatorKind::NextLineSpacingShowText;
}

// Hidden when all its operations are, undecided when any is hidden or undecided.
OcState object_layer_state(const content::ContentObject& object, std::span<const OcState> states) {
  // An object without operations is not hidden: the loop does not run, and the answer is Visible.
  bool all_hidden = object.end_op > object.first_op;
  bool any_unseen = false;
  // With states Hidden, Hidden, Visible, an object over operations 0 and 1 is Hidden, and one over
  // 1 and 2 is Undecided. Operations past the end of states count as visible, which keeps the
  // object from being removed whole.
  for (std::uint64_t op = object.first_op; op < object.end_op; ++op) {
    const OcState state = op < states.size() ? states[op] : OcState::Visible;
    all_hidden = all_hidden && state == OcState::Hidden;
    any_unseen = any_unseen || state != OcState::Visible;
  }
  if (all_hidden) return OcState::Hidden;
  return any_unseen ? OcState::Undecided : OcState::Visible;
}

// A syntax object view of the entry's resources, for the lookups that take one.
std::optional<syntax::Object> resources_object(const ContentStreamEntry& entry) {
  if (entry.resources == nullptr) return std::nullopt;
  return syntax::Object(*entry.resources);
}

// Plans the removals for one parsed stream without changing store or content. It holds a reference
// to the content, and the ids and operation indexes in its findings refer to that same content.
class StreamScanner {
 public:
  StreamScanner(const cos::ObjectStore& store, const ContentStreamEntry& entry, content::PageContent& content,
                SanitiseOptions& options, WorkBudget& budget)
      : store_(store),
        entry_(entry),
        content_(content),
        resources_(resources_object(entry)),
        options_(options),
        budget_(budget),
        location_{entry.number, std::nullopt} {}

  // Sorts each object into removed or kept, then deals with what belongs to no object: loose
  // operations and the alternate text of marked content that goes away.
  std::expected<HiddenFindings, OpError> run() {
    const syntax::Object* resources = resources_ ? &*resources_ : nullptr;
    OSMIRA_TRY(const MarkedContentStates states,
               marked_content_oc_states(store_, content_, resources, options_, budget_, false));
    // Needed by may_change_clipping, so it is filled before the first object is looked at.
    modes_ = text_render_modes(content_.ops);
    std::uint64_t undecided = 0;
    for (const content::ContentObject& object : content_.objects) {
      OSMIRA_TRY_VOID(budget_.take());
      OSMIRA_TRY(OcState state, object_state(object, states.ops));
      if (state == OcState::Undecided) ++undecided;
      // Undecided objects are kept like visible ones, but counted, so that the report can tell of
      // them.
      if (state != OcState::Hidden) {
        findings_.kept_objects.push_back(object.id);
        continue;
      }
      if (object.kind == ContentObjectKind::Text && object.end_op > object.first_op) {
        OSMIRA_TRY(const bool clips, may_change_clipping(object));
        // Removing such text would change how much of the later, visible content shows, so it
        // stays although it is hidden.
        if (clips) {
          findings_.kept_objects.push_back(object.id);
          push_kept(HiddenKeptKind::NotRemovable, 1);
          continue;
        }
      }
      // drawn_object_ was set by object_state for this very object; the next call resets it.
      const SanitiseItem item{SanitiseItemKind::LayerContent,
                              draws_xobject(object.kind) ? drawn_object_ : std::nullopt,
                              entry_.number,
                              std::nullopt,
                              std::string(content_kind_label(object.kind)),
                              std::nullopt};
      // A false answer means that no removal could be planned, so the object is listed as kept
      // after all.
      if (!plan_content_object_removal(findings_, content_, object.id, {item})) {
        findings_.kept_objects.push_back(object.id);
        push_kept(HiddenKeptKind::NotRemovable, 1);
      }
    }
    // One entry carries the total for the stream, and none is filed when the total is zero.
    push_kept(HiddenKeptKind::UndecidedLayer, undecided);
    const OpObjects objects = op_object_map(content_);
    mark_hidden_loose_ops(findings_, content_.ops, states.ops, objects);
    const PropertyListUses uses =
        alternate_text_of_removed_content(findings_, content_, states.sequences, objects, location_);
    // A stream drawn from many places keeps its resources as they are.
    OSMIRA_TRY_VOID(
        strip_alternate_text_properties(store_, content_, resources, findings_, uses, location_, false));
    return std::move(findings_);
  }

 private:
  // Combines the layer state of the object's own operations with that of the XObject it draws, as
  // either can hide it.
  std::expected<OcState, OpError> object_state(const content::ContentObject& object, std::span<const OcState> states) {
    // Otherwise an object that draws nothing would report the XObject of the one before.
    drawn_object_.reset();
    OcState state = object_layer_state(object, states);
    if (!draws_xobject(object.kind)) return state;
    // Walks back to the last painting operator in the object and stops there. op is one past the
    // operation tested, so the unsigned counter cannot wrap: for operations 4 to 6 it runs 7, 6, 5
    // and tests 6, 5, 4.
    for (std::uint64_t op = object.end_op; op > object.first_op; --op) {
      if (op - 1 >= content_.ops.size() || content_.ops[op - 1].op().kind != OperatorKind::PaintXObject) continue;
      OSMIRA_TRY(const auto drawn, xobject_oc_state(store_, content_.ops, op, resources_ ? &*resources_ : nullptr,
                                                    options_, budget_));
      if (drawn) {
        state = combined_oc_state(state, drawn->state);
        drawn_object_ = drawn->object;
        // Noted whatever the state turns out to be, so visible objects that draw a tracked XObject
        // are included.
        if (drawn->object && options_.tracked_xobjects.contains(*drawn->object))
          findings_.xobjects_met.insert(object.id);
      }
      break;
    }
    return state;
  }

  // Text drawn in a clipping mode clips what follows; so may text whose mode the
  // stream never sets, when the document draws under text clips anywhere.
  std::expected<bool, OpError> may_change_clipping(const content::ContentObject& object) {
    for (std::uint64_t op = object.first_op; op < object.end_op && op < content_.ops.size(); ++op) {
      if (!shows_text(content_.ops[op].op().kind)) continue;
      const std::optional<double> mode = op < modes_.size() ? modes_[op] : std::nullopt;
      // PDF's text rendering modes 4 to 7 add the glyphs to the clipping path.
      if (mode && *mode >= 4) return true;
      // A form or glyph stream can inherit the mode from the place that draws it, so an unset mode
      // leaves the question open. A pattern does not take on the text state in force where it is
      // painted.
      if (!mode && entry_.kind != ContentStreamKind::Pattern) {
        OSMIRA_TRY(const bool clipped, document_draws_under_text_clip(store_, options_, budget_));
        if (clipped) return true;
      }
    }
    return false;
  }

  void push_kept(HiddenKeptKind kind, std::uint64_t count) {
    if (count == 0) return;
    // The entry's count has 32 bits, so a larger number is capped at 4294967295 instead of
    // wrapping.
    findings_.hidden_kept.push_back(HiddenKept{kind, entry_.number, std::nullopt,
                                               static_cast<std::uint32_t>(std::min<std::uint64_t>(count, 0xFFFFFFFF))});
  }

  const cos::ObjectStore& store_;
  const ContentStreamEntry& entry_;
  content::PageContent& content_;
  // A copy held for the scanner's lifetime, because the lookups receive a pointer into it.
  std::optional<syntax::Object> resources_;
  SanitiseOptions& options_;
  WorkBudget& budget_;
  PageLocation location_;
  HiddenFindings findings_;
  // One entry per operation, empty where the stream has not set a mode.
  std::vector<std::optional<double>> modes_;
  std::optional<std::uint32_t> drawn_object_;
};

// Removed MCIDs, property lists or resource names alone do not count, as none of them changes the
// stream's operations.
bool plans_change(const HiddenFindings& findings) {
  return !findings.removed_objects.empty() || !findings.removed_ops.empty() || !findings.property_rewrites.empty() ||
         !findings.text_cuts.empty() || !findings.alt_text_removed_sequences.empty();
}

// The resources without the names only removed content used, each category a direct
// copy; categories nothing lost are kept as they were.
std::expected<syntax::Dictionary, OpError> pruned_resources(const cos::ObjectStore& store,
                                                            const syntax::Dictionary& resources,
                                                            const std::set<ResourceName>& removed) {
  syntax::Dictionary pruned = resources;
  std::map<syntax::Bytes, std::set<syntax::Bytes>> by_category;
  // Grouped first, so that a category is resolved and rebuilt once however many names it loses.
  for (const auto& [category, name] : removed) by_category[category].insert(name);
  for (const auto& [category, names] : by_category) {
    syntax::Object* value = syntax::dict_get(pruned, category);
    if (value == nullptr) continue;
    auto resolved = cos::resolve_owned(store.reader(), *value);
    if (!resolved) return std::unexpected(OpError(std::move(resolved.error())));
    // A category that does not resolve to a dictionary is left as it stands.
    if (!*resolved || **resolved == nullptr || (**resolved)->as_dictionary() == nullptr) continue;
    syntax::Dictionary kept;
    for (const syntax::DictEntry& entry : *(**resolved)->as_dictionary()) {
      if (!names.contains(syntax::Bytes(entry.key.bytes()))) kept.push_back(entry);
    }
    *value = syntax::Object(std::move(kept));
  }
  return pruned;
}

// A property list given inline to BDC that holds alternate text.
bool gives_alt_text_inline(const content::PageContent& content) {
  return std::ranges::any_of(content.ops, [](const content::ContentOp& op) {
    // BDC takes a tag and then the properties. When the second operand is a name that points into
    // the resources it is no dictionary, so the answer for that operation is no.
    if (op.op().kind != OperatorKind::BeginMarkedProperties || op.operands.size() < 2) return false;
    const syntax::Dictionary* properties = op.operands[1].as_dictionary();
    return properties != nullptr && std::ranges::any_of(kAltTextKeys, [&](std::string_view key) {
             return syntax::dict_contains(*properties, key);
           });
  });
}

}  // namespace

// Looks at the pages first and at the other streams only if no page answers yes, and stops at the
// first hit.
std::expected<bool, OpError> document_draws_under_text_clip(const cos::ObjectStore& store, SanitiseOptions& options,
                                                            WorkBudget& budget) {
  // The cached answer holds for as long as the options object is reused, also after content has
  // been rewritten.
  if (options.text_clip) return *options.text_clip;
  OSMIRA_TRY(const PageWalkStep walked,
             for_each_page_content(store, budget,
                                   [&budget](const model::PageHandle&, const content::PageContent& content)
                                       -> std::expected<PageWalkStep, OpError> {
                                     OSMIRA_TRY(const bool under, draws_under_text_clip(content.ops, budget));
                                     return under ? PageWalkStep::Stop : PageWalkStep::GoOn;
                                   }));
  bool clipped = walked == PageWalkStep::Stop;
  if (!clipped) {
    OSMIRA_TRY(const std::vector<ContentStreamEntry> streams, collect_content_streams(store, budget));
    for (const ContentStreamEntry& entry : streams) {
      OSMIRA_TRY(const std::optional<content::PageContent> parsed, parse_for_sanitise(store, entry, budget));
      if (!parsed) continue;
      OSMIRA_TRY(clipped, draws_under_text_clip(parsed->ops, budget));
      if (clipped) break;
    }
  }
  options.text_clip = clipped;
  return clipped;
}

// A stream that cannot be parsed gives a scan without content and with one UnreadableContent
// entry; callers test content before they use the rest.
std::expected<StreamScan, OpError> scan_stream_layers(const cos::ObjectStore& store, const ContentStreamEntry& entry,
                                                      SanitiseOptions& options, WorkBudget& budget) {
  OSMIRA_TRY(std::optional<content::PageContent> parsed, parse_for_sanitise(store, entry, budget));
  StreamScan scan;
  if (!parsed) {
    scan.findings.hidden_kept.push_back(HiddenKept{HiddenKeptKind::UnreadableContent, entry.number, std::nullopt, 1});
    return scan;
  }
  // Moved into the result before the scanner takes its reference, so that the findings and the
  // content they index travel together.
  scan.content = std::move(parsed);
  StreamScanner scanner(store, entry, *scan.content, options, budget);
  OSMIRA_TRY(scan.findings, scanner.run());
  return scan;
}

// Refusals have to be taken out before the items are filed. With items for 3 and 5 and a refusal
// of 5, the items of 3 are reported as removed and 5 becomes one NotRemovable entry.
void record_page_removals(HiddenFindings& findings, std::span<const std::uint32_t> refused, SanitiseReport& report,
                          ContentRewriteContext& context, const PageLocation& location) {
  for (const std::uint32_t id : refused) {
    findings.items.erase(id);
    report.hidden_kept.push_back(HiddenKept{HiddenKeptKind::NotRemovable, location.object, location.index, 1});
  }
  for (const auto& [id, items] : findings.items) {
    for (const SanitiseItem& item : items) {
      // Collected so that a later step can strip the alternate text tied to the removed XObjects.
      if (item.object) context.removed_xobjects.insert(*item.object);
      report.hidden_content.push_back(item);
    }
  }
  report.hidden_content.insert(report.hidden_content.end(), findings.page_items.begin(), findings.page_items.end());
}

// Applies a scan to the store and answers whether the stream was written. The scan is used up: its
// content is scrubbed in place and its findings are partly moved out.
std::expected<bool, OpError> write_scrubbed_stream(cos::ObjectStore& store, const ContentStreamEntry& entry,
                                                   StreamScan& scan, SanitiseReport& report,
                                                   ContentRewriteContext& context, WorkBudget& budget) {
  HiddenFindings& findings = scan.findings;
  report.hidden_kept.insert(report.hidden_kept.end(), findings.hidden_kept.begin(), findings.hidden_kept.end());
  std::ranges::move(findings.removed_property_lists, std::back_inserter(context.removed_property_lists));
  findings.removed_property_lists.clear();
  // The kept entries are filed by now, so an unreadable stream still shows up in the report.
  if (!scan.content) return false;

  bool rewritten = false;
  const bool planned = plans_change(findings);
  if (planned) {
    content::PageContent& content = *scan.content;
    const std::vector<content::ScrubRefusal> refusals = content::scrub_page_content(content, removal_request(findings));
    std::vector<std::uint32_t> refused;
    refused.reserve(refusals.size());
    for (const content::ScrubRefusal& refusal : refusals) refused.push_back(refusal.id);
    record_page_removals(findings, refused, report, context, PageLocation{entry.number, std::nullopt});
    std::vector<content::SegmentOutput> outputs = content::serialize_page_content(content, false);
    // If no output carries new bytes, the stored stream stays as it is and the answer is false,
    // even though a change was planned.
    const auto changed =
        std::ranges::find_if(outputs, [](const content::SegmentOutput& output) { return output.bytes.has_value(); });
    if (changed != outputs.end()) {
      syntax::Dictionary dict = entry.dict;
      // These keys describe the encoding and size of the old data and would make readers misread
      // the new bytes.
      for (const std::string_view key : {"Filter", "DecodeParms", "Length", "DL"}) syntax::dict_remove(dict, key);
      if (entry.kind != ContentStreamKind::Glyph && !findings.removed_resources.empty() && entry.resources != nullptr) {
        const syntax::Object resources(*entry.resources);
        // Forms and Type 3 glyphs without resources of their own draw with these, so a name unused
        // by this stream's operations may still be needed, and nothing is pruned.
        if (!resources_use_forms_or_type3(store.reader(), &resources)) {
          // Only names nothing that stays still uses: removed content may share a font
          // or an image with the rest.
          const content::ResourceUsage used = content::resource_usage(content.ops);
          std::set<ResourceName> unused;
          for (const ResourceName& name : findings.removed_resources) {
            if (!used.contains(name)) unused.insert(name);
          }
          OSMIRA_TRY(syntax::Dictionary pruned, pruned_resources(store, *entry.resources, unused));
          // Taken out before the new entry is appended, so that the dictionary does not end up
          // with two.
          syntax::dict_remove(dict, "Resources");
          dict.push_back(syntax::DictEntry{syntax::Name("Resources"), syntax::Object(std::move(pruned))});
        }
      }
      // Number and generation stay the same, so existing references to the stream now lead to the
      // scrubbed one.
      const syntax::ObjectId id{entry.number, entry.generation};
      if (auto written = store.put_object(id, syntax::Object(syntax::Stream(std::move(dict), std::move(*changed->bytes))));
          !written)
        return std::unexpected(OpError(std::move(written.error())));
      rewritten = true;
    }
  }
  if (!planned || entry.kind == ContentStreamKind::Form) {
    OSMIRA_TRY_VOID(strip_holder_alt_text(store, entry.number, entry.dict, findings.removed_mcids, report, context,
                                          budget));
  }
  return rewritten;
}

// Scans again the streams that are both candidates in the graph and in the selection. If there are
// none, it returns before the costly collection of all streams.
std::expected<void, OpError> scrub_listed_forms(cos::ObjectStore& store, SanitiseOptions& options,
                                                const ReferenceGraph& candidates,
                                                const std::set<std::uint32_t>& selection, SanitiseReport& report,
                                                ContentRewriteContext& context, WorkBudget& budget) {
  std::set<std::uint32_t> selected;
  for (const auto& [number, drawn] : candidates) {
    if (selection.contains(number)) selected.insert(number);
  }
  if (selected.empty()) return {};
  // Collected afresh, because entries gathered before earlier writes would hold outdated
  // dictionaries and content.
  OSMIRA_TRY(const std::vector<ContentStreamEntry> streams, collect_content_streams(store, budget));
  for (const ContentStreamEntry& entry : streams) {
    if (!selected.contains(entry.number)) continue;
    OSMIRA_TRY(StreamScan scan, scan_stream_layers(store, entry, options, budget));
    if (!scan.content) continue;
    // The other kinds were already filed when scrub_stream_layers first scanned the stream, and
    // would be reported twice.
    std::erase_if(scan.findings.hidden_kept,
                  [](const HiddenKept& kept) { return kept.kind != HiddenKeptKind::AlternateTextKept; });
    OSMIRA_TRY_VOID(write_scrubbed_stream(store, entry, scan, report, context, budget));
  }
  return {};
}

// Two rounds: the first scans and rewrites every stream, the second repeats the work for those
// from which a rewritten stream can be reached.
std::expected<void, OpError> scrub_stream_layers(cos::ObjectStore& store, SanitiseOptions& options,
                                                 SanitiseReport& report, ContentRewriteContext& context,
                                                 WorkBudget& budget) {
  OSMIRA_TRY(const std::vector<ContentStreamEntry> streams, collect_content_streams(store, budget));
  // Maps a stream's number to the numbers of the XObjects it draws. Unreadable streams get no
  // entry, so they are no candidates for the second round.
  ReferenceGraph graph;
  std::set<std::uint32_t> changed;
  std::vector<std::uint32_t> noted;
  for (const ContentStreamEntry& entry : streams) {
    OSMIRA_TRY(StreamScan scan, scan_stream_layers(store, entry, options, budget));
    if (!scan.content) {
      report.hidden_kept.insert(report.hidden_kept.end(), scan.findings.hidden_kept.begin(),
                                scan.findings.hidden_kept.end());
      continue;
    }
    // This and the graph entry must come before the write below, which scrubs the scan's content
    // in place.
    if (gives_alt_text_inline(*scan.content)) noted.push_back(entry.number);
    OSMIRA_TRY(const std::set<std::uint32_t> drawn,
               xobjects_drawn(store, scan.content->ops, entry.resources.get(), budget));
    graph[entry.number].assign(drawn.begin(), drawn.end());
    OSMIRA_TRY(const bool rewritten, write_scrubbed_stream(store, entry, scan, report, context, budget));
    if (rewritten) changed.insert(entry.number);
  }
  // If stream 10 draws 12 and only 12 was rewritten, 10 leads to it and is scanned again.
  OSMIRA_TRY(const std::set<std::uint32_t> reaching, objects_reaching(changed, graph, budget));
  if (reaching.empty()) return {};
  push_alternate_text_kept(report.hidden_kept, noted);
  // Taken after the noted streams are filed, so that the merge folds the entries of the second
  // round into these and the earlier ones instead of listing a place twice.
  const std::size_t mark = report.hidden_kept.size();
  OSMIRA_TRY_VOID(scrub_listed_forms(store, options, graph, reaching, report, context, budget));
  merge_hidden_kept(report.hidden_kept, mark);
  return {};
}

}  // namespace osmirapdf::ops
