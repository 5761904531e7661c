/*
 * Lists the content streams that draw on behalf of other content (form XObjects, tiling patterns
 * and Type 3 glyph procedures) and answers questions about what parsed operators draw.
 * collect_content_streams finds forms and patterns by their own dictionaries, but glyph procedures
 * only through the fonts that name them, so it gathers those on the side and merges them last. An
 * entry can then be parsed by parse_for_sanitise, and the resulting operators handed to
 * xobjects_drawn or draws_under_text_clip. objects_reaching works apart from this, on a graph of
 * object numbers. The shared WorkBudget is charged along the way, and a charge that fails ends the
 * call with its error.
 */
#include "osmirapdf/ops/sanitise/hidden/streams.hpp"

#include <algorithm>
#include <utility>

#include "osmirapdf/content/operators.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/stream_data.hpp"
#include "osmirapdf/records/element_id.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace {

using content::OperatorKind;

OpError font_search_too_deep() {
  return OpError(OpError::Kind::SanitiseLimit, "fonts are nested deeper than sanitising looks for them");
}

// Three outcomes: an error when resolving fails, nullopt for a missing or null object, and
// otherwise a pointer that is never null, which is why callers dereference it without a further
// test.
std::expected<std::optional<syntax::SharedObject>, OpError> inventory_value(const cos::ObjectStore& store,
                                                                         const syntax::Object& value) {
  auto resolved = cos::resolve_owned(store.reader(), value);
  if (!resolved) return std::unexpected(OpError(std::move(resolved.error())));
  if (!*resolved || **resolved == nullptr || (**resolved)->is_null()) return std::nullopt;
  return std::move(*resolved);
}

// The result points into the value, so it is good only while that object lives.
const syntax::Dictionary* inventory_dict_of(const syntax::Object& value) {
  if (const syntax::Stream* stream = value.as_stream()) return &stream->dict();
  return value.as_dictionary();
}

// A resources dictionary costs one unit per entry, and is then shared by all who use it.
std::expected<SharedResources, OpError> inventory_resources(const cos::ObjectStore& store,
                                                         const syntax::Dictionary& holder, WorkBudget& budget) {
  // A missing entry, a null and a value that is not a dictionary all give an empty pointer; only a
  // failed read or a spent budget is an error.
  const syntax::Object* entry = syntax::dict_get(holder, "Resources");
  if (entry == nullptr) return SharedResources{};
  OSMIRA_TRY(const auto resolved, inventory_value(store, *entry));
  const syntax::Dictionary* dict = resolved ? (*resolved)->as_dictionary() : nullptr;
  if (dict == nullptr) return SharedResources{};
  OSMIRA_TRY_VOID(budget.take(dict->size()));
  // The copy is needed because the resolved object is let go on return, while the inventory keeps
  // the resources much longer.
  return std::make_shared<const syntax::Dictionary>(*dict);
}

// Both number types are accepted, so 3 and 3.0 give the same mode. Anything else gives nullopt,
// which text_render_modes takes as no change.
std::optional<double> render_mode_operand(const syntax::Object& operand) {
  if (const std::int64_t* integer = operand.as_integer()) return static_cast<double>(*integer);
  if (const double* real = operand.as_real()) return *real;
  return std::nullopt;
}

}  // namespace

// Tells content that ran into a limit from content that is merely malformed; parse_for_sanitise
// charges the two differently.
bool is_parse_limit_failure(const cos::ReadError& error) {
  using enum cos::ReadError::Kind;
  return error.kind() == LimitExceeded || error.kind() == ReferenceCycle;
}

