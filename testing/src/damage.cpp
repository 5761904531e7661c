/*
 * Makes small, exact damages to a PDF's bytes by plain text search, without parsing the file. Each
 * damage function changes a copy and returns it with the range of the object it hit, or nothing
 * when the bytes offer no fitting place. That range counts in offsets of the undamaged input, even
 * where the damage inserts or removes bytes. Page objects are found only when written in the open
 * with generation 0, so a file with object streams has to go through objects_in_the_open first.
 */
#include "osmirapdf/testing/damage.hpp"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"

namespace osmirapdf::testing {
namespace {

constexpr std::string_view kHeaderTail = " 0 obj";
// A word of its own: glued to the element after it, it would swallow that element.
constexpr std::string_view kGarbage = "x9!~@^* ";
static_assert(kGarbage.size() == 8);

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_delimiter(char c) { return c == '\0' || std::strchr(" \t\r\n\f()<>[]{}/%", c) != nullptr; }

// Where the number of the header whose " 0 obj" stands at `tail` begins, when it is
// a header.
std::optional<std::size_t> header_start(std::string_view bytes, std::size_t tail) {
  // Walks back over the digits: in "\n12 0 obj" the tail is 3 and the result 1. No digits, or
  // another character glued before them, means this is no header.
  std::size_t at = tail;
  while (at > 0 && is_digit(bytes[at - 1])) --at;
  if (at == tail || (at > 0 && !is_delimiter(bytes[at - 1]))) return std::nullopt;
  return at;
}

std::size_t object_end(std::string_view bytes, std::size_t from) {
  const std::size_t end = bytes.find("endobj", from);
  // The 6 is the length of "endobj". An object that lacks one runs to the end of the bytes.
  return end == std::string_view::npos ? bytes.size() : end + 6;
}

// Whether the object text names itself a page: /Type /Page, not /Pages.
bool is_page(std::string_view object) {
  for (std::size_t at = object.find("/Type"); at != std::string_view::npos;
       at = object.find("/Type", at + 1)) {
    std::size_t value = at + 5;
    while (value < object.size() && std::strchr(" \t\r\n", object[value]) != nullptr) ++value;
    // The character after "/Page" decides: "/Pages" fails on its s, and the search goes on to the
    // next /Type, which may belong to the same object.
    if (object.compare(value, 5, "/Page") == 0 &&
        (value + 5 == object.size() || is_delimiter(object[value + 5])))
      return true;
  }
  return false;
}

bool is_space(char c) { return std::strchr(" \t\r\n\f", c) != nullptr && c != '\0'; }

// An object written in the open that names itself a page: where its header's number
// begins, where " 0 obj" stands and where it ends, past its "endobj".
struct PageObject {
  std::size_t start = 0;
  std::size_t tail = 0;
  std::size_t end = 0;
};

std::vector<PageObject> page_objects(std::string_view bytes) {
  std::vector<PageObject> pages;
  for (std::size_t tail = bytes.find(kHeaderTail); tail != std::string_view::npos;
       tail = bytes.find(kHeaderTail, tail + 1)) {
    const auto start = header_start(bytes, tail);
    if (!start) continue;
    const std::size_t end = object_end(bytes, tail);
    if (is_page(bytes.substr(tail, end - tail))) pages.push_back({*start, tail, end});
  }
  return pages;
}

// Where the header "number 0 obj" begins, when the file has one.
std::optional<std::size_t> find_header(std::string_view bytes, std::uint32_t number) {
  const std::string text = std::to_string(number) + std::string(kHeaderTail);
  for (std::size_t at = bytes.find(text); at != std::string_view::npos;
       at = bytes.find(text, at + 1)) {
    // Number 5 is also found inside "15 0 obj"; the digit before it is no delimiter, so that match
    // is passed over.
    if (at == 0 || is_delimiter(bytes[at - 1])) return at;
  }
  return std::nullopt;
}

}  // namespace

std::string objects_in_the_open(const std::filesystem::path& file) {
  std::string bytes = read_file(file);
  if (bytes.find("/ObjStm") == std::string::npos) return bytes;
  const auto copy = qpdf_copy(file, {"--object-streams=disable"});
  EXPECT_TRUE(qpdf_succeeded(copy.made)) << file;
  return copy.path.empty() ? std::string() : read_file(copy.path);
}

std::optional<SmallDamage> page_generation_changed(std::string_view bytes) {
  const auto first = page_objects(bytes);
  if (first.empty()) return std::nullopt;
  SmallDamage damage{std::string(bytes), first[0].start, first[0].end};
  // The byte after the tail's blank is the generation: "7 0 obj" becomes "7 1 obj". The length
  // stays the same, so offsets still point at the header while references to "7 0 R" no longer
  // match it.
  damage.bytes[first[0].tail + 1] = '1';
  return damage;
}

std::optional<SmallDamage> garbage_in_array(std::string_view bytes) {
  for (std::size_t kids = bytes.find("/Kids"); kids != std::string_view::npos;
       kids = bytes.find("/Kids", kids + 1)) {
    std::size_t open = kids + 5;
    while (open < bytes.size() && std::strchr(" \t\r\n", bytes[open]) != nullptr) ++open;
    // A /Kids that is a reference to an array elsewhere has no bracket here, and the next one is
    // tried.
    if (open >= bytes.size() || bytes[open] != '[') continue;
    // The object holding the array: the header before it.
    for (std::size_t tail = bytes.rfind(kHeaderTail, kids); tail != std::string_view::npos;
         tail = tail == 0 ? std::string_view::npos : bytes.rfind(kHeaderTail, tail - 1)) {
      const auto start = header_start(bytes, tail);
      if (!start) continue;
      SmallDamage damage{std::string(bytes), *start, object_end(bytes, kids)};
      // "[3 0 R]" becomes "[x9!~@^* 3 0 R]". Everything after the bracket moves by eight bytes,
      // and offsets written in the file are left as they were.
      damage.bytes.insert(open + 1, kGarbage);
      return damage;
    }
  }
  return std::nullopt;
}

std::optional<SmallDamage> page_dictionary_broken(std::string_view bytes) {
  const std::size_t middle = bytes.size() / 2;
  // Both values are unsigned, so the smaller is taken from the larger to keep the result from
  // wrapping.
  const auto distance = [&](std::size_t at) { return at > middle ? at - middle : middle - at; };
  std::optional<std::size_t> open;
  const PageObject* nearest = nullptr;
  // Held in a variable for the whole function because nearest points into it after the loop.
  const auto pages = page_objects(bytes);
  for (const PageObject& page : pages) {
    std::size_t at = page.tail + kHeaderTail.size();
    while (at < page.end && is_space(bytes[at])) ++at;
    if (bytes.compare(at, 2, "<<") != 0) continue;
    // The page whose header starts closest to the middle of the file wins; on a tie the earlier
    // one stays.
    if (nearest != nullptr && distance(page.start) >= distance(nearest->start)) continue;
    nearest = &page;
    open = at;
  }
  if (nearest == nullptr) return std::nullopt;
  SmallDamage damage{std::string(bytes), nearest->start, nearest->end};
  // Blanks the second bracket, so "<< /Type" becomes "<  /Type" with every offset unchanged.
  damage.bytes[*open + 1] = ' ';
  return damage;
}

std::optional<SmallDamage> page_tree_root_removed(std::string_view bytes) {
  for (std::size_t type = bytes.find("/Catalog"); type != std::string_view::npos;
       type = bytes.find("/Catalog", type + 1)) {
    // The catalog object around the name: /Pages may stand before or after /Type.
    const std::size_t from = bytes.rfind(" obj", type);
    const std::size_t end = object_end(bytes, type);
    if (from == std::string_view::npos) continue;
    const std::string_view catalog = bytes.substr(from, end - from);
    const std::size_t pages = catalog.find("/Pages");
    if (pages == std::string_view::npos) continue;
    // Reads the object number of the reference: "/Pages 2 0 R" gives 2. A /Pages without digits
    // after it sends the search on to the next /Catalog.
    std::size_t digit = pages + 6;
    while (digit < catalog.size() && is_space(catalog[digit])) ++digit;
    std::size_t after = digit;
    while (after < catalog.size() && is_digit(catalog[after])) ++after;
    if (after == digit) continue;
    const auto number =
        static_cast<std::uint32_t>(std::stoul(std::string(catalog.substr(digit, after - digit))));
    const auto start = find_header(bytes, number);
    if (!start) continue;
    const std::size_t root_end = object_end(bytes, *start);
    SmallDamage damage{std::string(bytes), *start, root_end};
    // The object goes from its number through its "endobj", while the catalog's reference to it
    // stays. Later bytes move up by the length removed.
    damage.bytes.erase(*start, root_end - *start);
    return damage;
  }
  return std::nullopt;
}

std::optional<SmallDamage> object_stream_index_glued(std::string_view bytes,
                                                     std::uint32_t container) {
  const auto start = find_header(bytes, container);
  if (!start) return std::nullopt;
  const std::size_t data = bytes.find("stream", *start);
  if (data == std::string_view::npos) return std::nullopt;
  const std::string_view dict = bytes.substr(*start, data - *start);
  std::optional<std::size_t> space;
  for (const std::string_view key : {"/N", "/First"}) {
    for (std::size_t at = dict.find(key); at != std::string_view::npos; at = dict.find(key, at + 1)) {
      const std::size_t after = at + key.size();
      if (after < dict.size() && is_space(dict[after])) {
        // Keeps whichever of the two keys stands first in the dictionary, whatever order they are
        // written in.
        if (!space || after < *space) space = after;
        break;
      }
    }
  }
  if (!space) return std::nullopt;
  SmallDamage damage{std::string(bytes), *start, object_end(bytes, *start)};
  // Writing over the blank glues key and value: "/N 12" becomes "/NQ12", one name with no number
  // after it, at the same length.
  damage.bytes[*start + *space] = 'Q';
  return damage;
}

}  // namespace osmirapdf::testing
