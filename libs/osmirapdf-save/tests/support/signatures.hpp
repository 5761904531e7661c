/*
 * Builds PDF bytes from a map of object numbers to bodies and opens them as an object store,
 * throwing when the fixture does not open so that tests get a plain store rather than a result to
 * check.
 */
#pragma once

// Small documents for the signature tests: a catalog as object 1 and the given
// objects, opened into an object store.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/sources.hpp"

namespace osmirapdf::save::sigtest {

inline std::string fixture_bytes(const std::map<std::uint32_t, std::string>& objects,
                                 bool broken_startxref = false) {
  osmirapdf::testing::PdfFixture pdf;
  std::uint32_t highest = 0;
  for (const auto& [number, body] : objects) {
    pdf.object(number, body);
    // The map runs in ascending order, so the last number seen is the highest. Objects 1 and 4
    // give /Size 5.
    highest = number;
  }
  // This ending has a bare trailer and no cross-reference table, so the reader has no table to
  // find the objects by.
  if (broken_startxref) {
    pdf.raw("trailer\n<< /Root 1 0 R >>\n");
    pdf.end(7);
  } else {
    pdf.table("/Size " + std::to_string(highest + 1) + " /Root 1 0 R");
  }
  return pdf.bytes();
}

inline cos::ObjectStore open_store(std::string bytes) {
  auto reader = cos::open_reader(
      osmirapdf::testing::memory_source(std::move(bytes)), {});
  if (!reader) throw std::runtime_error("fixture did not open");
  return cos::ObjectStore(std::move(*reader));
}

inline cos::ObjectStore open_objects(const std::map<std::uint32_t, std::string>& objects,
                                     bool broken_startxref = false) {
  return open_store(fixture_bytes(objects, broken_startxref));
}

}  // namespace osmirapdf::save::sigtest
