#pragma once

// Small documents for the page edit tests: pages written from their content text,
// opened into an object store, and the store's changes saved as an update that the
// trusted tools can read.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "osmirapdf/content/write/page_edit.hpp"
#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/cos/stream_data.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/testing/incremental_update.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/sources.hpp"

namespace osmirapdf::content::testing {

inline cos::ObjectStore open_store(const std::string& bytes) {
  auto reader =
      cos::open_reader(osmirapdf::testing::memory_source(bytes), {});
  if (!reader) throw std::runtime_error(reader.error().message());
  return cos::ObjectStore(std::move(*reader));
}

// "<< /Length n >> stream ... endstream" of the text.
inline std::string stream_body(const std::string& text, const std::string& entries = "") {
  return "<< /Length " + std::to_string(text.size()) + entries + " >>\nstream\n" + text +
         "\nendstream";
}

// A document whose catalog is 1 and page tree root 2, with the extra objects given as
// (number, body); the pages are the numbers in kids. Object 2 carries pages_entries.
inline std::string document(const std::vector<std::uint32_t>& kids,
                            const std::vector<std::pair<std::uint32_t, std::string>>& objects,
                            const std::string& pages_entries = "") {
  osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string list;
  for (const std::uint32_t kid : kids) list += std::to_string(kid) + " 0 R ";
  pdf.object(2, "<< /Type /Pages /Kids [" + list + "] /Count " + std::to_string(kids.size()) +
                    pages_entries + " >>");
  std::uint32_t highest = 2;
  for (const auto& [number, body] : objects) {
    pdf.object(number, body);
    highest = std::max(highest, number);
  }
  pdf.table("/Size " + std::to_string(highest + 1) + " /Root 1 0 R");
  return pdf.bytes();
}

// "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] ... >>".
inline std::string page_body(const std::string& entries) {
  return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] " + entries + " >>";
}

inline model::PageEntry page_entry(const cos::ObjectStore& store, std::size_t index) {
  auto tree = model::read_page_tree(store.reader());
  if (!tree || index >= tree->pages.size()) throw std::runtime_error("no such page");
  return tree->pages[index];
}

inline PageEdit open_edit(cos::ObjectStore& store, std::size_t index) {
  auto edit = open_page_edit(store, page_entry(store, index));
  if (!edit) throw std::runtime_error(edit.error().message());
  return std::move(*edit);
}

// All pages of a short document, else the first, second, middle and last.
inline std::vector<std::size_t> sampled_pages(std::size_t count) {
  if (count <= 8) {
    std::vector<std::size_t> all(count);
    for (std::size_t i = 0; i < count; ++i) all[i] = i;
    return all;
  }
  return {0, 1, count / 2, count - 1};
}

// The current value of an object.
inline syntax::Object object_at(const cos::ObjectStore& store, syntax::ObjectId id) {
  auto value = store.get_object(id);
  if (!value || !*value) throw std::runtime_error("no object");
  return ***value;
}

// The decoded data of a stream object.
inline std::string stream_text(const cos::ObjectStore& store, syntax::ObjectId id) {
  const syntax::Object value = object_at(store, id);
  if (!value.is_stream()) throw std::runtime_error("not a stream");
  auto data = store.stream_data(*value.as_stream());
  if (!data) throw std::runtime_error(data.error().message());
  return *data;
}

// Every object the store created or replaced, as an update of base, whose objects
// all have generation 0.
inline std::string saved(const std::string& base, const cos::ObjectStore& store) {
  std::vector<std::pair<syntax::ObjectId, syntax::Object>> objects;
  for (const std::uint32_t number : store.state().slot_numbers()) {
    const cos::OverlaySlot* slot = store.state().slot(number);
    if (slot->kind() == cos::OverlaySlot::Kind::Deleted) continue;
    objects.emplace_back(syntax::ObjectId{number, 0}, *slot->value());
  }
  const syntax::ObjectId root = *syntax::dict_get(store.trailer(), "Root")->as_reference();
  return osmirapdf::testing::append_update(base, objects, root);
}

// The file decrypted and without object streams, so that an update of it can be
// written by hand: one copy, made once, serves every corpus test that edits the file.
inline osmirapdf::testing::MadeCopy flattened_copy(const std::filesystem::path& source) {
  return osmirapdf::testing::qpdf_copy(source, {"--decrypt", "--object-streams=disable"});
}

}  // namespace osmirapdf::content::testing
