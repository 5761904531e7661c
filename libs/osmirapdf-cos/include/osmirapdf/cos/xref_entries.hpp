#pragma once

// What the cross-reference sections say about each object number, merged by number.
// The entries are one sorted array of rows, not a tree: a large file lists hundreds
// of thousands, which the opener builds, walks several times and hands to the index
// whole, and a node per entry would cost an allocation each and a cache miss per
// step. Sections are turned into entries in bulk (sorted once), since inserting rows
// one by one in an order a file chooses could cost a move of the whole array each.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <variant>
#include <vector>

namespace osmirapdf::cos {

// What a section says about one object number.
struct XrefFree {
  friend bool operator==(const XrefFree&, const XrefFree&) = default;
};
// An uncompressed object: the offset of its "n g obj" header.
struct XrefInUse {
  std::uint64_t offset = 0;
  std::uint16_t generation = 0;
  friend bool operator==(const XrefInUse&, const XrefInUse&) = default;
};
// An object inside an object stream; its generation is 0.
struct XrefCompressed {
  std::uint32_t container = 0;
  std::uint32_t index = 0;
  friend bool operator==(const XrefCompressed&, const XrefCompressed&) = default;
};

using XrefEntry = std::variant<XrefFree, XrefInUse, XrefCompressed>;

// One row per number, ascending; read like a map of number to entry.
class XrefEntries {
 public:
  using Row = std::pair<std::uint32_t, XrefEntry>;
  using Rows = std::vector<Row>;
  using value_type = Row;
  using iterator = Rows::iterator;
  using const_iterator = Rows::const_iterator;
  using const_reverse_iterator = Rows::const_reverse_iterator;

  // Which row of a number listed more than once stays.
  enum class Keep : std::uint8_t { First, Last };

  XrefEntries() = default;
  // As a map is built from a list: the first row of a number stays.
  XrefEntries(std::initializer_list<Row> rows);
  // Rows in any order: sorted once, one row per number kept.
  static XrefEntries from_rows(Rows rows, Keep keep);

  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  iterator begin() { return rows_.begin(); }
  iterator end() { return rows_.end(); }
  const_iterator begin() const { return rows_.begin(); }
  const_iterator end() const { return rows_.end(); }
  const_reverse_iterator rbegin() const { return rows_.rbegin(); }
  const_reverse_iterator rend() const { return rows_.rend(); }

  const_iterator find(std::uint32_t number) const;
  bool contains(std::uint32_t number) const { return find(number) != end(); }
  // The entry of a number that has one; throws std::out_of_range otherwise.
  const XrefEntry& at(std::uint32_t number) const;
  // The entry of a number, a free one made when there was none. Rows after the last
  // number cost nothing more; a row before it moves the rows above.
  XrefEntry& operator[](std::uint32_t number);

  // The rows, handed over whole.
  Rows take_rows() && { return std::move(rows_); }

  friend bool operator==(const XrefEntries&, const XrefEntries&) = default;

 private:
  Rows rows_;  // ascending numbers, one row each
};

}  // namespace osmirapdf::cos
