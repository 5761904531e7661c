/*
 * Checks how image bytes become image objects in a PDF. JPEGs built segment by segment go through
 * decode_image, image_size and place_image, while DecodedImage values filled in by hand go
 * straight to write_image_xobject, and the stored streams are read back and compared. Bytes that
 * are no image must give a null image, no size and NotAnImage, whereas a store with no free object
 * number gives an error of its own. Tests that need a store open a new one, so object numbers are
 * predictable.
 */
#include "osmirapdf/build/surface/image.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "image_files.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/testing/readers.hpp"

namespace osmirapdf::build {
namespace {

using namespace osmirapdf::build::testing;

// Opens a file of two objects, so the first one added is number 3. A max_object_number of 3 leaves
// room for one more object, and 2 for none.
cos::ObjectStore store_of(std::uint32_t max_object_number = 0x7FFFFF) {
  cos::OpenOptions options;
  options.limits.max_object_number = max_object_number;
  return cos::ObjectStore(osmirapdf::testing::open_objects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}, std::move(options)));
}

// The two zero bytes are added by count, as a plain literal would end at the first of them.
std::string app1_exif(const std::string& tiff_data) { return segment(0xE1, "Exif" + std::string(2, '\0') + tiff_data); }

TEST(JpegTest, FrameHeaderGivesSizeAndColourAndTheFileIsKept) {
  struct Case {
    const char* name;
    std::string bytes;
    std::uint32_t width, height;
    ColourSpace space;
    // Expected only for four components after a full Adobe segment: the cut "Adob" leaves CMYK as
    // it is, and "Adobe" before RGB changes nothing.
    bool inverted;
  };
  // The Adobe data gives its length, 12, because its zero bytes would otherwise end it early. The
  // last case stops after its frame header, with neither scan nor end marker, and still decodes.
  const std::vector<Case> cases = {
      {"baseline RGB", jpeg({segment(0xE0, "JFIF\0"), segment(0xC0, frame_data(640, 480, 3))}), 640, 480,
       ColourSpace::Rgb, false},
      {"extended gray", jpeg({segment(0xC1, frame_data(3, 5, 1))}), 3, 5, ColourSpace::Gray, false},
      {"progressive", jpeg({segment(0xDB, std::string(65, '\1')), segment(0xC2, frame_data(7, 9, 3))}), 7, 9,
       ColourSpace::Rgb, false},
      {"Adobe CMYK", jpeg({segment(0xEE, std::string("Adobe\0\x64\0\0\0\0\2", 12)), segment(0xC0, frame_data(2, 2, 4))}), 2, 2,
       ColourSpace::Cmyk, true},
      {"CMYK without Adobe", jpeg({segment(0xC0, frame_data(2, 2, 4))}), 2, 2, ColourSpace::Cmyk, false},
      {"Adobe too short", jpeg({segment(0xEE, "Adob"), segment(0xC0, frame_data(2, 2, 4))}), 2, 2,
       ColourSpace::Cmyk, false},
      {"Adobe before RGB", jpeg({segment(0xEE, "Adobe"), segment(0xC0, frame_data(2, 2, 3))}), 2, 2,
       ColourSpace::Rgb, false},
      {"fill bytes, TEM and restart markers",
       "\xFF\xD8\xFF\xFF\xFF\x01\xFF\xD0\xFF\xD8" + segment(0xC0, frame_data(4, 4, 1)), 4, 4, ColourSpace::Gray,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SharedImage image = decode_image(c.bytes);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    EXPECT_EQ(image->colour_space, c.space);
    EXPECT_EQ(image->bits, 8);
    EXPECT_EQ(image->inverted, c.inverted);
    EXPECT_EQ(image->data_kind, ImageData::KeptJpeg);
    EXPECT_EQ(image->data, c.bytes);
    EXPECT_FALSE(image->alpha);
    EXPECT_EQ(image->orientation, 1);
  }
}

TEST(JpegTest, UnsupportedProcessesAndBrokenStructureAreNotImages) {
  // A good frame header to put after a broken part: a decoder that skipped the damage would find
  // an 8 by 8 image, so a null result shows that it stopped.
  const std::string rgb = segment(0xC0, frame_data(8, 8, 3));
  // A segment's length counts its own two bytes, so 1 is too small. The last case claims 17 bytes
  // (0x11) where 5 are left.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"lossless", jpeg({segment(0xC3, frame_data(8, 8, 3))})},
      {"hierarchical", jpeg({segment(0xC5, frame_data(8, 8, 3))})},
      {"arithmetic", jpeg({segment(0xC9, frame_data(8, 8, 3))})},
      {"arithmetic progressive", jpeg({segment(0xCA, frame_data(8, 8, 3))})},
      {"hierarchical arithmetic", jpeg({segment(0xCF, frame_data(8, 8, 3))})},
      {"12-bit", jpeg({segment(0xC1, frame_data(8, 8, 3, 12))})},
      {"two components", jpeg({segment(0xC0, frame_data(8, 8, 2))})},
      {"five components", jpeg({segment(0xC0, frame_data(8, 8, 5))})},
      {"height 0 (DNL)", jpeg({segment(0xC0, frame_data(8, 0, 3))})},
      {"width 0", jpeg({segment(0xC0, frame_data(0, 8, 3))})},
      {"short frame header", jpeg({segment(0xC0, "\x08\0\x08\0\x08")})},
      {"scan before frame", "\xFF\xD8" + segment(0xDA, "\x01\x01\0\0\x3F\0") + rgb},
      {"end before frame", std::string("\xFF\xD8\xFF\xD9", 4) + rgb},
      {"no frame at all", "\xFF\xD8" + segment(0xE0, "JFIF")},
      {"only the start", "\xFF\xD8"},
      {"ends inside fill", "\xFF\xD8\xFF\xFF"},
      {"a byte that is not a marker", std::string("\xFF\xD8\x00", 3) + rgb},
      {"length below 2", std::string("\xFF\xD8\xFF\xE0\x00\x01", 6) + rgb},
      {"length missing", "\xFF\xD8\xFF\xE0\x00"},
      {"segment past the end", std::string("\xFF\xD8\xFF\xC0\x00\x11\x08\x00\x08", 9)},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(decode_image(bytes), nullptr);
    EXPECT_EQ(image_size(bytes), std::nullopt);
  }
}

