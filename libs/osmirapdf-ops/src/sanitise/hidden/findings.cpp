/*
 * Works out what else has to go when parts of a content stream are removed: resource uses,
 * marked-content ids, alternate text and property lists. The functions add to one shared
 * HiddenFindings and use the table from op_object_map to tell content objects from loose
 * operations. The chosen objects, text cuts and loose operations must be in the findings before
 * alternate_text_of_removed_content reads them. The uses it returns then go to
 * strip_alternate_text_properties, which settles the named lists. The content itself is not edited
 * here; the results are plans and report entries.
 */
#include "osmirapdf/ops/sanitise/hidden/findings.hpp"

#include <algorithm>
#include <utility>

#include "osmirapdf/content/edit/resource_usage.hpp"
#include "osmirapdf/content/operators.hpp"
#include "osmirapdf/content/resource_lookup.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace {

using content::OperatorKind;

// Path painting and text showing operators. One of these outside every content object, and not
// itself removed, still counts as content that stays, so a marked span around it is not taken for
// emptied.
constexpr std::array<std::string_view, 13> kAltTextPaintingOperators{"b", "B", "b*", "B*", "f", "F", "f*",
                                                                     "s", "S", "Tj", "TJ", "'", "\""};

// Goes from the operator's text to its kind and back to a name, so that comparisons with the
// tables use one spelling.
syntax::BytesView normalised_operator(const content::ContentOp& op) {
  return content::operator_name(content::operator_from_name(op.operator_text));
}

template <std::size_t N>
bool among_operators(const std::array<std::string_view, N>& table, syntax::BytesView name) {
  return std::ranges::find(table, name) != table.end();
}

bool holds_alt_text(const syntax::Dictionary& dict) {
  return std::ranges::any_of(kAltTextKeys, [&](std::string_view key) { return syntax::dict_contains(dict, key); });
}

// The removed and the staying elements before each operation, so that a span tells
// whether it holds either by two lookups.
struct ElementTotals {
  std::vector<std::uint64_t> removed;
  std::vector<std::uint64_t> staying;
};

// Builds running sums one entry longer than the operations, where entry i covers the operations
// before i. With three loose operations of which the middle one is removed, removed is {0, 0, 1,
// 1}, and the span from 1 to 1 holds removed[2] - removed[1] = 1 element. The findings are read as
// they stand, so removals added later are not counted.
ElementTotals element_totals(const HiddenFindings& findings, const content::PageContent& content,
                             const OpObjects& objects) {
  std::map<std::uint32_t, std::uint64_t> last_op;
  for (const content::ContentObject& object : content.objects) {
    // An object counts once, at its last operation, so a span holds it only if that operation lies
    // inside. An object with an empty range has no last operation and is left out.
    if (object.end_op > object.first_op) last_op[object.id] = object.end_op - 1;
  }
  ElementTotals totals{{0}, {0}};
  totals.removed.reserve(content.ops.size() + 1);
  totals.staying.reserve(content.ops.size() + 1);
  for (std::size_t index = 0; index < content.ops.size(); ++index) {
    std::uint64_t removed = 0;
    std::uint64_t staying = 0;
    if (const std::optional<std::uint32_t> id = index < objects.size() ? objects[index] : std::nullopt) {
      const auto last = last_op.find(*id);
      if (last != last_op.end() && last->second == index) {
        // An object that loses only some of its glyphs counts as removed too, although the rest of
        // it still shows.
        const bool gone = findings.removed_objects.contains(*id) || findings.text_cuts.contains(*id);
        (gone ? removed : staying) = 1;
      }
    } else if (findings.removed_ops.contains(index)) {
      removed = 1;
    } else if (among_operators(kAltTextPaintingOperators, normalised_operator(content.ops[index]))) {
      staying = 1;
    }
    totals.removed.push_back(totals.removed.back() + removed);
    totals.staying.push_back(totals.staying.back() + staying);
  }
  return totals;
}

HiddenKept alternate_text_kept(const PageLocation& page, std::uint32_t count) {
  return HiddenKept{HiddenKeptKind::AlternateTextKept, page.object, page.index, count};
}

// Clamps before narrowing, so that a huge count becomes 4294967295 instead of wrapping round to a
// small one.
std::uint32_t kept_count(std::size_t sequences) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(sequences, 0xFFFFFFFFu));
}

}  // namespace

