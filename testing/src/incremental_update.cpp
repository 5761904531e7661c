/*
 * Appends an incremental update to a PDF: the objects, a cross-reference table for them and a
 * trailer whose /Prev leads back to the base's own table. The bytes of the base stay as they are.
 */
#include "osmirapdf/testing/incremental_update.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "osmirapdf/syntax/serialiser.hpp"

namespace osmirapdf::testing {

namespace {

std::string pad(std::uint64_t value, std::size_t width) {
  std::string text = std::to_string(value);
  // 1234 at width 10 becomes "0000001234"; a longer number is left whole.
  return std::string(width > text.size() ? width - text.size() : 0, '0') + text;
}

}  // namespace

std::string append_update(std::string base,
                          const std::vector<std::pair<syntax::ObjectId, syntax::Object>>& objects,
                          syntax::ObjectId root, std::string_view extra_trailer_entries) {
  const std::size_t mark = base.rfind("startxref");
  EXPECT_NE(mark, std::string::npos);
  // Skips the nine letters of "startxref" and a single line-end byte, then takes the offset up to
  // the next line end.
  const std::string prev = base.substr(mark + 10, base.find_first_of("\r\n", mark + 10) - mark - 10);
  std::vector<std::pair<syntax::ObjectId, std::size_t>> offsets;
  std::uint32_t highest = root.number;
  for (const auto& [id, value] : objects) {
    // Noted before the object is appended, so it is the position of its header.
    offsets.emplace_back(id, base.size());
    base += std::to_string(id.number) + " " + std::to_string(id.generation) + " obj\n";
    base += syntax::object_to_bytes(value) + "\nendobj\n";
    highest = std::max(highest, id.number);
  }
  const std::size_t xref = base.size();
  base += "xref\n";
  for (const auto& [id, offset] : offsets) {
    // Each object gets a subsection of its own, so the numbers need not be consecutive. An entry
    // is 20 bytes, as the table format demands: 10 + 1 + 5 + 4.
    base += std::to_string(id.number) + " 1\n" + pad(offset, 10) + " " + pad(id.generation, 5) +
            " n \n";
  }
  base += "trailer\n<< /Size " + std::to_string(highest + 1) + " /Root " +
          std::to_string(root.number) + " " + std::to_string(root.generation) + " R /Prev " + prev;
  if (!extra_trailer_entries.empty()) base += " " + std::string(extra_trailer_entries);
  base += " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return base;
}

}  // namespace osmirapdf::testing
