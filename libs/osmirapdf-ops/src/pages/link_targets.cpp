/*
 * Turns link targets into the entries that a link's dictionary holds, and looks up where named
 * destinations are defined. target_to_action leads the way: it writes either Dest or the action A
 * and removes the other, so the two do not stand side by side. The target is checked and built
 * before the dictionary is touched, so a refused one leaves it as it was. For a named target,
 * dests_lookup gathers the name tree and the catalog's own dictionary, and the place found decides
 * how the name is written.
 */
#include "osmirapdf/ops/pages/link_targets.hpp"

#include <fmt/format.h>

#include <cmath>
#include <concepts>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/name_tree.hpp"
#include "osmirapdf/ops/pages/page_ref.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

using syntax::Array;
using syntax::Dictionary;
using syntax::Object;

// From this size on a number is written as it came; below it, the rounded value fits a 64-bit
// integer with room to spare.
constexpr double kVerbatimMagnitude = 1e15;

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Accepts printable ASCII without spaces (bytes 33 to 126) under the schemes http, https and
// mailto; text outside that range must already be percent-encoded.
bool uri_accepted(std::string_view uri) {
  for (const char c : uri) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 33 || byte > 126) return false;
  }
  // The first colon ends the scheme, so a port later in the URI does not disturb the split.
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view scheme = uri.substr(0, colon);
  const std::string_view rest = uri.substr(colon + 1);
  if (ascii_equal_ignoring_case(scheme, "http") || ascii_equal_ignoring_case(scheme, "https"))
    return rest.size() > 2 && rest.starts_with("//") && rest[2] != '/';
  if (ascii_equal_ignoring_case(scheme, "mailto")) return !rest.empty();
  return false;
}

std::expected<Object, OpError> destination_number(double value) {
  if (!std::isfinite(value))
    return std::unexpected(OpError(OpError::Kind::ViewNotFinite, "a destination's view numbers must be finite"));
  if (std::fabs(value) >= kVerbatimMagnitude) return Object(value);
  // Four decimals are kept: 12.34567 becomes 12.3457, and 72.00001 becomes 72, which is then
  // written as an integer.
  const double rounded = std::round(value * 10000.0) / 10000.0;
  if (rounded == std::trunc(rounded) && std::fabs(rounded) < kVerbatimMagnitude)
    return Object(static_cast<std::int64_t>(rounded));
  return Object(rounded);
}

// The numbers stand in the order in which the destination array lists them after the view's name;
// an empty one is a value the view leaves open.
struct ViewParts {
  std::string_view name;
  std::vector<std::optional<double>> numbers;
};

ViewParts view_parts(const ViewWire& view) {
  return std::visit(
      [](const auto& v) -> ViewParts {
        using V = std::decay_t<decltype(v)>;
        // The final branch names no type, so a view type added to ViewWire needs a branch of its
        // own here, or it is handled as FitBV.
        if constexpr (std::same_as<V, view::Xyz>)
          return {"XYZ", {v.left, v.top, v.zoom}};
        else if constexpr (std::same_as<V, view::Fit>)
          return {"Fit", {}};
        else if constexpr (std::same_as<V, view::FitH>)
          return {"FitH", {v.top}};
        else if constexpr (std::same_as<V, view::FitV>)
          return {"FitV", {v.left}};
        else if constexpr (std::same_as<V, view::FitR>)
          return {"FitR", {v.left, v.bottom, v.right, v.top}};
        else if constexpr (std::same_as<V, view::FitB>)
          return {"FitB", {}};
        else if constexpr (std::same_as<V, view::FitBH>)
          return {"FitBH", {v.top}};
        else
          return {"FitBV", {v.left}};
      },
      view);
}

syntax::PdfString literal(std::string_view bytes) { return syntax::PdfString{syntax::Bytes(bytes), false}; }

}  // namespace

std::expected<std::string_view, OpError> check_link_uri(std::string_view uri) {
  if (uri_accepted(uri)) return uri;
  return std::unexpected(
      OpError(OpError::Kind::LinkUriRefused, fmt::format("the link URI \"{}\" is refused", uri)));
}