std::string_view content_kind_label(content::ContentObjectKind kind) {
  using enum content::ContentObjectKind;
  switch (kind) {
    case Text:
      return "text";
    case Path:
      return "path";
    case Image:
      return "image";
    case Form:
      return "form";
    case XObject:
      return "xobject";
    case Shading:
      break;
  }
  // Shading leaves the switch to reach this return, which also answers for a value outside the
  // enumeration.
  return "shading";
}

bool draws_xobject(content::ContentObjectKind kind) {
  using enum content::ContentObjectKind;
  return kind == Image || kind == Form || kind == XObject;
}

// Hidden wins over everything, and Visible needs both sides: Visible with Undecided gives
// Undecided, while Hidden with Undecided gives Hidden.
OcState combined_oc_state(OcState a, OcState b) {
  if (a == OcState::Hidden || b == OcState::Hidden) return OcState::Hidden;
  if (a == OcState::Visible && b == OcState::Visible) return OcState::Visible;
  return OcState::Undecided;
}

// Plans the removal of a whole object with the resources it uses and its report items. Returns
// false, with the findings untouched, when the content has no object with this id; plan_form then
// records the object as kept. Items already stored under the id are replaced.
bool plan_content_object_removal(HiddenFindings& findings, const content::PageContent& content, std::uint32_t id,
                                 std::vector<SanitiseItem> items) {
  if (content::find_content_object(content, id) == nullptr) return false;
  findings.removed_objects.insert(id);
  for (const content::ResourceKey& used : content::object_resource_usage(content, id))
    findings.removed_resources.insert(used);
  findings.items[id] = std::move(items);
  return true;
}

OpObjects op_object_map(const content::PageContent& content) {
  OpObjects objects(content.ops.size());
  for (const content::ContentObject& object : content.objects) {
    // Ranges are half open: first_op 4 and end_op 7 mark operations 4, 5 and 6. Where ranges
    // overlap, the object later in the list wins, and the size check stops a range that runs past
    // the table.
    for (std::uint64_t op = object.first_op; op < object.end_op && op < objects.size(); ++op) objects[op] = object.id;
  }
  return objects;
}

// Marks hidden operations that belong to no content object. An operation inside an object is
// skipped, as taking it alone would break the object apart, and operations beyond the end of
// states stay too.
void mark_hidden_loose_ops(HiddenFindings& findings, std::span<const content::ContentOp> ops,
                           std::span<const OcState> states, const OpObjects& objects) {
  for (std::size_t index = 0; index < ops.size() && index < states.size(); ++index) {
    if (states[index] != OcState::Hidden || (index < objects.size() && objects[index])) continue;
    const syntax::BytesView name = normalised_operator(ops[index]);
    // Removing one half of a marked-content pair would upset the nesting of the others, and
    // visible content further on may still depend on what a state operator set.
    if (name == "BMC" || name == "BDC" || name == "EMC" || among_operators(kKeptStateOperators, name)) continue;
    findings.removed_ops.insert(index);
  }
}

// Visits the closed spans that hold a removed element and records their inline alternate text,
// named list and mcid. Returns, by list name, the indexes of such spans whose tag is not OC.
// sequence_states may be short or empty; a span without a state is not treated as hidden.
PropertyListUses alternate_text_of_removed_content(HiddenFindings& findings, const content::PageContent& content,
                                                   std::span<const OcState> sequence_states,
                                                   const OpObjects& objects, const PageLocation& page) {
  const ElementTotals totals = element_totals(findings, content, objects);
  PropertyListUses uses;
  for (std::size_t sequence = 0; sequence < content.sequences.size(); ++sequence) {
    const content::MarkedSequence& marked = content.sequences[sequence];
    // A span that is not closed, or whose end is out of range or before its opening, has no range
    // to look up. The check also keeps the index to within the totals, which have one entry more
    // than the operations.
    if (!marked.end || *marked.end >= content.ops.size() || marked.opening > *marked.end) continue;
    const std::uint64_t from = marked.opening;
    const std::uint64_t to = *marked.end + 1;
    if (totals.removed[to] == totals.removed[from]) continue;
    const bool keeps_content = totals.staying[to] != totals.staying[from];
    const bool hidden = sequence < sequence_states.size() && sequence_states[sequence] == OcState::Hidden;
    const content::ContentOp& opening = content.ops[marked.opening];
    const syntax::Dictionary* inline_properties =
        opening.operands.size() > 1 ? opening.operands[1].as_dictionary() : nullptr;
    // Inline alternate text matters where the span goes on showing part of its content, since it
    // may still describe the part that went. If nothing stays, or the span is hidden, no item is
    // recorded for it here.
    if (keeps_content && !hidden && inline_properties != nullptr && holds_alt_text(*inline_properties)) {
      const std::optional<std::uint32_t> holder =
          marked.opening < objects.size() ? objects[marked.opening] : std::nullopt;
      // The opening operation can itself lie inside an object that must stay unchanged. The text
      // is then reported as kept instead of being marked for removal.
      if (holder && std::ranges::find(findings.kept_objects, *holder) != findings.kept_objects.end()) {
        findings.hidden_kept.push_back(alternate_text_kept(page, 1));
      } else {
        findings.alt_text_removed_sequences.insert(sequence);
        findings.page_items.push_back(SanitiseItem{SanitiseItemKind::AlternateText, std::nullopt, page.object,
                                                   page.index, std::string("marked-content"), std::nullopt});
      }
    }
    const syntax::Name* tag = opening.operands.size() > 1 ? opening.operands[0].as_name() : nullptr;
    const syntax::Name* list = opening.operands.size() > 1 ? opening.operands[1].as_name() : nullptr;
    if (tag != nullptr && list != nullptr) {
      // A layer's list too, once nothing left names it: else the resources would keep
      // a layer whose content is gone in use.
      findings.removed_resources.emplace(syntax::Bytes(content::category::kProperties), syntax::Bytes(list->bytes()));
      if (tag->bytes() != "OC") uses[syntax::Bytes(list->bytes())].push_back(sequence);
    }
    if (marked.mcid) findings.removed_mcids.insert(*marked.mcid);
  }
  return uses;
}

