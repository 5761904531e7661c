#pragma once

// The sanitiser's content scrub: what the hidden-content analysis decided must go
// leaves a page's content in one pass (whole objects, glyphs of text objects,
// marked-content operators, single operations, replacement texts of property lists),
// while everything else keeps its operations, its source bytes and its appearance.
// A deleted object leaves its carried state behind, and painting is replaced by n,
// so that state and a pending clip still reach the content after it.

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "osmirapdf/content/edit/glyph_runs.hpp"
#include "osmirapdf/content/edit/splice.hpp"
#include "osmirapdf/content/page_content.hpp"

namespace osmirapdf::content {

// The glyph table of a text object and one byte per entry, 1 for a glyph to cut.
struct GlyphCut {
  std::vector<GlyphEntry> glyphs;
  std::vector<std::uint8_t> mask;
  friend bool operator==(const GlyphCut&, const GlyphCut&) = default;
};

struct ScrubRequest {
  std::set<std::uint32_t> delete_objects;  // object ids
  std::map<std::uint32_t, GlyphCut> glyph_removals;  // by object id
  // Sequences (indexes into the content's sequences) that lose their opening and EMC.
  std::set<std::size_t> unmark_sequences;
  std::set<std::uint64_t> drop_ops;  // operation indexes
  // Sequences whose inline property list loses ActualText, Alt and E.
  std::set<std::size_t> strip_alt_text;

  bool empty() const {
    return delete_objects.empty() && glyph_removals.empty() && unmark_sequences.empty() &&
           drop_ops.empty() && strip_alt_text.empty();
  }
  friend bool operator==(const ScrubRequest&, const ScrubRequest&) = default;
};

// An object the scrub left exactly as it was, and why.
struct ScrubRefusal {
  std::uint32_t id = 0;
  ContentEditRefusal reason = ContentEditRefusal::Unavailable;
  friend bool operator==(const ScrubRefusal&, const ScrubRefusal&) = default;
};

// Applies the request to the content, in object order; ids and indexes that name
// nothing are ignored. Objects that cannot be taken on their own (they clip what
// follows, or their text is drawn in a clipping mode) are listed and left alone.
std::vector<ScrubRefusal> scrub_page_content(PageContent& content, const ScrubRequest& request);

}  // namespace osmirapdf::content
