/*
 * Turns a map of cross-reference entries into the two forms PDF has for them: the text table, and
 * the binary rows and dictionary of a cross-reference stream. Both forms take their subsection
 * runs from one function and rely on the map iterating in ascending object number, so that rows
 * and run headers line up. Free entries go out with the next-free number they hold, so the free
 * list has to be linked before writing.
 */
#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "osmirapdf/save/xref.hpp"
#include "osmirapdf/syntax/filters.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/serialiser.hpp"

namespace osmirapdf::save {

using syntax::Bytes;

namespace {

void append_decimal(Bytes& out, std::uint64_t value) {
  out += syntax::write_int64(static_cast<std::int64_t>(value));
}

// The value as exactly `width` digits with leading zeros; the caller checks it fits.
void append_padded(Bytes& out, std::uint64_t value, std::size_t width) {
  const std::string digits = syntax::write_int64(static_cast<std::int64_t>(value));
  out.append(width > digits.size() ? width - digits.size() : 0, '0');
  out += digits;
}

// Bytes above `width` are dropped without an error, so the width must be sized to the value first:
// 258 in 4 bytes is 00 00 01 02.
void append_big_endian(Bytes& out, std::uint64_t value, unsigned width) {
  for (unsigned i = width; i-- > 0;) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The middle column of a stream row: a byte offset for an object in use, the next free object's
// number for a free one, the holding object stream's number for a compressed one.
std::uint64_t field_two(const XrefEntry& entry) {
  return entry.kind == XrefEntry::Kind::InUse ? entry.offset : entry.number;
}

}  // namespace

std::vector<Subsection> xref_subsections(const XrefEntries& entries) {
  std::vector<Subsection> runs;
  for (const auto& [number, entry] : entries) {
    if (!runs.empty()) {
      Subsection& last = runs.back();
      // Summed in 64 bits so a run ending at the largest 32-bit number cannot wrap round to 0.
      // Objects 0, 1, 2, 5, 6 give the runs {0, 3} and {5, 2}.
      const std::uint64_t follows = std::uint64_t{last.first} + last.count;
      if (follows == number) {
        ++last.count;
        continue;
      }
    }
    runs.push_back({number, 1});
  }
  return runs;
}

// Chains the free entries in ascending order by storing each one's number in the free entry before
// it. With 0, 3 and 7 free and a tail of 0, they end up pointing to 3, 7 and 0.
void link_free_entries(XrefEntries& entries, std::uint32_t tail) {
  // Object 0 heads the free list whatever a damaged document kept under that number:
  // no reference can reach an object 0, and a list without its head has no start.
  if (const auto zero = entries.find(0); zero == entries.end() || zero->second.kind != XrefEntry::Kind::Free)
    entries.insert_or_assign(0, XrefEntry::free(65535, 0));
  XrefEntry* previous = nullptr;
  for (auto& [number, entry] : entries) {
    if (entry.kind != XrefEntry::Kind::Free) continue;
    if (previous != nullptr) previous->number = number;
    previous = &entry;
  }
  previous->number = tail;  // object 0 is always there
}

std::expected<Bytes, cos::ReadError> write_xref_section(const XrefEntries& entries,
                                                        bool eol_space) {
  Bytes out = "xref\n";
  out.reserve(out.size() + entries.size() * 20 + 32);
  // Both endings are two bytes, which holds an entry at the fixed 20: ten digits, space, five
  // digits, space, letter, ending. Readers find entries by that stride.
  const char* line_end = eol_space ? " \n" : "\r\n";
  auto entry_it = entries.begin();
  for (const Subsection& run : xref_subsections(entries)) {
    append_decimal(out, run.first);
    out.push_back(' ');
    append_decimal(out, run.count);
    out.push_back('\n');
    // `entry_it` carries on from run to run, since the runs cover the map's entries once and in
    // order.
    for (std::uint32_t i = 0; i < run.count; ++i, ++entry_it) {
      const XrefEntry& entry = entry_it->second;
      switch (entry.kind) {
        case XrefEntry::Kind::InUse:
          // Padding never shortens a number, so an eleventh digit would break the fixed entry
          // length.
          if (entry.offset >= 10'000'000'000ull)
            return std::unexpected(
                cos::ReadError::invalid_structure("xref section", "offset over ten digits"));
          append_padded(out, entry.offset, 10);
          out.push_back(' ');
          append_padded(out, entry.generation_or_index, 5);
          out += " n";
          break;
        case XrefEntry::Kind::Free:
          append_padded(out, entry.number, 10);
          out.push_back(' ');
          append_padded(out, entry.generation_or_index, 5);
          out += " f";
          break;
        case XrefEntry::Kind::Compressed:
          return std::unexpected(cos::ReadError::invalid_structure(
              "xref section", "object-stream member in a table"));
      }
      out += line_end;
    }
  }
  return out;
}

XrefStreamData xref_stream_data(const XrefEntries& entries) {
  std::uint64_t largest = 0;
  for (const auto& [number, entry] : entries) largest = std::max(largest, field_two(entry));
  // Whole bytes needed for the largest value, at least 4: 2^32 has 33 significant bits and takes
  // (33 + 7) / 8 = 5.
  const unsigned width =
      std::max(4u, static_cast<unsigned>((64 - std::countl_zero(largest) + 7) / 8));

  XrefStreamData data;
  data.rows.reserve(entries.size() * (3 + width));
  for (const auto& [number, entry] : entries) {
    // The enumerator's value is the row's type byte, so Kind has to keep the format's numbering: 0
    // free, 1 in use, 2 compressed.
    data.rows.push_back(static_cast<char>(entry.kind));
    append_big_endian(data.rows, field_two(entry), width);
    append_big_endian(data.rows, entry.generation_or_index, 2);
  }
  syntax::Array index;
  for (const Subsection& run : xref_subsections(entries)) {
    index.emplace_back(run.first);
    index.emplace_back(run.count);
  }
  syntax::dict_set_object(data.dict, "Type", syntax::Object(syntax::new_name("XRef")));
  syntax::dict_set_object(data.dict, "W", syntax::Object(syntax::Array{1, width, 2}));
  syntax::dict_set_object(data.dict, "Index", syntax::Object(std::move(index)));
  return data;
}

Bytes write_xref_stream_object(std::uint32_t number, syntax::Dictionary dict,
                               syntax::BytesView rows) {
  Bytes out;
  append_decimal(out, number);
  out += " 0 obj\n";
  syntax::dict_set_object(dict, "Filter", syntax::Object(syntax::new_name("FlateDecode")));
  syntax::object_cos_write(syntax::Object(syntax::Stream(std::move(dict), syntax::flate_encode(rows))),
                           out);
  out += "\nendobj\n";
  return out;
}

}  // namespace osmirapdf::save
