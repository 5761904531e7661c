#pragma once

// Small PDF files written by the tests: objects given as their text, with the
// cross-reference data computed from where they land.

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace osmirapdf::testing {

class PdfFixture {
 public:
  explicit PdfFixture(std::string header = "%PDF-1.7\n") : bytes_(std::move(header)) {}

  // Appends "n g obj <body> endobj" and remembers its offset.
  PdfFixture& object(std::uint32_t number, const std::string& body, std::uint16_t generation = 0) {
    offsets_[number] = {bytes_.size(), generation};
    bytes_ +=
        std::to_string(number) + " " + std::to_string(generation) + " obj\n" + body + "\nendobj\n";
    return *this;
  }

  // Appends raw bytes.
  PdfFixture& raw(const std::string& text) {
    bytes_ += text;
    return *this;
  }

  std::uint64_t offset_of(std::uint32_t number) const { return offsets_.at(number).offset; }
  std::uint64_t size() const { return bytes_.size(); }

  // A classic table of every object so far (or the given ones), with the trailer
  // entries, then startxref. Returns the table's offset.
  std::uint64_t table(const std::string& trailer_entries,
                      std::optional<std::vector<std::uint32_t>> only = std::nullopt) {
    const std::uint64_t at = bytes_.size();
    bytes_ += "xref\n";
    if (!only) bytes_ += "0 1\n0000000000 65535 f \n";
    for (const auto& [number, place] : offsets_) {
      if (only && std::find(only->begin(), only->end(), number) == only->end()) continue;
      bytes_ += std::to_string(number) + " 1\n" + pad(place.offset, 10) + " " +
                pad(place.generation, 5) + " n \n";
    }
    bytes_ += "trailer\n<< " + trailer_entries + " >>\n";
    end(at);
    return at;
  }

  // "startxref", the offset and "%%EOF".
  void end(std::uint64_t xref_offset) {
    bytes_ += "startxref\n" + std::to_string(xref_offset) + "\n%%EOF\n";
  }

  const std::string& bytes() const { return bytes_; }
  std::string& bytes() { return bytes_; }

  static std::string pad(std::uint64_t value, std::size_t width) {
    std::string text = std::to_string(value);
    return std::string(width > text.size() ? width - text.size() : 0, '0') + text;
  }

 private:
  struct Place {
    std::uint64_t offset;
    std::uint16_t generation;
  };
  std::string bytes_;
  std::map<std::uint32_t, Place> offsets_;
};

}  // namespace osmirapdf::testing
