/*
 * Turns default appearance strings into text styles and keeps the form's font resources filled.
 * Parsing is a small operand stack machine whose result is refined by looking the font name up
 * under /DR /Font. The functions that add fonts load the nested levels form, /DR and /Font as
 * copies, change the innermost, and then write back outwards until they meet a level that is an
 * object of its own. That level's reference stays valid in its parent, so the levels above it need
 * no change on its account.
 */
#include "osmirapdf/ops/forms/form_fonts.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "osmirapdf/build/specs.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/forms/form_dict.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::ops {
namespace {

using syntax::Object;

bool is_da_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The tokens are views into text, which must outlive them. None is empty, and
// parse_default_appearance relies on that when it calls front().
std::vector<std::string_view> da_tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_da_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_da_space(text[i])) ++i;
    if (i > start) tokens.push_back(text.substr(start, i - start));
  }
  return tokens;
}

void apply_font(DefaultAppearance& style, const std::vector<std::string_view>& stack) {
  // Searches from the end so that the name nearest the operator wins. If there is none, the font
  // of an earlier Tf stays while the size below is still replaced.
  const auto named = std::find_if(stack.rbegin(), stack.rend(), [](std::string_view t) { return t.starts_with('/'); });
  if (named != stack.rend()) {
    std::string_view name = *named;
    // A name made of slashes alone has no other character to find; the min then strips it to an
    // empty name instead of running past its end.
    name.remove_prefix(std::min(name.find_first_not_of('/'), name.size()));
    style.font_name = std::string(name);
    style.font_class = font_class_of_name(name);
  }
  const auto size = stack.empty() ? std::nullopt : syntax::read_double(stack.back());
  // Size 0, as in "/Helv 0 Tf", is reported as not usable and stored as 0, the same as a missing
  // or unreadable size.
  style.size_usable = size && std::isfinite(*size) && *size > 0;
  style.size = style.size_usable ? *size : 0;
}

// The last `count` operands as a colour; any one missing, not a number or out of
// range gives none.
std::optional<content::Colour> colour_of(const std::vector<std::string_view>& stack, std::size_t count) {
  // Also keeps the unsigned subtraction below from wrapping round.
  if (stack.size() < count) return std::nullopt;
  std::vector<double> components;
  for (std::size_t i = stack.size() - count; i < stack.size(); ++i) {
    const auto value = syntax::read_double(stack[i]);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    components.push_back(*value);
  }
  auto colour = build::colour_from_components(std::move(components));
  return colour ? std::optional(*colour) : std::nullopt;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return out;
}

bool is_quote(char c) { return c == '"' || c == '\''; }

// The dictionary a value leads to, and the object it is when the value is a
// reference to a dictionary, so that a change is written back where it lives.
struct HeldLevel {
  syntax::Dictionary entries;
  std::optional<syntax::ObjectId> object;
};

std::expected<HeldLevel, OpError> level_of(const cos::Reader& reader, const Object* value) {
  HeldLevel level;
  if (value == nullptr) return level;
  OSMIRA_TRY(const auto dict, model::resolve_dict(reader, *value));
  if (!dict) return level;
  level.entries = **dict;
  // Stays unset for a direct dictionary, which tells the writers that the parent has to be written
  // instead.
  if (const auto* ref = value->as_reference()) level.object = *ref;
  return level;
}

bool is_reference_to(const Object& value, syntax::ObjectId id) {
  const auto* ref = value.as_reference();
  return ref != nullptr && *ref == id;
}

bool has_key(const syntax::Dictionary& dict, std::string_view key) {
  return std::ranges::any_of(dict.entries(), [&](const syntax::DictEntry& e) { return e.key == key; });
}

// As level_of, but what cannot be followed reads as empty unless the caller must
// hear of it.
std::expected<HeldLevel, OpError> lenient_level_of(const cos::Reader& reader, const Object* value) {
  HeldLevel level;
  if (value == nullptr) return level;
  auto dict = model::resolve_dict(reader, *value);
  if (!dict) {
    if (dict.error().always_reaches_caller()) return std::unexpected(OpError(std::move(dict.error())));
    // Neither entries nor object is set, so fonts added later go into a new dictionary placed in
    // the parent, and the unreadable object is not overwritten.
    return level;
  }
  if (!*dict) return level;
  level.entries = ***dict;
  if (const auto* ref = value->as_reference()) level.object = *ref;
  return level;
}

// An unknown resource name still gets a usable font, Helvetica, under the name that was asked for.
syntax::Dictionary standard_font(std::string_view resource) {
  struct Standard {
    std::string_view resource;
    std::string_view base_font;
  };
  static constexpr std::array<Standard, 4> kStandard{
      {{"Helv", "Helvetica"}, {"TiRo", "Times-Roman"}, {"Cour", "Courier"}, {"ZaDb", "ZapfDingbats"}}};
  const auto* found = std::ranges::find(kStandard, resource, &Standard::resource);
  syntax::Dictionary font;
  syntax::dict_set_name(font, "Type", "Font");
  syntax::dict_set_name(font, "Subtype", "Type1");
  syntax::dict_set_name(font, "BaseFont", found == kStandard.end() ? "Helvetica" : found->base_font);
  // The symbol font's own encoding is the only one it has.
  if (resource != "ZaDb") syntax::dict_set_name(font, "Encoding", "WinAnsiEncoding");
  return font;
}

}  // namespace

