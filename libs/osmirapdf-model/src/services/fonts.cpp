/*
 * Lists the fonts reachable from a document's pages, each with its name, type, embedding and
 * encoding. shown_fonts and document_fonts loop over the page tree and call collect_fonts for each
 * set of resources. That function records the fonts listed there and descends through forms,
 * tiling patterns, soft masks and Type3 fonts, which lead back into it one level deeper. A single
 * FontWalk is shared by the whole run: it holds the results, the fonts already recorded, the
 * holders already entered and the depth limit, which is set before the first call.
 * to_unicode_stream stands apart and fetches one font's Unicode map.
 */
#include "osmirapdf/model/fonts.hpp"

#include <algorithm>
#include <string_view>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::model {
namespace {

using Error = cos::ReadError;

// A value that may be absent, resolved to a dictionary.
ReadResult<HeldDict> resource_dict(const cos::Reader& reader, const syntax::Object* value) {
  if (value == nullptr) return std::nullopt;
  return resolve_dict(reader, *value);
}

// Takes no reader, so an entry given as a reference is not followed; resolved_name_text is the
// variant that follows it.
std::optional<std::string> direct_name_text(const syntax::Dictionary& dict, std::string_view key) {
  const auto name = syntax::dict_get_name(dict, key);
  if (!name) return std::nullopt;
  return syntax::utf8_decode_lossy(*name);
}

// The entry resolved, as UTF-8 text when it is a name.
std::expected<std::optional<std::string>, Error> resolved_name_text(const cos::Reader& reader,
                                                                    const syntax::Dictionary& dict,
                                                                    std::string_view key) {
  const syntax::Object* value = syntax::dict_get(dict, key);
  if (value == nullptr) return std::optional<std::string>();
  auto resolved = resolve_lenient(reader, *value);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return std::optional<std::string>();
  const syntax::Name* name = (**resolved)->as_name();
  if (name == nullptr) return std::optional<std::string>();
  return std::optional<std::string>(syntax::utf8_decode_lossy(name->bytes()));
}

// Reduces the Encoding entry to a name, Custom or the default. A dictionary with a Differences
// array is Custom even when it also names a BaseEncoding; without Differences, a BaseEncoding of
// WinAnsiEncoding gives that name. An absent entry or one of an unexpected type gives the default.
std::expected<FontEncoding, Error> read_encoding(const cos::Reader& reader,
                                                 const syntax::Dictionary& font,
                                                 bool composite) {
  auto encoding = entry_value(reader, font, "Encoding");
  if (!encoding) return std::unexpected(std::move(encoding.error()));
  if (!*encoding) return FontEncoding{};
  const syntax::Object& value = ***encoding;
  if (const syntax::Name* name = value.as_name())
    return FontEncoding{FontEncoding::Kind::Named, syntax::utf8_decode_lossy(name->bytes())};
  // For a composite font the encoding is a predefined name or an embedded CMap stream; Differences
  // belongs to simple fonts and is not looked for.
  if (composite) {
    if (value.is_stream()) return FontEncoding{FontEncoding::Kind::Custom, {}};
    return FontEncoding{};
  }
  const syntax::Dictionary* dict = value.as_dictionary();
  if (dict == nullptr) return FontEncoding{};
  auto differences = entry_value(reader, *dict, "Differences");
  if (!differences) return std::unexpected(std::move(differences.error()));
  if (*differences && (**differences)->is_array())
    return FontEncoding{FontEncoding::Kind::Custom, {}};
  auto base = resolved_name_text(reader, *dict, "BaseEncoding");
  if (!base) return std::unexpected(std::move(base.error()));
  if (*base) return FontEncoding{FontEncoding::Kind::Named, std::move(**base)};
  return FontEncoding{};
}

// A subset tag is six capital letters and a plus sign. "ABCDEF+Sample" qualifies, while "ABCDEF+"
// with its 7 characters does not, so cutting off the first 7 leaves a name that is not empty. The
// length test also guards the read of raw[6].
bool is_subset_name(std::string_view raw) {
  if (raw.size() < 8 || raw[6] != '+') return false;
  return std::all_of(raw.begin(), raw.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
}

// The presence of one of the three keys is enough; the font program itself is not read.
bool has_font_file(const syntax::Dictionary* descriptor) {
  if (descriptor == nullptr) return false;
  return syntax::dict_contains(*descriptor, "FontFile") ||
         syntax::dict_contains(*descriptor, "FontFile2") ||
         syntax::dict_contains(*descriptor, "FontFile3");
}

// Walks the Resources of a holder reached by `value` unless its number was walked.
std::expected<void, Error> walk_nested(const cos::Reader& reader, FontWalk& walk,
                                       const syntax::Dictionary& holder, std::uint64_t depth) {
  // Marking the holder is left to the callers, which run enter before coming here. This function
  // adds one level, and collect_fonts tests the result against the limit.
  auto resources = resource_dict(reader, syntax::dict_get(holder, "Resources"));
  if (!resources) return std::unexpected(std::move(resources.error()));
  if (!*resources) return {};
  return collect_fonts(reader, walk, *(*resources)->dict, depth + 1);
}

// Marks a reference's number as walked; false when it was already.
bool enter(FontWalk& walk, const syntax::Object& value) {
  // A direct object has no number to remember and is entered each time it is met; the depth limit
  // bounds such nesting.
  const syntax::ObjectId* id = value.as_reference();
  if (id == nullptr) return true;
  return walk.visited.insert(id->number).second;
}

// Records one font unless it is known already, then descends into it if it is a Type3 font. A
// value that does not resolve to a dictionary is passed over without an error.
std::expected<void, Error> collect_font(const cos::Reader& reader, FontWalk& walk,
                                        const syntax::Object& value, std::uint64_t depth) {
  const syntax::ObjectId* id = value.as_reference();
  // An early exit that spares resolving a referenced font again for each page that uses it. Direct
  // fonts are compared further down, once their name is known.
  if (id != nullptr && walk.seen_fonts.contains(FontKey(id->number))) return {};
  auto font = resource_dict(reader, &value);
  if (!font) return std::unexpected(std::move(font.error()));
  if (!*font) return {};
  const syntax::Dictionary& dict = *(*font)->dict;

  std::optional<std::string> subtype = direct_name_text(dict, "Subtype");
  const bool type3 = subtype && *subtype == "Type3";
  const bool composite = subtype && *subtype == "Type0";

  const syntax::Dictionary* descriptor_owner = &dict;
  std::optional<HeldDict> descendant;
  // A Type0 font keeps its descriptor on its descendant font, so the first element of
  // DescendantFonts is looked up and used as the descriptor's owner.
  if (composite) {
    auto descendants = entry_value(reader, dict, "DescendantFonts");
    if (!descendants) return std::unexpected(std::move(descendants.error()));
    if (*descendants) {
      const syntax::Array* array = (**descendants)->as_array();
      if (array != nullptr && !array->empty()) {
        auto first = resource_dict(reader, &array->front());
        if (!first) return std::unexpected(std::move(first.error()));
        descendant = std::move(*first);
      }
    }
  }
  if (descendant) {
    descriptor_owner = descendant->dict;
  }
  auto descriptor = resource_dict(reader, syntax::dict_get(*descriptor_owner, "FontDescriptor"));
  if (!descriptor) return std::unexpected(std::move(descriptor.error()));
  if (!*descriptor && descendant) {
    // The descendant has no descriptor: the font's own serves.
    descriptor = resource_dict(reader, syntax::dict_get(dict, "FontDescriptor"));
    if (!descriptor) return std::unexpected(std::move(descriptor.error()));
  }
  const syntax::Dictionary* descriptor_dict = *descriptor ? (*descriptor)->dict : nullptr;

  // The name is taken from BaseFont, then from the descriptor's FontName, and for a Type3 font,
  // which need not have either, from its Name entry.
  auto raw = resolved_name_text(reader, dict, "BaseFont");
  if (!raw) return std::unexpected(std::move(raw.error()));
  if (!*raw && descriptor_dict != nullptr) {
    raw = resolved_name_text(reader, *descriptor_dict, "FontName");
    if (!raw) return std::unexpected(std::move(raw.error()));
  }
  if (!*raw && type3) {
    raw = resolved_name_text(reader, dict, "Name");
    if (!raw) return std::unexpected(std::move(raw.error()));
  }

  // A referenced font is identified by its object number, a direct one by subtype and raw name.
  // The raw name still has its subset tag, so ABCDEF+Sample and GHIJKL+Sample remain two fonts,
  // while two direct fonts that agree in both parts are recorded once.
  const FontKey key = id != nullptr ? FontKey(id->number) : FontKey(std::pair(subtype, *raw));
  if (!walk.seen_fonts.insert(key).second) return {};

  FontRecord record;
  record.subset = *raw && is_subset_name(**raw);
  if (*raw) record.name = record.subset ? (*raw)->substr(7) : **raw;
  // A Type3 font carries its glyphs as content streams within itself, so it counts as embedded
  // without a font file.
  record.embedded = type3 || has_font_file(descriptor_dict);
  auto encoding = read_encoding(reader, dict, composite);
  if (!encoding) return std::unexpected(std::move(encoding.error()));
  record.encoding = std::move(*encoding);
  auto to_unicode = entry_value(reader, dict, "ToUnicode");
  if (!to_unicode) return std::unexpected(std::move(to_unicode.error()));
  // Only a stream counts as a Unicode map; a name in this place leaves the flag false.
  record.to_unicode = *to_unicode && (**to_unicode)->is_stream();
  if (id != nullptr) record.object = *id;
  record.subtype = std::move(subtype);
  walk.fonts.push_back(std::move(record));

  // Type3 glyphs may draw with further fonts from the font's own Resources. The font was put in
  // seen_fonts before this step, so a referenced font that lists itself there is not recorded
  // twice.
  if (type3 && enter(walk, value)) return walk_nested(reader, walk, dict, depth);
  return {};
}

// Walks the Resources of each stream in the category that `accept` takes.
template <typename Accept>
std::expected<void, Error> collect_holders(const cos::Reader& reader, FontWalk& walk,
                                           const syntax::Dictionary& resources,
                                           std::string_view category, std::uint64_t depth,
                                           Accept accept) {
  auto holders = resource_dict(reader, syntax::dict_get(resources, category));
  if (!holders) return std::unexpected(std::move(holders.error()));
  if (!*holders) return {};
  for (const syntax::DictEntry& entry : *(*holders)->dict) {
    // Marked before it is resolved, so a referenced object that accept turns down, such as an
    // image among the XObjects, is not resolved again when another page lists it.
    if (!enter(walk, entry.value)) continue;
    auto resolved = resolve_lenient(reader, entry.value);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    if (!*resolved) continue;
    const syntax::Stream* stream = (**resolved)->as_stream();
    if (stream == nullptr || !accept(stream->dict())) continue;
    if (auto walked = walk_nested(reader, walk, stream->dict(), depth); !walked) return walked;
  }
  return {};
}

}  // namespace

std::expected<void, Error> collect_fonts(const cos::Reader& reader, FontWalk& walk,
                                         const syntax::Dictionary& resources,
                                         std::uint64_t depth) {
  // Resources nested beyond the limit are left out quietly and the walk goes on elsewhere. A depth
  // equal to the limit is still handled.
  if (depth > walk.max_depth) return {};

  auto fonts = resource_dict(reader, syntax::dict_get(resources, "Font"));
  if (!fonts) return std::unexpected(std::move(fonts.error()));
  if (*fonts) {
    for (const syntax::DictEntry& entry : *(*fonts)->dict)
      if (auto done = collect_font(reader, walk, entry.value, depth); !done) return done;
  }

  if (auto done = collect_holders(reader, walk, resources, "XObject", depth,
                                  [](const syntax::Dictionary& dict) {
                                    // Of the XObjects, forms are the ones with content and
                                    // Resources of their own; images have no fonts to offer.
                                    const auto subtype = syntax::dict_get_name(dict, "Subtype");
                                    return subtype && *subtype == "Form";
                                  });
      !done)
    return done;
  if (auto done = collect_holders(reader, walk, resources, "Pattern", depth,
                                  [](const syntax::Dictionary& dict) {
                                    // Type 1 is a tiling pattern, whose cell is a content stream
                                    // with Resources. A missing PatternType compares unequal to 1
                                    // and is refused.
                                    return syntax::dict_get_int(dict, "PatternType") == 1;
                                  });
      !done)
    return done;

  // A graphics state can hold a soft mask whose G entry is a transparency group, a form stream
  // that may show text. States without a mask dictionary are skipped. This is the last category,
  // so returning early when there are no states misses nothing.
  auto states = resource_dict(reader, syntax::dict_get(resources, "ExtGState"));
  if (!states) return std::unexpected(std::move(states.error()));
  if (!*states) return {};
  for (const syntax::DictEntry& entry : *(*states)->dict) {
    auto state = resource_dict(reader, &entry.value);
    if (!state) return std::unexpected(std::move(state.error()));
    if (!*state) continue;
    auto mask = resource_dict(reader, syntax::dict_get(*(*state)->dict, "SMask"));
    if (!mask) return std::unexpected(std::move(mask.error()));
    if (!*mask) continue;
    const syntax::Object* group = syntax::dict_get(*(*mask)->dict, "G");
    // The group is tested by its own reference, so a mask shared by several graphics states is
    // walked once.
    if (group == nullptr || !enter(walk, *group)) continue;
    auto resolved = resolve_lenient(reader, *group);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    if (!*resolved) continue;
    const syntax::Stream* stream = (**resolved)->as_stream();
    if (stream == nullptr) continue;
    if (auto done = walk_nested(reader, walk, stream->dict(), depth); !done) return done;
  }
  return {};
}

// Gives the resolved stream object, or none when the entry is absent or is something other than a
// stream. A failed read is returned as an error and is thus distinct from a font without a map.
std::expected<std::optional<syntax::SharedObject>, cos::ReadError> to_unicode_stream(
    const syntax::Dictionary& font, const cos::Reader& reader) {
  const syntax::Object* value = syntax::dict_get(font, "ToUnicode");
  if (value == nullptr) return std::nullopt;
  OSMIRA_TRY(auto resolved, cos::resolve_owned(reader, *value));
  if (!resolved || !(*resolved)->is_stream()) return std::nullopt;
  return resolved;
}

namespace {

// The resources of the annotation's normal appearance: its one stream, or the stream
// of the state /AS names among several.
ReadResult<HeldDict> appearance_resources(const cos::Reader& reader, const syntax::Dictionary& annotation) {
  OSMIRA_TRY(const auto appearances, entry_dict(reader, annotation, "AP"));
  if (!appearances) return std::nullopt;
  OSMIRA_TRY(const auto normal, entry_value(reader, **appearances, "N"));
  if (!normal) return std::nullopt;
  // N is either the appearance stream itself or a dictionary of streams by state. With AS set to
  // Off, the stream under Off is taken; without AS no state can be picked and the result is none.
  const syntax::Stream* stream = (*normal)->as_stream();
  std::optional<HeldDict> chosen;
  if (stream == nullptr) {
    const syntax::Dictionary* states = (*normal)->as_dictionary();
    if (states == nullptr) return std::nullopt;
    OSMIRA_TRY(const auto state, entry_name(reader, annotation, "AS"));
    if (!state) return std::nullopt;
    OSMIRA_TRY(chosen, entry_dict(reader, *states, *state));
    // entry_dict can answer with a stream's dictionary, so the holder is checked to tell a real
    // appearance stream from a plain dictionary.
    if (!chosen || chosen->holder->as_stream() == nullptr) return std::nullopt;
    return entry_dict(reader, **chosen, "Resources");
  }
  return entry_dict(reader, stream->dict(), "Resources");
}

}  // namespace

// Covers the page resources and the normal appearances of the page's annotations, so fonts used
// just in form fields or stamps are found too. Fonts come in the order they are first met, and one
// used on several pages by reference is listed once.
std::expected<std::vector<FontRecord>, Error> shown_fonts(const cos::Reader& reader) {
  auto tree = read_page_tree(reader);
  if (!tree) return std::unexpected(std::move(tree.error()));
  FontWalk walk;
  // Needed before the first collect_fonts call, which compares each depth with it.
  walk.max_depth = reader.limits().max_tree_depth;
  for (const PageEntry& page : tree->pages) {
    OSMIRA_TRY(const auto page_dict_resources, page_resources(reader, page));
    if (page_dict_resources) {
      if (auto done = collect_fonts(reader, walk, *page_dict_resources, 0); !done)
        return std::unexpected(std::move(done.error()));
    }
    OSMIRA_TRY(const auto annotations, entry_array(reader, page.dict, "Annots"));
    if (!annotations) continue;
    // Each appearance starts again at depth 0 but shares the walk, so fonts and holders already
    // met on the page are not repeated.
    for (const syntax::Object& listed : **annotations) {
      OSMIRA_TRY(const auto annotation, resolve_dict(reader, listed));
      if (!annotation) continue;
      OSMIRA_TRY(const auto resources, appearance_resources(reader, **annotation));
      if (!resources) continue;
      if (auto done = collect_fonts(reader, walk, **resources, 0); !done)
        return std::unexpected(std::move(done.error()));
    }
  }
  // The explicit move matters: fonts is a member of a local object, not a local itself, so a plain
  // return would copy the list.
  return std::move(walk.fonts);
}

// Like shown_fonts but limited to page resources: a font that appears solely in an annotation's
// appearance is not listed here.
std::expected<std::vector<FontRecord>, Error> document_fonts(const cos::Reader& reader) {
  auto tree = read_page_tree(reader);
  if (!tree) return std::unexpected(std::move(tree.error()));
  FontWalk walk;
  walk.max_depth = reader.limits().max_tree_depth;
  for (const PageEntry& page : tree->pages) {
    OSMIRA_TRY(const auto page_dict_resources, page_resources(reader, page));
    if (!page_dict_resources) continue;
    if (auto done = collect_fonts(reader, walk, *page_dict_resources, 0); !done)
      return std::unexpected(std::move(done.error()));
  }
  return std::move(walk.fonts);
}

}  // namespace osmirapdf::model
