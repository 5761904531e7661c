// Writes the page text of each PDF named on the command line as the engine extracts
// it (what lies on the page, spans joined), one page after another with a form feed
// after each, as pdftotext does: replacement_survey.py holds it against the peers.
// With --unmapped, lists instead every font and code that gave no text, with what the
// font dictionary says of its kind, program and encoding, to tell the causes apart.

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "bench_support.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/text/font_cache.hpp"
#include "osmirapdf/text/page_text.hpp"

namespace {

using namespace osmirapdf;

// Gives one word for the entry, following a reference if there is one. An absent entry is "-" and
// one that can't be resolved is "?", so the two stay apart in the listing. A name gives its own
// bytes and other values only their kind: an Encoding of /WinAnsiEncoding prints that name, one
// written as a dictionary with Differences prints "dict".
std::string name_entry(const cos::Reader& reader, const syntax::Dictionary& dict,
                       std::string_view key) {
  const syntax::Object* value = syntax::dict_get(dict, key);
  if (value == nullptr) return "-";
  auto resolved = cos::resolve(reader, *value);
  if (!resolved) return "?";
  if (const syntax::Name* name = (*resolved)->as_name()) return name->to_bytes();
  if ((*resolved)->as_stream() != nullptr) return "stream";
  if ((*resolved)->as_dictionary() != nullptr) return "dict";
  return "other";
}

// The pointer returned leads into the object that keep holds, so keep must outlive it and must not
// be reused while it is needed. Null covers an absent entry, one that can't be resolved, an empty
// array and a value of another type.
const syntax::Dictionary* dict_entry(const cos::Reader& reader, const syntax::Dictionary& dict,
                                     std::string_view key, syntax::SharedObject& keep) {
  const syntax::Object* value = syntax::dict_get(dict, key);
  if (value == nullptr) return nullptr;
  auto resolved = cos::resolve(reader, *value);
  if (!resolved) return nullptr;
  keep = resolved->share();
  if (const syntax::Dictionary* found = keep->as_dictionary()) return found;
  // A stream answers with its own dictionary, which lets font_facts read the Subtype of an
  // embedded font program.
  if (const syntax::Stream* stream = keep->as_stream()) return &stream->dict();
  // DescendantFonts is an array holding a single font, so the first element stands for the whole.
  if (const syntax::Array* array = keep->as_array(); array != nullptr && !array->empty()) {
    auto first = cos::resolve(reader, array->front());
    if (!first) return nullptr;
    // This may release the array itself, so array must not be read after it.
    keep = first->share();
    return keep->as_dictionary();
  }
  return nullptr;
}

// Subtype, the program's kind, ToUnicode and Encoding of a font, in one line.
std::string font_facts(const cos::Reader& reader, const syntax::Dictionary& font) {
  std::string facts = name_entry(reader, font, "Subtype");
  // A Type0 font has no descriptor of its own; its descendant carries it. ToUnicode and Encoding
  // are still read from the outer font below.
  const syntax::Dictionary* described = &font;
  syntax::SharedObject descendant_keep;
  if (facts == "Type0") {
    described = dict_entry(reader, font, "DescendantFonts", descendant_keep);
    if (described == nullptr) return facts + " no-descendant";
    facts += "/" + name_entry(reader, *described, "Subtype");
    // The ordering tells which character collection the CIDs belong to, such as Japan1 or
    // Identity. If a step on the way to it fails, the line simply goes without it.
    if (const syntax::Object* info = syntax::dict_get(*described, "CIDSystemInfo")) {
      if (auto resolved = cos::resolve(reader, *info); resolved && (*resolved)->as_dictionary()) {
        const syntax::Dictionary& system = *(*resolved)->as_dictionary();
        if (const syntax::Object* ordering = syntax::dict_get(system, "Ordering")) {
          if (const syntax::PdfString* text = ordering->as_string())
            facts += " ordering=" + std::string(text->bytes().begin(), text->bytes().end());
        }
      }
    }
  }
  // Needs a holder of its own, since described may point into what descendant_keep holds.
  syntax::SharedObject descriptor_keep;
  const syntax::Dictionary* descriptor =
      dict_entry(reader, *described, "FontDescriptor", descriptor_keep);
  std::string program = "none";
  if (descriptor != nullptr) {
    // Gives for example "FontFile3/CIDFontType0C", or "FontFile2/-" when the stream names no
    // Subtype. If several keys are present the last one wins; "none" remains for a font that isn't
    // embedded.
    for (const char* key : {"FontFile", "FontFile2", "FontFile3"}) {
      if (syntax::dict_get(*descriptor, key) == nullptr) continue;
      program = key;
      syntax::SharedObject stream_keep;
      if (const syntax::Dictionary* stream = dict_entry(reader, *descriptor, key, stream_keep))
        program += "/" + name_entry(reader, *stream, "Subtype");
    }
  }
  facts += " program=" + program;
  facts += " tounicode=" + name_entry(reader, font, "ToUnicode");
  facts += " encoding=" + name_entry(reader, font, "Encoding");
  return facts;
}

}  // namespace

