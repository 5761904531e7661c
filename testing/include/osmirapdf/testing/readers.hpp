#pragma once

// Readers over small PDF files written by the tests. Header-only: only suites that
// link the file reader include it.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/limits.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/cos/xref.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"

namespace osmirapdf::testing {

struct ReaderOptions {
  bool strict = false;
  cos::Limits limits;
};

// Objects 1, 2, ... as given, each found at the offset where it lands, with no
// cross-reference data or trailer written: the reader is made from the offsets.
inline cos::Reader reader_over(const std::vector<std::string>& bodies, ReaderOptions options = {}) {
  cos::testing::PdfFixture pdf;
  cos::XrefChain chain;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    const auto number = static_cast<std::uint32_t>(i + 1);
    pdf.object(number, bodies[i]);
    chain.entries[number] = cos::XrefInUse{pdf.offset_of(number), 0};
  }
  auto source = cos::share_source(std::make_shared<cos::MemoryByteSource>(pdf.bytes()));
  auto reader = cos::new_reader(
      cos::OpeningContext{"1.7", std::move(source), options.limits, options.strict},
      std::move(chain), std::nullopt, cos::WarningSink{});
  if (!reader) throw std::runtime_error("fixture does not open: " + reader.error().message());
  return std::move(*reader);
}

}  // namespace osmirapdf::testing
