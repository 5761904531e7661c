#pragma once

// The names of the sanitise categories as requests give them: each read byte for
// byte against the category table, case and surrounding spaces unforgiven.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/ops/records/document.hpp"

namespace osmirapdf::engine {

// The category of exactly this name, or the refusal that lists the six names in the
// table's order.
[[nodiscard]] std::expected<ops::SanitiseCategory, std::string> sanitise_category_from_name(
    std::string_view name);

// A request's list: a JSON array of names, read whole, repeats kept in their order.
// The refusal is the first fault's text, which the worker does not pass on.
[[nodiscard]] std::expected<std::vector<ops::SanitiseCategory>, std::string> read_sanitise_categories(
    std::string_view text);

}  // namespace osmirapdf::engine
