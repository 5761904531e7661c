// Takes arbitrary bytes as a font program (the first byte picks the embedding
// permissions and a variation setting), gives it a slot of a font set, encodes a few
// characters in it and embeds it into a one-page document; then reads the same bytes
// as a font file sent with a text edit and draws new text with it as a fallback.
// Only font and operation errors may come out; the sanitizers watch the rest.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_target.hpp"
#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/ops/text/font_chain.hpp"
#include "osmirapdf/ops/text/font_file.hpp"
#include "osmirapdf/text/added_text.hpp"
#include "osmirapdf/text/font_embedding.hpp"

namespace font_embed_fuzz {

namespace {

using namespace osmirapdf;

constexpr std::string_view kDocument =
    "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
    "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\ntrailer\n<< /Size 3 /Root 1 0 R >>\n";

// The bytes as a text edit's fallback behind a run font that shows nothing.
void draw_as_fallback(const syntax::Bytes& bytes) {
  (void)ops::read_font_file(bytes);
  ops::Blobs blobs;
  BlobId id{};
  blobs[id] = std::make_shared<const syntax::Bytes>(bytes);
  auto chain = ops::build_font_chain(blobs, "ABCDEF+Fuzz-Bold", {id, build::StandardFont::Times});
  if (!chain) return;
  ops::DecodedFont run;
  run.plan.font_class = text::FontReuseClass::NoMappedText;
  auto segments = ops::split_text_by_font("A \xC3\xA9\xE2\x86\x92 a", run, "ABCDEF+Fuzz-Bold", *chain);
  if (!segments) return;
  for (const ops::TextSegment& segment : *segments) {
    if (segment.uses_chain) (void)ops::encode_with_chain_font(*chain, segment.chain_index, segment.text);
  }
}

}  // namespace

OSMIRA_FUZZ_TARGET(font_embed)(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t choice = data[0];
  auto reader = cos::open_reader(
      cos::share_source(std::make_shared<cos::MemoryByteSource>(syntax::Bytes(kDocument))), {});
  if (!reader) return 0;
  cos::ObjectStore store(std::move(*reader));

  text::FontHandle handle;
  handle.source = std::make_shared<const text::FontSource>(
      syntax::Bytes(reinterpret_cast<const char*>(data + 1), size - 1), (choice >> 4) & 1);
  handle.layout.postscript_name = "Fuzz";
  handle.layout.glyph_count = 0xFFFF;
  handle.layout.units_per_em = (choice & 8) != 0 ? 0 : 1000;
  handle.layout.fs_type = (choice & 1) != 0 ? 0x0100 : 0;
  if ((choice & 2) != 0) {
    auto settings = std::make_shared<std::vector<text::VariationSetting>>();
    settings->push_back({{'w', 'g', 'h', 't'}, (choice & 4) != 0 ? 700.0f : 400.0f});
    handle.settings = settings;
  }

  text::FontSet set;
  const auto ref = text::add_font(set, handle);
  if (!ref) return 0;
  for (const std::string_view piece : {"A", "a", "\xC3\xA9", " ", "\xF0\x90\x8C\x80", "a"})
    (void)text::encode_text(set, ref->slot, ref->set_id, piece);
  auto& slot = std::get<text::ProgramSlot>(set.slots[0]);
  slot.used = true;
  auto reserved = store.reserve_object_number();
  if (!reserved) return 0;
  slot.reserved = *reserved;
  (void)text::embed_font(set, store);
  draw_as_fallback(syntax::Bytes(reinterpret_cast<const char*>(data + 1), size - 1));
  return 0;
}

}  // namespace font_embed_fuzz
