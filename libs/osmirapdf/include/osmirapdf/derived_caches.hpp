#pragma once

// The session keeps its derived values in the same kind of set the reader keeps its
// readings in.

#include "osmirapdf/cos/derived_caches.hpp"

namespace osmirapdf {

using cos::DerivedCaches;

}  // namespace osmirapdf
