/*
 * Turns a JSON list of names into sanitise categories, looking each name up in the shared table
 * and passing on the first error as text. Malformed JSON, a value that is no list, an entry that
 * is no string and an unknown name each have their own message.
 */
#include "osmirapdf/engine/edits/sanitise_categories.hpp"

#include <utility>

#include "osmirapdf/json/messages.hpp"
#include "osmirapdf/json/parse.hpp"

namespace osmirapdf::engine {

std::expected<ops::SanitiseCategory, std::string> sanitise_category_from_name(std::string_view name) {
  if (const auto category = ops::kSanitiseCategories.find(name)) return *category;
  return std::unexpected(json::unknown_variant(name, ops::kSanitiseCategories.names));
}

std::expected<std::vector<ops::SanitiseCategory>, std::string> read_sanitise_categories(
    std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(std::move(value.error().message));
  const json::Array* names = value->as_array();
  if (names == nullptr) return std::unexpected(std::string("not a list of category names"));
  std::vector<ops::SanitiseCategory> categories;
  categories.reserve(names->size());
  // One bad entry discards the whole result. Order and duplicates are kept as given, and an empty
  // list gives an empty vector.
  for (const json::Value& name : *names) {
    const json::Text* text_name = name.as_text();
    if (text_name == nullptr) return std::unexpected(std::string("a category name is not a string"));
    auto category = sanitise_category_from_name(text_name->view());
    if (!category) return std::unexpected(std::move(category.error()));
    categories.push_back(*category);
  }
  return categories;
}

}  // namespace osmirapdf::engine
