/*
 * Supplies the readable type name and the fatal exit used when a state is asked for before it is
 * registered.
 */
#include "osmirapdf/desktop/commands/state_registry.hpp"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace osmirapdf::desktop {

std::string type_display_name(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle allocates its result with malloc, so it is released with free.
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(type.name());
}

void state_missing(std::string_view type_name) {
  // A string_view need not end in a null byte, so its length is passed as the precision, which
  // must be an int.
  std::fprintf(stderr, "state() called before manage() for %.*s\n", static_cast<int>(type_name.size()),
               type_name.data());
  std::abort();
}

}  // namespace osmirapdf::desktop
