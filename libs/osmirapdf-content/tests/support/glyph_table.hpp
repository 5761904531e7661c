#pragma once

// Glyph tables of real text objects for the text edits, as the text analysis of a
// caller would make them: the page walked with the content-object locator, each
// showing's codes and widths read through the font decoders of the text library, for
// simple fonts (one-byte codes, word spacing for code 32). Beside them, a page edited
// in a fresh store, written back and saved as an incremental update.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "osmirapdf/content/edit/glyph_runs.hpp"
#include "osmirapdf/content/load.hpp"
#include "osmirapdf/content/locator.hpp"
#include "osmirapdf/content/walk.hpp"
#include "osmirapdf/content/write_back.hpp"
#include "osmirapdf/model/page_geometry.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/text/font_decoder.hpp"
#include "osmirapdf/text/glyph_entries.hpp"
#include "support/page_edit.hpp"

namespace osmirapdf::content::testing {

// What one text showing showed, in walk order.
struct ShownGlyphs {
  std::optional<std::uint64_t> op;
  bool in_form = false;
  bool known = false;  // shown in a simple font whose decoder loaded
  std::vector<GlyphEntry> glyphs;
};

// Records each showing's glyphs; rides beside the locator in one walk.
class GlyphRecorder final : public ContentVisitor {
 public:
  explicit GlyphRecorder(const cos::Reader& reader) : reader_(reader) {}

  void text_shown(const TextShowing& showing, TextDisplacement /*moved*/) override {
    ShownGlyphs shown;
    shown.in_form = showing.form_depth > 0;
    if (const text::FontDecoder* decoder = simple_decoder(showing.state.params.font)) {
      shown.known = true;
      const auto add = [&](const syntax::PdfString& string) {
        for (const char c : string.bytes()) {
          const auto code = static_cast<std::uint8_t>(c);
          shown.glyphs.push_back(text::measured_glyph(*decoder, code, 1));
        }
      };
      if (const syntax::PdfString* string = showing.text.as_string()) add(*string);
      if (const syntax::Array* array = showing.text.as_array()) {
        for (const syntax::Object& element : *array) {
          if (const syntax::PdfString* string = element.as_string()) add(*string);
        }
      }
    }
    shown_.push_back(std::move(shown));
  }

  std::vector<ShownGlyphs> take() && { return std::move(shown_); }

 private:
  const text::FontDecoder* simple_decoder(const FontRef& font) {
    const auto* resource = std::get_if<font_ref::Resource>(&font);
    if (resource == nullptr || !resource->font) return nullptr;
    const syntax::Object& object = *resource->font;
    const syntax::Dictionary* dict =
        object.as_stream() != nullptr ? &object.as_stream()->dict() : object.as_dictionary();
    if (dict == nullptr) return nullptr;
    auto [found, fresh] = decoders_.try_emplace(resource->font.get());
    if (fresh) {
      auto loaded = text::load_font_decoder(reader_, *dict);
      if (loaded && loaded->decoder.simple() != nullptr) found->second = std::move(loaded->decoder);
      keep_.push_back(resource->font);
    }
    return found->second ? &*found->second : nullptr;
  }

  const cos::Reader& reader_;
  std::vector<ShownGlyphs> shown_;
  std::map<const syntax::Object*, std::optional<text::FontDecoder>> decoders_;
  std::vector<syntax::SharedObject> keep_;  // keeps the keys' objects alive
};

// A page's content located, with its showings' glyphs.
struct GlyphPage {
  PageContent content;
  model::PageGeometry geometry;
  std::vector<ShownGlyphs> shown;
};

inline std::optional<GlyphPage> glyph_page(const cos::Reader& reader, const model::PageTree& tree,
                                           std::size_t index, const syntax::Dictionary& page_dict) {
  const model::PageHandle page = model::page_at(tree, index);
  auto geometry = model::page_geometry(page);
  auto content = load_page_content(reader, page_dict, *page.id);
  if (!geometry || !content) return std::nullopt;
  GlyphPage located{std::move(*content), *geometry, {}};
  LocatorTarget target{located.content, {}, {}, false};
  ContentObjectLocator locator(*geometry, target);
  GlyphRecorder recorder(reader);
  PairVisitor both(locator, recorder);
  const syntax::SharedObject resources = model::inherited_resources(page).value_or(nullptr);
  auto walked = walk_content(WalkContext(reader, both), located.content.source_text, resources, ContentLocation{});
  if (!walked) return std::nullopt;
  located.shown = std::move(recorder).take();
  for (std::size_t i = 0; i < located.shown.size() && i < target.op_of_text.size(); ++i) {
    located.shown[i].op = target.op_of_text[i].op;
  }
  return located;
}

// The glyph table of a text object: none when a showing of it was not in a simple font
// or not matched to its operation.
inline std::optional<std::vector<GlyphEntry>> object_glyph_table(const GlyphPage& page,
                                                                 const ContentObject& object) {
  std::vector<GlyphEntry> table;
  for (const ShownGlyphs& shown : page.shown) {
    if (shown.in_form) continue;
    if (!shown.op) return std::nullopt;
    if (*shown.op < object.first_op || *shown.op >= object.end_op) continue;
    if (!shown.known) return std::nullopt;
    table.insert(table.end(), shown.glyphs.begin(), shown.glyphs.end());
  }
  return table;
}

// The page edited in a fresh store from base, written back and saved as an update of
// base; none when the edit answers false or the page cannot be read.
inline std::optional<std::string> saved_after_edit(const std::string& base, std::size_t index,
                                                   const std::function<bool(GlyphPage&)>& edit_page) {
  cos::ObjectStore store = open_store(base);
  auto tree = model::read_page_tree(store.reader());
  if (!tree) return std::nullopt;
  PageEdit edit = open_edit(store, index);
  auto page = glyph_page(store.reader(), *tree, index, edit.page_dict);
  if (!page || !edit_page(*page)) return std::nullopt;
  const std::vector<SegmentOutput> outputs = serialize_page_content(page->content, false);
  if (!replace_content_streams(edit, page->content.segments, outputs)) return std::nullopt;
  return saved(base, store);
}

// A one-page document drawing the content with /F1, Helvetica, whose widths the
// page's font decoder reads.
inline std::string helvetica_document(const std::string& content) {
  return document({3}, {{3, page_body("/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R")},
                        {4, stream_body(content)},
                        {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}});
}

}  // namespace osmirapdf::content::testing