// Records every glyph procedure of one font under its object number, together with the resources
// of that font. A null pointer in the map means that no single set of resources is known for the
// glyph, either because the font has none or because fonts sharing the procedure disagree.
std::expected<void, OpError> collect_type3_glyphs(const cos::ObjectStore& store, GlyphMap& glyphs,
                                                  const syntax::Dictionary& font, WorkBudget& budget) {
  const syntax::Object* procedures_entry = syntax::dict_get(font, "CharProcs");
  if (procedures_entry == nullptr) return {};
  OSMIRA_TRY(const auto procedures, inventory_value(store, *procedures_entry));
  OSMIRA_TRY(const SharedResources resources, inventory_resources(store, font, budget));
  const syntax::Dictionary* dict = procedures ? (*procedures)->as_dictionary() : nullptr;
  if (dict == nullptr) return {};
  // Two glyph names may share one procedure. Skipping the repeat keeps the dictionary comparison
  // below to one charge per procedure and font.
  std::set<std::uint32_t> seen;
  for (const syntax::DictEntry& entry : *dict) {
    OSMIRA_TRY_VOID(budget.take());
    const syntax::ObjectId* reference = entry.value.as_reference();
    // A stream has to be an indirect object in PDF, so a direct value here cannot be a glyph
    // procedure.
    if (reference == nullptr || !seen.insert(reference->number).second) continue;
    const auto [slot, added] = glyphs.try_emplace(reference->number, resources);
    // Pointer equality covers the same shared dictionary and the case where both are null, with no
    // need to compare contents.
    if (added || slot->second == resources) continue;
    // Null is final. With fonts A and C using equal resources and B different ones, B sets the
    // slot to null, and C then lands here and leaves it null, so the outcome does not depend on
    // the order of the fonts.
    if (slot->second == nullptr || resources == nullptr) {
      slot->second = nullptr;
      continue;
    }
    // Separate fonts hold separate copies, so contents are compared too. When they are equal, the
    // pointer from the first font stays.
    OSMIRA_TRY_VOID(budget.take(slot->second->size()));
    if (*slot->second != *resources) slot->second = nullptr;
  }
  return {};
}

// Searches the direct values inside one object. It stops at references, which are neither arrays
// nor dictionaries; collect_content_streams calls it for each loaded object, so a font behind a
// reference is met there, and a cycle of references cannot trap the recursion.
std::expected<void, OpError> find_type3_fonts(const cos::ObjectStore& store, const syntax::Object& value,
                                              std::size_t depth, GlyphMap& glyphs, WorkBudget& budget) {
  // The object itself is at depth 0 and each array or dictionary level adds one, so a value at
  // exactly kMaxFontSearchDepth is still searched.
  if (depth > kMaxFontSearchDepth) return std::unexpected(font_search_too_deep());
  if (const syntax::Array* array = value.as_array()) {
    for (const syntax::Object& item : *array)
      OSMIRA_TRY_VOID(find_type3_fonts(store, item, depth + 1, glyphs, budget));
    return {};
  }
  const syntax::Dictionary* dict = inventory_dict_of(value);
  if (dict == nullptr) return {};
  // The key test comes first because it is cheap, while the subtype may have to be resolved
  // through the store.
  if (syntax::dict_contains(*dict, "CharProcs")) {
    OSMIRA_TRY(const auto subtype, dict_resolved_name(store, *dict, "Subtype"));
    if (subtype && *subtype == "Type3") OSMIRA_TRY_VOID(collect_type3_glyphs(store, glyphs, *dict, budget));
  }
  // The values of a font are searched as well, since its own resources may hold another font
  // directly.
  for (const syntax::DictEntry& entry : *dict)
    OSMIRA_TRY_VOID(find_type3_fonts(store, entry.value, depth + 1, glyphs, budget));
  return {};
}

