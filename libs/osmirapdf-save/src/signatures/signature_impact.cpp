/*
 * Works out which existing signatures a set of changes would violate, and under which restriction.
 * change_violations takes the change state one category at a time and calls the narrower
 * functions, which test the DocMDP levels, the FieldMDP locks and the usage rights of the
 * signatures. Their findings gather in a temporary list that is merged into the caller's list
 * after a step, with repeats dropped. One signature can appear several times, under different
 * restrictions, classes or elements.
 */
#include "osmirapdf/save/signature_impact.hpp"

#include <algorithm>
#include <array>
#include <variant>

#include "osmirapdf/syntax/overloaded.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::save {

namespace {

void append_unique(std::vector<Violation>& out, Violation violation) {
  // The search is linear and the first of two equal violations keeps its place, so the list stays
  // in the order in which the findings were made.
  if (std::find(out.begin(), out.end(), violation) == out.end()) {
    out.push_back(std::move(violation));
  }
}

// Whether a DocMDP level (the permission byte) forbids a change of the class.
bool docmdp_forbids(std::uint8_t permission, ChangeClass change) {
  // The byte counts from 0, and a higher level allows more: 0 forbids everything, 1 allows form
  // filling and signing, 2 allows annotations too. At level 1, for example, FormFill passes and
  // Annotation is forbidden. The classes under default are forbidden at every level.
  switch (change) {
    case ChangeClass::FormFill:
    case ChangeClass::Signature:
      return permission == 0;
    case ChangeClass::Annotation:
      return permission <= 1;
    default:
      return true;
  }
}

// The entry's DocMDP finding for a change of the class: its first level that forbids it.
std::optional<Violation> docmdp_violation(const SignatureEntry& entry, ChangeClass change) {
  for (const auto& transform : entry.info.transforms) {
    const auto* level = std::get_if<DocMdp>(&transform);
    // The level doubles as the Restriction value: 0, 1 and 2 are the first three restrictions, all
    // named docMdp by restriction_name. The cast therefore relies on the permission staying within
    // 0 to 2 and on the order of that enum.
    if (level != nullptr && docmdp_forbids(level->permission, change))
      return Violation{entry.info.summary(), std::nullopt, change, static_cast<Restriction>(level->permission)};
  }
  return std::nullopt;
}

// Gives the first usage rights transform of the signature. Null means the signature grants no such
// rights, which the callers read as no restriction, not as a refusal.
const Ur* usage_rights(const SignatureEntry& entry) {
  for (const auto& transform : entry.info.transforms) {
    if (const auto* rights = std::get_if<Ur>(&transform)) return rights;
  }
  return nullptr;
}

}  // namespace

std::string_view change_class_name(ChangeClass change) {
  // The table is indexed by the enum's value, so its order must follow the enum's and a new class
  // needs an entry here. A value past the end makes at() throw instead of reading outside the
  // table.
  static constexpr std::array<std::string_view, 7> names = {
      "metadata", "formFill", "annotation", "signature", "pageStructure", "content", "document"};
  return names.at(static_cast<std::size_t>(change));
}

std::string_view restriction_name(Restriction restriction) {
  // Indexed by value as well; the three leading entries are the DocMDP levels, which share one
  // name.
  static constexpr std::array<std::string_view, 8> names = {
      "docMdp",      "docMdp",       "docMdp",       "fieldMdp",
      "usageRights", "signedBytes", "signedWidget", "certifyNotFirst"};
  return names.at(static_cast<std::size_t>(restriction));
}

