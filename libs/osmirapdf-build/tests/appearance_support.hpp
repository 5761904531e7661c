#pragma once

// What the appearance tests share: a store over a small document, and a stored form
// read back as its dictionary's text and its decoded content.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/syntax/filters.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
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

}  // namespace osmirapdf::build::testing