int main(int argc, char** argv) {
  const bool unmapped = argc == 3 && std::string_view(argv[1]) == "--unmapped";
  if (argc != 2 && !unmapped) {
    std::fprintf(stderr, "usage: page_text_survey [--unmapped] FILE.pdf\n");
    return 2;
  }
  const std::filesystem::path file = argv[argc - 1];
  auto reader =
      cos::open_reader(cos::share_source(std::make_shared<bench::FileByteSource>(file)), {});
  if (!reader) {
    std::fprintf(stderr, "page_text_survey: %s does not open\n", argv[1]);
    return 1;
  }
  // The reader is moved into the document here, so later lookups go through document.reader().
  const Document document(cos::ObjectStore(std::move(*reader)), DocumentServices{});
  auto tree = model::read_page_tree(document.reader());
  if (!tree) {
    std::fprintf(stderr, "page_text_survey: %s has no page tree\n", argv[1]);
    return 1;
  }
  // One cache serves all pages, and the --unmapped branch takes its decoders from it too.
  text::FontCache& fonts = text::page_text_fonts(document);
  // (font, code, page) -> glyphs, for --unmapped.
  std::map<std::tuple<std::string, std::uint32_t, std::size_t>, std::size_t> missing;
  std::map<std::string, std::string> facts;
  std::map<std::pair<std::string, std::uint32_t>, std::string> names;
  for (std::size_t i = 0; i < tree->pages.size(); ++i) {
    auto page = text::extract_page_text(document, fonts, model::page_at(*tree, i));
    if (page && unmapped) {
      for (const text::GlyphRecord& glyph : page->glyphs.all()) {
        // These three bytes are U+FFFD in UTF-8, the replacement character that marks a glyph
        // without text.
        if (page->glyphs.text(glyph) != "\xEF\xBF\xBD") continue;
        const text::GlyphContext& context = page->glyphs.context(glyph);
        // 0 marks a font with no object number; PDF reserves object 0, so it can't clash with a
        // real font.
        const std::uint32_t object = context.font_object ? context.font_object->number : 0;
        const std::string key = std::to_string(object) + " " + *context.font_name;
        // Turns false only once a glyph name has been stored. Codes of composite fonts never get
        // one and stay fresh, so facts needs its own check to describe each font once.
        const bool fresh = !names.contains({key, glyph.code});
        // The page is part of the key, counted from 1: a code missing on three pages gives three
        // lines.
        ++missing[{key, glyph.code, i + 1}];
        if (fresh && !facts.contains(key) && context.font_object) {
          auto font = cos::resolve(document.reader(),
                                   syntax::Object(syntax::ObjectId{object, context.font_object->generation}));
          if (font && (*font)->as_dictionary())
            facts[key] = font_facts(document.reader(), *(*font)->as_dictionary());
        }
        if (fresh && context.font_object) {
          const syntax::ObjectId id{object, context.font_object->generation};
          auto font = cos::resolve(document.reader(), syntax::Object(id));
          if (font && (*font)->as_dictionary()) {
            auto decoder = text::cached_font_decoder(fonts, document.reader(),
                                                     text::FontKey::of_object(id),
                                                     *(*font)->as_dictionary());
            // Only simple fonts have glyph names by code, and their codes are one byte; the bound
            // guards the index. "(none)" means the decoder has no name for the code, while "-" in
            // the output means no name was looked up successfully.
            if (decoder && (*decoder)->simple() != nullptr && glyph.code < 256) {
              const auto& name = (*decoder)->simple()->glyph_names[glyph.code];
              names[{key, glyph.code}] = name ? *name : "(none)";
            }
          }
        }
      }
      continue;
    }
    if (page) {
      // Must run before the spans are read. The --unmapped branch has already left the loop body,
      // so its counts include glyphs that lie off the page.
      text::keep_text_on_page(*page);
      // A glyph mapped to a form feed must not cut the page.
      for (const text::ExtractedSpan& span : page->spans)
        for (const char c : span.text) std::cout << (c == '\f' ? ' ' : c);
    }
    // Written even when extraction failed, so that the pages after it keep their position for the
    // comparison.
    std::cout << '\f';
  }
  // Sorted by key as text, then code, then page, so font "10 ..." comes before "9 ...". A font
  // without recorded facts ends its line with an empty string.
  for (const auto& [where, glyphs] : missing) {
    const auto& [key, code, page] = where;
    const auto name = names.find({key, code});
    std::cout << key << " code " << code << " name "
              << (name != names.end() ? name->second : std::string("-")) << " page " << page
              << " glyphs " << glyphs << " " << facts[key] << "\n";
  }
  return 0;
}
