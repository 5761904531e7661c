#pragma once

// The arguments of the operation a committed save builds itself and no log can
// name: the date stamped as the modification and metadata date, and the instance
// identifier.

#include <optional>
#include <string>

#include "osmirapdf/syntax/date.hpp"

namespace osmirapdf::ops {

struct UpdateSaveMetadata {
  std::optional<syntax::PdfDate> date;
  std::string instance_id;
  friend bool operator==(const UpdateSaveMetadata&, const UpdateSaveMetadata&) = default;
};

}  // namespace osmirapdf::ops
