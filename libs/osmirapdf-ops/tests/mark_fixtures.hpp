/*
 * Builds a five-page PDF in memory, opens it as an editable document and supplies the JSON
 * arguments for marking it. A test usually passes the output of page_ids to one of the argument
 * builders, runs the result through apply, and reads the document back with items_of and
 * stream_text. Everything rests on one numbering: page n is object n + 2, its content is object n
 * + 7, and new objects start at 30. The blob IDs written as hex text must match the byte-filled
 * IDs under which five_pages stores the images.
 */
#pragma once

// Five small pages to stamp, the arguments of the marking operations over them, and
// what a test reads back: the items found on a page and the decoded streams.

#include <gtest/gtest.h>

#include <expected>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/ops/added/placed_items.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "records.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops::mark_fixtures {

using syntax::ObjectId;
using testing::read_args;
using testing::run;

// 64 hex digits spell 32 bytes, so this is the ID filled with 0x22 in five_pages, and kGifHex the
// one filled with 0x33. Nothing is stored under kUnsentHex, which lets a test name a blob that was
// never sent.
inline const std::string kPngHex(64, '2');
inline const std::string kGifHex(64, '3');
inline const std::string kUnsentHex(64, '4');

// A PNG of one opaque pixel.
inline syntax::Bytes png_pixel() {
  static constexpr char kPng[] =
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01"
      "\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\x10\x68\x50\x68"
      "\x00\x00\x02\x85\x01\x31\x2a\xbb\xad\x3c\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
  // The data contains zero bytes, so its length must come from the array's size; the 1 taken off
  // is the literal's closing null.
  return syntax::Bytes(kPng, sizeof kPng - 1);
}

// Five letter pages, objects 3 to 7, each with content of its own; with `tagged` a
// structure tree.
inline Document five_pages(bool tagged = false, bool builder = true) {
  std::map<std::uint32_t, std::string> objects{
      {1, tagged ? "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 20 0 R >>" : "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] /Count 5 >>"},
      {20, "<< /Type /StructTreeRoot /K 21 0 R /ParentTree 22 0 R /ParentTreeNextKey 0 >>"},
      {21, "<< /Type /StructElem /S /Document /P 20 0 R >>"},
      {22, "<< /Nums [] >>"},
  };
  for (std::uint32_t page = 3; page <= 7; ++page) {
    // Content streams lie five numbers above their pages: page object 3 uses 8, and 7 uses 12.
    objects[page] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(page + 5) +
                    " 0 R >>";
    objects[page + 5] = testing::stream_object("", "0 0 10 10 re f");
  }
  if (!tagged) {
    // The structure objects go when the catalog doesn't refer to them, so an untagged file has no
    // trace of a tree.
    for (const std::uint32_t number : {20, 21, 22}) objects.erase(number);
  }
  auto services = testing::ops_services();
  if (builder) services.appearance = build::appearance_builder();
  ::osmirapdf::testing::PdfFixture pdf;
  for (const auto& [number, body] : objects) pdf.object(number, body);
  // The size is above the highest object in use, 22 at most, so that objects added later start at
  // 30 whether or not the document is tagged.
  pdf.table("/Size 30 /Root 1 0 R");
  auto document = ::osmirapdf::testing::open_session(pdf.bytes(), services);
  EXPECT_TRUE(document) << (document ? "" : document.error().message());
  BlobId png{};
  png.fill(0x22);
  BlobId gif{};
  gif.fill(0x33);
  document->edit_inputs().blobs[png] = std::make_shared<const syntax::Bytes>(png_pixel());
  // This begins like a GIF but holds no picture: the blob is found, yet the image can't be shown.
  document->edit_inputs().blobs[gif] = std::make_shared<const syntax::Bytes>(syntax::Bytes("GIF89a\x01\x00\x01\x00"));
  return std::move(*document);
}

// Turns page numbers counted from 1 into a JSON list of IDs: {3, 1} gives ["p5.0","p3.0"]. Order,
// repeats and pages that don't exist are passed on as they are, which the refusal tests need.
inline std::string page_ids(std::initializer_list<int> pages) {
  std::string out = "[";
  for (const int page : pages) out += std::string(out.size() > 1 ? "," : "") + "\"p" + std::to_string(page + 2) + ".0\"";
  return out + "]";
}

// The pages and the mark are pasted in as JSON, while the ID is put in quotes without escaping.
// Any extra members in rest must end with a comma, because "modified" always follows.
inline std::string watermark_args(std::string_view id, const std::string& pages, std::string_view mark,
                           std::string_view rest = "") {
  return R"({"id":")" + std::string(id) + R"(","pages":)" + pages + R"(,"mark":)" + std::string(mark) + "," +
         std::string(rest) + R"("modified":"D:20261214170000Z"})";
}
inline constexpr std::string_view kDraft = R"({"text":{"text":"DRAFT","size":48}})";

// The slots are a JSON array of six texts or nulls, the top row before the bottom one. As above,
// rest must end with a comma.
inline std::string footer_args(std::string_view id, const std::string& pages, std::string_view slots,
                        std::string_view rest = "") {
  return R"({"id":")" + std::string(id) + R"(","pages":)" + pages + R"(,"slots":)" + std::string(slots) + "," +
         std::string(rest) + R"("modified":"D:20261214170000Z"})";
}

inline std::string bates_args(const std::string& pages, std::string_view rest) {
  return R"({"id":"bn","pages":)" + pages + R"(,"slot":"bottomRight",)" + std::string(rest) +
         R"("modified":"D:20261214170000Z"})";
}

template <OpKind K>
std::expected<OpChangeRecord, std::string> apply(Document& document, const std::string& args) {
  return run<K>(document, read_args<K>(args));
}

// Pages count from 1. The tree is read anew on each call, so the result reflects edits made so
// far; a page out of range throws in at() instead of reading past the end.
inline std::vector<PlacedItem> items_of(const Document& document, std::size_t page) {
  auto tree = model::read_page_tree(document.store().reader());
  EXPECT_TRUE(tree);
  auto items = find_placed_items(document.store(), tree->pages.at(page - 1));
  EXPECT_TRUE(items);
  return items ? *items : std::vector<PlacedItem>{};
}

// Success becomes a word of its own, so a table of cases can hold either outcome as one string.
inline std::string code_of(const std::expected<OpChangeRecord, std::string>& result) {
  return result ? "applied" : result.error();
}

// A missing object or one that isn't a stream gives "none", and a stream that can't be decoded
// gives "undecodable", so a test fails on a readable text.
inline std::string stream_text(const Document& document, ObjectId id) {
  auto value = cos::resolve_reference(document.store().reader(), id.number, id.generation);
  if (!value || !(*value)->is_stream()) return "none";
  auto data = document.store().stream_data(*(*value)->as_stream());
  return data ? *data : "undecodable";
}

}  // namespace osmirapdf::ops::mark_fixtures
