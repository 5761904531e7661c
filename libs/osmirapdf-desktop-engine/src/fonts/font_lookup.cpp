/*
 * Answers a system font query with the bytes of the closest face the desktop program offers. The
 * query's name is reduced to a plain family name and widened to a list of related families, and
 * the best face is picked by charset, weight and slant. Its bytes come from a small cache or,
 * failing that, from a request through the linked provider. The provider pointer and the cache
 * have separate locks, each held only briefly. Until a provider is linked and has its font list,
 * each query finds nothing.
 */
#include "osmirapdf/engine/fonts/font_lookup.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

#include "osmirapdf/engine/loop/read_registry.hpp"

namespace osmirapdf::engine {

namespace {

bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool style_suffix(std::string_view part) {
  static constexpr std::array<std::string_view, 7> kStyles = {
      "Bold", "Italic", "BoldItalic", "Oblique", "BoldOblique", "Regular", "Roman"};
  return std::ranges::any_of(kStyles,
                             [&](std::string_view style) { return equals_ignoring_case(part, style); });
}

// Families stand in order of preference; a row with fewer than five leaves the rest as empty
// views, which families_to_try skips.
struct FamilyRow {
  std::string_view name;
  std::array<std::string_view, 5> families;
};

// The standard families first, then the free families drawn to the same metrics.
constexpr std::array<FamilyRow, 7> kFamilyRows = {{
    {"helvetica", {"helvetica", "arial", "liberationsans", "nimbussans", "nimbussansl"}},
    {"arial", {"arial", "helvetica", "liberationsans", "nimbussans"}},
    {"times", {"times", "timesnewroman", "liberationserif", "nimbusroman", "nimbusromanno9l"}},
    {"timesroman", {"times", "timesnewroman", "liberationserif", "nimbusroman"}},
    {"timesnewroman", {"timesnewroman", "times", "liberationserif"}},
    {"courier", {"courier", "couriernew", "liberationmono", "nimbusmonops", "nimbusmono"}},
    {"couriernew", {"couriernew", "courier", "liberationmono"}},
}};

// The bit a face must carry in its charsets, and whether any family will do when none of the
// wanted ones qualifies.
struct CharsetRule {
  std::uint8_t required_bit = 0;  // 0: the set requires none
  bool any_family = false;
};

// Symbol and the East Asian sets may fall back to any face with their bit, since coverage matters
// more there than the name. Ansi and OtherScript need a family match.
CharsetRule charset_rule(render::FontCharset charset) {
  using Set = render::FontCharset;
  switch (charset) {
    case Set::Ansi:
      return {0x01, false};
    case Set::Symbol:
      return {0x02, true};
    case Set::ShiftJis:
      return {0x04, true};
    case Set::Hangeul:
      return {0x20, true};
    case Set::Gb2312:
      return {0x08, true};
    case Set::Big5:
      return {0x10, true};
    case Set::OtherScript:
      return {0, false};
  }
  return {0, false};
}

// The best qualifying face among those `take` admits; the earlier one on a tie.
template <class Take>
std::optional<std::size_t> best_face(std::span<const protocol::FontFace> faces,
                                     const render::SystemFontQuery& query, CharsetRule rule,
                                     Take&& take) {
  std::optional<std::size_t> best;
  long best_score = 0;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    const auto& face = faces[i];
    if (rule.required_bit != 0 && (face.charsets & rule.required_bit) == 0) continue;
    if (!take(i)) continue;
    // Lower is better. For a query of weight 700 in italic, an italic face of 400 scores 300 and
    // an upright one of 700 scores 1000, so the italic face wins.
    const long score = std::labs(static_cast<long>(face.weight) - query.weight) +
                       (face.italic != query.italic ? 1000 : 0);
    if (!best || score < best_score) {
      best = i;
      best_score = score;
    }
  }
  return best;
}

}  // namespace

