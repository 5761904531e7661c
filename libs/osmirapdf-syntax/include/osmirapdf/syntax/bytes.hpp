#pragma once

#include <string>
#include <string_view>

namespace osmirapdf::syntax {

// PDF data are bytes, not text. They are held in std::string for its small-buffer
// storage (most names and keys never allocate) and its cheap views; nothing here
// assumes an encoding.
using Bytes = std::string;
using BytesView = std::string_view;

}  // namespace osmirapdf::syntax
