#pragma once

// How GoogleTest shows the project's values in a failed check: objects as PDF syntax,
// errors and warnings by code and text, rather than as raw bytes. Every test target
// includes this header (through its precompiled headers), so that each value prints
// the same way everywhere. The functions are found by argument-dependent lookup, so
// they sit in the namespaces of the types they print; those types are only declared
// here, and suites that never print one need not link its library.

#include <iosfwd>
#include <memory>

namespace osmirapdf::syntax {
class Object;
void PrintTo(const Object& object, std::ostream* out);
void PrintTo(const std::shared_ptr<const Object>& object, std::ostream* out);
}  // namespace osmirapdf::syntax

namespace osmirapdf::cos {
class ReadError;
class Warning;
void PrintTo(const ReadError& error, std::ostream* out);
void PrintTo(const Warning& warning, std::ostream* out);
}  // namespace osmirapdf::cos
