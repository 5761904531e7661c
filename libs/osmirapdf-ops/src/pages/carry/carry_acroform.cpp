/*
 * Brings the form-wide entries of a source's AcroForm into the target's: NeedAppearances, DA and
 * the resources under DR. The target's dictionary is copied, completed from the source and written
 * back only if it changed. What the target already has wins, except that NeedAppearances can be
 * switched on. Source resources are imported through the copy context, so that their references
 * lead to objects of the target.
 */
#include "osmirapdf/ops/pages/carry_acroform.hpp"

#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/catalog.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/forms/form_dict.hpp"
#include "osmirapdf/ops/pages/copy_pages.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace {

using syntax::Object;

// The entry's value resolved into an owned object; none when absent or broken.
std::expected<std::optional<Object>, OpError> owned_entry(const cos::Reader& reader, const syntax::Dictionary& dict,
                                                          syntax::BytesView key) {
  const Object* value = syntax::dict_get(dict, key);
  if (value == nullptr) return std::nullopt;
  OSMIRA_TRY(const std::optional<syntax::SharedObject> owned, cos::resolve_owned(reader, *value));
  if (!owned) return std::nullopt;
  // The object is copied out, so the result does not hang on the shared one.
  return **owned;
}

// The entries of the dictionary a value resolves to; empty for anything else.
std::expected<syntax::Dictionary, OpError> dict_entries(const cos::Reader& reader, const Object* value) {
  if (value == nullptr) return syntax::Dictionary{};
  OSMIRA_TRY(const std::optional<syntax::SharedObject> owned, cos::resolve_owned(reader, *value));
  if (!owned) return syntax::Dictionary{};
  const syntax::Dictionary* dict = model::dict_of(**owned);
  return dict == nullptr ? syntax::Dictionary{} : *dict;
}

// The target's DR with each source resource it lacks brought in, by category.
std::expected<syntax::Dictionary, OpError> merged_resources(cos::ObjectStore& target, model::CopyContext& copy,
                                                            const syntax::Dictionary& form,
                                                            const syntax::Dictionary& source_resources) {
  const cos::Reader& source = *copy.source;
  // The merge starts from the target's own resources, so categories the source lacks stay as they
  // are.
  OSMIRA_TRY(syntax::Dictionary merged, dict_entries(target.reader(), syntax::dict_get(form, "DR")));
  for (const syntax::DictEntry& category : source_resources) {
    OSMIRA_TRY(const std::optional<syntax::SharedObject> resolved, cos::resolve_owned(source, category.value));
    const syntax::Dictionary* resources = resolved ? model::dict_of(**resolved) : nullptr;
    // A category that is no dictionary, such as a ProcSet array, has no named entries to merge and
    // is left out.
    if (resources == nullptr) continue;
    OSMIRA_TRY(syntax::Dictionary entries,
               dict_entries(target.reader(), syntax::dict_get(merged, category.key.bytes())));
    for (const syntax::DictEntry& resource : *resources) {
      // A name the target has is kept and the source's is not imported. If the target's Font holds
      // Helv and the source's holds Helv and F1, only F1 comes in.
      if (syntax::dict_contains(entries, resource.key.bytes())) continue;
      OSMIRA_TRY(Object imported, import_object_graph(copy, target, resource.value));
      entries.push_back({resource.key, std::move(imported)});
    }
    // The category is replaced by a direct dictionary, even where the target held it by reference;
    // the object once referred to is not changed.
    if (Object* present = syntax::dict_get(merged, category.key.bytes()))
      *present = Object(std::move(entries));
    else
      merged.push_back({category.key, Object(std::move(entries))});
  }
  return merged;
}

}  // namespace

std::expected<std::optional<syntax::Dictionary>, OpError> read_acroform_dict(const cos::Reader& reader) {
  OSMIRA_TRY(FormDictSlot slot, read_form_dict(reader));
  return std::move(slot.entries);
}

std::expected<void, OpError> carry_acroform_dict(cos::ObjectStore& target, model::CopyContext& copy) {
  const cos::Reader& source = *copy.source;
  OSMIRA_TRY(const std::optional<syntax::Dictionary> from, read_acroform_dict(source));
  if (!from) return {};
  OSMIRA_TRY(const std::optional<syntax::Dictionary> into, read_acroform_dict(target.reader()));
  // Both documents need a form dictionary: none is created here for a target without one.
  if (!into) return {};
  syntax::Dictionary form = *into;

  OSMIRA_TRY(const std::optional<Object> need, owned_entry(source, *from, "NeedAppearances"));
  // Only a true value is carried. A source with false or without the entry does not switch off
  // what the target has set.
  if (need && need->as_bool() && *need->as_bool()) syntax::dict_set_object(form, "NeedAppearances", Object(true));
  if (!syntax::dict_contains(form, "DA")) {
    OSMIRA_TRY(const std::optional<Object> appearance, owned_entry(source, *from, "DA"));
    // The resolved value is stored, since a reference would carry a number of the source that may
    // mean another object in the target.
    if (appearance) syntax::dict_set_object(form, "DA", *appearance);
  }
  OSMIRA_TRY(const std::optional<Object> resources, owned_entry(source, *from, "DR"));
  if (resources)
    if (const syntax::Dictionary* categories = model::dict_of(*resources)) {
      OSMIRA_TRY(syntax::Dictionary merged, merged_resources(target, copy, form, *categories));
      syntax::dict_set_dict(form, "DR", std::move(merged));
    }
  // If nothing was added, neither the form object nor the catalog is written.
  if (form == *into) return {};

  OSMIRA_TRY(const auto catalog, cos::catalog(target.reader()));
  const Object* entry = syntax::dict_get(*catalog, "AcroForm");
  // A form held by reference is rewritten under its own id, so the catalog and anything else
  // pointing at it stay valid. A direct one lives in the catalog, so the catalog entry is replaced
  // instead.
  if (entry != nullptr && entry->is_reference()) {
    OSMIRA_TRY_VOID(target.put_object(*entry->as_reference(), Object(std::move(form))));
    return {};
  }
  OSMIRA_TRY_VOID(model::set_catalog_entry(target, "AcroForm", Object(std::move(form))));
  return {};
}

}  // namespace osmirapdf::ops
