#pragma once

// Images for added content. JPEG and PNG bytes become a DecodedImage: a JPEG is never
// decoded (its frame header is read and the file kept whole, for the DCT filter), a
// PNG is decoded to samples and an alpha plane. A DecodedImage becomes an image
// XObject, its soft mask first, and the Exif orientation of either format chooses the
// matrix that draws it upright.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>

#include "osmirapdf/build_error.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/image_service.hpp"
#include "osmirapdf/model/geometry.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::build {

// In the order of the names DeviceGray, DeviceRGB and DeviceCMYK.
enum class ColourSpace : std::uint8_t { Gray, Rgb, Cmyk };

enum class ImageData : std::uint8_t {
  RawSamples,  // written Flate-compressed
  KeptJpeg,    // the whole file, written unchanged with the DCT filter
};

struct DecodedImage {
  std::uint32_t width = 0;   // from 1
  std::uint32_t height = 0;  // from 1
  ColourSpace colour_space = ColourSpace::Gray;
  std::uint8_t bits = 8;  // 8 or 16, of the colour data and the alpha plane alike
  // CMYK samples stored inverted (a JPEG with an Adobe marker): written as a Decode array.
  bool inverted = false;
  ImageData data_kind = ImageData::RawSamples;
  // Raw samples: rows from the top, pixels left to right, a pixel's components
  // together, no padding, 16-bit samples big-endian. Kept JPEG: the file as received.
  syntax::Bytes data;
  // One sample per pixel in the data's order and depth; none when the image is opaque.
  std::optional<syntax::Bytes> alpha;
  std::uint8_t orientation = 1;  // the Exif orientation, 1 to 8
};

// Decoded once, then shared read-only.
using SharedImage = std::shared_ptr<const DecodedImage>;

// The image the bytes hold; null when they are not a JPEG or PNG read here. Every
// refusal (bad structure, an unsupported variant, an image over 256 MiB) is alike.
SharedImage decode_image(syntax::BytesView bytes);

// The orientation given by TIFF data (a JPEG's Exif segment after its "Exif\0\0", a
// PNG's eXIf chunk), in either byte order; 1 when it gives none or an invalid one.
std::uint8_t read_exif_orientation(syntax::BytesView tiff);

std::string_view colour_space_name(ColourSpace space);

// /Type /XObject /Subtype /Image /Width /Height /ColorSpace /BitsPerComponent, in
// this order.
syntax::Dictionary image_dictionary(std::uint32_t width, std::uint32_t height,
                                    std::string_view colour_space, std::uint8_t bits);

// Adds the image XObject, and its soft mask first when the image has alpha. Every call
// writes new objects. Fails only when the store refuses a new object (kind Store).
[[nodiscard]] std::expected<syntax::ObjectId, BuildError> write_image_xobject(
    cos::ObjectStore& store, const DecodedImage& image);

// decode_image and write_image_xobject in one call, with the upright matrix of the
// image's orientation. A JPEG's bytes are copied once, into the new stream.
ImagePlacement place_image(cos::ObjectStore& store, syntax::BytesView bytes);

// The image's size as displayed: width and height swapped for orientations 5 to 8.
struct DisplayedSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const DisplayedSize&, const DisplayedSize&) = default;
};
std::optional<DisplayedSize> image_size(syntax::BytesView bytes);

// Draws the image upright in the unit square of image space, y upward (the matrix
// place_image gives). An orientation outside 1 to 8 counts as 1.
model::Matrix upright_matrix(std::uint8_t orientation);
// The upright matrix followed by the flip (x, y) to (x, 1 − y): the upright image in
// the unit square measured from its top-left corner, y downward.
model::Matrix top_down_matrix(std::uint8_t orientation);

// The session's image placer over place_image; it holds no state.
std::shared_ptr<const ImageService> image_service();

}  // namespace osmirapdf::build
