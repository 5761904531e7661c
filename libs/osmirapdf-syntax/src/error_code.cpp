/*
 * Maps error codes to names and back through one table indexed by the code's value, and builds
 * documentation addresses from the names.
 */
#include "osmirapdf/error_code.hpp"

#include <array>

namespace osmirapdf {

namespace {

constexpr std::array<std::string_view, error_code_count> kNames{
#define OSMIRA_ERROR_CODE(enumerator, name) name,
#include "osmirapdf/error_codes.def"
#undef OSMIRA_ERROR_CODE
};

constexpr std::string_view kDocumentationSite = "https://docs.osmirapdf.org/";

}  // namespace

std::string_view code_name(ErrorCode code) {
  const auto n = static_cast<std::size_t>(code);
  // A value past the table gives an empty name instead of a read out of bounds.
  return n < kNames.size() ? kNames[n] : std::string_view();
}

ErrorCode parse_error_code(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    // string_view equality compares the lengths before the bytes.
    if (kNames[i] == name) return static_cast<ErrorCode>(i);
  }
  return no_error_code;
}

std::string documentation_address(std::string_view name) {
  std::string address;
  // The 16 is the length of "reference/codes/" and the 1 the closing slash, so the appends below
  // need no further allocation.
  address.reserve(kDocumentationSite.size() + 16 + name.size() + 1);
  address += kDocumentationSite;
  address += "reference/codes/";
  address += name;
  address += '/';
  return address;
}

std::string documentation_address(ErrorCode code) { return documentation_address(code_name(code)); }

}  // namespace osmirapdf
