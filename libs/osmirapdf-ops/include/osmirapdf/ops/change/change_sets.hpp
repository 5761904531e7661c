#pragma once

// The transaction's change lists: what the operations of one transaction left,
// folded record by record in operation order (fold.hpp), kept in the transaction's
// slot until it commits or aborts. Sets are ordered trees, so that the report's
// touched list comes out in element order without a sort.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "osmirapdf/ops/change/record.hpp"
#include "osmirapdf/records/change_state.hpp"
#include "osmirapdf/session_services.hpp"

namespace osmirapdf {
struct EditTransaction;
}

namespace osmirapdf::ops {

using records::ElementChange;
using records::FieldChange;

class ChangeSets final : public osmirapdf::ChangeSets {
 public:
  std::set<ElementId> touched;
  std::set<ChangeCategory> categories;
  std::set<ElementChange> annotation_changes;
  std::set<ElementChange> attachment_changes;
  std::set<FieldChange> field_changes;
  std::set<OpTarget> targets;
  std::set<ElementId> fields_with_values;  // set or signed
  std::set<ElementId> hidden_fields;       // hidden flag changed
  std::set<ElementId> withheld_calculations;  // calculated fields a signature's lock kept
  std::map<ElementId, std::string> flattened_fields;
  std::vector<ElementId> created_outline_items;
  std::vector<ElementId> created_annotations;
  std::optional<std::vector<ElementId>> page_order;
  std::optional<SanitiseReport> sanitise;
  std::set<std::uint8_t> sanitise_categories;
  std::optional<records::ProtectionChange> protection;
  std::optional<SignRequest> signing;
  std::set<ElementId> added_content;    // touched by the content and page-mark additions
  std::set<ElementId> marked_pages;     // touched by the page-mark additions
  std::set<ElementId> content;          // touched by the content category

  // The remaining fields of the change record, by its rules.
  std::vector<XmpWrittenProperty> xmp_written;
  std::vector<ElementId> created;
  std::vector<TextPair> warnings;
  std::set<FieldOnChangedPage> fields_on_changed_pages;
  std::vector<ElementId> changed;
  std::vector<TextPair> reference_notes;  // (name, holder) of each field name a deletion, renaming or split left in use
  std::vector<DestinationReference> destination_references;
  std::vector<StructureEntry> structure_entries;
  std::vector<CarriedField> carried_fields;
  std::set<ElementId> copies_with_incomplete_tags;
  std::vector<ElementId> copies_with_incomplete_tags_list;
  std::vector<ElementId> pages_with_removed_links;
  std::set<ElementId> pages_with_dropped_tags;
  std::vector<ElementId> pages_with_dropped_tags_list;
  std::vector<TextPair> translated_name_pairs;
  std::vector<StructRename> struct_renames;
  std::vector<ElementId> pages_showing_less;
  std::set<ElementId> pages_pdfa_unchecked;
  std::set<ElementId> pages_pdfua_unchecked;
  std::vector<ElementId> simplified_annotations;
  std::vector<ElementId> left_without_appearance;
  std::set<ElementId> flattened_untagged;
  std::vector<ElementId> further_elements;
  std::set<ElementId> elements_with_unembedded_fonts;
  std::vector<EditedContentTag> edited_content_tags;
  std::set<syntax::ObjectId> figure_elements;
  std::vector<TextEditNote> text_edits;
  std::set<ElementId> attachments_added;
  std::vector<ElementId> attachments_added_list;
  std::set<ElementId> attachments_updated;
  std::vector<AttachmentHolding> attachment_holders;
  std::uint64_t outline_items_left_out = 0;

  bool structure = false;   // a change beyond what the categories tell
  bool protection_or_sanitise = false;
  bool annotation = false;  // an annotate-category change other than a field's hidden flag
  bool xmp_rewritten = false;
  bool xmp_rewritten_whole = false;
  bool removes_data = false;
  bool outline_repaired = false;
  bool held_by_page = false;
  bool xfa_dropped = false;
};

// The transaction's change sets, made on first use.
ChangeSets& change_sets_of(EditTransaction& transaction);
// Those of a committed or open transaction; null while nothing was folded.
const ChangeSets* change_sets_in(const osmirapdf::ChangeSets* sets);

}  // namespace osmirapdf::ops
