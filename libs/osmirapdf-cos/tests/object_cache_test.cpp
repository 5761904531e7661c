#include "osmirapdf/cos/reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/sources.hpp"

namespace osmirapdf::cos {
namespace {

using syntax::Object;
using syntax::SharedObject;

SharedObject text_of(std::size_t bytes) {
  return std::make_shared<const Object>(syntax::PdfString{std::string(bytes, 'x'), false});
}

bool held(ObjectCache& cache, std::size_t slot) { return cache.find(slot) != nullptr; }

TEST(ObjectCacheTest, DropsTheLeastRecentlyUsedPastItsBudget) {
  const std::size_t one = object_footprint(*text_of(1000));
  ObjectCache cache(10, 3 * one);
  for (std::size_t slot = 0; slot < 3; ++slot) cache.insert_or_assign(slot, text_of(1000));
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_EQ(cache.bytes(), 3 * one);
  // A use makes slot 0 the newest, so slot 1 is the one let go.
  ASSERT_TRUE(held(cache, 0));
  cache.insert_or_assign(3, text_of(1000));
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_FALSE(held(cache, 1));
  for (const std::size_t slot : {0u, 2u, 3u}) EXPECT_TRUE(held(cache, slot)) << slot;
  // Replacing and erasing keep the estimate exact.
  cache.insert_or_assign(2, text_of(10));
  cache.erase(3);
  EXPECT_EQ(cache.bytes(), one + object_footprint(*text_of(10)));
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.bytes(), 0u);
  EXPECT_FALSE(held(cache, 0));
}

TEST(ObjectCacheTest, KeepsWhatAReaderStillHolds) {
  const std::size_t one = object_footprint(*text_of(1000));
  ObjectCache cache(100, 2 * one);
  std::vector<SharedObject> pinned;
  for (std::size_t slot = 0; slot < 5; ++slot) {
    pinned.push_back(text_of(1000));
    cache.insert_or_assign(slot, pinned.back());
  }
  // Over budget, yet nothing can be freed.
  EXPECT_EQ(cache.size(), 5u);
  for (std::size_t slot = 5; slot < 60; ++slot) cache.insert_or_assign(slot, text_of(1000));
  for (std::size_t slot = 0; slot < 5; ++slot) EXPECT_TRUE(held(cache, slot)) << slot;
  // The unpinned ones are shed in rounds, never piling up past a quarter more.
  EXPECT_LE(cache.bytes(), 5 * one + 2 * one / 4 + one);
  // Released, the old ones go at the next round.
  pinned.clear();
  for (std::size_t slot = 60; slot < 70; ++slot) cache.insert_or_assign(slot, text_of(1000));
  EXPECT_LE(cache.bytes(), 2 * one);
  EXPECT_FALSE(held(cache, 0));
}

TEST(ObjectCacheTest, FootprintCountsWhatTheValueOwns) {
  const std::size_t empty = object_footprint(Object(syntax::Dictionary{}));
  syntax::Dictionary dict;
  syntax::dict_set_object(dict, "Data", Object(syntax::PdfString{std::string(5000, 'y'), false}));
  syntax::Array nested{Object(syntax::Array{Object(std::int64_t{1})})};
  syntax::dict_set_object(dict, "Kids", Object(std::move(nested)));
  const std::size_t full = object_footprint(Object(dict));
  EXPECT_GT(full, empty + 5000);
  EXPECT_LT(full, empty + 5000 + 1024);
  const std::size_t stream = object_footprint(Object(syntax::Stream(dict, std::string(20000, 'z'))));
  EXPECT_GT(stream, full + 20000);
}

// A reader whose cache keeps nothing answers exactly as one that keeps everything,
// warnings included, however often an object is read again.
TEST(ObjectCacheTest, AnObjectLetGoReadsTheSameAgain) {
  testing::PdfFixture pdf("%PDF-1.7\n");
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.object(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << >> >>");
  // A wrong /Length, recovered with a warning at every parse.
  pdf.object(4, "<< /Length 99 >>\nstream\nBT ET\nendstream");
  pdf.object(5, "[1 2.5 (text) /Name#20x << /K 6 0 R >>]");
  pdf.object(6, "6 0 R");
  pdf.table("/Size 7 /Root 1 0 R");
  const auto open = [&] {
    auto reader = open_reader(testing::memory_source(pdf.bytes()), OpenOptions{});
    EXPECT_TRUE(reader.has_value());
    return std::move(*reader);
  };
  Reader keeping = open();
  Reader forgetting = open();
  forgetting.object_cache = ObjectCache(forgetting.index().size(), 0);
  const auto answers = [](const Reader& reader) {
    std::string all;
    for (int round = 0; round < 3; ++round) {
      for (std::uint32_t number = 1; number <= 7; ++number) {
        auto value = resolve_reference(reader, number, 0);
        all += value ? syntax::object_to_bytes(**value) : std::string(value.error().code());
        all += ';';
      }
    }
    return all;
  };
  EXPECT_EQ(answers(forgetting), answers(keeping));
  // At most the last one read, still held by its caller when it came in.
  EXPECT_LE(forgetting.object_cache.size(), 1u);
  EXPECT_EQ(recorded_warnings(forgetting), recorded_warnings(keeping));
  EXPECT_FALSE(recorded_warnings(keeping).empty());
}

}  // namespace
}  // namespace osmirapdf::cos