void class_violations(Signatures signatures, ChangeClass change, bool strict,
                      std::vector<Violation>& out) {
  const auto code = static_cast<std::uint8_t>(change);
  for (const auto& entry : signatures) {
    // The three flags limit a signature to one finding per kind of restriction in a call, however
    // many transforms of that kind it carries.
    bool docmdp = false;
    bool fieldmdp = false;
    bool rights = false;
    for (const auto& transform : entry.info.transforms) {
      std::visit(syntax::Overloaded{
                     [&](const DocMdp&) {
                       // The visited level is not examined itself: docmdp_violation searches all
                       // levels of the entry. Without the flag, a signature with two levels would
                       // report the same finding twice.
                       if (docmdp) return;
                       if (auto found = docmdp_violation(entry, change)) {
                         docmdp = true;
                         out.push_back(std::move(*found));
                       }
                     },
                     [&](const FieldMdp&) {
                       // Strict form filling has no field names to go by, so the presence of a
                       // lock is enough. When not strict, the locks are left to
                       // field_lock_violations, which compares names.
                       if (!fieldmdp && strict && change == ChangeClass::FormFill) {
                         fieldmdp = true;
                         out.push_back({entry.info.summary(), std::nullopt, change,
                                        Restriction::FieldMdp});
                       }
                     },
                     [&](const Ur& granted) {
                       if (!rights && !granted.capabilities.contains(code)) {
                         rights = true;
                         out.push_back({entry.info.summary(), std::nullopt, change,
                                        Restriction::UsageRights});
                       }
                     },
                 },
                 transform);
    }
  }
}

// Reports the locks that cover one field. A missing name is passed on for lock_covers_field to
// decide. Two locks of one signature may cover the same field, and append_unique turns them into
// one finding.
void field_lock_violations(Signatures signatures, ChangeClass change,
                           std::optional<std::string_view> field_name,
                           const std::optional<model::ElementId>& element,
                           std::vector<Violation>& out) {
  for (const auto& entry : signatures) {
    for (const auto& transform : entry.info.transforms) {
      const auto* lock = std::get_if<FieldMdp>(&transform);
      if (lock == nullptr || !lock_covers_field(lock->lock, field_name)) continue;
      append_unique(out, {entry.info.summary(), element, change, Restriction::FieldMdp});
    }
  }
}

// The usage rights hold the operations by their codes, which the change kinds'
// order follows.
void annotation_right_violations(Signatures signatures, records::ElementChange operation,
                                 std::vector<Violation>& out) {
  for (const auto& entry : signatures) {
    const Ur* rights = usage_rights(entry);
    if (rights == nullptr || rights->annots.contains(static_cast<std::uint8_t>(operation))) continue;
    // The finding does not name the operation, so a signature lacking the right to two operations
    // is still listed once.
    append_unique(out, {entry.info.summary(), std::nullopt, ChangeClass::Annotation,
                        Restriction::UsageRights});
  }
}

// Works like the annotation check, but on the form rights, and its findings are filed under the
// Document class rather than FormFill.
void form_right_violations(Signatures signatures, records::FieldChange operation,
                           std::vector<Violation>& out) {
  for (const auto& entry : signatures) {
    const Ur* rights = usage_rights(entry);
    if (rights == nullptr || rights->form.contains(static_cast<std::uint8_t>(operation))) continue;
    append_unique(out, {entry.info.summary(), std::nullopt, ChangeClass::Document,
                        Restriction::UsageRights});
  }
}

void docmdp_violations(Signatures signatures, ChangeClass change, std::vector<Violation>& out) {
  for (const auto& entry : signatures)
    if (auto found = docmdp_violation(entry, change)) out.push_back(std::move(*found));
}

void attachment_right_violations(Signatures signatures, const std::set<records::ElementChange>& operations,
                                 std::vector<Violation>& out) {
  for (const auto& entry : signatures) {
    const Ur* rights = usage_rights(entry);
    if (rights == nullptr) continue;
    // One operation without a right is enough, and the whole set gives at most one finding per
    // signature. An empty set gives none, since any_of is false for an empty range.
    const bool lacking = std::any_of(operations.begin(), operations.end(), [&](records::ElementChange op) {
      return !rights->embedded_files.contains(static_cast<std::uint8_t>(op));
    });
    if (lacking) {
      out.push_back({entry.info.summary(), std::nullopt, ChangeClass::Document,
                     Restriction::UsageRights});
    }
  }
}

