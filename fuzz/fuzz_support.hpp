#pragma once

// What the fuzz targets share: a check that stops the run where a property fails, and
// reader limits small enough that one input cannot spend the run on a single stream or
// on a giant object table.

#include "osmirapdf/cos/open.hpp"

namespace osmirapdf::fuzz {

inline void check(bool condition) {
  if (!condition) __builtin_trap();
}

inline cos::OpenOptions fuzz_open_options() {
  cos::OpenOptions options;
  options.limits.max_decoded_stream_bytes = 1 << 20;
  options.limits.decode_budget = 8 << 20;
  options.limits.max_token_bytes = 1 << 16;
  options.limits.max_nesting_depth = 64;
  options.limits.max_read_window = 1 << 20;
  options.limits.max_object_number = 1 << 16;
  return options;
}

}  // namespace osmirapdf::fuzz
