/*
 * Recognises JPEG and PNG bytes, writes them into an object store as image XObjects and works out
 * how to show them upright. A JPEG is only scanned up to its frame header and its file is kept as
 * the stream data; a PNG is decoded to samples, which are compressed again. Both reach the store
 * through one writer that takes a view of the image. The EXIF orientation never changes the
 * samples: it comes back as a matrix with the placement, or as swapped sides in the displayed
 * size.
 */
#include "osmirapdf/build/surface/image.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "osmirapdf/syntax/filters.hpp"
#include "surface/bytes.hpp"
#include "surface/png.hpp"

namespace osmirapdf::build {

namespace {

using syntax::Bytes;
using syntax::BytesView;
using syntax::Dictionary;
using syntax::Object;

// What a JPEG's frame header and the segments before it say; the file itself is kept.
struct JpegFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  ColourSpace colour_space = ColourSpace::Gray;
  // Set only for four-component files with an Adobe segment; `write_image` then adds a Decode
  // array that reverses the samples.
  bool inverted = false;
  // 1 means upright, and stays when no EXIF data come before the frame header.
  std::uint8_t orientation = 1;
};

// Walks the marker segments up to the frame header, never into the scan data.
std::optional<JpegFrame> read_jpeg_frame(BytesView bytes) {
  std::optional<BytesView> exif;
  bool adobe = false;
  // Skips the two-byte start marker, which the callers have checked with `is_jpeg`.
  std::size_t at = 2;
  while (true) {
    if (at >= bytes.size() || byte_at(bytes, at) != 0xFF) return std::nullopt;
    while (at < bytes.size() && byte_at(bytes, at) == 0xFF) ++at;  // fill bytes
    if (at >= bytes.size()) return std::nullopt;
    const std::uint8_t marker = byte_at(bytes, at++);
    // These markers have no length field, so reading one would take the next marker's bytes for a
    // length.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // stand alone
    if (bytes.size() - at < 2) return std::nullopt;
    const std::uint16_t length = be16(bytes, at);
    // The length counts its own two bytes, so 16 means 14 bytes of data. Below 2, the subtraction
    // in the next step would wrap round.
    if (length < 2 || bytes.size() - at < length) return std::nullopt;
    const BytesView data = bytes.substr(at + 2, length - 2);
    at += length;
    switch (marker) {
      case 0xD9:  // end of image, or a scan, before any frame
      case 0xDA:
      case 0xC3:  // lossless
      case 0xC5:  // hierarchical
      case 0xC6:
      case 0xC7:
      case 0xC9:  // arithmetic-coded
      case 0xCA:
      case 0xCB:
      case 0xCD:  // hierarchical arithmetic-coded
      case 0xCE:
      case 0xCF:
        return std::nullopt;
      case 0xE1:
        // The first EXIF segment wins. Its six-byte prefix is cut off because offsets in the TIFF
        // data count from the byte after it. The explicit length of 6 keeps the two zero bytes in
        // the comparison.
        if (!exif && data.starts_with(BytesView("Exif\0\0", 6))) exif = data.substr(6);
        break;
      case 0xEE:
        adobe = adobe || (data.size() >= 5 && data.starts_with("Adobe"));
        break;
      case 0xC0:  // baseline, extended sequential, progressive
      case 0xC1:
      case 0xC2: {
        // Six bytes hold the sample precision, the height, the width and the component count, in
        // that order. Only 8-bit samples pass, which is what lets the writer use the default
        // `bits` of `ImageView`.
        if (data.size() < 6 || byte_at(data, 0) != 8) return std::nullopt;
        JpegFrame frame;
        frame.height = be16(data, 1);
        frame.width = be16(data, 3);
        if (frame.width == 0 || frame.height == 0) return std::nullopt;  // a DNL height is not read
        switch (byte_at(data, 5)) {
          case 1:
            frame.colour_space = ColourSpace::Gray;
            break;
          case 3:
            frame.colour_space = ColourSpace::Rgb;
            break;
          case 4:
            frame.colour_space = ColourSpace::Cmyk;
            // Depends on the segments already walked, so an Adobe segment counts only when it
            // comes before the frame header.
            frame.inverted = adobe;
            break;
          default:
            return std::nullopt;
        }
        if (exif) frame.orientation = read_exif_orientation(*exif);
        return frame;
      }
      default:
        break;
    }
  }
}

bool is_jpeg(BytesView bytes) { return bytes.size() >= 2 && bytes.starts_with("\xFF\xD8"); }

// Only a quick test to choose the decoder; `read_png` checks the full eight-byte signature.
bool is_png(BytesView bytes) { return bytes.size() >= 4 && bytes.starts_with("\x89PNG"); }

// The parts of an image the writer reads, over bytes someone else holds.
struct ImageView {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  ColourSpace colour_space = ColourSpace::Gray;
  std::uint8_t bits = 8;
  bool inverted = false;
  ImageData data_kind = ImageData::RawSamples;
  // Not owned: the bytes behind `data` and `alpha` must outlive the view.
  BytesView data{};
  std::optional<BytesView> alpha = std::nullopt;
};

// The result points into `image`, so it may be used only while `image` is alive and unchanged.
ImageView view_of(const DecodedImage& image) {
  return ImageView{.width = image.width, .height = image.height, .colour_space = image.colour_space,
                   .bits = image.bits, .inverted = image.inverted, .data_kind = image.data_kind,
                   .data = image.data,
                   .alpha = image.alpha ? std::optional<BytesView>(*image.alpha) : std::nullopt};
}

// Adds one object to the store, or two when there is an alpha plane, and returns the id of the
// colour image. An error from the store is passed on as a `BuildError`.
std::expected<syntax::ObjectId, BuildError> write_image(cos::ObjectStore& store, const ImageView& image) {
  Dictionary dict = image_dictionary(image.width, image.height, colour_space_name(image.colour_space), image.bits);
  if (image.alpha) {
    // The mask goes in first because the image dictionary needs its id. It shares the image's
    // width, height and bit depth, so the alpha plane must hold one sample of that depth per
    // pixel.
    auto mask = store.add_object(
        Object(syntax::flate_encode_stream(image_dictionary(image.width, image.height, "DeviceGray", image.bits),
                                           *image.alpha)));
    if (!mask) return std::unexpected(BuildError(std::move(mask.error())));
    syntax::dict_set_object(dict, "SMask", Object(*mask));
  }
  if (image.inverted) {
    syntax::Array decode;
    // Four pairs of 1 0, one for each CMYK component; `inverted` is set for no other colour space
    // here. Each pair maps the lowest sample to 1 and the highest to 0.
    for (int i = 0; i < 4; ++i) {
      decode.push_back(Object(1));
      decode.push_back(Object(0));
    }
    syntax::dict_set_object(dict, "Decode", Object(std::move(decode)));
  }
  syntax::Stream stream;
  // JPEG data are already compressed, so they are copied as they stand and only named by their
  // filter.
  if (image.data_kind == ImageData::KeptJpeg) {
    syntax::dict_set_name(dict, "Filter", "DCTDecode");
    stream = syntax::Stream(std::move(dict), Bytes(image.data));
  } else {
    stream = syntax::flate_encode_stream(std::move(dict), image.data);
  }
  auto added = store.add_object(Object(std::move(stream)));
  if (!added) return std::unexpected(BuildError(std::move(added.error())));
  return *added;
}

// Orientations 5 to 8 turn the image a quarter.
bool transposes(std::uint8_t orientation) { return orientation >= 5 && orientation <= 8; }

class ImagePlacer final : public ImageService {
 public:
  ImagePlacement place_image(cos::ObjectStore& store, BytesView bytes) const override {
    // The qualified name picks the free function; a plain `place_image` would find this method and
    // call itself without end.
    return build::place_image(store, bytes);
  }
};

}  // namespace

