/*
 * Reads the arguments of setInitialView into patches and preference flags.
 * `read_initial_view_args` refuses unknown keys first, then hands each member to its reader in a
 * fixed order, and the first error ends the read. For the open view, page mode and page layout, a
 * missing member means keep and a null means clear. A missing or null preference leaves its slot
 * as the new result was built.
 */
#include "osmirapdf/ops/records/initial_view.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <span>
#include <utility>

#include "osmirapdf/json/messages.hpp"
#include "osmirapdf/ops/records/argument_object.hpp"
#include "osmirapdf/ops/records/forms.hpp"

namespace osmirapdf::ops {

namespace {

using Refusal = std::unexpected<std::string>;

constexpr std::string_view kZoomExpected =
    R"("default", "fitPage", "fitWidth" or a percentage from 1 to 6400)";
constexpr std::string_view kArgKeys[] = {"open", "pageMode", "pageLayout", "preferences"};
constexpr std::string_view kOpenKeys[] = {"page", "zoom"};

// The names are views of the table's strings, so the array is valid only as long as those are.
template <std::size_t N>
std::array<std::string_view, N> wire_names(const std::array<ViewName, N>& table) {
  std::array<std::string_view, N> names{};
  std::ranges::transform(table, names.begin(), &ViewName::wire);
  return names;
}

// The value must be a number, because the last line dereferences `as_double` without a test;
// `read_zoom` checks the kind before it calls this.
std::string number_text(const json::Value& value) {
  if (const auto* unsigned_value = value.as_uint()) return std::to_string(*unsigned_value);
  if (const auto* signed_value = value.as_int()) return std::to_string(*signed_value);
  return json::float_text(*value.as_double());
}

std::expected<OpenZoom, std::string> read_zoom(const json::Value* zoom) {
  // A missing zoom gives a default-built `OpenZoom`, while a null zoom is neither string nor
  // number and ends in the type error at the bottom.
  if (zoom == nullptr) return OpenZoom{};
  if (const json::Text* name = zoom->as_text()) {
    if (*name == "default") return OpenZoom{OpenZoom::Kind::Default, 0};
    if (*name == "fitPage") return OpenZoom{OpenZoom::Kind::FitPage, 0};
    if (*name == "fitWidth") return OpenZoom{OpenZoom::Kind::FitWidth, 0};
    return Refusal(fmt::format("unknown variant `{}`, expected {}", name->view(), kZoomExpected));
  }
  if (zoom->kind() == json::Kind::number) {
    // Only a number written as an integer counts: 100.0 and 1e2 read as floats.
    const std::uint64_t* whole = zoom->as_uint();
    if (whole == nullptr || *whole < 1 || *whole > 6400)
      return Refusal(fmt::format("invalid value: {}, expected {}", number_text(*zoom), kZoomExpected));
    // The cast needs the range test above it: 6400 fits in 16 bits, but 65636 would wrap to 100.
    return OpenZoom{OpenZoom::Kind::Percentage, static_cast<std::uint16_t>(*whole)};
  }
  return Refusal(argument_type_error(*zoom, kZoomExpected));
}

std::expected<syntax::Patch<OpenView>, std::string> read_open(const json::Value* open) {
  if (open == nullptr) return syntax::Patch<OpenView>::keep();
  if (open->is_null()) return syntax::Patch<OpenView>::clear();
  // Null had to be handled above, because this check would refuse it as a non-object.
  OSMIRA_TRY(const json::Object* fields, check_argument_object(*open, "an open page and zoom", kOpenKeys));
  const json::Value* page = argument_member(*fields, "page");
  // The patch sets page and zoom together, so `page` is required even if the caller only wants
  // another zoom.
  if (page == nullptr) return Refusal(json::missing_field("page"));
  const json::Text* text = page->as_text();
  if (text == nullptr) return Refusal(argument_type_error(*page, "a page ID"));
  auto id = typed_id<IdKind::Page>(std::string(text->view()));
  if (!id) return Refusal(std::move(id).error());
  auto zoom = read_zoom(argument_member(*fields, "zoom"));
  if (!zoom) return Refusal(std::move(zoom).error());
  return syntax::Patch<OpenView>::set(OpenView{std::move(*id), *zoom});
}

// The patch carries the row index in `table` and not the name: the third row gives 2. Moving rows
// therefore changes the meaning of the number, and the cast leaves room for 256 rows at most.
template <std::size_t N>
std::expected<syntax::Patch<std::uint8_t>, std::string> read_name(const json::Value* value,
                                                                  const std::array<ViewName, N>& table) {
  if (value == nullptr) return syntax::Patch<std::uint8_t>::keep();
  if (value->is_null()) return syntax::Patch<std::uint8_t>::clear();
  const json::Text* name = value->as_text();
  if (name == nullptr) return Refusal(argument_type_error(*value, "a string or null"));
  for (std::size_t i = 0; i < table.size(); ++i)
    if (*name == table[i].wire) return syntax::Patch<std::uint8_t>::set(static_cast<std::uint8_t>(i));
  const auto names = wire_names(table);
  return Refusal(fmt::format("unknown variant `{}`, expected {}", name->view(), one_of_names(names)));
}

// Null for the whole object is refused, unlike null for a single flag, which is skipped.
std::expected<void, std::string> read_preferences(const json::Value* value, InitialViewArgs& out) {
  if (value == nullptr) return {};
  const auto keys = wire_names(kPreferences);
  OSMIRA_TRY(const json::Object* fields, check_argument_object(*value, "window preferences", keys));
  for (std::size_t i = 0; i < kPreferenceCount; ++i) {
    const json::Value* flag = argument_member(*fields, kPreferences[i].wire);
    if (flag == nullptr || flag->is_null()) continue;
    const bool* set = flag->as_bool();
    if (set == nullptr) return Refusal(argument_type_error(*flag, "a boolean"));
    // One index serves both arrays, so row `i` of `kPreferences` and slot `i` of `out.preferences`
    // must stand for the same preference.
    out.preferences[i] = *set ? PreferenceFlag::True : PreferenceFlag::False;
  }
  return {};
}

}  // namespace

std::expected<InitialViewArgs, std::string> read_initial_view_args(const json::Value& args) {
  OSMIRA_TRY(const json::Object* fields, check_argument_object(args, "the arguments of setInitialView", kArgKeys));
  // Filled step by step, but each failing step returns its error instead, so a half-filled result
  // never reaches the caller.
  InitialViewArgs out;
  OSMIRA_TRY(out.open, read_open(argument_member(*fields, "open")));
  OSMIRA_TRY(out.page_mode, read_name(argument_member(*fields, "pageMode"), kPageModes));
  OSMIRA_TRY(out.page_layout, read_name(argument_member(*fields, "pageLayout"), kPageLayouts));
  OSMIRA_TRY_VOID(read_preferences(argument_member(*fields, "preferences"), out));
  return out;
}

}  // namespace osmirapdf::ops