// Settles each named list that holds alternate text in one of three ways: reported as kept if
// something else uses it, rewritten if the resources may change, or otherwise reported unless its
// spans are already dealt with. Names that lead to no dictionary, or to one without alternate
// text, are passed over.
std::expected<void, OpError> strip_alternate_text_properties(const cos::ObjectStore& store,
                                                             const content::PageContent& content,
                                                             const syntax::Object* resources,
                                                             HiddenFindings& findings, const PropertyListUses& uses,
                                                             const PageLocation& page, bool resources_may_change) {
  for (const auto& [name, sequences] : uses) {
    std::set<std::uint64_t> recorded_openings;
    // sequences holds indexes into content.sequences, while the scan below meets operation
    // indexes, so the openings are translated first.
    for (const std::size_t sequence : sequences) recorded_openings.insert(content.sequences[sequence].opening);
    bool other_uses = false;
    for (std::size_t index = 0; index < content.ops.size() && !other_uses; ++index) {
      const content::ContentOp& op = content.ops[index];
      const OperatorKind kind = op.op().kind;
      if (kind != OperatorKind::BeginMarkedProperties && kind != OperatorKind::MarkPointProperties) continue;
      const syntax::Name* named = op.operands.size() > 1 ? op.operands[1].as_name() : nullptr;
      // A marked point, or a span not recorded in uses, counts as another use: changing the shared
      // list would also take the alternate text from content that stays.
      other_uses = named != nullptr && named->bytes() == name && !recorded_openings.contains(index);
    }
    OSMIRA_TRY(const auto found, resource_by_name(store, resources, content::category::kProperties, name));
    const syntax::Dictionary* dict = found ? found->value.as_dictionary() : nullptr;
    if (dict == nullptr || !holds_alt_text(*dict)) continue;
    if (other_uses) {
      findings.hidden_kept.push_back(alternate_text_kept(page, kept_count(sequences.size())));
    } else if (resources_may_change) {
      // The keys are dropped from a copy for the rewrite, while removed_property_lists keeps the
      // full dictionary. The object number is set only when the resource entry is a reference; a
      // direct dictionary has none.
      syntax::Dictionary without = *dict;
      for (const std::string_view key : kAltTextKeys) syntax::dict_remove(without, key);
      const std::optional<std::uint32_t> object =
          found->reference ? std::optional<std::uint32_t>(found->reference->number) : std::nullopt;
      findings.property_rewrites.push_back(PropertyRewrite{name, std::move(without), object});
      findings.removed_property_lists.push_back(
          RemovedPropertyList{*dict, object ? 1u : 0u, object, page.object, page.index});
    } else if (std::ranges::any_of(sequences, [&](std::size_t sequence) {
                 return !findings.alt_text_removed_sequences.contains(sequence);
               })) {
      // With the resources fixed, the list keeps its text. It is reported as soon as one span
      // naming it has not been marked for alternate-text removal.
      findings.hidden_kept.push_back(alternate_text_kept(page, kept_count(sequences.size())));
    }
  }
  return {};
}

}  // namespace osmirapdf::ops