// Returns null for bytes that are neither format or that their reader refuses. For a JPEG `data`
// holds the whole file, not samples, which `data_kind` tells the users of the image.
SharedImage decode_image(BytesView bytes) {
  if (is_jpeg(bytes)) {
    const auto frame = read_jpeg_frame(bytes);
    if (!frame) return nullptr;
    auto image = std::make_shared<DecodedImage>();
    image->width = frame->width;
    image->height = frame->height;
    image->colour_space = frame->colour_space;
    image->inverted = frame->inverted;
    image->data_kind = ImageData::KeptJpeg;
    // A copy, so the shared image stays valid after the caller's bytes are gone.
    image->data = Bytes(bytes);
    image->orientation = frame->orientation;
    return image;
  }
  if (is_png(bytes)) return read_png(bytes);
  return nullptr;
}

// Takes the TIFF data without any "Exif" prefix, from a JPEG segment or a PNG chunk alike.
// Whatever can't be read gives 1, so damaged EXIF data never cause an image to be refused.
std::uint8_t read_exif_orientation(BytesView tiff) {
  if (tiff.size() < 4) return 1;
  bool little;
  if (tiff.starts_with(BytesView("II\x2A\0", 4))) {
    little = true;
  } else if (tiff.starts_with(BytesView("MM\0\x2A", 4))) {
    little = false;
  } else {
    return 1;
  }
  // Neither lambda checks bounds; each use below comes after a test that the bytes are there.
  const auto u16 = [&](std::size_t at) -> std::uint32_t {
    return little ? byte_at(tiff, at) | byte_at(tiff, at + 1) << 8 : byte_at(tiff, at) << 8 | byte_at(tiff, at + 1);
  };
  const auto u32 = [&](std::size_t at) -> std::uint64_t {
    return little ? u16(at) | std::uint64_t{u16(at + 2)} << 16 : std::uint64_t{u16(at)} << 16 | u16(at + 2);
  };
  if (tiff.size() < 8) return 1;
  // Kept in 64 bits, so that adding 2 to an offset near the 32-bit limit can't wrap round and pass
  // the size test.
  const std::uint64_t directory = u32(4);
  if (directory + 2 > tiff.size()) return 1;
  const std::uint32_t count = u16(static_cast<std::size_t>(directory));
  if (count == 0) return 1;
  std::optional<std::uint8_t> orientation;
  // An entry takes 12 bytes: tag, type, count and value. The loop ends at the last entry that fits
  // whole, even if the count promises more.
  for (std::uint64_t i = 0, entry = directory + 2; i < count && entry + 12 <= tiff.size(); ++i, entry += 12) {
    const auto at = static_cast<std::size_t>(entry);
    // Tag 274 is the orientation and type 3 a 16-bit number, which sits in the first two bytes of
    // the value field, at offset 8.
    if (u16(at) != 274 || u16(at + 2) != 3) continue;
    const std::uint32_t value = u16(at + 8);
    // The last matching entry decides: a value outside 1 to 8 clears an earlier good one, and the
    // result is then 1.
    orientation = value >= 1 && value <= 8 ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(value))
                                           : std::nullopt;
  }
  return orientation.value_or(1);
}