// Cuts everything from the first comma, then strips style endings one by one from the right, and
// keeps only ASCII letters and digits in lower case. "Arial-BoldItalic,Bold" becomes "arial" and
// "Foo-Bar-Bold" becomes "foobar", as "Bar" is no style.
std::string normalize_font_name(std::string_view name) {
  name = name.substr(0, name.find(','));
  for (auto hyphen = name.rfind('-'); hyphen != std::string_view::npos; hyphen = name.rfind('-')) {
    if (!style_suffix(name.substr(hyphen + 1))) break;
    name = name.substr(0, hyphen);
  }
  std::string normalized;
  normalized.reserve(name.size());
  for (const char c : name) {
    if (ascii_letter(c) || ascii_digit(c)) normalized.push_back(ascii_lower(c));
  }
  return normalized;
}

// A name outside the table is tried as itself. That view points into the argument, so the caller
// must keep the string alive while using the result.
std::vector<std::string_view> families_to_try(const std::string& normalized) {
  for (const auto& row : kFamilyRows) {
    if (row.name != normalized) continue;
    std::vector<std::string_view> families;
    for (const auto family : row.families) {
      if (!family.empty()) families.push_back(family);
    }
    return families;
  }
  return {normalized};
}

std::optional<std::size_t> choose_font_face(std::span<const protocol::FontFace> faces,
                                            const render::SystemFontQuery& query) {
  const CharsetRule rule = charset_rule(query.charset);
  // Normalized once for all faces and in the same order, so an index into one list is valid in the
  // other.
  std::vector<std::string> families;
  families.reserve(faces.size());
  for (const auto& face : faces) families.push_back(normalize_font_name(face.family));
  const std::string wanted = normalize_font_name(query.name);
  // Family order outranks the score: a face of an earlier family wins even when a later family has
  // a closer weight.
  for (const auto family : families_to_try(wanted)) {
    if (auto face = best_face(faces, query, rule,
                              [&](std::size_t i) { return families[i] == family; })) {
      return face;
    }
  }
  if (rule.any_family) return best_face(faces, query, rule, [](std::size_t) { return true; });
  return std::nullopt;
}

void FontLookup::link(std::shared_ptr<FontProvider> provider) {
  const std::lock_guard lock(link_mutex_);
  // The first provider linked stays; later calls change nothing.
  if (!provider_) provider_ = std::move(provider);
}

std::shared_ptr<FontProvider> FontLookup::provider() const {
  const std::lock_guard lock(link_mutex_);
  return provider_;
}

std::shared_ptr<const syntax::Bytes> FontLookup::cached(std::uint32_t face) const {
  const std::lock_guard lock(cache_mutex_);
  const auto found =
      std::ranges::find_if(cache_, [&](const CachedFile& file) { return file.face == face; });
  // The shared pointer keeps the bytes alive for the caller even if the entry is dropped from the
  // cache meanwhile.
  return found == cache_.end() ? nullptr : found->bytes;
}

void FontLookup::keep(std::uint32_t face, std::shared_ptr<const syntax::Bytes> bytes) {
  const std::lock_guard lock(cache_mutex_);
  // Two threads may fetch the same face at once, as the lock is free during the request; erasing
  // first leaves one entry per face. New entries go to the front and the oldest drop off the back.
  std::erase_if(cache_, [&](const CachedFile& file) { return file.face == face; });
  cache_.push_front(CachedFile{face, std::move(bytes)});
  while (cache_.size() > kCachedFontFiles) cache_.pop_back();
}

std::optional<render::SystemFont> FontLookup::find_system_font(
    const render::SystemFontQuery& query) {
  const auto linked = provider();
  if (!linked) return std::nullopt;
  const auto faces = linked->fonts();
  if (!faces) return std::nullopt;
  const auto chosen = choose_font_face(*faces, query);
  if (!chosen) return std::nullopt;
  const protocol::FontFace& face = (*faces)[*chosen];
  auto bytes = cached(face.id);
  if (!bytes) {
    // The cache's lock is not held while the desktop program is asked.
    auto fetched = linked->reads().request_font(face.id);
    if (!fetched) {
      linked->reads().diagnose(fmt::format("font face {} unavailable: {}", face.id,
                                           ask_failure_text(fetched.error(), kAnswerTimeout)));
      return std::nullopt;
    }
    bytes = std::make_shared<const syntax::Bytes>(std::move(*fetched));
    keep(face.id, bytes);
  }
  // The identifier handed out is the face's id plus one, so face 0 is given as 1.
  return render::SystemFont{face.family, *bytes, face.id + 1};
}

}  // namespace osmirapdf::engine
