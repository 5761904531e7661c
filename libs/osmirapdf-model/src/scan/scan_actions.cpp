/*
 * Collects a document's actions and annotations into context.report by going through the catalog,
 * the pages with their annotations, and the outline. The paths meet in scan_action, which follows
 * an action and its Next chain and records each finding with the trigger and holder it was reached
 * through. The set of visited action objects and the budget for outside references live in the
 * context and are shared by the scans. An indirect action reached twice is therefore reported
 * once, under whichever holder came first, so the order of the scans affects the report.
 */
#include <algorithm>
#include <array>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/stream_data.hpp"
#include "osmirapdf/model/annotations.hpp"
#include "osmirapdf/model/attachments.hpp"
#include "osmirapdf/model/document_scan.hpp"
#include "osmirapdf/model/name_tree.hpp"
#include "osmirapdf/model/off_page.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/utf8.hpp"
#include "annotations/page_annotations.hpp"

namespace osmirapdf::model {

namespace {

using ScanVoid = std::expected<void, cos::ReadError>;

// Measures string bytes or decoded stream bytes, not characters. When decoding fails, the stored
// size is used instead, unless the error must reach the caller. A JS that is missing or of another
// type gives no length.
std::expected<std::optional<std::uint64_t>, cos::ReadError> script_length(
    const cos::Reader& reader, const syntax::Dictionary& action) {
  const syntax::Object* js = syntax::dict_get(action, "JS");
  if (js == nullptr) return std::optional<std::uint64_t>();
  auto resolved = cos::resolve_owned(reader, *js);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return std::optional<std::uint64_t>();
  if (const syntax::PdfString* text = (**resolved)->as_string()) {
    return std::optional<std::uint64_t>(text->bytes().size());
  }
  if (const syntax::Stream* stream = (**resolved)->as_stream()) {
    auto data = cos::decode_stream(reader, *stream, std::nullopt);
    if (data) return std::optional<std::uint64_t>(data->size());
    if (data.error().always_reaches_caller()) return std::unexpected(std::move(data.error()));
    return std::optional<std::uint64_t>(stream->data().size());
  }
  return std::optional<std::uint64_t>();
}

}  // namespace

// An action is active when it reaches outside, is one of the four standard kinds below, or has a
// non-standard name that is not in kInert, so an unknown name counts as active. For the rest the
// trigger decides: a Hide under an annotation's A entry is not active, while the same Hide under
// AA or OpenAction is.
bool action_is_active(const ActionFinding& finding) {
  if (finding.reaches_outside) return true;
  if (const StandardAction* standard = std::get_if<StandardAction>(&finding.kind)) {
    if (*standard == StandardAction::Launch || *standard == StandardAction::JavaScript ||
        *standard == StandardAction::SubmitForm || *standard == StandardAction::ImportData) {
      return true;
    }
  } else {
    static constexpr std::array<std::string_view, 8> kInert = {
        "Hide", "SetOCGState", "Trans", "GoTo3DView", "Sound", "Movie", "Rendition", "GoToDp"};
    const syntax::Bytes& name = std::get<OtherAction>(finding.kind).name;
    if (std::find(kInert.begin(), kInert.end(), name) == kInert.end()) return true;
  }
  return !std::holds_alternative<ActivationTrigger>(finding.trigger);
}

std::expected<std::string, cos::ReadError> read_subtype_text(const cos::Reader& reader,
                                                             const syntax::Dictionary& dict) {
  auto name = entry_name(reader, dict, "Subtype");
  if (!name) return std::unexpected(std::move(name.error()));
  return name->value_or(std::string());
}

// An explicit stack replaces recursion, so a long Next chain does not deepen the call stack. The
// findings of a chain all carry the trigger and holder of its first action.
ScanVoid scan_action(ScanContext& context, const syntax::Object& value,
                     const ActionTrigger& trigger, const ActionHolder& holder) {
  const cos::Reader& reader = context.reader;
  // Owned copies: the chain's values outlive the objects they were read from.
  std::vector<syntax::Object> stack{value};
  while (!stack.empty()) {
    const syntax::Object top = std::move(stack.back());
    stack.pop_back();
    std::optional<std::uint32_t> object;
    if (const syntax::ObjectId* id = top.as_reference()) {
      // Marked before resolving, which ends loops through Next. Direct objects need no mark, since
      // a loop has to pass through a reference.
      if (!context.visited_actions.insert(id->number).second) continue;
      object = id->number;
    }
    auto resolved = cos::resolve_owned(reader, top);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    if (!*resolved) continue;
    if (const syntax::Array* array = (**resolved)->as_array()) {
      // Pushed backwards so that they are taken in array order: [A, B] pushes B, then A, and A is
      // handled together with whatever its Next leads to before B is.
      for (auto it = array->rbegin(); it != array->rend(); ++it) stack.push_back(*it);
      continue;
    }
    const syntax::Dictionary* dict = dict_of(***resolved);
    if (dict == nullptr || syntax::dict_get(*dict, "S") == nullptr) continue;

    auto s = entry_name(reader, *dict, "S");
    if (!s) return std::unexpected(std::move(s.error()));
    // An S that is present but yields no name is still recorded, as "?", whereas a dictionary
    // without S was skipped above together with its Next.
    ActionFinding finding{std::nullopt, trigger, holder,
                          action_kind_from_name(s->value_or(std::string("?"))), object, false};
    if (finding.kind == ActionKind(StandardAction::JavaScript)) {
      auto length = script_length(reader, *dict);
      if (!length) return std::unexpected(std::move(length.error()));
      finding.script_length = *length;
    }
    auto outside = action_reaches_outside(reader, *dict, context.budget);
    if (!outside) return std::unexpected(std::move(outside.error()));
    finding.reaches_outside = *outside;
    // Past the cap the chain is still followed, and truncated is set only when a dropped finding
    // is active. The move happens in the first branch alone, so finding is intact for that test.
    if (context.report.actions.size() < kMaxActionFindings) {
      context.report.actions.push_back(std::move(finding));
    } else if (action_is_active(finding)) {
      context.report.truncated = true;
    }
    if (const syntax::Object* next = syntax::dict_get(*dict, "Next")) stack.push_back(*next);
  }
  return {};
}

// Entries are scanned whatever their key, and the key becomes the name of the trigger.
ScanVoid scan_additional_actions(ScanContext& context, const syntax::Dictionary& dict,
                                 const ActionHolder& holder) {
  const syntax::Object* aa = syntax::dict_get(dict, "AA");
  if (aa == nullptr) return {};
  auto resolved = cos::resolve_owned(context.reader, *aa);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return {};
  const syntax::Dictionary* events = dict_of(***resolved);
  if (events == nullptr) return {};
  for (const syntax::DictEntry& entry : *events) {
    AdditionalActionTrigger trigger{syntax::utf8_decode_lossy(entry.key.bytes())};
    if (auto scanned = scan_action(context, entry.value, trigger, holder); !scanned) {
      return scanned;
    }
  }
  return {};
}

// OpenAction, AA and the JavaScript name tree are scanned in that order, so an indirect action
// shared between them is reported under the first that holds it.
ScanVoid scan_document_actions(ScanContext& context, const syntax::Dictionary& catalog) {
  const cos::Reader& reader = context.reader;
  if (const syntax::Object* open = syntax::dict_get(catalog, "OpenAction")) {
    auto resolved = cos::resolve_owned(reader, *open);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    // OpenAction may also be a destination array, which scan_action would take for a list of
    // actions, hence the dictionary test. The unresolved value is passed on so that its object
    // number is recorded and marked as visited.
    if (*resolved && dict_of(***resolved) != nullptr) {
      if (auto scanned = scan_action(context, *open, OpenActionTrigger{}, DocumentActionHolder{});
          !scanned) {
        return scanned;
      }
    }
  }
  if (auto scanned = scan_additional_actions(context, catalog, DocumentActionHolder{}); !scanned) {
    return scanned;
  }
  auto tree = catalog_name_tree(reader, "JavaScript");
  if (!tree) return std::unexpected(std::move(tree.error()));
  if (!*tree) return {};
  auto entries = name_tree_entries(reader, **tree);
  if (!entries) return std::unexpected(std::move(entries.error()));
  for (const NameTreeEntry& entry : *entries) {
    NamedScriptTrigger trigger{syntax::utf8_decode_lossy(entry.key)};
    if (auto scanned = scan_action(context, entry.value, trigger, DocumentActionHolder{});
        !scanned) {
      return scanned;
    }
  }
  return {};
}

ScanVoid scan_pages(ScanContext& context) {
  const cos::Reader& reader = context.reader;
  auto tree = read_page_tree(reader);
  if (!tree) return std::unexpected(std::move(tree.error()));
  auto off_page = off_page_annotations(reader, *tree);
  if (!off_page) return std::unexpected(std::move(off_page.error()));
  // p indexes both lists, so the shorter one sets the bound.
  const std::size_t count = std::min(tree->pages.size(), tree->ids.size());
  for (std::size_t p = 0; p < count; ++p) {
    const syntax::Dictionary& page = tree->pages[p].dict;
    if (auto scanned = scan_additional_actions(context, page, PageActionHolder{p}); !scanned) {
      return scanned;
    }
    auto walked = detail::for_each_page_annotation(
        reader, page, tree->ids[p],
        [&](const detail::PageAnnotation& found) -> ScanVoid {
          const syntax::Dictionary* annot = &found.dict;
          const ElementId& id = found.id;
          AnnotationFinding finding;
          finding.page = p;
          const auto listed = off_page->find(id);
          // Only an id listed with false is flagged; one that is absent from the map counts as on
          // the page.
          finding.off_page = listed != off_page->end() && !listed->second;
          auto subtype = read_subtype_text(reader, *annot);
          if (!subtype) return std::unexpected(std::move(subtype.error()));
          finding.subtype = std::move(*subtype);
          // An annotation nested inside another object has no number of its own, so none is
          // recorded instead of the holder's.
          if (id.path.empty() && std::holds_alternative<syntax::ObjectId>(id.holder)) {
            finding.object = std::get<syntax::ObjectId>(id.holder).number;
          }
          const AnnotationActionHolder holder{finding.object, p};
          if (const syntax::Object* a = syntax::dict_get(*annot, "A")) {
            if (auto scanned = scan_action(context, *a, ActivationTrigger{}, holder); !scanned) {
              return scanned;
            }
          }
          if (auto scanned = scan_additional_actions(context, *annot, holder); !scanned) {
            return scanned;
          }
          auto title = entry_text(reader, *annot, "T");
          if (!title) return std::unexpected(std::move(title.error()));
          finding.title = std::move(*title);
          auto contents = entry_text(reader, *annot, "Contents");
          if (!contents) return std::unexpected(std::move(contents.error()));
          finding.contents = std::move(*contents);
          // Added only after its actions and texts have been read; an error on the way ends the
          // scan without this entry.
          context.report.annotations.push_back(std::move(finding));
          return {};
        });
    if (!walked) return walked;
  }
  return {};
}

// Visits an item, then its children, then its next sibling, because First is pushed after Next and
// so is popped before it. met holds the numbers of outline items and ends loops among them; it is
// separate from visited_actions, which holds the numbers met by scan_action.
ScanVoid scan_outlines(ScanContext& context, const syntax::Dictionary& catalog) {
  const cos::Reader& reader = context.reader;
  const syntax::Object* outlines_value = syntax::dict_get(catalog, "Outlines");
  if (outlines_value == nullptr) return {};
  auto outlines = cos::resolve_owned(reader, *outlines_value);
  if (!outlines) return std::unexpected(std::move(outlines.error()));
  if (!*outlines) return {};
  const syntax::Dictionary* root = dict_of(***outlines);
  if (root == nullptr) return {};
  const syntax::Object* first = syntax::dict_get(*root, "First");
  if (first == nullptr) return {};

  std::vector<syntax::Object> stack{*first};
  std::set<std::uint32_t> met;
  std::uint64_t taken = 0;
  while (!stack.empty()) {
    // taken counts every popped entry, repeats included. The test runs only while entries remain,
    // so exactly kMaxOutlineItems of them leave truncated alone. Findings gathered before the cap
    // are kept.
    if (taken >= kMaxOutlineItems) {
      context.report.truncated = true;
      return {};
    }
    ++taken;
    const syntax::Object item = std::move(stack.back());
    stack.pop_back();
    OutlineItemActionHolder holder;
    if (const syntax::ObjectId* id = item.as_reference()) {
      if (!met.insert(id->number).second) continue;
      holder.object = id->number;
    }
    auto resolved = cos::resolve_owned(reader, item);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    if (!*resolved) continue;
    const syntax::Dictionary* dict = dict_of(***resolved);
    if (dict == nullptr) continue;
    if (const syntax::Object* a = syntax::dict_get(*dict, "A")) {
      if (auto scanned = scan_action(context, *a, ActivationTrigger{}, holder); !scanned) {
        return scanned;
      }
    }
    if (const syntax::Object* next = syntax::dict_get(*dict, "Next")) stack.push_back(*next);
    if (const syntax::Object* child = syntax::dict_get(*dict, "First")) stack.push_back(*child);
  }
  return {};
}

}  // namespace osmirapdf::model
