/*
 * Cleans author names for XML text and drops those left empty, taking one at a time from a span
 * that shrinks as it is read.
 */
#include "osmirapdf/ops/metadata/authors.hpp"

#include "osmirapdf/ops/metadata/xmp_edit.hpp"

namespace osmirapdf::ops {

std::optional<std::string> clean_author(std::string_view author) {
  std::string cleaned = clean_xml_text(author);
  if (cleaned.empty()) return std::nullopt;
  return cleaned;
}

std::optional<std::string> next_author(std::span<const std::string>& rest) {
  while (!rest.empty()) {
    std::optional<std::string> author = clean_author(rest.front());
    // The name is consumed before it is tested, so a dropped one can't be read again and hold up
    // the loop.
    rest = rest.subspan(1);
    if (author) return author;
  }
  return std::nullopt;
}

std::vector<std::string> written_authors(std::span<const std::string> authors) {
  std::vector<std::string> written;
  while (auto author = next_author(authors)) written.push_back(std::move(*author));
  return written;
}

}  // namespace osmirapdf::ops
