#include "osmirapdf/syntax/compact_bytes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::syntax {
namespace {

// Bytes of every kind a file holds, NUL and high bytes among them, at a given length.
Bytes sample(std::size_t length, char seed) {
  Bytes out;
  for (std::size_t i = 0; i < length; ++i) out.push_back(static_cast<char>(seed + i * 37));
  return out;
}

TEST(CompactBytesTest, KeepsBytesAndMarkAcrossCopiesMovesAndAssignments) {
  // Either side of the inline limit, and the empty value.
  for (const std::size_t length : {0u, 1u, 14u, 15u, 16u, 17u, 40u, 5000u}) {
    for (const bool mark : {false, true}) {
      SCOPED_TRACE(::testing::Message() << length << (mark ? " marked" : ""));
      const Bytes bytes = sample(length, '\0');
      CompactBytes value(bytes, mark);
      EXPECT_EQ(value.view(), bytes);
      EXPECT_EQ(value.size(), length);
      EXPECT_EQ(value.mark(), mark);
      EXPECT_EQ(value.heap_bytes(), length > CompactBytes::kInline ? length : 0);

      {
        const CompactBytes copy(value);
        EXPECT_EQ(copy, value);
        EXPECT_EQ(copy.view(), bytes);
      }
      EXPECT_EQ(value.view(), bytes);  // the copy owned its own bytes

      CompactBytes moved(std::move(value));
      EXPECT_EQ(moved.view(), bytes);
      EXPECT_EQ(moved.mark(), mark);
      EXPECT_TRUE(value.empty());

      // Assignments over a value of the other storage and mark.
      CompactBytes target(sample(length > CompactBytes::kInline ? 3 : 30, 'x'), !mark);
      target = moved;
      EXPECT_EQ(target, moved);
      CompactBytes other(sample(length > CompactBytes::kInline ? 30 : 3, 'y'), !mark);
      other = std::move(target);
      EXPECT_EQ(other.view(), bytes);
      EXPECT_EQ(other.mark(), mark);
      const CompactBytes& self = other;
      other = self;
      EXPECT_EQ(other.view(), bytes);
    }
  }
}

TEST(CompactBytesTest, EqualityTakesTheMarkAndEveryByte) {
  EXPECT_NE(CompactBytes("abc", false), CompactBytes("abc", true));
  EXPECT_NE(CompactBytes(sample(20, 'a')), CompactBytes(sample(19, 'a')));
  Bytes last = sample(20, 'a');
  last.back() ^= 1;
  EXPECT_NE(CompactBytes(sample(20, 'a')), CompactBytes(last));
  EXPECT_EQ(CompactBytes(Bytes(3, '\0')), CompactBytes(Bytes(3, '\0')));
  EXPECT_NE(CompactBytes(Bytes(3, '\0')), CompactBytes(Bytes(2, '\0')));
}

TEST(CompactBytesTest, NamesAndStringsKeepTheirValuesInTheSmallerLayout) {
  // Names order bytewise, high bytes after ASCII, as the dictionary helpers and
  // sorted name lists expect.
  std::vector<Name> names{Name("b"), Name("\xe9"), Name("ab"), Name("B"), Name("a"),
                          Name("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), Name("ABCDEFGHIJKLMNOPQRSTUVWXY")};
  std::sort(names.begin(), names.end());
  std::vector<Bytes> sorted;
  for (const Name& name : names) sorted.push_back(name.to_bytes());
  EXPECT_EQ(sorted, (std::vector<Bytes>{"ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "B",
                                        "a", "ab", "b", "\xe9"}));
  const PdfString long_hex(sample(64, '\x80'), true);
  const Object held{long_hex};
  EXPECT_EQ(held.as_string()->bytes(), sample(64, '\x80'));
  EXPECT_TRUE(held.as_string()->hex());
  EXPECT_NE(held, Object(PdfString(sample(64, '\x80'))));
}

}  // namespace
}  // namespace osmirapdf::syntax