// Later operators override earlier ones. "/Helv 12 Tf 1 0 0 rg" pushes two operands, sets font and
// size at Tf, clears the stack, then reads three components at rg.
DefaultAppearance parse_default_appearance(std::string_view text) {
  DefaultAppearance style;
  std::vector<std::string_view> stack;
  for (const std::string_view token : da_tokens(text)) {
    if (token == "Tf") {
      apply_font(style, stack);
    } else if (token == "g" || token == "rg" || token == "k") {
      // Assigned even when no colour comes out, so a malformed operator clears the colour set
      // before it.
      style.colour = colour_of(stack, token == "g" ? 1 : token == "rg" ? 3 : 4);
    } else if (is_ascii_letter(token.front()) || is_quote(token.front())) {
      // An operator the style has no use for.
    } else {
      // Skips the clearing below: operands pile up until the next operator takes them.
      stack.push_back(token);
      continue;
    }
    // Unknown operators clear the stack too, so their operands cannot leak into a following Tf or
    // colour.
    stack.clear();
  }
  return style;
}

FontClass font_class_of_name(std::string_view name) {
  // Cuts off a style suffix: "Arial,Bold" is judged as "Arial". Without a comma find gives npos
  // and the whole name stays.
  name = name.substr(0, name.find(','));
  name = syntax::trim_unicode_white_space(name);
  while (!name.empty() && is_quote(name.front())) name.remove_prefix(1);
  while (!name.empty() && is_quote(name.back())) name.remove_suffix(1);
  const std::string lower = ascii_lower(name);
  // Four-letter names are the short resource names and must match in full. Returning early loses
  // nothing, as the prefixes and generic names below are all longer.
  if (lower.size() == 4) {
    if (lower == "helv") return FontClass::Helvetica;
    if (lower == "tiro") return FontClass::Times;
    if (lower == "cour") return FontClass::Courier;
    return FontClass::Other;
  }
  if (lower.starts_with("helvetica") || lower.starts_with("arial") || lower == "sans-serif") return FontClass::Helvetica;
  if (lower.starts_with("times") || lower == "serif") return FontClass::Times;
  if (lower.starts_with("courier") || lower == "monospace") return FontClass::Courier;
  return FontClass::Other;
}

// The class in the result is never Other: whatever cannot be recognised ends as Helvetica. The
// font name is passed on as it was written, even when its class came from the fallback.
std::expected<TextStyle, OpError> resolve_text_style(const cos::Reader& reader, std::optional<std::string_view> text) {
  const DefaultAppearance parsed = parse_default_appearance(text.value_or(std::string_view{}));
  TextStyle style{parsed.font_name, parsed.font_class, parsed.size, parsed.colour};
  // The form's resources are consulted only for a name that says nothing by itself. "/Helv" is
  // settled here, while a name like "/F1" goes on to its /BaseFont.
  if (parsed.font_class != FontClass::Other || !parsed.font_name) {
    if (style.font_class == FontClass::Other) style.font_class = FontClass::Helvetica;
    return style;
  }
  // Set before the lookups so that each early return below already carries the fallback. A read
  // error is still returned as an error.
  style.font_class = FontClass::Helvetica;
  OSMIRA_TRY(const FormDictSlot form, read_form_dict(reader));
  if (!form.entries) return style;
  OSMIRA_TRY(const auto resources, model::entry_dict(reader, *form.entries, "DR"));
  if (!resources) return style;
  OSMIRA_TRY(const auto fonts, model::entry_dict(reader, **resources, "Font"));
  if (!fonts) return style;
  OSMIRA_TRY(const auto font, model::entry_dict(reader, **fonts, *parsed.font_name));
  if (!font) return style;
  const Object* base = syntax::dict_get(**font, "BaseFont");
  if (base != nullptr && base->as_name() != nullptr) {
    const FontClass found = font_class_of_name(base->as_name()->bytes());
    if (found != FontClass::Other) style.font_class = found;
  }
  return style;
}

