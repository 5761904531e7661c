#include "osmirapdf/testing/damage.hpp"

#include <cstring>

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
  std::size_t at = tail;
  while (at > 0 && is_digit(bytes[at - 1])) --at;
  if (at == tail || (at > 0 && !is_delimiter(bytes[at - 1]))) return std::nullopt;
  return at;
}

std::size_t object_end(std::string_view bytes, std::size_t from) {
  const std::size_t end = bytes.find("endobj", from);
  return end == std::string_view::npos ? bytes.size() : end + 6;
}

// Whether the object text names itself a page: /Type /Page, not /Pages.
bool is_page(std::string_view object) {
  for (std::size_t at = object.find("/Type"); at != std::string_view::npos;
       at = object.find("/Type", at + 1)) {
    std::size_t value = at + 5;
    while (value < object.size() && std::strchr(" \t\r\n", object[value]) != nullptr) ++value;
    if (object.compare(value, 5, "/Page") == 0 &&
        (value + 5 == object.size() || is_delimiter(object[value + 5])))
      return true;
  }
  return false;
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
  for (std::size_t tail = bytes.find(kHeaderTail); tail != std::string_view::npos;
       tail = bytes.find(kHeaderTail, tail + 1)) {
    const auto start = header_start(bytes, tail);
    if (!start) continue;
    const std::size_t end = object_end(bytes, tail);
    if (!is_page(bytes.substr(tail, end - tail))) continue;
    SmallDamage damage{std::string(bytes), *start, end};
    damage.bytes[tail + 1] = '1';
    return damage;
  }
  return std::nullopt;
}

std::optional<SmallDamage> garbage_in_array(std::string_view bytes) {
  for (std::size_t kids = bytes.find("/Kids"); kids != std::string_view::npos;
       kids = bytes.find("/Kids", kids + 1)) {
    std::size_t open = kids + 5;
    while (open < bytes.size() && std::strchr(" \t\r\n", bytes[open]) != nullptr) ++open;
    if (open >= bytes.size() || bytes[open] != '[') continue;
    // The object holding the array: the header before it.
    for (std::size_t tail = bytes.rfind(kHeaderTail, kids); tail != std::string_view::npos;
         tail = tail == 0 ? std::string_view::npos : bytes.rfind(kHeaderTail, tail - 1)) {
      const auto start = header_start(bytes, tail);
      if (!start) continue;
      SmallDamage damage{std::string(bytes), *start, object_end(bytes, kids)};
      damage.bytes.insert(open + 1, kGarbage);
      return damage;
    }
  }
  return std::nullopt;
}

}  // namespace osmirapdf::testing