std::string_view colour_space_name(ColourSpace space) {
  // The order has to match the enumerators of `ColourSpace`; `at` throws for a value beyond the
  // table.
  static constexpr std::array<std::string_view, 3> kNames{"DeviceGray", "DeviceRGB", "DeviceCMYK"};
  return kNames.at(static_cast<std::size_t>(space));
}

// Holds the entries that colour images and their masks share; filter, mask and Decode are added by
// the code that writes the stream.
Dictionary image_dictionary(std::uint32_t width, std::uint32_t height, std::string_view colour_space,
                            std::uint8_t bits) {
  Dictionary dict;
  syntax::dict_set_name(dict, "Type", "XObject");
  syntax::dict_set_name(dict, "Subtype", "Image");
  syntax::dict_set_int(dict, "Width", width);
  syntax::dict_set_int(dict, "Height", height);
  syntax::dict_set_name(dict, "ColorSpace", colour_space);
  syntax::dict_set_int(dict, "BitsPerComponent", bits);
  return dict;
}

std::expected<syntax::ObjectId, BuildError> write_image_xobject(cos::ObjectStore& store, const DecodedImage& image) {
  return write_image(store, view_of(image));
}

ImagePlacement place_image(cos::ObjectStore& store, BytesView bytes) {
  // A starting value only: each branch below either returns or assigns the result of the write.
  std::expected<syntax::ObjectId, BuildError> written = std::unexpected(BuildError(BuildError::Kind::InvalidImage));
  std::uint8_t orientation = 1;
  if (is_jpeg(bytes)) {
    // The file goes into the stream without a decoded image in between.
    const auto frame = read_jpeg_frame(bytes);
    if (!frame) return NotAnImage{};
    orientation = frame->orientation;
    written = write_image(store, ImageView{.width = frame->width, .height = frame->height,
                                           .colour_space = frame->colour_space, .inverted = frame->inverted,
                                           .data_kind = ImageData::KeptJpeg, .data = bytes});
  } else {
    const SharedImage image = decode_image(bytes);
    if (!image) return NotAnImage{};
    orientation = image->orientation;
    written = write_image_xobject(store, *image);
  }
  if (!written) {
    // A store error is reported as a failed placement, while any other error means the bytes are
    // no usable image.
    if (const cos::ReadError* error = written.error().read_error()) return FailedPlacement{*error};
    return NotAnImage{};
  }
  const model::Matrix m = upright_matrix(orientation);
  return PlacedImage{.matrix = {m.a, m.b, m.c, m.d, m.e, m.f}, .image = *written};
}

