/*
 * Turns a PDF destination, given as an array, a dictionary or a name, into a page, a view and the
 * name it went through. read_destination resolves the value, looks a string or name up in the map
 * from named_destinations, unwraps a dictionary's D entry, and hands the array to dest_page_target
 * and dest_view. Failed reads travel up as ReadError, while values that merely have the wrong
 * shape leave fields or the whole result empty. The map of names and the page tree are kept in the
 * DocModel, so these calls change the model on first use.
 */
#include "osmirapdf/model/destination.hpp"

#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/name_tree.hpp"
#include "osmirapdf/model/values.hpp"

namespace osmirapdf::model {

namespace {

using cos::ReadError;
using syntax::Object;


// A position past the end is an absent parameter, not an error: [page /XYZ 10] gives 10 followed
// by two empty values.
std::expected<std::optional<double>, ReadError> parameter(const cos::Reader& reader,
                                                          std::span<const Object> elements,
                                                          std::size_t at) {
  if (at >= elements.size()) return std::optional<double>{};
  return read_number(reader, elements[at]);
}

}  // namespace

// Keeps a name that leads to no usable array visible to the caller, together with the value where
// the search stopped. Without a name there is nothing to report and the result is empty.
std::optional<Destination> unresolved_destination(std::optional<syntax::Bytes> name,
                                                  Object value) {
  if (!name) return std::nullopt;
  Destination d;
  d.name = std::move(name);
  d.value = std::move(value);
  return d;
}

// Accepts a reference to a page object or a zero-based page number. With three pages, 2 selects
// the last one, while 3, -1 or a reference outside the page tree returns the target as
// constructed, without an error.
std::expected<PageTarget, ReadError> dest_page_target(DocModel& model, const Object* first) {
  auto pages = model_pages(model);
  if (!pages) return std::unexpected(pages.error());
  PageTarget target;
  if (*pages == nullptr || first == nullptr) return target;
  const PageTree& tree = **pages;
  if (const auto* ref = first->as_reference()) {
    const auto found = tree.index_by_id.find(ElementId::of_object(IdKind::Page, *ref));
    if (found != tree.index_by_id.end() && found->second < tree.ids.size()) {
      target.page_index = found->second;
      target.page = found->first;
    }
  } else if (const auto* n = first->as_integer()) {
    if (*n >= 0 && static_cast<std::uint64_t>(*n) < tree.ids.size()) {
      target.page_index = static_cast<std::uint64_t>(*n);
      target.page = tree.ids[static_cast<std::size_t>(*n)];
    }
  }
  return target;
}

// Element 0 is the page, element 1 names the fit and its parameters start at index 2. A missing,
// non-name or unknown fit gives an empty view, so the destination can still carry its page.
std::expected<std::optional<DestView>, ReadError> dest_view(const cos::Reader& reader,
                                                            std::span<const Object> elements) {
  using Result = std::optional<DestView>;
  const std::size_t n = elements.size();
  if (n < 2) return Result{};
  auto kind = cos::resolve(reader, elements[1]);
  if (!kind) return std::unexpected(kind.error());
  const auto* name = (*kind)->as_name();
  if (name == nullptr) return Result{};
  const syntax::BytesView fit = name->bytes();

  // XYZ reads three parameters, the one-sided fits one; the others none.
  const std::size_t wanted = fit == "XYZ" ? 3
                             : (fit == "FitH" || fit == "FitBH" || fit == "FitV" || fit == "FitBV") ? 1
                                                                                                 : 0;
  std::optional<double> p[3];
  for (std::size_t i = 0; i < wanted; ++i) {
    auto value = parameter(reader, elements, 2 + i);
    if (!value) return std::unexpected(value.error());
    p[i] = *value;
  }
  const auto& [p2, p3, p4] = p;
  if (fit == "XYZ") return Result{dest::XYZ{p2, p3, p4}};
  if (fit == "Fit") return Result{dest::Fit{}};
  if (fit == "FitB") return Result{dest::FitB{}};
  if (fit == "FitH") return Result{dest::FitH{p2}};
  if (fit == "FitBH") return Result{dest::FitBH{p2}};
  if (fit == "FitV") return Result{dest::FitV{p2}};
  if (fit == "FitBV") return Result{dest::FitBV{p2}};
  if (fit == "FitR") {
    // The four corners sit at indices 2 to 5, hence at least six elements. They are copied into an
    // array of their own because read_rect takes a whole rectangle value.
    if (n < 6) return Result{};
    const Object corners(syntax::Array(elements.begin() + 2, elements.begin() + 6));
    auto rect = read_rect(reader, corners);
    if (!rect) return std::unexpected(rect.error());
    if (!*rect) return Result{};
    return Result{dest::FitR{**rect}};
  }
  return Result{};
}

// Builds the map on the first call and serves it from the model afterwards; the pointer refers
// into the model. try_emplace keeps the first value for a key, so the name tree must be read
// before the catalog's Dests dictionary: on a shared name the tree wins. An error returns before
// anything is stored, so the next call starts over.
std::expected<const NamedDestinationMap*, ReadError> named_destinations(DocModel& model) {
  if (model.named) return &*model.named;
  const cos::Reader& reader = *model.reader;
  NamedDestinationMap map;

  auto tree = catalog_name_tree(reader, "Dests");
  if (!tree) return std::unexpected(tree.error());
  if (*tree) {
    auto entries = name_tree_entries(reader, **tree);
    if (!entries) return std::unexpected(entries.error());
    for (auto& entry : *entries) map.try_emplace(std::move(entry.key), std::move(entry.value));
  }

  auto cat = cos::catalog(reader);
  if (!cat) return std::unexpected(cat.error());
  if (const Object* dests = syntax::dict_get(**cat, "Dests")) {
    auto resolved = cos::resolve_owned(reader, *dests);
    if (!resolved) return std::unexpected(resolved.error());
    const syntax::Dictionary* dict = *resolved ? dict_of(***resolved) : nullptr;
    if (dict != nullptr) {
      for (const auto& entry : *dict) map.try_emplace(entry.key.to_bytes(), entry.value);
    } else if (!*resolved || !(**resolved)->is_null()) {
      // Dests is neither a dictionary nor null, which only costs a warning; the entries from the
      // name tree are still stored. The number stays empty when the catalog is not behind a
      // reference.
      std::optional<std::uint32_t> catalog_number;
      const Object* root = syntax::dict_get(cos::current_trailer(reader), "Root");
      if (root != nullptr && root->is_reference()) catalog_number = root->as_reference()->number;
      if (auto w = cos::warn(reader, cos::warning::InvalidEntry{catalog_number, "Dests"}); !w) {
        return std::unexpected(w.error());
      }
    }
  }
  model.named = std::move(map);
  return &*model.named;
}

std::expected<std::optional<Destination>, ReadError> read_destination(DocModel& model,
                                                                      const Object& value) {
  using Result = std::optional<Destination>;
  const cos::Reader& reader = *model.reader;
  // Each step borrows what it reads (a direct value, the named-destination map's
  // entry, a loaded object), so a destination is copied once, into its answer.
  auto resolved = resolve_lenient(reader, value);
  if (!resolved) return std::unexpected(resolved.error());
  if (!*resolved) return Result{};
  const Object& first = ***resolved;

  std::optional<syntax::Bytes> name;
  // Strings and names share one key space, so (Chap1) and /Chap1 find the same entry.
  if (const auto* s = first.as_string()) name = s->bytes();
  if (const auto* n = first.as_name()) name = n->to_bytes();

  // Points into `resolved` or into the model's map, both of which outlive its use here.
  const Object* candidate = &first;
  if (name) {
    auto map = named_destinations(model);
    if (!map) return std::unexpected(map.error());
    const auto found = (*map)->find(*name);
    if (found == (*map)->end()) return unresolved_destination(std::move(name), Object{});
    candidate = &found->second;
  }

  // A name is followed once. If its entry is itself a string or name, the array test below fails
  // and the destination comes back unresolved, so names that point at each other cannot loop.
  auto target = resolve_lenient(reader, *candidate);
  if (!target) return std::unexpected(target.error());
  if (!*target) return unresolved_destination(std::move(name), *candidate);
  const Object* array_value = &***target;
  // Declared outside the block because array_value points into it until the end of the function.
  std::optional<cos::Resolved> inner;
  if (const auto* dict = dict_of(*array_value)) {
    // A dictionary without D keeps array_value on the dictionary, which then fails the array test.
    if (const Object* d = syntax::dict_get(*dict, "D")) {
      auto read = resolve_lenient(reader, *d);
      if (!read) return std::unexpected(read.error());
      if (!*read) return unresolved_destination(std::move(name), *array_value);
      inner = std::move(**read);
      array_value = &**inner;
    }
  }
  const auto* array = array_value->as_array();
  if (array == nullptr) return unresolved_destination(std::move(name), *array_value);

  auto page = dest_page_target(model, array->empty() ? nullptr : &array->front());
  if (!page) return std::unexpected(page.error());
  auto view = dest_view(reader, *array);
  if (!view) return std::unexpected(view.error());
  Destination d;
  d.page_index = page->page_index;
  d.page = std::move(page->page);
  d.view = std::move(*view);
  d.name = std::move(name);
  // Stores the array that was finally reached, not the reference or dictionary that led to it.
  d.value = *array_value;
  return Result{std::move(d)};
}

std::expected<std::optional<Destination>, ReadError> find_named_destination(
    DocModel& model, syntax::BytesView name) {
  auto map = named_destinations(model);
  if (!map) return std::unexpected(map.error());
  // read_destination answers an unknown name with an unresolved destination that carries the name.
  // Testing first makes an unknown name an empty result here.
  if (!(*map)->contains(syntax::Bytes(name))) return std::optional<Destination>{};
  return read_destination(model, Object(syntax::Name(name)));
}

}  // namespace osmirapdf::model
