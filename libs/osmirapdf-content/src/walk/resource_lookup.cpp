/*
 * Resolves the values that resource dictionaries and operators refer to, and keeps two kinds of
 * failure apart. A read error is passed up through OSMIRA_TRY, while a missing or unusable value
 * comes back as none, for the caller to warn about or replace with a default. lookup_resource goes
 * from the resources through the category to the named entry and resolves it with
 * resolve_resource_object.
 */
#include "osmirapdf/content/resource_lookup.hpp"

#include <array>
#include <cmath>
#include <memory>

#include "osmirapdf/model/values.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::content {

LenientRead<syntax::SharedObject> resolve_resource_object(const cos::Reader& reader,
                                                          const syntax::Object& value) {
  OSMIRA_TRY(auto resolved, model::resolve_lenient(reader, value));
  // An explicit null counts as missing, so callers need no null test of their own.
  if (!resolved || (*resolved)->is_null()) return std::nullopt;
  return resolved->share();
}

LenientRead<FoundResource> lookup_resource(const cos::Reader& reader,
                                           const syntax::Object* resources,
                                           std::string_view category, syntax::BytesView name) {
  if (resources == nullptr) return std::nullopt;
  OSMIRA_TRY(const auto dict, model::resolve_dict(reader, *resources));
  if (!dict) return std::nullopt;
  OSMIRA_TRY(auto entries, model::entry_dict(reader, **dict, category));
  if (!entries) return std::nullopt;
  const syntax::Object* entry = syntax::dict_get(**entries, name);
  if (entry == nullptr) return std::nullopt;
  std::optional<syntax::ObjectId> reference;
  // Taken from the entry before it is resolved, since the resolved object no longer tells how it
  // was reached. It stays empty for a direct object, and draw_xobject rejects such an entry.
  if (const syntax::ObjectId* id = entry->as_reference()) reference = *id;
  OSMIRA_TRY(auto object, resolve_resource_object(reader, *entry));
  if (!object) return std::nullopt;
  return FoundResource{std::move(*object), reference};
}

// The length must match exactly: five numbers where four are wanted give none, not the first four.
// Callers index the result without further checks.
LenientRead<std::vector<double>> resolve_number_array(const cos::Reader& reader,
                                                      const syntax::Object& value,
                                                      std::size_t length) {
  OSMIRA_TRY(auto numbers, model::read_numbers(reader, &value));
  if (!numbers || numbers->size() != length) return std::nullopt;
  return numbers;
}

LenientRead<double> resolve_number(const cos::Reader& reader, const syntax::Object& value) {
  return model::read_number(reader, value);
}

namespace {

// In code order: the index is the code.
constexpr std::array<std::string_view, 16> kBlendModes{
    "Normal",     "Multiply",  "Screen",    "Overlay",    "Darken",     "Lighten",
    "ColorDodge", "ColorBurn", "HardLight", "SoftLight",  "Difference", "Exclusion",
    "Hue",        "Saturation", "Color",    "Luminosity"};

// None for an unknown name, distinct from 0 for Normal, so that blend_mode can move on to the next
// name in an array.
std::optional<std::uint8_t> known_blend_mode(const syntax::Object& value) {
  const syntax::Name* name = value.as_name();
  if (name == nullptr) return std::nullopt;
  if (name->bytes() == "Compatible") return 0;
  for (std::size_t code = 0; code < kBlendModes.size(); ++code) {
    if (name->bytes() == kBlendModes[code]) return static_cast<std::uint8_t>(code);
  }
  return std::nullopt;
}

}  // namespace

// In an array the first recognised name wins, so [/Foo /Screen] gives 2. Anything unrecognised
// ends as 0, Normal.
std::uint8_t blend_mode(const syntax::Object& value) {
  if (value.is_name()) return known_blend_mode(value).value_or(0);
  if (const syntax::Array* modes = value.as_array()) {
    for (const syntax::Object& mode : *modes) {
      if (const auto code = known_blend_mode(mode)) return *code;
    }
  }
  return 0;
}

}  // namespace osmirapdf::content
