/*
 * Finds the JavaScript behind a form field's keystroke, format, validate and calculate triggers
 * and separates the scripts recognise_script knows from those it does not. field_scripts drives
 * the path: field_action locates the action on a widget or an ancestor, script_text turns it into
 * text, and a recognised result lands in FieldScripts. field_script_support answers a narrower
 * question for one object, without climbing to its parents. Read errors travel up as the
 * unexpected value, while a missing or malformed entry just gives an empty result.
 */
#include "osmirapdf/model/document_scripts.hpp"

#include <array>
#include <variant>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/stream_data.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/syntax/text_string.hpp"

namespace osmirapdf::model {
namespace {

using Error = cos::ReadError;

// Both functions that loop over this append as they go, so it also fixes the order of
// FieldScripts::unrecognised and of the ScriptSupport list.
constexpr std::array<ScriptTrigger, 4> kTriggers = {
    ScriptTrigger::Keystroke, ScriptTrigger::Format, ScriptTrigger::Validate,
    ScriptTrigger::Calculate};

std::uint64_t max_script_bytes(const cos::Reader& reader) { return reader.limits().field_15; }

// The AA dictionary of a resolved field or widget; null when it has none usable.
std::expected<std::optional<cos::Resolved>, Error> resolved_aa(const cos::Reader& reader,
                                                               const syntax::Dictionary& dict) {
  const syntax::Object* aa = syntax::dict_get(dict, "AA");
  if (aa == nullptr) return std::optional<cos::Resolved>();
  auto resolved = resolve_lenient(reader, *aa);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  // Dropping a non-dictionary here lets callers dereference dict_of on a non-empty result without
  // a null check.
  if (*resolved && dict_of(***resolved) == nullptr) return std::optional<cos::Resolved>();
  return resolved;
}

// Whether the action resolves to a dictionary whose S is the direct name JavaScript.
std::expected<bool, Error> is_javascript_action(const cos::Reader& reader,
                                                const syntax::Object& action) {
  auto resolved = resolve_lenient(reader, action);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return false;
  const syntax::Dictionary* dict = dict_of(***resolved);
  if (dict == nullptr) return false;
  return syntax::dict_get_name(*dict, "S") == "JavaScript";
}

}  // namespace

// Returns the nearest entry for trigger_key, looking at the object itself and then up its Parent
// links. An AA that lacks the key does not stop the climb, so a widget whose AA holds other
// triggers still inherits this one. The action comes back as stored, possibly still a reference;
// script_text resolves it.
std::expected<std::optional<syntax::Object>, Error> field_action(const cos::Reader& reader,
                                                                 syntax::ObjectId object,
                                                                 std::string_view trigger_key) {
  using Result = std::optional<syntax::Object>;
  syntax::Object current(object);
  // The count bounds a Parent chain that loops.
  for (std::uint64_t left = reader.limits().max_tree_depth + 1; left > 0; --left) {
    auto resolved = resolve_lenient(reader, current);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    if (!*resolved) return Result();
    const syntax::Dictionary* dict = dict_of(***resolved);
    if (dict == nullptr) return Result();
    auto aa = resolved_aa(reader, *dict);
    if (!aa) return std::unexpected(std::move(aa.error()));
    if (*aa) {
      if (const syntax::Object* action = syntax::dict_get(*dict_of(***aa), trigger_key))
        return Result(*action);
    }
    const syntax::Object* parent = syntax::dict_get(*dict, "Parent");
    if (parent == nullptr) return Result();
    // parent points into the object held by `resolved`, which ends with this iteration, so the
    // value is copied out first.
    syntax::Object next = *parent;
    current = std::move(next);
  }
  return Result();
}

std::expected<std::optional<std::string>, Error> script_text(const cos::Reader& reader,
                                                             const syntax::Object& action) {
  using Result = std::optional<std::string>;
  auto resolved = resolve_lenient(reader, action);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return Result();
  const syntax::Dictionary* dict = dict_of(***resolved);
  if (dict == nullptr || syntax::dict_get_name(*dict, "S") != "JavaScript") return Result();

  // A chained script is never taken: what runs after it is not known here.
  if (const syntax::Object* next = syntax::dict_get(*dict, "Next")) {
    auto chained = resolve_lenient(reader, *next);
    if (!chained) return std::unexpected(std::move(chained.error()));
    // A Next that resolves to nothing or to null counts as no chain.
    if (*chained && !(**chained)->is_null()) return Result();
  }

  const syntax::Object* js = syntax::dict_get(*dict, "JS");
  if (js == nullptr) return Result();
  auto code = resolve_lenient(reader, *js);
  if (!code) return std::unexpected(std::move(code.error()));
  if (!*code) return Result();
  const std::uint64_t limit = max_script_bytes(reader);
  syntax::Bytes bytes;
  if (const syntax::PdfString* string = (**code)->as_string()) {
    bytes = string->bytes();
  } else if (const syntax::Stream* stream = (**code)->as_stream()) {
    // The stored size is checked before any decoding is spent on it, and the decoded size again
    // below, since a filter can expand the data: with a limit of 1000, 200 stored bytes that
    // decode to 5000 pass here and are refused there.
    if (stream->data().size() > limit) return Result();
    const cos::NestingGuard guard(reader);
    const std::optional<std::uint32_t> number =
        js->as_reference() ? std::optional(js->as_reference()->number) : std::nullopt;
    auto decoded = cos::decode_stream(reader, *stream, number);
    if (!decoded) {
      // Only errors flagged always_reaches_caller abort the scan; after any other decoding failure
      // the script has no text, and field_scripts lists it as unrecognised.
      if (decoded.error().always_reaches_caller())
        return std::unexpected(std::move(decoded.error()));
      return Result();
    }
    bytes = std::move(*decoded);
  } else {
    return Result();
  }
  if (bytes.size() > limit) return Result();
  return Result(syntax::decode_text_string(bytes));
}

std::expected<FieldScripts, Error> field_scripts(const cos::Reader& reader,
                                                 const FieldRecord& field) {
  const auto direct_object = [](const ElementId& id) -> std::optional<syntax::ObjectId> {
    if (!id.path.empty()) return std::nullopt;
    return id.holder_object();
  };
  // The first widget is preferred because a lookup from there climbs through Parent to the field,
  // whereas one that starts at the field would miss the widget's own AA. An id with a non-empty
  // path names something nested inside its holder, so the holder's number would stand for a
  // different object.
  std::optional<syntax::ObjectId> start;
  if (!field.widgets.empty()) start = direct_object(field.widgets.front().id);
  if (!start) start = direct_object(field.id);
  FieldScripts scripts;
  if (!start) return scripts;

  for (const ScriptTrigger trigger : kTriggers) {
    auto action = field_action(reader, *start, script_trigger_key(trigger));
    if (!action) return std::unexpected(std::move(action.error()));
    if (!*action) continue;
    auto text = script_text(reader, **action);
    if (!text) return std::unexpected(std::move(text.error()));
    std::optional<FormScript> recognised;
    if (*text) recognised = recognise_script(**text, trigger);
    // A separate flag is needed because a moved-from optional still holds a value, and because a
    // Calculate script other than a SimpleCalculate is recognised but not kept.
    bool stored = false;
    if (recognised) {
      switch (trigger) {
        case ScriptTrigger::Keystroke:
          scripts.keystroke = std::move(recognised);
          stored = true;
          break;
        case ScriptTrigger::Format:
          scripts.format = std::move(recognised);
          stored = true;
          break;
        case ScriptTrigger::Validate:
          scripts.validate = std::move(recognised);
          stored = true;
          break;
        case ScriptTrigger::Calculate:
          if (auto* calculate = std::get_if<SimpleCalculate>(&*recognised)) {
            scripts.calculate = std::move(*calculate);
            stored = true;
          }
          break;
      }
    }
    // What was not stored is listed only if it is JavaScript: a JavaScript action with a Next ends
    // up in unrecognised, while an action with another S leaves no trace.
    if (stored) continue;
    auto javascript = is_javascript_action(reader, **action);
    if (!javascript) return std::unexpected(std::move(javascript.error()));
    if (*javascript) scripts.unrecognised.push_back(trigger);
  }
  return scripts;
}

// Each trigger present in the object's own AA gives one entry, true when its script is recognised.
// Unlike in field_scripts, an action that is not JavaScript is listed too, with false.
std::expected<std::vector<ScriptSupport>, Error> field_script_support(const cos::Reader& reader,
                                                                      syntax::ObjectId object) {
  std::vector<ScriptSupport> support;
  auto resolved = resolve_lenient(reader, syntax::Object(object));
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return support;
  const syntax::Dictionary* dict = dict_of(***resolved);
  if (dict == nullptr) return support;
  auto aa = resolved_aa(reader, *dict);
  if (!aa) return std::unexpected(std::move(aa.error()));
  if (!*aa) return support;
  const syntax::Dictionary& actions = *dict_of(***aa);
  for (const ScriptTrigger trigger : kTriggers) {
    const syntax::Object* action = syntax::dict_get(actions, script_trigger_key(trigger));
    if (action == nullptr) continue;
    auto text = script_text(reader, *action);
    if (!text) return std::unexpected(std::move(text.error()));
    support.emplace_back(trigger, *text && recognise_script(**text, trigger).has_value());
  }
  return support;
}

}  // namespace osmirapdf::model
