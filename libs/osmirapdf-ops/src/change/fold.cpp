/*
 * Gathers what the operations of a transaction changed into one running summary. For each
 * operation the facts it states about itself are read first, then folded in together with the
 * record its execution returned. Sets and flags tell whether something happened at all, while
 * lists keep entries in the order of folding, so operations should be folded once each and in the
 * order they ran. The summary hangs on the transaction and is made when first asked for; two
 * summaries can also be merged, though only in their sets, flags and flattened field names.
 */
#include "osmirapdf/ops/change/fold.hpp"

#include <algorithm>
#include <utility>

#include "osmirapdf/ops/change/category.hpp"
#include "osmirapdf/ops/dispatch/reads.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/transaction.hpp"

namespace osmirapdf::ops {
namespace {

// Drops repeats and order. Where both matter, fold also appends the same entries to a list.
template <class T>
void add_to(std::set<T>& into, const std::vector<T>& from) {
  into.insert(from.begin(), from.end());
}

template <class T>
void append_to(std::vector<T>& into, const std::vector<T>& from) {
  into.insert(into.end(), from.begin(), from.end());
}

template <class T>
void unite(std::set<T>& into, const std::set<T>& from) {
  into.insert(from.begin(), from.end());
}

}  // namespace

// The first fact that holds wins: an operation marked as both added and updated counts as Added.
std::optional<ElementChange> annotation_change(const OpFacts& facts) {
  if (facts.facts.has(KindFact::annotation_added)) return ElementChange::Added;
  if (facts.facts.has(KindFact::annotation_updated)) return ElementChange::Updated;
  if (facts.facts.has(KindFact::annotation_deleted)) return ElementChange::Deleted;
  return std::nullopt;
}

std::optional<ElementChange> attachment_change(const OpFacts& facts) {
  if (facts.facts.has(KindFact::attachment_added)) return ElementChange::Added;
  if (facts.facts.has(KindFact::attachment_updated)) return ElementChange::Updated;
  if (facts.facts.has(KindFact::attachment_deleted)) return ElementChange::Deleted;
  return std::nullopt;
}

bool protects_or_sanitises(const OpFacts& facts) { return facts.facts.has(KindFact::protects_or_sanitises); }

// Collects what fold needs from the operation itself, so that fold works from facts and record
// alone.
OpFacts op_facts(const Op& op) {
  OpFacts facts;
  facts.kind = op.kind();
  facts.category = op_category(op);
  facts.facts = op.change_facts();
  facts.targets = op_targets(op);
  // The field a fill or a hide names is read from the record, beside which its
  // kind's fields_named stands.
  if (facts.facts.has(KindFact::fills_field) || facts.facts.has(KindFact::hides_field)) {
    std::vector<ElementId> named = fields_named(op);
    // Only the first named field is kept. With none, facts.field stays empty and fold adds no
    // hidden or filled field.
    if (!named.empty()) facts.field = std::move(named.front());
  }
  return facts;
}

void fold(ChangeSets& sets, const OpFacts& facts, const OpChangeRecord& record) {
  const KindFacts kind = facts.facts;
  add_to(sets.touched, record.touched);
  sets.categories.insert(facts.category);

  const auto annotation = annotation_change(facts);
  if (annotation) sets.annotation_changes.insert(*annotation);
  if (const auto attachment = attachment_change(facts)) sets.attachment_changes.insert(*attachment);
  if (kind.has(KindFact::field_created)) sets.field_changes.insert(FieldChange::Created);
  if (kind.has(KindFact::field_deleted)) sets.field_changes.insert(FieldChange::Deleted);

  // Targets the record reports replace those the operation states, which serve only when the
  // record has none. The two are never mixed.
  if (!record.targets.empty())
    add_to(sets.targets, record.targets);
  else
    sets.targets.insert(facts.targets.begin(), facts.targets.end());

  // A structure kind counts unless its attachment or field change tells it already.
  const bool structure_change = facts.category == ChangeCategory::structure && !kind.has(KindFact::not_structure);
  if (record.touches_structure || structure_change) sets.structure = true;
  // Operations of other kinds can change annotations too: deleting an attachment that an
  // annotation holds sets this flag. Updated then stands beside whatever change the operation's
  // own facts gave.
  if (record.annotations_updated) sets.annotation_changes.insert(ElementChange::Updated);
  add_to(sets.attachments_added, record.attachments_added);
  // The same entries go into a set and a list: the set answers whether an attachment was added,
  // the list keeps order and repeats.
  append_to(sets.attachments_added_list, record.attachments_added);
  add_to(sets.attachments_updated, record.attachments_updated);
  if (kind.has(KindFact::protects_or_sanitises)) sets.protection_or_sanitise = true;
  if (record.sanitise) {
    for (const SanitiseCategory category : record.sanitise->categories)
      sets.sanitise_categories.insert(static_cast<std::uint8_t>(category));
  }
  sets.xmp_rewritten = sets.xmp_rewritten || record.xmp_rewritten_whole;
  add_to(sets.fields_on_changed_pages, record.fields_on_changed_pages);

  if (facts.field) {
    if (kind.has(KindFact::hides_field)) sets.hidden_fields.insert(*facts.field);
    if (kind.has(KindFact::fills_field)) sets.fields_with_values.insert(*facts.field);
  }
  if (kind.has(KindFact::flattens_fields)) {
    // Keyed by field, so a field flattened again keeps one entry, with the latest name.
    for (const NamedField& flattened : record.flattened_fields)
      sets.flattened_fields.insert_or_assign(flattened.field, flattened.name);
  }
  // An operation that hides a field does not count as an annotation change, even when its category
  // is annotate; hidden_fields tells of it instead.
  if (facts.category == ChangeCategory::annotate && !kind.has(KindFact::hides_field)) sets.annotation = true;

  // The touched pages can land in several sets at once, since facts and category are tested
  // independently of each other.
  if (kind.has(KindFact::adds_content)) add_to(sets.added_content, record.touched);
  if (kind.has(KindFact::marks_pages)) add_to(sets.marked_pages, record.touched);
  if (facts.category == ChangeCategory::content) add_to(sets.content, record.touched);
  append_to(sets.xmp_written, record.xmp_written);
  append_to(sets.created, record.created);
  append_to(sets.warnings, record.warnings);
  append_to(sets.created_outline_items, record.created_outline_items);
  append_to(sets.created_annotations, record.created_annotations);
  append_to(sets.changed, record.changed);
  append_to(sets.reference_notes, record.reference_notes);
  append_to(sets.destination_references, record.destination_references);
  append_to(sets.carried_fields, record.carried_fields);
  add_to(sets.copies_with_incomplete_tags, record.copies_with_incomplete_tags);
  append_to(sets.copies_with_incomplete_tags_list, record.copies_with_incomplete_tags);
  append_to(sets.pages_with_removed_links, record.pages_with_removed_links);
  add_to(sets.pages_with_dropped_tags, record.pages_with_dropped_tags);
  append_to(sets.pages_with_dropped_tags_list, record.pages_with_dropped_tags);
  append_to(sets.translated_name_pairs, record.translated_name_pairs);
  append_to(sets.struct_renames, record.struct_renames);
  append_to(sets.pages_showing_less, record.pages_showing_less);
  add_to(sets.pages_pdfa_unchecked, record.pages_pdfa_unchecked);
  add_to(sets.pages_pdfua_unchecked, record.pages_pdfua_unchecked);
  append_to(sets.simplified_annotations, record.simplified_annotations);
  append_to(sets.left_without_appearance, record.left_without_appearance);
  add_to(sets.flattened_untagged, record.flattened_untagged);
  append_to(sets.further_elements, record.further_elements);
  add_to(sets.elements_with_unembedded_fonts, record.elements_with_unembedded_fonts);
  append_to(sets.text_edits, record.text_edits);
  append_to(sets.attachment_holders, record.attachment_holders);

  append_to(sets.edited_content_tags, record.edited_content_tags);
  // unique drops only equal neighbours, so A A B A becomes A B A and the order of edits stays
  // readable. It runs over the whole list after the append, so a tag that ends one operation and
  // starts the next is also kept once.
  const auto repeated = std::ranges::unique(sets.edited_content_tags);
  sets.edited_content_tags.erase(repeated.begin(), repeated.end());
  add_to(sets.figure_elements, record.figure_elements);

  // From here on flags are joined with or: once an operation has set one, no later record can
  // clear it.
  sets.xmp_rewritten_whole = sets.xmp_rewritten_whole || record.xmp_rewritten_whole;
  sets.removes_data = sets.removes_data || record.removes_data;
  sets.outline_repaired = sets.outline_repaired || record.outline_repaired;
  sets.held_by_page = sets.held_by_page || record.held_by_page;
  sets.xfa_dropped = sets.xfa_dropped || record.xfa_dropped;

  // The latest page order wins, and a record without one leaves the earlier order standing.
  // Protection and signing below follow the same rule.
  if (record.page_order) sets.page_order = record.page_order;
  for (const StructureEntry& entry : record.structure_entries)
    sets.structure_entries.push_back(StructureEntry{to_owned_entry(entry.reference), entry.now_points_at});
  // A count adds up over the operations, unlike the values around it, which is another reason to
  // fold each record only once.
  sets.outline_items_left_out += record.outline_items_left_out;
  if (record.protection) sets.protection = record.protection;
  if (record.signing) sets.signing = record.signing;
  if (record.sanitise) {
    // The first report is copied whole, and later ones are merged into it, so that earlier results
    // are not lost.
    if (sets.sanitise)
      merge_sanitise_report(*sets.sanitise, *record.sanitise);
    else
      sets.sanitise = record.sanitise;
  }
}

// Joins sets, flags and flattened field names. The ordered lists, the count of outline items left
// out, and the page order, protection, signing and sanitise values are not carried over: into
// keeps its own. withheld_calculations is joined as well, although fold does not fill it. A set or
// flag added to ChangeSets needs a line here, or merging loses it.
void merge_change_sets(ChangeSets& into, const ChangeSets& from) {
  unite(into.touched, from.touched);
  unite(into.categories, from.categories);
  unite(into.annotation_changes, from.annotation_changes);
  unite(into.attachment_changes, from.attachment_changes);
  unite(into.field_changes, from.field_changes);
  unite(into.targets, from.targets);
  unite(into.fields_with_values, from.fields_with_values);
  unite(into.hidden_fields, from.hidden_fields);
  unite(into.withheld_calculations, from.withheld_calculations);
  // When both sides flattened the same field, the name from the second side wins.
  for (const auto& [field, name] : from.flattened_fields) into.flattened_fields.insert_or_assign(field, name);
  unite(into.sanitise_categories, from.sanitise_categories);
  unite(into.added_content, from.added_content);
  unite(into.marked_pages, from.marked_pages);
  unite(into.content, from.content);
  unite(into.fields_on_changed_pages, from.fields_on_changed_pages);
  unite(into.copies_with_incomplete_tags, from.copies_with_incomplete_tags);
  unite(into.pages_with_dropped_tags, from.pages_with_dropped_tags);
  unite(into.pages_pdfa_unchecked, from.pages_pdfa_unchecked);
  unite(into.pages_pdfua_unchecked, from.pages_pdfua_unchecked);
  unite(into.flattened_untagged, from.flattened_untagged);
  unite(into.elements_with_unembedded_fonts, from.elements_with_unembedded_fonts);
  unite(into.figure_elements, from.figure_elements);
  unite(into.attachments_added, from.attachments_added);
  unite(into.attachments_updated, from.attachments_updated);
  into.structure = into.structure || from.structure;
  into.protection_or_sanitise = into.protection_or_sanitise || from.protection_or_sanitise;
  into.annotation = into.annotation || from.annotation;
  into.xmp_rewritten = into.xmp_rewritten || from.xmp_rewritten;
  into.xmp_rewritten_whole = into.xmp_rewritten_whole || from.xmp_rewritten_whole;
  into.removes_data = into.removes_data || from.removes_data;
  into.outline_repaired = into.outline_repaired || from.outline_repaired;
  into.held_by_page = into.held_by_page || from.held_by_page;
  into.xfa_dropped = into.xfa_dropped || from.xfa_dropped;
}

// The transaction holds a pointer to a base type. When it is empty or holds another type, new sets
// are made and put in its place; later calls return the same ones. The reference is good as long
// as the transaction keeps them.
ChangeSets& change_sets_of(EditTransaction& transaction) {
  if (auto* sets = dynamic_cast<ChangeSets*>(transaction.change_sets.get())) return *sets;
  auto made = std::make_unique<ChangeSets>();
  // Taken before the pointer is moved away. Moving hands over ownership but leaves the object
  // where it is, so the reference stays good.
  ChangeSets& sets = *made;
  transaction.change_sets = std::move(made);
  return sets;
}

// Only looks and makes nothing: a null pointer or sets of another type give null, which callers
// must test for.
const ChangeSets* change_sets_in(const osmirapdf::ChangeSets* sets) {
  return dynamic_cast<const ChangeSets*>(sets);
}

}  // namespace osmirapdf::ops