TEST(JpegTest, ExifOrientationTurnsTheDisplayedSizeAndThePlacement) {
  const std::string bytes =
      jpeg({app1_exif(tiff({{274, 3, 6}}, true)), app1_exif(tiff({{274, 3, 3}}, true)),
            segment(0xC0, frame_data(40, 30, 3))});
  const SharedImage image = decode_image(bytes);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->orientation, 6);  // the first Exif segment counts
  EXPECT_EQ(image_size(bytes), (DisplayedSize{30, 40}));

  cos::ObjectStore store = store_of();
  const ImagePlacement placement = place_image(store, bytes);
  const auto* placed = std::get_if<PlacedImage>(&placement);
  ASSERT_NE(placed, nullptr);
  // Sends (0, 0) to (0, 1) and (1, 0) to (0, 0), so the bottom edge becomes the left one, a
  // quarter turn clockwise. The turn is in the matrix alone: the stream keeps the file's bytes.
  EXPECT_EQ(placed->matrix, (std::array<double, 6>{0, -1, 1, 0, 0, 1}));
  auto object = store.get_object(placed->image);
  ASSERT_TRUE(object && *object);
  const syntax::Stream* stream = (**object)->as_stream();
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->data(), bytes);
  EXPECT_EQ(syntax::dict_get_name(stream->dict(), "Filter"), "DCTDecode");
}

TEST(ExifTest, OrientationIsReadInEitherByteOrder) {
  struct Case {
    const char* name;
    std::string data;
    std::uint8_t orientation;
  };
  // The data has 26 bytes: 8 of header, 2 of count, 12 of entry and 4 of next offset. Cut to 18,
  // it loses the entry's value, which would end at 22.
  std::string cut = tiff({{274, 3, 6}}, true);
  cut.resize(cut.size() - 8);  // the entry no longer fits
  std::string far = tiff({{274, 3, 6}}, false);
  // Byte 7 is the lowest of the big-endian offset, which goes from 8 to 127.
  far[7] = '\x7F';  // a directory past the end
  // Type 3 with a value from 1 to 8 is read; another type or value gives 1, as does data that
  // cannot be followed. The last entry wins even when it is bad: 5 and then 10 gives 1, not 5.
  const std::vector<Case> cases = {
      {"little-endian", tiff({{256, 4, 100}, {274, 3, 6}}, true), 6},
      {"big-endian", tiff({{274, 3, 8}, {257, 4, 100}}, false), 8},
      {"LONG entry", tiff({{274, 4, 6}}, true), 1},
      {"value 9", tiff({{274, 3, 9}}, false), 1},
      {"value 0", tiff({{274, 3, 0}}, true), 1},
      {"a later entry replaces an earlier one", tiff({{274, 3, 5}, {274, 3, 7}}, true), 7},
      {"a later invalid entry leaves none", tiff({{274, 3, 5}, {274, 3, 10}}, true), 1},
      {"no entries", tiff({}, true), 1},
      {"entry cut short", cut, 1},
      {"directory past the end", far, 1},
      {"not TIFF", "JFIF" + tiff({{274, 3, 6}}, true), 1},
      {"header alone", std::string("MM\0\x2A", 4), 1},
      {"empty", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_exif_orientation(c.data), c.orientation);
  }
}

