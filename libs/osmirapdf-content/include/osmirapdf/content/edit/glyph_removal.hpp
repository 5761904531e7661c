#pragma once

// Glyphs taken out of a text object without moving the rest: each removed glyph
// becomes a TJ adjustment of exactly its advance, merged with the numbers beside it.
// The same pass can leave out marked-content operators and put prepared operations in
// place of others, which the sanitiser's content scrub uses for whole runs.

#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <span>
#include <vector>

#include "osmirapdf/content/edit/glyph_runs.hpp"
#include "osmirapdf/content/edit/splice.hpp"
#include "osmirapdf/content/operators.hpp"
#include "osmirapdf/content/page_content.hpp"

namespace osmirapdf::content {

// The object's operations with the glyphs whose mask byte is 1 removed, or a refusal;
// the content is never changed (the caller replaces the object's operations). The
// mask has one byte per table entry. At the positions (indexes into content.ops) of
// `drop`, marked-content operators are left out; at those of `substitutes` the mapped
// operation stands instead.
[[nodiscard]] std::expected<std::vector<ContentOp>, ContentEditRefusal> remove_glyphs(
    const PageContent& content, std::uint32_t id, std::span<const GlyphEntry> glyphs,
    std::span<const std::uint8_t> mask, const std::set<std::uint64_t>& drop = {},
    const std::map<std::uint64_t, ContentOp>& substitutes = {});

// Whether remove_glyphs would succeed.
[[nodiscard]] ContentEditResult can_remove_glyphs(const PageContent& content, std::uint32_t id,
                                                  std::span<const GlyphEntry> glyphs,
                                                  std::span<const std::uint8_t> mask);

}  // namespace osmirapdf::content
