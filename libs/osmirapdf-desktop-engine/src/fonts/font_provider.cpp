/*
 * Holds the font list under one lock: the first list stored stays, even an empty one, and readers
 * get their own copy.
 */
#include "osmirapdf/engine/fonts/font_provider.hpp"

namespace osmirapdf::engine {

bool FontProvider::store_fonts(std::vector<protocol::FontFace> faces) {
  const std::lock_guard lock(mutex_);
  if (faces_) return false;
  faces_ = std::move(faces);
  return true;
}

std::optional<std::vector<protocol::FontFace>> FontProvider::fonts() const {
  const std::lock_guard lock(mutex_);
  return faces_;
}

}  // namespace osmirapdf::engine
