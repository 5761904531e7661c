/*
 * Reads the document outline into a flat list of items linked by index and answers questions about
 * single items. read_outline walks the First and Next links with its own stack and records each
 * accepted item's dictionary, depth and id, while children and roots are filled in document order.
 * The other item functions take an index into that list, look the entry up in the kept dictionary
 * and resolve it only when asked. They do so through the reader the model points to, so the reader
 * must outlive the model. model_pages supplies the page tree, borrowed or loaded on first use.
 */
#include "osmirapdf/model/outline.hpp"

#include <memory>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/xref_index.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::model {

namespace {

using cos::ReadError;
using syntax::Object;
using syntax::SharedDictionary;
using syntax::SharedObject;

// The dictionary of a dictionary or stream object, sharing the object's ownership.
SharedDictionary shared_dict(const SharedObject& object) {
  if (!object) return nullptr;
  if (const auto* d = object->as_dictionary()) return SharedDictionary(object, d);
  if (const auto* s = object->as_stream()) return SharedDictionary(object, &s->dict());
  return nullptr;
}

// Where a value sits: a holder and the key path from it.
struct Location {
  IdHolder holder;
  std::vector<PathStep> path;

  // Returns an extended copy and leaves this location as it is, so an item's Next and First can
  // both branch from the same place.
  Location then(std::string key) const {
    Location next = *this;
    next.path.push_back(PathStep::name(std::move(key)));
    return next;
  }
};

// An item still to be visited. `parent` is an index into model.items, empty at the top level, and
// `value` is the link as stored, before it is resolved.
struct Work {
  std::optional<std::size_t> parent;
  Location location;
  Object value;
  std::uint32_t depth = 1;
};

// The catalog object's number when the trailer's Root is a reference.
std::optional<syntax::ObjectId> root_reference(const cos::Reader& reader) {
  const Object* root = syntax::dict_get(cos::current_trailer(reader), "Root");
  if (root != nullptr) {
    if (const auto* id = root->as_reference()) return *id;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> id_number_of(const std::optional<syntax::ObjectId>& id) {
  if (id) return id->number;
  return std::nullopt;
}

}  // namespace

// `pages` may be null; if given, only the pointer is kept, so the page tree must outlive the
// model. An absent or null Outlines gives a model without items, and one of the wrong type does
// the same after a warning.
std::expected<DocModel, ReadError> read_outline(const cos::Reader& reader, const PageTree* pages) {
  DocModel model;
  model.reader = &reader;
  model.borrowed_pages = pages;

  auto cat = cos::catalog(reader);
  if (!cat) return std::unexpected(cat.error());
  const Object* outlines_value = syntax::dict_get(**cat, "Outlines");
  if (outlines_value == nullptr) return model;
  const auto root_ref = root_reference(reader);

  auto outlines = cos::resolve_owned(reader, *outlines_value);
  if (!outlines) return std::unexpected(outlines.error());
  if (*outlines && (**outlines)->is_null()) return model;
  SharedDictionary outlines_dict = *outlines ? shared_dict(**outlines) : nullptr;
  if (!outlines_dict) {
    if (auto w = cos::warn(reader, cos::warning::InvalidEntry{id_number_of(root_ref), "Outlines"}); !w) {
      return std::unexpected(w.error());
    }
    return model;
  }
  const Object* first = syntax::dict_get(*outlines_dict, "First");
  if (first == nullptr) return model;

  // Paths start at the nearest object that has a number: Outlines itself, else the catalog, else
  // the trailer. If Outlines is written directly inside catalog object 1, the first link is at
  // object 1, path Outlines, First.
  Location outlines_at;
  if (const auto* id = outlines_value->as_reference()) {
    outlines_at = Location{*id, {}};
  } else if (root_ref) {
    outlines_at = Location{*root_ref, {PathStep::name("Outlines")}};
  } else {
    outlines_at = Location{TrailerHolder{}, {PathStep::name("Root"), PathStep::name("Outlines")}};
  }

  // Object numbers entered; the generation takes no part, so a stale generation
  // cannot reopen a loop.
  cos::VisitedNumbers visited(reader.index());
  // Marks the outline root as entered, so an item that links back to it is reported as a cycle.
  if (const auto* id = outlines_value->as_reference()) visited.insert(id->number);

  const std::uint64_t max_depth = reader.limits().max_tree_depth;
  std::vector<Work> stack;
  stack.push_back(Work{std::nullopt, outlines_at.then("First"), *first, 1});
  while (!stack.empty()) {
    Work work = std::move(stack.back());
    stack.pop_back();
    const syntax::ObjectId* ref = work.value.as_reference();
    const std::optional<std::uint32_t> ref_number =
        ref != nullptr ? std::optional<std::uint32_t>(ref->number) : std::nullopt;

    // Only First links add depth, so a long row of siblings is not cut off. This test comes before
    // the number is marked as visited, so an item that is too deep here can still be entered from
    // a shallower place.
    if (work.depth > max_depth) {
      if (auto w = cos::warn(reader, cos::warning::OutlineItemSkipped{ref_number}); !w) {
        return std::unexpected(w.error());
      }
      continue;
    }
    // Covers both loops and items linked from two places: the first arrival keeps the item, later
    // ones only draw a warning.
    if (ref != nullptr && !visited.insert(ref->number)) {
      if (auto w = cos::warn(reader, cos::warning::OutlineCycle{ref->number}); !w) {
        return std::unexpected(w.error());
      }
      continue;
    }
    auto resolved = cos::resolve_owned(reader, work.value);
    if (!resolved) return std::unexpected(resolved.error());
    // A null chain end is normal; a reference that leads to null names an object
    // that is missing.
    if (ref == nullptr && *resolved && (**resolved)->is_null()) continue;
    SharedDictionary dict = *resolved ? shared_dict(**resolved) : nullptr;
    if (!dict) {
      if (auto w = cos::warn(reader, cos::warning::OutlineItemSkipped{ref_number}); !w) {
        return std::unexpected(w.error());
      }
      continue;
    }

    // An item behind a reference starts a new path at its own object; a direct item keeps the path
    // that led to it.
    const Location own = ref != nullptr ? Location{*ref, {}} : work.location;
    // The position this item will get once it is appended below. Its first kid carries it as
    // parent, so nothing else may be appended in between.
    const std::size_t index = model.items.size();
    // Only a direct item is known by its place; an item behind a reference is known
    // by its object, so its place is not built.
    const auto place = [&](const Object& value, const char* key) {
      return value.is_reference() ? Location{} : own.then(key);
    };
    // Next is pushed before First so that First is popped first and the subtree is listed before
    // the next sibling. For A with kid A1, followed by B, the items are A, A1, B at 0, 1, 2; the
    // roots are 0 and 2, and item 0 has child 1.
    if (const Object* next = syntax::dict_get(*dict, "Next")) {
      stack.push_back(Work{work.parent, place(*next, "Next"), *next, work.depth});
    }
    if (const Object* kid = syntax::dict_get(*dict, "First")) {
      stack.push_back(Work{index, place(*kid, "First"), *kid, work.depth + 1});
    }
    OutlineNode node;
    node.id = ElementId{IdKind::OutlineItem, own.holder, own.path};
    // The dictionary is moved away here, so the links above have to be read first.
    node.dict = std::move(dict);
    node.depth = work.depth;
    model.items.push_back(std::move(node));
    if (work.parent) {
      // Parents are reached by index because growing model.items may move its elements.
      model.items[*work.parent].children.push_back(index);
    } else {
      model.roots.push_back(index);
    }
  }
  for (std::size_t i = 0; i < model.items.size(); ++i) {
    model.item_index.emplace(model.items[i].id, i);
  }
  return model;
}

// A borrowed tree takes precedence. Otherwise the tree is read once and the outcome kept, even a
// failure: the empty inner value means it was tried without success and gives null from then on,
// without a second attempt. Errors that must reach the caller are returned and not kept.
std::expected<const PageTree*, ReadError> model_pages(DocModel& model) {
  if (model.borrowed_pages != nullptr) return model.borrowed_pages;
  if (!model.pages) {
    auto read = read_page_tree(*model.reader);
    if (!read) {
      if (read.error().always_reaches_caller()) return std::unexpected(read.error());
      model.pages.emplace();
    } else {
      model.pages.emplace(std::move(*read));
    }
  }
  return *model.pages ? &**model.pages : nullptr;
}

// An index out of range or an item without a dictionary gives null, the same as a missing key, so
// the functions below need no checks of their own. The value is returned unresolved and belongs to
// the item's dictionary.
const Object* outline_item_entry(const DocModel& model, std::size_t item, syntax::BytesView key) {
  if (item >= model.items.size() || !model.items[item].dict) return nullptr;
  return syntax::dict_get(*model.items[item].dict, key);
}

// Tells whether Count is positive, which in PDF marks an open item, and not the number itself: 3
// gives true, while 0, -3, a missing or a non-integer Count give false.
std::expected<bool, ReadError> outline_count(const DocModel& model, std::size_t item) {
  const Object* count = outline_item_entry(model, item, "Count");
  if (count == nullptr) return false;
  auto resolved = resolve_lenient(*model.reader, *count);
  if (!resolved) return std::unexpected(resolved.error());
  if (!*resolved) return false;
  const auto* n = (**resolved)->as_integer();
  return n != nullptr && *n > 0;
}

std::expected<std::optional<std::array<double, 3>>, ReadError> outline_item_color(
    const DocModel& model, std::size_t item) {
  using Result = std::optional<std::array<double, 3>>;
  const Object* c = outline_item_entry(model, item, "C");
  if (c == nullptr) return Result{};
  auto resolved = resolve_lenient(*model.reader, *c);
  if (!resolved) return std::unexpected(resolved.error());
  if (!*resolved) return Result{};
  const auto* array = (**resolved)->as_array();
  // Exactly three components are required. They are taken as they stand in the array, without
  // resolving, and one that is not a number discards the whole colour.
  if (array == nullptr || array->size() != 3) return Result{};
  std::array<double, 3> rgb{};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto value = (*array)[i].number();
    if (!value) return Result{};
    rgb[i] = *value;
  }
  return Result{rgb};
}

// An item without an A entry gives an empty result. Otherwise the resolved object is handed out
// with shared ownership and not yet checked for being a dictionary.
std::expected<std::optional<SharedObject>, ReadError> outline_item_action(const DocModel& model,
                                                                          std::size_t item) {
  const Object* a = outline_item_entry(model, item, "A");
  if (a == nullptr) return std::optional<SharedObject>{};
  return cos::resolve_owned(*model.reader, *a);
}

std::expected<std::optional<ActionKind>, ReadError> model_action_kind(
    const DocModel& model, const syntax::Dictionary& action) {
  return read_action_kind(*model.reader, action);
}

// Each step that does not fit, such as no action, another action kind or a URI that is not a
// string, gives an empty result; only failed reads are errors.
std::expected<std::optional<std::string>, ReadError> outline_item_uri(const DocModel& model,
                                                                      std::size_t item) {
  using Result = std::optional<std::string>;
  auto action = outline_item_action(model, item);
  if (!action) return std::unexpected(action.error());
  const SharedDictionary dict = *action ? shared_dict(**action) : nullptr;
  if (!dict) return Result{};
  auto kind = model_action_kind(model, *dict);
  if (!kind) return std::unexpected(kind.error());
  if (!*kind || **kind != ActionKind{StandardAction::URI}) return Result{};
  const Object* uri = syntax::dict_get(*dict, "URI");
  if (uri == nullptr) return Result{};
  auto resolved = cos::resolve_owned(*model.reader, *uri);
  if (!resolved) return std::unexpected(resolved.error());
  if (!*resolved) return Result{};
  // The lossy decoding turns the raw bytes into UTF-8 text even when they are not valid UTF-8, so
  // a badly encoded link still gives a string.
  if (const auto* text = (**resolved)->as_string()) return Result{syntax::utf8_decode_lossy(text->bytes())};
  return Result{};
}

}  // namespace osmirapdf::model
