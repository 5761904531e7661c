/*
 * Lets GoogleTest print DocumentError and OpError values as "code: message" when an assertion on
 * them fails.
 */
#include <ostream>

#include "osmirapdf/document_error.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/testing/printers.hpp"

namespace osmirapdf {

void PrintTo(const DocumentError& error, std::ostream* out) {
  *out << error.code() << ": " << error.message();
}

void PrintTo(const OpError& error, std::ostream* out) {
  *out << error.code() << ": " << error.message();
}

}  // namespace osmirapdf