// Goes through the full decoding, so a PNG whose samples can't be read has no size either.
std::optional<DisplayedSize> image_size(BytesView bytes) {
  const SharedImage image = decode_image(bytes);
  if (!image) return std::nullopt;
  // A 600 by 400 image with orientation 6 is displayed 400 wide and 600 high.
  if (transposes(image->orientation)) return DisplayedSize{image->height, image->width};
  return DisplayedSize{image->width, image->height};
}

// Each matrix maps the unit square onto itself with y upward. For orientation 6, x' = y and y' = 1
// - x, so the stored top-left corner (0, 1) lands at the top right (1, 1): a quarter turn
// clockwise.
model::Matrix upright_matrix(std::uint8_t orientation) {
  static constexpr std::array<model::Matrix, 8> kUpright{{
      {1, 0, 0, 1, 0, 0},
      {-1, 0, 0, 1, 1, 0},
      {-1, 0, 0, -1, 1, 1},
      {1, 0, 0, -1, 0, 1},
      {0, -1, -1, 0, 1, 1},
      {0, -1, 1, 0, 0, 1},
      {0, 1, 1, 0, 0, 0},
      {0, 1, -1, 0, 1, 0},
  }};
  // Anything outside 1 to 8 counts as upright, which also keeps the index within the table.
  if (orientation < 1 || orientation > 8) orientation = 1;
  return kUpright[orientation - 1];
}

model::Matrix top_down_matrix(std::uint8_t orientation) {
  // Replaces y by 1 - y, for spaces where y runs downward; with orientation 1 the result is this
  // matrix itself.
  static constexpr model::Matrix kFlip{1, 0, 0, -1, 0, 1};
  return model::matrix_concat(upright_matrix(orientation), kFlip);
}

std::shared_ptr<const ImageService> image_service() {
  // Made on the first call and shared by all callers; it has no state of its own, and initialising
  // a local static is thread-safe.
  static const auto placer = std::make_shared<const ImagePlacer>();
  return placer;
}

}  // namespace osmirapdf::build