TEST(ImageMatrixTest, EachOrientationHasItsUprightAndTopDownMatrix) {
  // The second matrix is the first with the resulting y turned into 1 - y. For orientation 6, p
  // sends (x, y) to (y, 1 - x) and m sends it to (y, x). Keep the two in step when changing a row.
  struct Row {
    model::Matrix p, m;
  };
  const std::array<Row, 8> rows{{
      {{1, 0, 0, 1, 0, 0}, {1, 0, 0, -1, 0, 1}},
      {{-1, 0, 0, 1, 1, 0}, {-1, 0, 0, -1, 1, 1}},
      {{-1, 0, 0, -1, 1, 1}, {-1, 0, 0, 1, 1, 0}},
      {{1, 0, 0, -1, 0, 1}, {1, 0, 0, 1, 0, 0}},
      {{0, -1, -1, 0, 1, 1}, {0, 1, -1, 0, 1, 0}},
      {{0, -1, 1, 0, 0, 1}, {0, 1, 1, 0, 0, 0}},
      {{0, 1, 1, 0, 0, 0}, {0, -1, 1, 0, 0, 1}},
      {{0, 1, -1, 0, 1, 0}, {0, -1, -1, 0, 1, 1}},
  }};
  for (std::uint8_t orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(static_cast<int>(orientation));
    EXPECT_EQ(upright_matrix(orientation), rows[orientation - 1].p);
    EXPECT_EQ(top_down_matrix(orientation), rows[orientation - 1].m);
  }
  // 0 and 9 lie just outside the valid range and get the matrix of orientation 1.
  EXPECT_EQ(upright_matrix(0), rows[0].p);
  EXPECT_EQ(upright_matrix(9), rows[0].p);
}

// Keeps the dictionary's own order, so comparing with a list checks the order of the keys too.
std::vector<std::string> keys_of(const syntax::Dictionary& dict) {
  std::vector<std::string> keys;
  for (const auto& entry : dict) keys.push_back(entry.key.to_bytes());
  return keys;
}

// A reference needs something to point at even when the stream is missing, hence the static empty
// one. ADD_FAILURE records the failure and goes on, as gtest's fatal assertions need a function
// returning void.
const syntax::Stream& stream_at(const cos::ObjectStore& store, syntax::ObjectId id) {
  static syntax::Stream none;
  auto object = store.get_object(id);
  if (!object || !*object || !(**object)->as_stream()) {
    ADD_FAILURE() << "no stream at " << id.number;
    return none;
  }
  return *(**object)->as_stream();
}

TEST(WriteImageTest, SoftMaskComesFirstAndKeysStandInOrder) {
  DecodedImage image;
  image.width = 2;
  image.height = 1;
  image.colour_space = ColourSpace::Rgb;
  image.bits = 16;
  // Two pixels of three 16-bit samples take 2 * 3 * 2 = 12 bytes. The alpha has one sample a
  // pixel, 4 bytes, the first pixel clear and the second opaque.
  image.data = std::string(12, '\x40');
  image.alpha = std::string("\x00\x00\xFF\xFF", 4);
  cos::ObjectStore store = store_of();
  auto written = write_image_xobject(store, image);
  ASSERT_TRUE(written) << written.error().message();
  const syntax::Stream& stream = stream_at(store, *written);
  EXPECT_EQ(keys_of(stream.dict()), (std::vector<std::string>{"Type", "Subtype", "Width", "Height", "ColorSpace",
                                                              "BitsPerComponent", "SMask", "Filter"}));
  EXPECT_EQ(syntax::dict_get_name(stream.dict(), "ColorSpace"), "DeviceRGB");
  EXPECT_EQ(syntax::dict_get_int(stream.dict(), "BitsPerComponent"), 16);
  const syntax::ObjectId mask = *syntax::dict_get(stream.dict(), "SMask")->as_reference();
  // The image's dictionary refers to the mask by number, so the mask is stored first.
  EXPECT_LT(mask.number, written->number);
  const syntax::Stream& mask_stream = stream_at(store, mask);
  EXPECT_EQ(keys_of(mask_stream.dict()), (std::vector<std::string>{"Type", "Subtype", "Width", "Height",
                                                                   "ColorSpace", "BitsPerComponent", "Filter"}));
  EXPECT_EQ(syntax::dict_get_name(mask_stream.dict(), "ColorSpace"), "DeviceGray");
  EXPECT_EQ(syntax::dict_get_int(mask_stream.dict(), "BitsPerComponent"), 16);
  EXPECT_EQ(store.stream_data(mask_stream).value_or(""), *image.alpha);
  EXPECT_EQ(store.stream_data(stream).value_or(""), image.data);
}