// The map is keyed by object number, so the result has at most one entry per object and comes out
// in ascending order.
std::expected<std::vector<ContentStreamEntry>, OpError> collect_content_streams(const cos::ObjectStore& store,
                                                                                WorkBudget& budget) {
  std::map<std::uint32_t, ContentStreamEntry> inventory;
  GlyphMap glyphs;
  OSMIRA_TRY(const std::vector<NumberedObject> objects, load_all_objects(store, budget));
  for (const auto& [number, object] : objects) {
    if (object == nullptr) continue;
    // This has to come before the stream test: a font is a plain dictionary and would be skipped
    // by it.
    OSMIRA_TRY_VOID(find_type3_fonts(store, *object, 0, glyphs, budget));
    const syntax::Stream* stream = object->as_stream();
    if (stream == nullptr) continue;
    OSMIRA_TRY(const auto subtype, dict_resolved_name(store, stream->dict(), "Subtype"));
    ContentStreamKind kind = ContentStreamKind::Form;
    // Without the Form subtype, a stream qualifies only when its PatternType resolves to the
    // integer 1, a tiling pattern. Shading patterns have type 2 and no content of their own to
    // parse.
    if (!subtype || *subtype != "Form") {
      const syntax::Object* pattern_type = syntax::dict_get(stream->dict(), "PatternType");
      if (pattern_type == nullptr) continue;
      OSMIRA_TRY(const auto resolved, inventory_value(store, *pattern_type));
      const std::int64_t* type = resolved ? (*resolved)->as_integer() : nullptr;
      if (type == nullptr || *type != 1) continue;
      kind = ContentStreamKind::Pattern;
    }
    OSMIRA_TRY(SharedResources resources, inventory_resources(store, stream->dict(), budget));
    inventory.emplace(number, ContentStreamEntry{number, current_generation(store, number), stream->dict(),
                                                 stream->data(), std::move(resources), kind});
  }
  // Glyphs come second so that a stream already listed as a form or pattern keeps that kind and
  // its own resources. A glyph takes the resources of its font instead, and these may be null.
  for (const auto& [number, resources] : glyphs) {
    if (inventory.contains(number)) continue;
    auto loaded = store.load_base_object(number);
    if (!loaded) {
      // Only a hard failure stops the whole inventory; a glyph that cannot be read for another
      // reason is left out.
      if (is_hard_read_failure(loaded.error())) return std::unexpected(OpError(std::move(loaded.error())));
      continue;
    }
    const syntax::Stream* stream = *loaded != nullptr ? (*loaded)->as_stream() : nullptr;
    if (stream == nullptr) continue;
    inventory.emplace(number, ContentStreamEntry{number, current_generation(store, number), stream->dict(),
                                                 stream->data(), resources, ContentStreamKind::Glyph});
  }
  std::vector<ContentStreamEntry> entries;
  entries.reserve(inventory.size());
  for (auto& [number, entry] : inventory) entries.push_back(std::move(entry));
  return entries;
}

// Keeps two kinds of failure apart: an error means the caller has to stop, while nullopt means
// that only this stream could not be decoded or parsed and others may still be tried.
std::expected<std::optional<content::PageContent>, OpError> parse_for_sanitise(const cos::ObjectStore& store,
                                                                               const ContentStreamEntry& entry,
                                                                               WorkBudget& budget) {
  const cos::Reader& reader = store.reader();
  // Built from the dictionary and data held in the entry, so the object is not loaded from the
  // store again.
  const syntax::Stream stream(entry.dict, entry.data);
  // The lambda limits the life of the guard to the decoding; it is gone before the content is
  // parsed.
  std::expected<syntax::Bytes, cos::ReadError> decoded = [&] {
    cos::NestingGuard guard(reader);
    return cos::decode_stream(reader, stream, entry.number);
  }();
  if (!decoded) {
    if (is_hard_read_failure(decoded.error())) return std::unexpected(OpError(std::move(decoded.error())));
    OSMIRA_TRY_VOID(budget.take());
    return std::nullopt;
  }
  const syntax::ObjectId id{entry.number, entry.generation};
  const content::DecodedStream streams[] = {content::DecodedStream{0, id, std::move(*decoded)}};
  auto parsed = content::parse_content(records::ElementId::of_object(records::IdKind::Page, id), streams,
                                       reader.limits());
  if (!parsed) {
    if (is_hard_read_failure(parsed.error())) return std::unexpected(OpError(std::move(parsed.error())));
    const bool limited = is_parse_limit_failure(parsed.error());
    // Failing is not free. Malformed content costs one unit, but content that hit a limit is
    // charged an amount worked out from the reader's limits, because the parser may have done much
    // work before giving up.
    OSMIRA_TRY_VOID(budget.take(limited ? unreadable_content_charge(reader.limits()) : 1));
    return std::nullopt;
  }
  return std::move(*parsed);
}

