#pragma once

// Readers over small PDF files written by the tests. Header-only: only suites that
// link the file reader include it.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/limits.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/cos/xref.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/sources.hpp"

namespace osmirapdf::testing {

struct ReaderOptions {
  bool strict = false;
  cos::Limits limits;
};

// The fixture's objects, one per entry of `bodies` numbered from 1, with a table
// and a trailer whose /Root is object 1.
inline PdfFixture numbered_objects(const std::vector<std::string>& bodies) {
  PdfFixture pdf;
  for (std::size_t i = 0; i < bodies.size(); ++i)
    pdf.object(static_cast<std::uint32_t>(i + 1), bodies[i]);
  pdf.table("/Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R");
  return pdf;
}

inline cos::Reader open_bytes(std::string bytes, cos::OpenOptions options = {}) {
  auto reader = cos::open_reader(memory_source(std::move(bytes)), options);
  if (!reader) throw std::runtime_error("fixture does not open: " + reader.error().message());
  return std::move(*reader);
}

// Objects 1, 2, ... as given; object 1 is the catalog.
inline cos::Reader open_objects(const std::vector<std::string>& bodies,
                                cos::OpenOptions options = {}) {
  return open_bytes(numbered_objects(bodies).bytes(), std::move(options));
}

// A reader over objects 1, 2, ... (object 1 the catalog) whose byte source has not
// delivered the object `withheld` yet, so that loading it answers data-pending. The
// object is written last, past the first chunk the source is read in.
inline cos::Reader open_withholding(const std::vector<std::string>& bodies,
                                    std::uint32_t withheld) {
  PdfFixture pdf;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    const auto number = static_cast<std::uint32_t>(i + 1);
    if (number != withheld) pdf.object(number, bodies[i]);
  }
  pdf.raw("%" + std::string(cos::kSourceChunkSize, ' ') + "\n");
  const std::uint64_t cut = pdf.size();
  pdf.object(withheld, bodies.at(withheld - 1));

  cos::XrefChain chain;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    const auto number = static_cast<std::uint32_t>(i + 1);
    chain.entries[number] = cos::XrefInUse{pdf.offset_of(number), 0};
  }
  syntax::dict_set_object(chain.trailer, "Root", syntax::Object(syntax::ObjectId{1, 0}));
  auto partial = std::make_shared<cos::PartialByteSource>(pdf.size());
  partial->supply(0, std::string_view(pdf.bytes()).substr(0, cut));
  auto reader = cos::new_reader(
      cos::OpeningContext{"1.7", cos::share_source(std::move(partial)), cos::Limits{}, false},
      std::move(chain), std::nullopt, cos::WarningSink{});
  if (!reader) throw std::runtime_error("fixture does not open: " + reader.error().message());
  return std::move(*reader);
}

// Objects 1, 2, ... as given, each found at the offset where it lands, with no
// cross-reference data or trailer written: the reader is made from the offsets.
inline cos::Reader reader_over(const std::vector<std::string>& bodies, ReaderOptions options = {}) {
  PdfFixture pdf;
  cos::XrefChain chain;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    const auto number = static_cast<std::uint32_t>(i + 1);
    pdf.object(number, bodies[i]);
    chain.entries[number] = cos::XrefInUse{pdf.offset_of(number), 0};
  }
  auto source = memory_source(pdf.bytes());
  auto reader = cos::new_reader(
      cos::OpeningContext{"1.7", std::move(source), options.limits, options.strict},
      std::move(chain), std::nullopt, cos::WarningSink{});
  if (!reader) throw std::runtime_error("fixture does not open: " + reader.error().message());
  return std::move(*reader);
}

}  // namespace osmirapdf::testing
