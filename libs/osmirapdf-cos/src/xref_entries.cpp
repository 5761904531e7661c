/*
 * Keeps cross-reference rows in one vector, strictly ascending by number, so that a lookup is a
 * binary search. from_rows establishes that order and settles duplicates; find, at and operator[]
 * rely on it. operator[] adds a missing number at its sorted place, so the order survives
 * insertion.
 */
#include "osmirapdf/cos/xref_entries.hpp"

#include <algorithm>
#include <stdexcept>

namespace osmirapdf::cos {

namespace {

bool by_number(const XrefEntries::Row& a, const XrefEntries::Row& b) { return a.first < b.first; }

// The first row at or after a number.
template <class Iterator>
Iterator lower_row(Iterator begin, Iterator end, std::uint32_t number) {
  return std::lower_bound(begin, end, number,
                          [](const XrefEntries::Row& row, std::uint32_t n) { return row.first < n; });
}

bool strictly_ascending(const XrefEntries::Rows& rows) {
  return std::adjacent_find(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
           return a.first >= b.first;
         }) == rows.end();
}

}  // namespace

XrefEntries::XrefEntries(std::initializer_list<Row> rows)
    : XrefEntries(from_rows(Rows(rows), Keep::First)) {}

XrefEntries XrefEntries::from_rows(Rows rows, Keep keep) {
  XrefEntries entries;
  // Sections mostly list their numbers in order, and then there is nothing to sort.
  if (!strictly_ascending(rows)) {
    // The sort must be stable: rows of one number keep the order they were given in, which is what
    // lets Keep choose between the first and the last. Numbers 3, 1, 3 become 1, 3, 3 with the two
    // 3s still in input order.
    std::stable_sort(rows.begin(), rows.end(), by_number);
    // Of each run of one number, the row that stays is moved to the run's front.
    std::size_t out = 0;
    for (std::size_t i = 0; i < rows.size();) {
      std::size_t j = i + 1;
      while (j < rows.size() && rows[j].first == rows[i].first) ++j;
      const std::size_t kept = keep == Keep::First ? i : j - 1;
      // A row already in its place is not moved onto itself.
      if (kept != out) rows[out] = std::move(rows[kept]);
      ++out;
      i = j;
    }
    rows.resize(out);
  }
  entries.rows_ = std::move(rows);
  return entries;
}

XrefEntries::const_iterator XrefEntries::find(std::uint32_t number) const {
  const auto found = lower_row(rows_.begin(), rows_.end(), number);
  return found != rows_.end() && found->first == number ? found : rows_.end();
}

const XrefEntry& XrefEntries::at(std::uint32_t number) const {
  const auto found = find(number);
  if (found == rows_.end()) throw std::out_of_range("no cross-reference entry for the number");
  return found->second;
}

XrefEntry& XrefEntries::operator[](std::uint32_t number) {
  // Numbers arriving in ascending order are appended without a search; a new number starts as
  // XrefFree.
  if (rows_.empty() || rows_.back().first < number) return rows_.emplace_back(number, XrefFree{}).second;
  const auto found = lower_row(rows_.begin(), rows_.end(), number);
  if (found != rows_.end() && found->first == number) return found->second;
  return rows_.emplace(found, number, XrefFree{})->second;
}

}  // namespace osmirapdf::cos