// Matches the names painted by the operators against the XObject resources and returns object
// numbers. Painting /Im0 with /Im0 at object 7 and /Im1 at object 8 gives {7}. A painted name that
// the resources lack is ignored.
std::expected<std::set<std::uint32_t>, OpError> xobjects_drawn(const cos::ObjectStore& store,
                                                               std::span<const content::ContentOp> ops,
                                                               const syntax::Dictionary* resources,
                                                               WorkBudget& budget) {
  std::set<syntax::Bytes> names;
  for (const content::ContentOp& op : ops) {
    if (op.op().kind != OperatorKind::PaintXObject || op.operands.empty()) continue;
    if (const syntax::Name* name = op.operands.front().as_name()) names.insert(syntax::Bytes(name->bytes()));
  }
  std::set<std::uint32_t> drawn;
  // With nothing painted or no resources, the answer is empty before anything is resolved or
  // charged.
  if (names.empty() || resources == nullptr) return drawn;
  const syntax::Object* category = syntax::dict_get(*resources, "XObject");
  if (category == nullptr) return drawn;
  OSMIRA_TRY(const auto resolved, inventory_value(store, *category));
  const syntax::Dictionary* xobjects = resolved ? (*resolved)->as_dictionary() : nullptr;
  if (xobjects == nullptr) return drawn;
  OSMIRA_TRY_VOID(budget.take(xobjects->size()));
  for (const syntax::DictEntry& entry : *xobjects) {
    const syntax::ObjectId* reference = entry.value.as_reference();
    if (reference != nullptr && names.contains(syntax::Bytes(entry.key.bytes()))) drawn.insert(reference->number);
  }
  return drawn;
}

// Finds everything that leads to the start objects, and includes those objects. With 1 referring
// to 2, 2 referring to 3 and a start of {3}, the reversed map holds 3 from 2 and 2 from 1, and the
// result is {1, 2, 3}.
std::expected<std::set<std::uint32_t>, OpError> objects_reaching(const std::set<std::uint32_t>& start,
                                                                 const ReferenceGraph& graph, WorkBudget& budget) {
  std::map<std::uint32_t, std::vector<std::uint32_t>> referrers;
  for (const auto& [from, targets] : graph) {
    for (const std::uint32_t target : targets) {
      OSMIRA_TRY_VOID(budget.take());
      referrers[target].push_back(from);
    }
  }
  std::set<std::uint32_t> reaching = start;
  std::vector<std::uint32_t> work(start.begin(), start.end());
  while (!work.empty()) {
    const std::uint32_t number = work.back();
    work.pop_back();
    const auto found = referrers.find(number);
    if (found == referrers.end()) continue;
    for (const std::uint32_t from : found->second) {
      OSMIRA_TRY_VOID(budget.take());
      // A number goes on the work list only when it is new to the set, so cycles end and no object
      // is expanded twice.
      if (reaching.insert(from).second) work.push_back(from);
    }
  }
  return reaching;
}

// Gives one mode per operator, the one in force just before it runs, so the result lines up with
// ops by index. nullopt means that no mode has been set yet. For save, mode 7, paint, restore,
// paint the result is none, none, 7, 7, none.
std::vector<std::optional<double>> text_render_modes(std::span<const content::ContentOp> ops) {
  std::vector<std::optional<double>> modes;
  modes.reserve(ops.size());
  std::optional<double> mode;
  std::vector<std::optional<double>> saved;
  for (const content::ContentOp& op : ops) {
    modes.push_back(mode);
    switch (op.op().kind) {
      case OperatorKind::Save:
        saved.push_back(mode);
        break;
      case OperatorKind::Restore:
        // A restore without a matching save changes nothing.
        if (!saved.empty()) {
          mode = saved.back();
          saved.pop_back();
        }
        break;
      case OperatorKind::RenderMode:
        if (!op.operands.empty()) {
          if (const auto number = render_mode_operand(op.operands.front())) mode = number;
        }
        break;
      default:
        break;
    }
  }
  return modes;
}

// Modes 4 to 7 add the text to the clipping path. An XObject painted while mode 5 is in force
// gives true; with mode 3, or with no mode set, it does not count. A clipping mode undone by a
// restore before the painting does not count either.
std::expected<bool, OpError> draws_under_text_clip(std::span<const content::ContentOp> ops, WorkBudget& budget) {
  OSMIRA_TRY_VOID(budget.take(ops.size()));
  const std::vector<std::optional<double>> modes = text_render_modes(ops);
  for (std::size_t index = 0; index < ops.size(); ++index) {
    if (ops[index].op().kind == OperatorKind::PaintXObject && modes[index] && *modes[index] >= 4) return true;
  }
  return false;
}

}  // namespace osmirapdf::ops
