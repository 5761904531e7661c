/*
 * Picks a CIDFont's default width and packs the widths that differ from it into the W array.
 * width_array gathers neighbouring CIDs into a chunk, and flushing a chunk splits it into runs and
 * groups.
 */
#include "embed/cid_widths.hpp"

#include <utility>
#include <vector>

namespace osmirapdf::text {

using syntax::Array;
using syntax::Object;

// A width in thousandths of a glyph-space unit, as PDF writes it.
Object width_object(std::int64_t thousandths) {
  // 500000 gives the integer 500, while 500500 gives the real 500.5.
  if (thousandths % 1000 == 0) return Object(thousandths / 1000);
  return Object(static_cast<double>(thousandths) / 1000.0);
}

std::int64_t default_width(const std::map<std::uint16_t, std::int64_t>& widths) {
  std::map<std::int64_t, std::uint64_t> counts;
  for (const auto& [cid, width] : widths) ++counts[width];
  std::int64_t best = 0;
  std::uint64_t best_count = 0;
  // The map runs from small to large and the comparison is strict, so a tie stays with the smaller
  // width.
  for (const auto& [width, count] : counts) {
    if (count > best_count) {
      best = width;
      best_count = count;
    }
  }
  return best;
}

Array width_array(const std::map<std::uint16_t, std::int64_t>& widths, std::int64_t dw) {
  Array w;
  std::vector<std::pair<std::uint16_t, std::int64_t>> chunk;
  auto flush_chunk = [&] {
    std::size_t i = 0;
    Array group;
    std::uint16_t group_first = 0;
    auto flush_group = [&] {
      if (group.empty()) return;
      w.push_back(Object(std::int64_t{group_first}));
      w.push_back(Object(std::move(group)));
      group = Array();
    };
    while (i < chunk.size()) {
      std::size_t j = i;
      while (j + 1 < chunk.size() && chunk[j + 1].second == chunk[i].second) ++j;
      // CIDs 5 to 9 with widths 400, 500, 500, 500, 600 become 5 [400] 6 8 500 9 [600]. The open
      // group goes out before the run to keep the CIDs ascending.
      if (j - i + 1 >= 3) {
        flush_group();
        w.push_back(Object(std::int64_t{chunk[i].first}));
        w.push_back(Object(std::int64_t{chunk[j].first}));
        w.push_back(width_object(chunk[i].second));
        i = j + 1;
        continue;
      }
      if (group.empty()) group_first = chunk[i].first;
      group.push_back(width_object(chunk[i].second));
      ++i;
    }
    flush_group();
    chunk.clear();
  };
  for (const auto& [cid, width] : widths) {
    if (width == dw) continue;
    // CIDs skipped for having the default width leave a gap too, so no run or group reaches across
    // them.
    if (!chunk.empty() && cid != chunk.back().first + 1) flush_chunk();
    chunk.emplace_back(cid, width);
  }
  flush_chunk();
  return w;
}

}  // namespace osmirapdf::text
