/*
 * Compares objects by value: an integer with a real by their written text, arrays in order,
 * dictionaries by key, streams by data and dictionary. objects_equivalent and dicts_equivalent
 * call each other down the nesting, and the first difference found ends the walk with false.
 */
#include "osmirapdf/syntax/equivalence.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/serialiser.hpp"

namespace osmirapdf::syntax {

namespace {

// An integer and a real are equivalent when they are written alike, the point a large
// whole real keeps aside.
bool same_number(std::int64_t integer, double real) {
  std::string text = format_real(real);
  // "12.0" becomes "12" and matches the integer 12; "12.5" keeps its fraction and matches no
  // integer.
  if (text.ends_with(".0")) text.resize(text.size() - 2);
  return text == write_int64(integer);
}

std::size_t compared_entry_count(const Dictionary& dict, bool ignore_length) {
  if (!ignore_length) return dict.size();
  std::size_t count = 0;
  for (const auto& entry : dict)
    if (entry.key != "Length") ++count;
  return count;
}

}  // namespace

bool objects_equivalent(const Object& a, const Object& b) {
  if (const auto* ai = a.as_integer()) {
    if (const auto* br = b.as_real()) return same_number(*ai, *br);
  } else if (const auto* ar = a.as_real()) {
    if (const auto* bi = b.as_integer()) return same_number(*bi, *ar);
    if (const auto* br = b.as_real()) return format_real(*ar) == format_real(*br);
  } else if (const auto* aa = a.as_array()) {
    const auto* ba = b.as_array();
    if (ba == nullptr || aa->size() != ba->size()) return false;
    for (std::size_t i = 0; i < aa->size(); ++i)
      if (!objects_equivalent((*aa)[i], (*ba)[i])) return false;
    return true;
  } else if (const auto* ad = a.as_dictionary()) {
    const auto* bd = b.as_dictionary();
    return bd != nullptr && dicts_equivalent(*ad, *bd, false);
  } else if (const auto* as = a.as_stream()) {
    const auto* bs = b.as_stream();
    // Length is left out for the stream's own dictionary only; dictionaries nested in it are
    // compared with their Length entries.
    return bs != nullptr && as->data() == bs->data() && dicts_equivalent(as->dict(), bs->dict(), true);
  }
  // Reached by pairs of one simple type, and by a number against something that isn't one.
  return a == b;
}

bool dicts_equivalent(const Dictionary& a, const Dictionary& b, bool ignore_length) {
  // With equal counts, looking up a's keys in b is enough: an extra key in b would need one of a's
  // to be missing there.
  if (compared_entry_count(a, ignore_length) != compared_entry_count(b, ignore_length)) return false;
  for (const auto& entry : a) {
    if (ignore_length && entry.key == "Length") continue;
    const Object* other = dict_get(b, entry.key.bytes());
    if (other == nullptr || !objects_equivalent(entry.value, *other)) return false;
  }
  return true;
}

}  // namespace osmirapdf::syntax
