#pragma once

// What the appearance tests share: a store over a small document, and a stored form
// read back as its dictionary's text and its decoded content.

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/build/appearance/content_writer.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/syntax/filters.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/readers.hpp"

namespace osmirapdf::build::testing {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

inline cos::ObjectStore appearance_store(std::uint32_t max_object_number = 0x7FFFFF) {
  cos::OpenOptions options;
  options.limits.max_object_number = max_object_number;
  return cos::ObjectStore(osmirapdf::testing::open_objects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}, std::move(options)));
}

struct StoredForm {
  std::string dictionary;  // as the serialiser writes it
  std::string content;     // decoded
};

inline StoredForm stored_form(const cos::ObjectStore& store, syntax::ObjectId id) {
  auto object = store.get_object(id);
  EXPECT_TRUE(object && *object);
  if (!object || !*object) return {};
  const syntax::Stream* stream = (**object)->as_stream();
  EXPECT_NE(stream, nullptr);
  if (stream == nullptr) return {};
  std::uint64_t budget = 1 << 30;
  auto decoded = syntax::decode_filters(stream->dict(), stream->data(), 1 << 30, 8, budget);
  EXPECT_TRUE(decoded);
  return {syntax::object_to_bytes(syntax::Object(stream->dict())), decoded ? decoded->bytes : ""};
}

// A stream object's text for a fixture: its data with its /Length and entries.
inline std::string stream_body(std::string_view data, std::string_view entries = "") {
  return "<< /Length " + std::to_string(data.size()) + " " + std::string(entries) + " >>\nstream\n" +
         std::string(data) + "\nendstream";
}

// A number as the content writer writes it.
inline std::string operand_text(double value) {
  std::string text;
  append_operand_number(text, narrow(value));
  return text;
}

// The fonts pdffonts lists in a saved file, sorted, each once; every one must be
// left unembedded, as the standard fonts are.
inline std::vector<std::string> unembedded_fonts(const std::string& file) {
  const auto fonts = osmirapdf::testing::cached_command({"pdffonts", file});
  EXPECT_EQ(fonts.exit_code, 0) << fonts.output;
  std::istringstream lines(fonts.output);
  std::vector<std::string> names;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("name") || line.starts_with("----")) continue;
    std::istringstream fields(line);
    std::string name, type, type_number, encoding, emb;
    fields >> name >> type >> type_number >> encoding >> emb;  // "Type 1" is two words
    names.push_back(name);
    EXPECT_EQ(emb, "no") << line;
  }
  std::ranges::sort(names);
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace osmirapdf::build::testing
