/*
 * Prints read errors and warnings as readable text for GoogleTest's failure messages, which pick
 * up a PrintTo found in the type's own namespace.
 */
#include <ostream>
#include <variant>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/warning.hpp"
#include "osmirapdf/testing/printers.hpp"

namespace osmirapdf::cos {

void PrintTo(const ReadError& error, std::ostream* out) {
  *out << error.code() << ": " << error.message();
}

void PrintTo(const Warning& warning, std::ostream* out) {
  *out << warning.code_text();
  if (const auto object = warning.object()) *out << " object " << *object;
  // The number is a variant, so a generic lambda prints whichever type it holds.
  if (const auto number = warning.number())
    std::visit([out](auto value) { *out << " number " << value; }, *number);
  if (const auto detail = warning.detail()) *out << " \"" << *detail << '"';
}

}  // namespace osmirapdf::cos