std::expected<Array, OpError> explicit_destination(const cos::Reader& reader, const ExplicitDestination& destination) {
  OSMIRA_TRY(const syntax::ObjectId page, page_ref_by_id(reader, destination.page));
  const ViewParts parts = view_parts(destination.view);
  Array array{Object(page), Object(syntax::new_name(parts.name))};
  for (const auto& number : parts.numbers) {
    if (!number) {
      // An empty Object holds the place of an open value, because the array is read by position:
      // with only top set to 700, XYZ must still carry three entries, 700 in the middle.
      array.emplace_back();
      continue;
    }
    OSMIRA_TRY(Object written, destination_number(*number));
    array.push_back(std::move(written));
  }
  return array;
}

std::expected<DestsLookup, OpError> dests_lookup(const cos::Reader& reader) {
  DestsLookup lookup;
  OSMIRA_TRY(const auto tree, model::catalog_name_tree(reader, "Dests"));
  if (tree) {
    OSMIRA_TRY(auto entries, model::name_tree_entries(reader, *tree));
    // try_emplace keeps the first entry when the tree holds a key twice.
    for (auto& entry : entries) lookup.tree.try_emplace(std::move(entry.key), std::move(entry.value));
  }
  OSMIRA_TRY(const auto catalog, cos::catalog(reader));
  // This Dests entry sits in the catalog itself and is apart from the name tree. If it is a
  // reference, its object id is kept, so that store_named_destinations can write the dictionary
  // back to the same object.
  const Object* dests = syntax::dict_get(*catalog, "Dests");
  if (dests == nullptr) return lookup;
  if (const Dictionary* direct = dests->as_dictionary()) {
    lookup.dictionary = DestsDictionary{*direct, std::nullopt};
  } else if (const syntax::ObjectId* id = dests->as_reference()) {
    const syntax::ObjectId home = *id;
    OSMIRA_TRY(const auto resolved, cos::resolve_reference(reader, home.number, home.generation));
    if (const Dictionary* dict = resolved->as_dictionary())
      lookup.dictionary = DestsDictionary{*dict, home};
    else if (const syntax::Stream* stream = resolved->as_stream())
      lookup.dictionary = DestsDictionary{stream->dict(), home};
  }
  return lookup;
}

// The tree is asked first, so a name defined in both places counts as a tree entry.
DestinationPlace destination_exists(const DestsLookup& lookup, syntax::BytesView name) {
  if (lookup.tree.contains(syntax::Bytes(name))) return DestinationPlace::Tree;
  if (lookup.dictionary && syntax::dict_contains(lookup.dictionary->entries, name)) return DestinationPlace::Dictionary;
  return DestinationPlace::Nowhere;
}

PlainResult target_to_action(const cos::Reader& reader, Dictionary& dict, const LinkTarget& target) {
  switch (target.index()) {
    case kDestinationTarget: {
      OSMIRA_TRY(Array array, explicit_destination(reader, std::get<kDestinationTarget>(target).value));
      syntax::dict_set_object(dict, "Dest", Object(std::move(array)));
      syntax::dict_remove(dict, "A");
      return {};
    }
    case kNamedTarget: {
      const std::string& name = std::get<kNamedTarget>(target).value;
      if (name.empty())
        return std::unexpected(OpError(OpError::Kind::EmptyDestinationName, "a destination name must not be empty"));
      OSMIRA_TRY(const DestsLookup lookup, dests_lookup(reader));
      // PDF looks up a name object in the catalog's dictionary and a string in the name tree, so
      // the type written has to fit the place. A name found nowhere is not refused but written as
      // a string.
      if (destination_exists(lookup, name) == DestinationPlace::Dictionary)
        syntax::dict_set_object(dict, "Dest", syntax::new_name_object(name));
      else
        syntax::dict_set_object(dict, "Dest", Object(literal(name)));
      syntax::dict_remove(dict, "A");
      return {};
    }
    default: {
      OSMIRA_TRY(const std::string_view uri, check_link_uri(std::get<kUriTarget>(target).value));
      Dictionary action;
      syntax::dict_set_name(action, "S", "URI");
      syntax::dict_set_string(action, "URI", literal(uri));
      syntax::dict_set_dict(dict, "A", std::move(action));
      syntax::dict_remove(dict, "Dest");
      return {};
    }
  }
}

// A patch that is neither clear nor set leaves the entry alone. Setting an empty text writes an
// empty string, which is not the same as clearing.
void set_optional_text(Dictionary& dict, std::string_view key, const syntax::Patch<std::string>& text) {
  if (text.is_clear()) syntax::dict_remove(dict, key);
  if (text.is_set()) syntax::dict_set_string(dict, key, literal(syntax::encode_pdf_text_string(text.value())));
}

}  // namespace osmirapdf::ops
