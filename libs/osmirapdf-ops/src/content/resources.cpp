/*
 * Tells whether a resource dictionary lists a form XObject or a Type3 font that has no Resources
 * of its own. Values that can't be read count as absent, so the answer is a plain yes or no.
 */
#include "osmirapdf/ops/content/resources.hpp"

#include <optional>
#include <string_view>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/values.hpp"

namespace osmirapdf::ops {

namespace {

// The dictionary of a value (a stream's own), through references; null when it has
// none or can't be read.
const syntax::Dictionary* readable_dict(const cos::Reader& reader, const syntax::Object& value,
                                        std::optional<cos::Resolved>& holder) {
  auto resolved = cos::resolve(reader, value);
  if (!resolved) return nullptr;
  // The returned pointer reaches into the resolved object, so the caller's holder has to stay
  // alive, and not be refilled, while the pointer is used.
  holder.emplace(std::move(*resolved));
  return model::dict_of(holder->get());
}

bool category_holds(const cos::Reader& reader, const syntax::Dictionary& resources, std::string_view category,
                    std::string_view subtype) {
  const syntax::Object* entry = syntax::dict_get(resources, category);
  if (entry == nullptr) return false;
  std::optional<cos::Resolved> category_holder;
  const syntax::Dictionary* members = readable_dict(reader, *entry, category_holder);
  if (members == nullptr) return false;
  for (const syntax::DictEntry& member : *members) {
    // A fresh holder for each member leaves category_holder, which keeps the list being looped
    // over, untouched.
    std::optional<cos::Resolved> member_holder;
    const syntax::Dictionary* dict = readable_dict(reader, member.value, member_holder);
    if (dict == nullptr) continue;
    const auto found = syntax::dict_get_name(*dict, "Subtype");
    // A form or Type3 font without Resources falls back on those of the page, so its content may
    // use names that the page's own operators never mention.
    if (found && *found == subtype && !syntax::dict_contains(*dict, "Resources")) return true;
  }
  return false;
}

}  // namespace

bool resources_use_forms_or_type3(const cos::Reader& reader, const syntax::Object* resources) {
  if (resources == nullptr) return false;
  std::optional<cos::Resolved> holder;
  const syntax::Dictionary* dict = readable_dict(reader, *resources, holder);
  if (dict == nullptr) return false;
  return category_holds(reader, *dict, "XObject", "Form") || category_holds(reader, *dict, "Font", "Type3");
}

}  // namespace osmirapdf::ops
