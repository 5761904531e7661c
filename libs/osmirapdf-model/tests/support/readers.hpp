/*
 * Brings the shared fixtures into the model's test namespace and turns bare object numbers into
 * references and element ids, with generation 0 throughout.
 */
#pragma once

// The model tests' names for the shared fixtures, and ids of pages and annotations.

#include <cstdint>

#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/testing/objects.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/readers.hpp"

namespace osmirapdf::model::testing {

using osmirapdf::testing::PdfFixture;

inline syntax::Object ref(std::uint32_t number) {
  return syntax::Object(syntax::ObjectId{number, 0});
}

using osmirapdf::testing::numbered_objects;
using osmirapdf::testing::open_bytes;
using osmirapdf::testing::open_objects;
using osmirapdf::testing::open_withholding;
using osmirapdf::testing::parse;

// Needs no reader, so an expectation can name a page whose object does not exist in the document.
// For another generation, build the ObjectId directly.
inline ElementId page(std::uint32_t number) {
  return ElementId::of_object(IdKind::Page, syntax::ObjectId{number, 0});
}

inline ElementId annot(std::uint32_t number) {
  return ElementId::of_object(IdKind::Annot, syntax::ObjectId{number, 0});
}

}  // namespace osmirapdf::model::testing
