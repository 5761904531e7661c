#pragma once

// Fixtures of the font tests: a reader over objects written as PDF text, and
// dictionaries parsed from text.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/syntax/parser.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/sources.hpp"

namespace osmirapdf::text::font_testing {

// A reader over objects 2, 3, ... given as text; object 1 is a catalog.
inline cos::Reader open_objects(const std::vector<std::string>& bodies, bool strict = false) {
  osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog >>");
  for (std::size_t i = 0; i < bodies.size(); ++i)
    pdf.object(static_cast<std::uint32_t>(i + 2), bodies[i]);
  pdf.table("/Size " + std::to_string(bodies.size() + 2) + " /Root 1 0 R");
  cos::OpenOptions options;
  options.strict = strict;
  auto reader = cos::open_reader(
      osmirapdf::testing::memory_source(pdf.bytes()), options);
  EXPECT_TRUE(reader) << reader.error().message();
  return std::move(*reader);
}

// The text of a stream object holding the data unfiltered.
inline std::string stream_object(const std::string& data, const std::string& entries = "") {
  return "<< /Length " + std::to_string(data.size()) + " " + entries + " >>\nstream\n" + data +
         "\nendstream";
}

inline syntax::Dictionary dict(const std::string& text) {
  auto object = syntax::Parser(text).parse_value_at();
  EXPECT_TRUE(object && object->as_dictionary()) << text;
  return object && object->as_dictionary() ? *object->as_dictionary() : syntax::Dictionary();
}

}  // namespace osmirapdf::text::font_testing
