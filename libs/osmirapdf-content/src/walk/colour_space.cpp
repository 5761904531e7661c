// The colour space families the walk recognises and the initial colour of each. No
// colour is converted and no tint transform evaluated: only how many components a
// space has and where its range puts the initial colour.

#include <algorithm>
#include <utility>

#include "osmirapdf/content/resource_lookup.hpp"
#include "osmirapdf/content/walk.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::content {

namespace {

// Zero moved into [low, high]; the bounds are finite, as resolve_number_array gives them.
double initial_in_range(double low, double high) { return std::min(std::max(low, 0.0), high); }

// Builds the Lab initial colour: the first component is 0, the other two are zero moved into their
// halves of Range. With Range [10 50 -60 -20] the result is {0, 10, -20}. A read error goes to the
// caller, while an unusable Range leaves the default in place.
LenientRead<std::vector<double>> lab_initial(const cos::Reader& reader,
                                             const syntax::Object* parameter) {
  // Stands whenever there is no parameter, no dictionary, no Range, or a Range that is not exactly
  // four numbers, so the indexing below always has four values.
  std::vector<double> range{-100, 100, -100, 100};
  if (parameter != nullptr) {
    OSMIRA_TRY(auto resolved, resolve_resource_object(reader, *parameter));
    const syntax::Dictionary* dict = resolved ? model::dict_of(**resolved) : nullptr;
    const syntax::Object* entry = dict != nullptr ? syntax::dict_get(*dict, "Range") : nullptr;
    if (entry != nullptr) {
      OSMIRA_TRY(auto given, resolve_number_array(reader, *entry, 4));
      if (given) range = std::move(*given);
    }
  }
  return std::vector<double>{0.0, initial_in_range(range[0], range[1]),
                             initial_in_range(range[2], range[3])};
}

// Takes the component count from N in the profile stream's dictionary. Without a usable N the
// count is unknown, so the result is none and the space counts as unusable; a bad Range merely
// leaves the zeros.
LenientRead<std::vector<double>> icc_initial(const cos::Reader& reader,
                                             const syntax::Object* parameter) {
  if (parameter == nullptr) return std::nullopt;
  OSMIRA_TRY(auto resolved, resolve_resource_object(reader, *parameter));
  const syntax::Dictionary* dict = resolved ? model::dict_of(**resolved) : nullptr;
  if (dict == nullptr) return std::nullopt;
  const syntax::Object* n_entry = syntax::dict_get(*dict, "N");
  if (n_entry == nullptr) return std::nullopt;
  OSMIRA_TRY(auto n_value, resolve_resource_object(reader, *n_entry));
  const std::int64_t* n = n_value ? (*n_value)->as_integer() : nullptr;
  // Checked before the cast below, so a negative or huge N never becomes a vector size.
  if (n == nullptr || (*n != 1 && *n != 3 && *n != 4)) return std::nullopt;
  const auto count = static_cast<std::size_t>(*n);
  std::vector<double> components(count, 0.0);
  if (const syntax::Object* range_entry = syntax::dict_get(*dict, "Range")) {
    // Range holds one low/high pair per component: for N 3 it must have six numbers, and component
    // 1 uses numbers 2 and 3.
    OSMIRA_TRY(auto range, resolve_number_array(reader, *range_entry, 2 * count));
    if (range) {
      for (std::size_t i = 0; i < count; ++i) {
        components[i] = initial_in_range((*range)[2 * i], (*range)[2 * i + 1]);
      }
    }
  }
  return components;
}

// One component per entry of the names array, each at full tint, so two names give {1, 1}. The
// names themselves are not examined; an empty or missing array gives none.
LenientRead<std::vector<double>> device_n_initial(const cos::Reader& reader,
                                                  const syntax::Object* parameter) {
  if (parameter == nullptr) return std::nullopt;
  OSMIRA_TRY(auto names, resolve_resource_object(reader, *parameter));
  const syntax::Array* array = names ? (*names)->as_array() : nullptr;
  if (array == nullptr || array->empty()) return std::nullopt;
  return std::vector<double>(array->size(), 1.0);
}

}  // namespace

// DeviceGray keeps the components a new PaintColour starts with. Pattern and named spaces come
// back with none, and for a named space select_colour_space fills them in afterwards.
PaintColour initial_colour(ColorSpace space) {
  PaintColour colour;
  colour.space = std::move(space);
  if (std::holds_alternative<colour_space::DeviceRgb>(colour.space)) {
    colour.components = {0, 0, 0};
  } else if (std::holds_alternative<colour_space::DeviceCmyk>(colour.space)) {
    colour.components = {0, 0, 0, 1};
  } else if (!std::holds_alternative<colour_space::DeviceGray>(colour.space)) {
    colour.components.clear();
  }
  return colour;
}

// Accepts a bare family name or an array that starts with one. None means the space is unusable
// and makes the caller warn, whereas the empty vector for Pattern is a valid answer: no numeric
// components.
LenientRead<std::vector<double>> read_colour_space(const cos::Reader& reader,
                                                   const syntax::Object& value) {
  OSMIRA_TRY(auto resolved, resolve_resource_object(reader, value));
  if (!resolved) return std::nullopt;
  const syntax::Object& space = **resolved;

  // Keeps the resolved first element alive, because family points into it until the comparisons
  // below are done.
  syntax::SharedObject family_holder;
  const syntax::Name* family = space.as_name();
  const syntax::Object* parameter = nullptr;
  if (const syntax::Array* array = space.as_array()) {
    if (array->empty()) return std::nullopt;
    OSMIRA_TRY(auto first, resolve_resource_object(reader, array->front()));
    if (!first) return std::nullopt;
    family_holder = std::move(*first);
    family = family_holder->as_name();
    // Still unresolved, and null for a bare name or a one-element array. Lab then falls back to
    // its default range, while ICCBased and DeviceN give none.
    if (array->size() > 1) parameter = &(*array)[1];
  }
  if (family == nullptr) return std::nullopt;

  const syntax::BytesView name = family->bytes();
  if (name == "DeviceGray" || name == "CalGray" || name == "Indexed") return std::vector<double>{0};
  if (name == "DeviceRGB" || name == "CalRGB") return std::vector<double>{0, 0, 0};
  if (name == "DeviceCMYK") return std::vector<double>{0, 0, 0, 1};
  if (name == "Separation") return std::vector<double>{1};
  if (name == "Pattern") return std::vector<double>{};
  if (name == "Lab") return lab_initial(reader, parameter);
  if (name == "ICCBased") return icc_initial(reader, parameter);
  if (name == "DeviceN") return device_n_initial(reader, parameter);
  return std::nullopt;
}

}  // namespace osmirapdf::content