std::expected<void, OpError> register_form_fonts(cos::ObjectStore& store, std::span<const syntax::ObjectId> fonts) {
  // An empty list returns before the clean-up, so entries registered earlier stay.
  if (fonts.empty()) return {};
  const cos::Reader& reader = store.reader();
  OSMIRA_TRY(FormDictSlot form, read_form_dict(reader));
  if (!form.entries) return {};
  // Uses the strict reader: a /DR or /Font that fails to load stops the call before anything is
  // written.
  OSMIRA_TRY(HeldLevel resources, level_of(reader, syntax::dict_get(*form.entries, "DR")));
  OSMIRA_TRY(HeldLevel font_dict, level_of(reader, syntax::dict_get(resources.entries, "Font")));

  auto& entries = font_dict.entries.entries();
  // Entries under the prefix are rebuilt on each call, so a font registered earlier under it drops
  // out unless it is passed again. Other entries keep their names.
  std::erase_if(entries, [](const syntax::DictEntry& e) { return e.key.bytes().starts_with(kFormFontPrefix); });
  unsigned counter = 0;
  for (const syntax::ObjectId id : fonts) {
    // Checked against the growing list, so a repeated id is added once and a font already listed
    // under some other name gets no second one.
    if (std::ranges::any_of(entries, [&](const syntax::DictEntry& e) { return is_reference_to(e.value, id); })) continue;
    std::string name;
    do {
      // The counter runs on over all fonts and skips names in use: if the names for 1 and 2 are
      // taken, the next font gets 3.
      name = std::string(kFormFontPrefix) + syntax::write_uint64(++counter);
    } while (has_key(font_dict.entries, name));
    font_dict.entries.push_back({syntax::Name(name), Object(id)});
  }

  // Nothing outside /Font has changed, so when it is its own object this one write is enough.
  if (font_dict.object) {
    OSMIRA_TRY_VOID(store.put_object(*font_dict.object, Object(std::move(font_dict.entries))));
    return {};
  }
  syntax::dict_set_dict(resources.entries, "Font", std::move(font_dict.entries));
  if (resources.object) {
    OSMIRA_TRY_VOID(store.put_object(*resources.object, Object(std::move(resources.entries))));
    return {};
  }
  syntax::dict_set_dict(*form.entries, "DR", std::move(resources.entries));
  return write_form_dict(store, form.entry, std::move(*form.entries));
}

// Creates the form when there is none, and adds the asked resource if the name is absent. An entry
// that already has that name is kept whatever font it leads to.
std::expected<void, OpError> ensure_form_fonts(cos::ObjectStore& store, std::optional<std::string_view> resource) {
  const cos::Reader& reader = store.reader();
  OSMIRA_TRY(FormDictSlot form, read_form_dict(reader));
  std::vector<std::string_view> wanted;
  if (resource) wanted.push_back(*resource);
  const bool new_form = !form.entries;
  if (new_form) {
    form.entries.emplace();
    // The default appearance names Helv, so that font has to be among those wanted for a new form.
    syntax::dict_set_string(*form.entries, "DA", syntax::pdf_text_string("/Helv 0 Tf 0 g"));
    syntax::dict_set_object(*form.entries, "Fields", Object(syntax::Array{}));
    wanted.insert(wanted.end(), {"Helv", "ZaDb"});
  }
  OSMIRA_TRY(HeldLevel resources, lenient_level_of(reader, syntax::dict_get(*form.entries, "DR")));
  OSMIRA_TRY(HeldLevel font_dict, lenient_level_of(reader, syntax::dict_get(resources.entries, "Font")));

  bool added = false;
  for (const std::string_view name : wanted) {
    // Looks at fonts added in this loop too: asking for Helv on a new form lists it twice but
    // creates one font object.
    if (has_key(font_dict.entries, name)) continue;
    OSMIRA_TRY(const syntax::ObjectId font, store.add_object(Object(standard_font(name))));
    syntax::dict_set_object(font_dict.entries, name, Object(font));
    added = true;
  }
  // Nothing is written when an existing form already has the font, so a repeated call leaves the
  // document unchanged.
  if (!added && !new_form) return {};

  if (added) {
    if (font_dict.object) {
      OSMIRA_TRY_VOID(store.put_object(*font_dict.object, Object(std::move(font_dict.entries))));
    } else {
      syntax::dict_set_dict(resources.entries, "Font", std::move(font_dict.entries));
      if (resources.object) {
        OSMIRA_TRY_VOID(store.put_object(*resources.object, Object(std::move(resources.entries))));
      } else {
        syntax::dict_set_dict(*form.entries, "DR", std::move(resources.entries));
      }
    }
  }
  // Needed for a new form or a changed direct /DR; it also runs when the fonts went to an object
  // of their own, writing the form back with the same entries.
  return write_form_dict(store, form.entry, std::move(*form.entries));
}

// Without its own /DA a widget takes the inherited one, since that entry passes down from parent
// fields and the form.
std::expected<void, OpError> remove_widget_da(cos::ObjectStore& store, syntax::ObjectId widget) {
  OSMIRA_TRY(const auto stored, store.get_object(widget));
  // A missing object or one that is not a dictionary counts as having nothing to remove.
  if (!stored || !*stored || (*stored)->as_dictionary() == nullptr) return {};
  syntax::Dictionary dict = *(*stored)->as_dictionary();
  // Leaves the object unwritten when there was no /DA, so it does not show up as changed.
  if (!syntax::dict_remove(dict, "DA")) return {};
  OSMIRA_TRY_VOID(store.put_object(widget, Object(std::move(dict))));
  return {};
}

}  // namespace osmirapdf::ops
