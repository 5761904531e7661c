#pragma once

// The session's image placer: JPEG or PNG bytes written into the document as an
// upright image XObject in one call, for the edits that replace an image. The session
// only holds it; the build layer implements it.

#include <array>
#include <variant>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf {

// The bytes are neither a JPEG nor a PNG that the image layer reads.
struct NotAnImage {
  friend bool operator==(const NotAnImage&, const NotAnImage&) = default;
};

// The new image XObject and the matrix a b c d e f that draws it upright in the unit
// square of image space (y upward).
struct PlacedImage {
  std::array<double, 6> matrix{1, 0, 0, 1, 0, 0};
  syntax::ObjectId image;
  friend bool operator==(const PlacedImage&, const PlacedImage&) = default;
};

// The object store refused a new object.
struct FailedPlacement {
  cos::ReadError error;
};

using ImagePlacement = std::variant<NotAnImage, PlacedImage, FailedPlacement>;

class ImageService {
 public:
  virtual ~ImageService() = default;
  // Decodes the bytes and adds the image (its soft mask first) to the store.
  virtual ImagePlacement place_image(cos::ObjectStore& store, syntax::BytesView bytes) const = 0;
};

}  // namespace osmirapdf
