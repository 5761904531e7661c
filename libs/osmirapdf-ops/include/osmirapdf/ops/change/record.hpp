#pragma once

// What one operation hands back when it succeeds: what it touched and created, what
// it asks of the next save, and what the signature checks weigh. Every executor starts
// from the empty record; the dispatch folds it into the transaction's change sets
// right after the operation and drops it.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "osmirapdf/model/page_references.hpp"
#include "osmirapdf/ops/op_kinds.hpp"
#include "osmirapdf/ops/sanitise/report.hpp"
#include "osmirapdf/records/element_id.hpp"
#include "osmirapdf/records/pending.hpp"
#include "osmirapdf/records/signing.hpp"
#include "osmirapdf/session_services.hpp"

namespace osmirapdf::ops {

using records::ElementId;

struct TextPair {
  std::string first;
  std::string second;
  friend bool operator==(const TextPair&, const TextPair&) = default;
};

// One property an XMP write set, as the information dictionary was brought in line
// with it: the namespace, the prefix it was written with, the property and its value.
struct XmpWrittenProperty {
  std::string namespace_uri;
  std::string prefix;
  std::string property;
  std::string value;
  friend bool operator==(const XmpWrittenProperty&, const XmpWrittenProperty&) = default;
};

// What a structure carry renamed: a role, a class or an element identifier.
enum class RenameKind : std::uint8_t { Role, Class, Id };

struct StructRename {
  std::string from;
  std::string to;
  RenameKind kind = RenameKind::Role;
  friend bool operator==(const StructRename&, const StructRename&) = default;
};

// Why a form field's page changed under it.
enum class PageChangeReason : std::uint8_t { Deleted, Reshaped, Moved };

struct FieldOnChangedPage {
  ElementId field;
  PageChangeReason reason = PageChangeReason::Deleted;
  std::uint8_t detail = 4;  // 4 in every entry a page operation makes
  friend bool operator==(const FieldOnChangedPage&, const FieldOnChangedPage&) = default;
  friend std::strong_ordering operator<=>(const FieldOnChangedPage&, const FieldOnChangedPage&) = default;
};

// A reference that named a deleted named destination: two elements (the referring
// one and what holds it), one, or none.
using DestinationReference =
    std::variant<std::monostate, ElementId, std::pair<ElementId, ElementId>>;

struct StructureEntry {
  model::PageReference reference;
  std::optional<ElementId> now_points_at;  // none: the reference was removed
  friend bool operator==(const StructureEntry&, const StructureEntry&) = default;
};

// A form field with its fully qualified name.
struct NamedField {
  ElementId field;
  std::string name;
  friend bool operator==(const NamedField&, const NamedField&) = default;
};

// What became of a form field met on a copied page: the field that now holds the
// copied widgets with its name, a field alone, or none.
using FieldOutcome = std::variant<std::monostate, NamedField, ElementId>;

struct CarriedField {
  FieldOutcome outcome;  // none: a signature field that was not copied
  ElementId source_field;
  ElementId page;
  friend bool operator==(const CarriedField&, const CarriedField&) = default;
};

struct EditedContentTag {
  ElementId element;
  std::uint32_t number = 0;
  std::uint16_t generation = 0;
  friend bool operator==(const EditedContentTag&, const EditedContentTag&) = default;
};

// A segment of new text drawn with a fallback font: the text, the font's name, and
// whether that font is not the run's own under another name.
struct SubstitutedText {
  std::string text;
  std::string font;
  bool differs = false;
  friend bool operator==(const SubstitutedText&, const SubstitutedText&) = default;
};

// What one text edit did to the run it rewrote, the run named as the operation
// named it. Growth is how much longer the new text runs, in page space (0 when it
// is not longer); fidelity 2 when a fallback that is another font drew part of it,
// else 1 when its length changed, else 0.
struct TextEditNote {
  std::vector<SubstitutedText> substitutions;
  ElementId page;
  double growth = 0;
  std::uint32_t ordinal = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint8_t fidelity = 0;
  friend bool operator==(const TextEditNote&, const TextEditNote&) = default;
};

struct AttachmentHolding {
  ElementId attachment;
  ElementId holder;
  friend bool operator==(const AttachmentHolding&, const AttachmentHolding&) = default;
};

// The signing a sign operation leaves for the next save to complete.
using SignRequest = records::PendingSignature;

// One form element an operation affects, for the fold and the field locks of the
// signature checks.
struct OpTarget {
  std::vector<std::string> names;  // field names
  std::optional<ElementId> field;
  std::optional<ElementId> widget;
  ChangeCategory category = ChangeCategory::structure;
  // Why the field's page changed, for a field a page operation reports.
  std::optional<PageChangeReason> page_change;
  friend bool operator==(const OpTarget&, const OpTarget&) = default;
  friend std::strong_ordering operator<=>(const OpTarget&, const OpTarget&) = default;
};

// The protection change an operation asks for: none leaves it unchanged; a change
// without encryption removes the present one. Its passwords are wiped with it.
using ProtectionRequest = records::SecuritySettings;

struct OpChangeRecord final : ChangeRecord {
  std::optional<records::ProtectionChange> protection;                //  1
  std::optional<SignRequest> signing;                                 //  2
  std::vector<ElementId> touched;                                     //  3
  std::vector<XmpWrittenProperty> xmp_written;                        //  4
  std::vector<ElementId> created;                                     //  5
  std::vector<TextPair> warnings;                                     //  6
  std::vector<FieldOnChangedPage> fields_on_changed_pages;            //  7
  std::vector<ElementId> created_outline_items;                       //  8
  std::vector<ElementId> created_annotations;                         //  9
  std::vector<ElementId> changed;                                     // 10
  std::vector<OpTarget> targets;                                      // 11
  std::vector<TextPair> reference_notes;                              // 12
  std::vector<DestinationReference> destination_references;           // 13
  std::optional<std::vector<ElementId>> page_order;                   // 14
  std::vector<StructureEntry> structure_entries;                      // 15
  std::vector<CarriedField> carried_fields;                           // 16
  std::vector<ElementId> copies_with_incomplete_tags;                 // 17
  std::vector<ElementId> pages_with_removed_links;                    // 18
  std::vector<ElementId> pages_with_dropped_tags;                     // 19
  std::vector<TextPair> translated_name_pairs;                        // 20
  std::vector<StructRename> struct_renames;                           // 21
  std::vector<ElementId> pages_showing_less;                          // 22
  std::vector<ElementId> pages_pdfa_unchecked;                        // 23
  std::vector<ElementId> pages_pdfua_unchecked;                       // 24
  std::vector<ElementId> simplified_annotations;                      // 25
  std::vector<ElementId> flattened_untagged;                          // 26
  std::vector<ElementId> further_elements;                            // 27
  std::vector<NamedField> flattened_fields;                           // 28
  std::vector<ElementId> elements_with_unembedded_fonts;              // 29
  std::vector<EditedContentTag> edited_content_tags;                  // 30
  std::vector<syntax::ObjectId> figure_elements;                      // 31
  std::vector<TextEditNote> text_edits;                               // 32
  std::vector<ElementId> attachments_added;                           // 33
  std::vector<ElementId> attachments_updated;                         // 34
  std::vector<AttachmentHolding> attachment_holders;                  // 35
  std::optional<SanitiseReport> sanitise;                             // 36
  std::uint64_t outline_items_left_out = 0;                           // 37
  bool touches_structure = false;                                     // 38
  bool annotations_updated = false;                                   // 39
  bool xmp_rewritten_whole = false;                                   // 40
  bool removes_data = false;                                          // 41
  bool outline_repaired = false;                                      // 42
  bool held_by_page = false;                                          // 43
  // Named to be flattened, left as they were: no appearance, none could be drawn.
  std::vector<ElementId> left_without_appearance;                     // 44
  // Flattening dropped the form's XFA part while fields to fill remain.
  bool xfa_dropped = false;                                           // 45
};

// The empty record every executor starts from.
void init_change_record(OpChangeRecord& record);
inline OpChangeRecord empty_change_record() { return OpChangeRecord{}; }

}  // namespace osmirapdf::ops