TEST(WriteImageTest, InvertedCmykGetsADecodeArrayAndEqualImagesAreNotShared) {
  const std::string bytes = jpeg({segment(0xEE, std::string("Adobe\0\x64\0\0\0\0\2", 12)), segment(0xC0, frame_data(2, 2, 4))});
  const SharedImage image = decode_image(bytes);
  ASSERT_NE(image, nullptr);
  cos::ObjectStore store = store_of();
  auto first = write_image_xobject(store, *image);
  auto second = write_image_xobject(store, *image);
  ASSERT_TRUE(first && second);
  // write_image_xobject does not look for an equal image written before; a caller that wants one
  // copy must keep its id.
  EXPECT_NE(*first, *second);
  const syntax::Stream& stream = stream_at(store, *first);
  EXPECT_EQ(keys_of(stream.dict()), (std::vector<std::string>{"Type", "Subtype", "Width", "Height", "ColorSpace",
                                                              "BitsPerComponent", "Decode", "Filter"}));
  // A pair for each of the four components, running from 1 down to 0, turns the inverted samples
  // round when drawn, so the JPEG's bytes can stay as they are.
  EXPECT_EQ(syntax::object_to_bytes(*syntax::dict_get(stream.dict(), "Decode")), "[1 0 1 0 1 0 1 0]");
  EXPECT_EQ(syntax::dict_get_name(stream.dict(), "ColorSpace"), "DeviceCMYK");
  EXPECT_EQ(stream.data(), bytes);
}

TEST(WriteImageTest, AStoreOutOfNumbersFailsWithItsErrorAndKeepsTheSoftMask) {
  DecodedImage image;
  image.width = 1;
  image.height = 1;
  image.data = "\x10";
  image.alpha = std::string("\x80");
  // The base file uses numbers 1 and 2: one number is left, for the soft mask.
  cos::ObjectStore store = store_of(3);
  auto written = write_image_xobject(store, image);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind(), BuildError::Kind::Store);
  ASSERT_NE(written.error().read_error(), nullptr);
  EXPECT_EQ(written.error().code(), written.error().read_error()->code());
  // Nothing is rolled back: the mask stays in the store as object 3 although the image that would
  // refer to it was not written.
  auto mask = store.get_object({3, 0});
  ASSERT_TRUE(mask && *mask);
  EXPECT_TRUE((**mask)->is_stream());

  // With no number left, a good JPEG gives FailedPlacement, while bytes of another format still
  // give NotAnImage, so a caller can tell the two apart.
  cos::ObjectStore full = store_of(2);
  const std::string bytes = jpeg({segment(0xC0, frame_data(2, 2, 3))});
  const ImagePlacement placement = image_service()->place_image(full, bytes);
  EXPECT_TRUE(std::holds_alternative<FailedPlacement>(placement));
  EXPECT_TRUE(std::holds_alternative<NotAnImage>(image_service()->place_image(full, "GIF89a")));
}

// Some of these come close to a known start: the first byte of a JPEG, its first two swapped,
// three of the eight bytes of PNG's signature. The rest begin like GIF, TIFF or BMP files or are
// empty, and all three functions must refuse each one.
TEST(ImageFormatTest, BytesOfNoOtherFormatAreNotImages) {
  for (const std::string& bytes : {std::string(), std::string("\xFF"), std::string("GIF89a\1\0\1\0"),
                                  std::string("II*\0\x08\0\0\0", 8), std::string("MM\0*", 4),
                                  std::string("\x89PN", 3), std::string("BM\0\0"), std::string("\xD8\xFF")}) {
    EXPECT_EQ(decode_image(bytes), nullptr);
    EXPECT_EQ(image_size(bytes), std::nullopt);
    cos::ObjectStore store = store_of();
    EXPECT_TRUE(std::holds_alternative<NotAnImage>(place_image(store, bytes)));
  }
}

}  // namespace
}  // namespace osmirapdf::build
