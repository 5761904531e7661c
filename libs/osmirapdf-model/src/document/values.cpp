#include "osmirapdf/model/values.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include <set>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::model {
namespace {

// Enough for any page tree or field hierarchy the readers accept.
bool walk_too_deep(const cos::Reader& reader, std::size_t steps) {
  return steps > reader.limits().max_page_tree_depth;
}

}  // namespace

const syntax::Dictionary* dict_of(const syntax::Object& object) {
  if (const syntax::Dictionary* dict = object.as_dictionary()) return dict;
  if (const syntax::Stream* stream = object.as_stream()) return &stream->dict();
  return nullptr;
}

ReadResult<cos::Resolved> resolve_lenient(const cos::Reader& reader, const syntax::Object& value) {
  auto resolved = cos::resolve(reader, value);
  if (!resolved) {
    if (resolved.error().always_reaches_caller())
      return std::unexpected(std::move(resolved.error()));
    return std::nullopt;
  }
  return std::move(*resolved);
}

ReadResult<HeldDict> resolve_dict(const cos::Reader& reader, const syntax::Object& value) {
  OSMIRA_TRY(auto resolved, resolve_lenient(reader, value));
  if (!resolved) return std::nullopt;
  const syntax::Dictionary* dict = dict_of(**resolved);
  if (dict == nullptr) return std::nullopt;
  return HeldDict{std::move(*resolved), dict};
}

ReadResult<HeldArray> resolve_array(const cos::Reader& reader, const syntax::Object& value) {
  OSMIRA_TRY(auto resolved, resolve_lenient(reader, value));
  if (!resolved) return std::nullopt;
  const syntax::Array* array = (*resolved)->as_array();
  if (array == nullptr) return std::nullopt;
  return HeldArray{std::move(*resolved), array};
}

ReadResult<cos::Resolved> entry_value(const cos::Reader& reader, const syntax::Dictionary& dict,
                                      syntax::BytesView key) {
  const syntax::Object* value = syntax::dict_get(dict, key);
  if (value == nullptr) return std::nullopt;
  return resolve_lenient(reader, *value);
}

ReadResult<syntax::Bytes> entry_name(const cos::Reader& reader, const syntax::Dictionary& dict,
                                     syntax::BytesView key) {
  return resolve_name(reader, syntax::dict_get(dict, key));
}

ReadResult<std::string> entry_text(const cos::Reader& reader, const syntax::Dictionary& dict,
                                   syntax::BytesView key) {
  OSMIRA_TRY(auto resolved, entry_value(reader, dict, key));
  if (!resolved) return std::nullopt;
  const syntax::PdfString* text = (*resolved)->as_string();
  if (text == nullptr) return std::nullopt;
  return syntax::decode_text_string(text->bytes());
}

ReadResult<double> entry_number(const cos::Reader& reader, const syntax::Dictionary& dict,
                                syntax::BytesView key) {
  const syntax::Object* value = syntax::dict_get(dict, key);
  if (value == nullptr) return std::nullopt;
  return read_number(reader, *value);
}

ReadResult<Rect> entry_rect(const cos::Reader& reader, const syntax::Dictionary& dict,
                            syntax::BytesView key) {
  const syntax::Object* value = syntax::dict_get(dict, key);
  if (value == nullptr) return std::nullopt;
  return read_rect(reader, *value);
}

ReadResult<HeldDict> entry_dict(const cos::Reader& reader, const syntax::Dictionary& dict,
                                syntax::BytesView key) {
  const syntax::Object* value = syntax::dict_get(dict, key);
  if (value == nullptr) return std::nullopt;
  return resolve_dict(reader, *value);
}

ReadResult<HeldArray> entry_array(const cos::Reader& reader, const syntax::Dictionary& dict,
                                  syntax::BytesView key) {
  const syntax::Object* value = syntax::dict_get(dict, key);
  if (value == nullptr) return std::nullopt;
  return resolve_array(reader, *value);
}