// Adds to the list the caller passes in and compares against what it already holds. The sole
// source of failure is the field name lookup near the end, so on an error the list may already
// contain findings from earlier steps.
std::expected<void, SaveError> change_violations(
    Signatures signatures, const ChangeState& changes,
    const std::map<model::ElementId, std::string>& element_names,
    const FieldNameOf* field_name_of, std::vector<Violation>& out) {
  // Every step keeps the list free of repeats, whatever the step's own rule.
  std::vector<Violation> found;
  const auto merge = [&] {
    for (auto& violation : found) append_unique(out, std::move(violation));
    found.clear();
  };
  const auto name_of = [&](const model::ElementId& element) -> std::optional<std::string_view> {
    const auto named = element_names.find(element);
    if (named == element_names.end()) return std::nullopt;
    return named->second;
  };

  for (const std::uint8_t code : changes.classes) {
    // Codes beyond Document, the highest class, have no ChangeClass to stand for and are skipped;
    // change_class_name would throw on them.
    if (code > static_cast<std::uint8_t>(ChangeClass::Document)) continue;
    const auto change = static_cast<ChangeClass>(code);
    if (change == ChangeClass::FormFill || change == ChangeClass::Annotation) {
      // The shared flag makes both classes strict, and otherwise each has its own. When form
      // filling is strict, a lock is reported once without an element; when it is not, the changed
      // elements are tested one by one and the finding names the element.
      const bool strict = changes.strict_shared_form || (change == ChangeClass::FormFill
                                                             ? changes.strict_form_fill
                                                             : changes.strict_annotation);
      class_violations(signatures, change, strict, found);
      if (!strict) {
        const auto& elements =
            change == ChangeClass::FormFill ? changes.form_filled : changes.changed_annotations;
        for (const auto& element : elements) {
          field_lock_violations(signatures, change, name_of(element), element, found);
        }
      }
    } else if (change == ChangeClass::Document && changes.document_changes_are_attachments) {
      // Usage rights grant attachment operations one by one; a certification's level
      // allows none of them, whatever it allows of forms and annotations.
      docmdp_violations(signatures, change, found);
      attachment_right_violations(signatures, changes.attachment_operations, found);
    } else {
      // The strict argument has no effect here, because class_violations consults it for FormFill
      // alone and that class was handled above.
      class_violations(signatures, change, true, found);
    }
    merge();
  }
  for (const records::ElementChange operation : changes.annotation_operations) {
    annotation_right_violations(signatures, operation, found);
  }
  for (const records::FieldChange operation : changes.field_operations) {
    form_right_violations(signatures, operation, found);
  }
  merge();
  for (const auto& record : changes.field_changes) {
    // The names are copied because the widget's own name may be added. A lock on any one of them
    // counts, and the name is added just once so that no lock is tested twice for it.
    std::vector<std::string> names = record.names;
    if (record.element) {
      if (const auto widget = name_of(*record.element)) {
        if (std::find(names.begin(), names.end(), *widget) == names.end()) {
          names.emplace_back(*widget);
        }
      }
    }
    std::optional<model::ElementId> element = record.element;
    // A record without an element but with an object number is reported as a field element of that
    // object, with generation 0.
    if (!element && record.object_number) {
      element = model::ElementId::of_object(model::IdKind::Field,
                                            syntax::ObjectId{*record.object_number, 0});
    }
    for (const auto& name : names) {
      field_lock_violations(signatures, ChangeClass::Document, name, element, found);
    }
    merge();
  }
  for (const auto& [element, name] : changes.appearance_changed) {
    field_lock_violations(signatures, ChangeClass::Content, name, element, found);
  }
  merge();
  // Without a lookup function this whole step is left out. Changed objects that carry no change
  // class are skipped too.
  if (field_name_of != nullptr) {
    for (const auto& [element, changed] : changes.changed_field_objects) {
      if (!changed.change_class) continue;
      std::optional<std::string> name;
      const auto* object = std::get_if<syntax::ObjectId>(&element.holder);
      // A name can be looked up only when the element is a whole indirect object. For one nested
      // inside an object, the path is not empty and the lock test runs without a name.
      if (object != nullptr && element.path.empty()) {
        OSMIRA_TRY(name, (*field_name_of)(*object));
      }
      field_lock_violations(signatures, static_cast<ChangeClass>(*changed.change_class), name,
                            element, found);
      merge();
    }
  }
  return {};
}

}  // namespace osmirapdf::save
