#pragma once

// The engine-wide list of error codes. Every failure the engine reports carries one
// of them; a code's number is its place in the list and its name is fixed per
// number. The list also holds codes that only the tools built on the same library
// raise.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace osmirapdf {

enum class ErrorCode : std::uint8_t {
#define OSMIRA_ERROR_CODE(enumerator, name) enumerator,
#include "osmirapdf/error_codes.def"
#undef OSMIRA_ERROR_CODE
};

inline constexpr std::size_t error_code_count = 0
#define OSMIRA_ERROR_CODE(enumerator, name) +1
#include "osmirapdf/error_codes.def"
#undef OSMIRA_ERROR_CODE
    ;
// Peers and stored reports know the codes by number: a change of the count is a
// change of the protocol, never an accident.
static_assert(error_code_count == 186);

// What parse_error_code answers when no name matches; never a code of its own.
inline constexpr ErrorCode no_error_code = static_cast<ErrorCode>(255);

// The code's kebab-case name; empty for a value that is not a code.
std::string_view code_name(ErrorCode code);

// The code whose name equals the text exactly (case-sensitive, whole length), or
// no_error_code.
ErrorCode parse_error_code(std::string_view name);

// Where a code is documented: the documentation site, "reference/codes/", the
// name and "/". Takes a name so that warning codes can be addressed the same way.
std::string documentation_address(std::string_view name);
std::string documentation_address(ErrorCode code);

}  // namespace osmirapdf