ReadResult<cos::Resolved> inherited_entry(const cos::Reader& reader,
                                          const syntax::Dictionary& dict, syntax::BytesView key) {
  // Each step's node is kept alive until the next one has been resolved from it.
  std::optional<HeldDict> held;
  const syntax::Dictionary* node = &dict;
  std::set<std::uint32_t> visited;
  for (std::size_t steps = 0; !walk_too_deep(reader, steps); ++steps) {
    OSMIRA_TRY(auto own, entry_value(reader, *node, key));
    if (own && !(*own)->is_null()) {
      if (held) return cos::Resolved(own->share());
      return own;
    }
    const syntax::Object* parent = syntax::dict_get(*node, "Parent");
    if (parent == nullptr) break;
    if (const syntax::ObjectId* id = parent->as_reference(); id && !visited.insert(id->number).second)
      break;
    OSMIRA_TRY(auto next, resolve_dict(reader, *parent));
    if (!next) break;
    held = std::move(next);
    node = held->dict;
  }
  return std::nullopt;
}

ReadResult<double> read_number(const cos::Reader& reader, const syntax::Object& value) {
  auto resolved = resolve_lenient(reader, value);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return std::nullopt;
  const auto number = (**resolved)->number();
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return *number;
}

ReadResult<Rect> read_rect(const cos::Reader& reader, const syntax::Object& value) {
  auto array = resolve_array(reader, value);
  if (!array) return std::unexpected(std::move(array.error()));
  if (!*array) return std::nullopt;
  const syntax::Array& items = ***array;
  if (items.size() != 4) return std::nullopt;
  double n[4] = {};
  bool all_numbers = true;
  for (std::size_t i = 0; i < 4; ++i) {
    auto number = read_number(reader, items[i]);
    if (!number) return std::unexpected(std::move(number.error()));
    if (!*number) {
      all_numbers = false;
      continue;  // a later element may still fail in a way the caller must see
    }
    n[i] = **number;
  }
  if (!all_numbers) return std::nullopt;
  return Rect{std::min(n[0], n[2]), std::min(n[1], n[3]), std::max(n[0], n[2]),
              std::max(n[1], n[3])};
}

ReadResult<std::vector<double>> read_numbers(const cos::Reader& reader,
                                             const syntax::Object* value) {
  if (value == nullptr) return std::nullopt;
  auto array = resolve_array(reader, *value);
  if (!array) return std::unexpected(std::move(array.error()));
  if (!*array) return std::nullopt;
  const syntax::Array& items = ***array;
  std::vector<double> numbers;
  numbers.reserve(items.size());
  for (const syntax::Object& item : items) {
    auto number = read_number(reader, item);
    if (!number) return std::unexpected(std::move(number.error()));
    if (!*number) return std::nullopt;
    numbers.push_back(**number);
  }
  return numbers;
}

ReadResult<std::vector<Point>> read_points(const cos::Reader& reader, const syntax::Object* value) {
  auto numbers = read_numbers(reader, value);
  if (!numbers) return std::unexpected(std::move(numbers.error()));
  if (!*numbers || (*numbers)->size() % 2 != 0) return std::nullopt;
  const std::vector<double>& n = **numbers;
  std::vector<Point> points;
  points.reserve(n.size() / 2);
  for (std::size_t i = 0; i < n.size(); i += 2) points.push_back(Point{n[i], n[i + 1]});
  return points;
}

ReadResult<syntax::Bytes> resolve_name(const cos::Reader& reader, const syntax::Object* value) {
  if (value == nullptr) return std::nullopt;
  auto resolved = resolve_lenient(reader, *value);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return std::nullopt;
  const syntax::Name* name = (**resolved)->as_name();
  if (name == nullptr) return std::nullopt;
  return name->to_bytes();
}

ReadResult<syntax::Dictionary> load_object_dict(const cos::Reader& reader, syntax::ObjectId id) {
  const syntax::Object reference(id);
  auto resolved = resolve_lenient(reader, reference);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return std::nullopt;
  const syntax::Object& object = (*resolved)->get();
  if (const auto* dict = object.as_dictionary()) return *dict;
  if (const auto* stream = object.as_stream()) return stream->dict();
  return std::nullopt;
}

}  // namespace osmirapdf::model
