/*
 * Builds small PNG files in memory, chunk by chunk, and checks what decode_image makes of them.
 * The accepted files are compared by samples, alpha and orientation, and the refused ones must
 * give a null image. Rows are laid out by rows_of, or by adam7_rows for interlaced files, then
 * compressed and wrapped in chunks by the helpers from image_files.hpp. Most faults are made by
 * changing one part of a file that would otherwise decode, so a refusal can be traced to that
 * part. The last two tests cover limits on size and on inflating.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "image_files.hpp"
#include "osmirapdf/build/surface/image.hpp"

namespace osmirapdf::build {
namespace {

using namespace osmirapdf::build::testing;

// Each row after a filter byte of 0.
std::string rows_of(const std::vector<std::string>& rows) {
  std::string out;
  // Adding the character '\0' prepends a real zero byte, whereas the literal "\0" would add
  // nothing. Filter 0 means the row's bytes are stored unchanged, so the test data can be read
  // directly.
  for (const std::string& row : rows) out += '\0' + row;
  return out;
}

// Builds the string value by value, so zero bytes are kept where a string literal would end at the
// first one.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

TEST(PngTest, SamplesOfEachColourTypeAndDepth) {
  struct Case {
    const char* name;
    std::string file;
    ColourSpace space;
    std::uint8_t bits;
    std::string data;
    // Empty when the decoder should report no alpha at all, which is different from an alpha plane
    // filled with 255.
    std::optional<std::string> alpha;
  };
  // Index 0 is 10, 20, 30, index 1 is 40, 50, 60 and index 2 is 70, 80, 90, so 3 is the first
  // index past the end.
  const std::string three_colours = chunk("PLTE", bytes({10, 20, 30, 40, 50, 60, 70, 80, 90}));
  // Gray below 8 bits is scaled to the full range: 0x1B holds 0, 1, 2, 3, which times 85 gives 0,
  // 85, 170, 255, and in four bits 7 times 17 gives 119. Samples are packed from the high bits:
  // 0x24 holds the palette indices 0, 2, 1 and two bits of padding. A tRNS key is matched against
  // the stored sample, so the 1-bit key 1 makes the first pixel of 0x80 transparent although its
  // scaled value is 255. At 16 bits, alpha takes two bytes per pixel.
  const std::vector<Case> cases = {
      {"1-bit gray", png(ihdr_data(8, 1, 1, 0), {}, rows_of({bytes({0xA1})})), ColourSpace::Gray, 8,
       bytes({255, 0, 255, 0, 0, 0, 0, 255}), std::nullopt},
      {"2-bit gray", png(ihdr_data(4, 1, 2, 0), {}, rows_of({bytes({0x1B})})), ColourSpace::Gray, 8,
       bytes({0, 85, 170, 255}), std::nullopt},
      {"4-bit gray", png(ihdr_data(3, 1, 4, 0), {}, rows_of({bytes({0xF0, 0x70})})), ColourSpace::Gray, 8,
       bytes({255, 0, 119}), std::nullopt},
      {"16-bit gray", png(ihdr_data(1, 2, 16, 0), {}, rows_of({bytes({1, 2}), bytes({3, 4})})),
       ColourSpace::Gray, 16, bytes({1, 2, 3, 4}), std::nullopt},
      {"16-bit RGB", png(ihdr_data(1, 1, 16, 2), {}, rows_of({bytes({1, 2, 3, 4, 5, 6})})), ColourSpace::Rgb,
       16, bytes({1, 2, 3, 4, 5, 6}), std::nullopt},
      {"gray with alpha", png(ihdr_data(2, 1, 8, 4), {}, rows_of({bytes({0x10, 0x80, 0x20, 0xFF})})),
       ColourSpace::Gray, 8, bytes({0x10, 0x20}), bytes({0x80, 0xFF})},
      {"16-bit RGBA", png(ihdr_data(1, 1, 16, 6), {}, rows_of({bytes({1, 2, 3, 4, 5, 6, 7, 8})})),
       ColourSpace::Rgb, 16, bytes({1, 2, 3, 4, 5, 6}), bytes({7, 8})},
      {"fully opaque RGBA drops its alpha",
       png(ihdr_data(2, 1, 8, 6), {}, rows_of({bytes({1, 2, 3, 255, 4, 5, 6, 255})})), ColourSpace::Rgb, 8,
       bytes({1, 2, 3, 4, 5, 6}), std::nullopt},
      {"palette", png(ihdr_data(3, 1, 8, 3), {three_colours}, rows_of({bytes({2, 0, 1})})), ColourSpace::Rgb, 8,
       bytes({70, 80, 90, 10, 20, 30, 40, 50, 60}), std::nullopt},
      {"2-bit palette", png(ihdr_data(3, 1, 2, 3), {three_colours}, rows_of({bytes({0x24})})), ColourSpace::Rgb,
       8, bytes({10, 20, 30, 70, 80, 90, 40, 50, 60}), std::nullopt},
      {"index past the palette is black", png(ihdr_data(2, 1, 8, 3), {three_colours}, rows_of({bytes({1, 3})})),
       ColourSpace::Rgb, 8, bytes({40, 50, 60, 0, 0, 0}), std::nullopt},
      {"short tRNS: 255 past its end",
       png(ihdr_data(3, 1, 8, 3), {three_colours, chunk("tRNS", bytes({0x80}))}, rows_of({bytes({0, 1, 2})})),
       ColourSpace::Rgb, 8, bytes({10, 20, 30, 40, 50, 60, 70, 80, 90}), bytes({0x80, 255, 255})},
      {"long tRNS is ignored",
       png(ihdr_data(2, 1, 8, 3), {three_colours, chunk("tRNS", bytes({1, 2, 3, 4}))}, rows_of({bytes({0, 1})})),
       ColourSpace::Rgb, 8, bytes({10, 20, 30, 40, 50, 60}), std::nullopt},
      {"gray key", png(ihdr_data(2, 1, 8, 0), {chunk("tRNS", bytes({0, 0x10}))}, rows_of({bytes({0x10, 0x20})})),
       ColourSpace::Gray, 8, bytes({0x10, 0x20}), bytes({0, 255})},
      {"1-bit gray key before scaling",
       png(ihdr_data(2, 1, 1, 0), {chunk("tRNS", bytes({0, 1}))}, rows_of({bytes({0x80})})), ColourSpace::Gray, 8,
       bytes({255, 0}), bytes({0, 255})},
      {"16-bit gray key",
       png(ihdr_data(2, 1, 16, 0), {chunk("tRNS", bytes({0x12, 0x34}))}, rows_of({bytes({0x12, 0x34, 0x12, 0x35})})),
       ColourSpace::Gray, 16, bytes({0x12, 0x34, 0x12, 0x35}), bytes({0, 0, 255, 255})},
      {"RGB key",
       png(ihdr_data(2, 1, 8, 2), {chunk("tRNS", bytes({0, 1, 0, 2, 0, 3}))}, rows_of({bytes({1, 2, 3, 1, 2, 4})})),
       ColourSpace::Rgb, 8, bytes({1, 2, 3, 1, 2, 4}), bytes({0, 255})},
      {"gray key of the wrong size is ignored",
       png(ihdr_data(1, 1, 8, 0), {chunk("tRNS", bytes({0, 0, 0}))}, rows_of({bytes({0})})), ColourSpace::Gray, 8,
       bytes({0}), std::nullopt},
      {"key that matches nothing leaves it opaque",
       png(ihdr_data(1, 1, 8, 0), {chunk("tRNS", bytes({1, 0}))}, rows_of({bytes({0})})), ColourSpace::Gray, 8,
       bytes({0}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SharedImage image = decode_image(c.file);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->colour_space, c.space);
    EXPECT_EQ(image->bits, c.bits);
    EXPECT_EQ(image->data_kind, ImageData::RawSamples);
    EXPECT_FALSE(image->inverted);
    EXPECT_EQ(image->data, c.data);
    // Compares the optionals themselves, so a fully opaque image that still carries an alpha plane
    // fails.
    EXPECT_EQ(image->alpha, c.alpha);
    EXPECT_EQ(image->orientation, 1);
  }
}

// The image's pixels stored in Adam7's passes, each row with filter 0.
std::string adam7_rows(const std::string& pixels, std::uint32_t width, std::uint32_t height, std::size_t bpp) {
  // Each pass is given as first x, first y, x step and y step.
  static constexpr std::uint32_t kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                  {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  std::string out;
  for (const auto& p : kPasses) {
    for (std::uint32_t y = p[1]; y < height; y += p[3]) {
      std::string row;
      for (std::uint32_t x = p[0]; x < width; x += p[2]) row += pixels.substr((std::size_t{y} * width + x) * bpp, bpp);
      // A pass with no pixels in a row writes no filter byte either; a stray one would shift the
      // data of later passes. A 3 × 2 image gives four rows, holding 1, 1, 1 and 3 pixels, so at 4
      // bytes per pixel the data are 24 + 4 = 28 bytes.
      if (!row.empty()) out += '\0' + row;
    }
  }
  return out;
}

TEST(PngTest, InterlacedImagesDecodeAsTheirPlainCopies) {
  // The fixed seed gives the same pixels on each run, so a failure can be repeated.
  std::mt19937 random(7);
  // The small sizes leave several passes empty, and the odd ones end passes partway through their
  // steps.
  for (const auto& [width, height] : {std::pair{1u, 1u}, {3u, 2u}, {13u, 11u}, {9u, 17u}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    std::string pixels(std::size_t{width} * height * 4, '\0');
    for (char& c : pixels) c = static_cast<char>(random());
    std::string plain;
    for (std::uint32_t y = 0; y < height; ++y) plain += '\0' + pixels.substr(std::size_t{y} * width * 4, width * 4);
    const SharedImage expected = decode_image(png(ihdr_data(width, height, 8, 6), {}, plain));
    const SharedImage interlaced =
        decode_image(png(ihdr_data(width, height, 8, 6, 1), {}, adam7_rows(pixels, width, height, 4)));
    // Both must exist before they are compared, since the lines below dereference them.
    ASSERT_TRUE(expected && interlaced);
    EXPECT_EQ(interlaced->data, expected->data);
    EXPECT_EQ(interlaced->alpha, expected->alpha);
  }
}

TEST(PngTest, ChunkListEndsAtTheImageData) {
  // The start shared by the cases: a 2 × 1 image of 8-bit gray, whose two samples are 5 and 6.
  const std::string head = kPngSignature + chunk("IHDR", ihdr_data(2, 1, 8, 0));
  const std::string idat = chunk("IDAT", zlib(rows_of({bytes({5, 6})})));
  std::string bad_crc_after = chunk("tEXt", "a\0b");
  // Flipping one bit of the chunk's last byte spoils its CRC and leaves its length and type
  // intact.
  bad_crc_after.back() ^= 1;
  // This chunk and the one below carry the same orientation entry. Placed before the data it must
  // give 6; placed after, the orientation must stay 1.
  std::string exif_after = chunk("eXIf", tiff({{274, 3, 6}}, true));
  const std::string exif_before = chunk("eXIf", tiff({{274, 3, 6}}, false));
  struct Case {
    const char* name;
    std::string file;
    std::uint8_t orientation;
  };
  // In the cut case, nine bytes of a second IDAT are the length, the type and one byte of data, so
  // the chunk has neither its full body nor its CRC.
  const std::vector<Case> cases = {
      {"no IEND", head + idat, 1},
      {"cut inside a chunk after the data", head + idat + idat.substr(0, 9), 1},
      {"a bad CRC after the data", head + idat + bad_crc_after, 1},
      {"an unknown critical chunk after the data", head + idat + chunk("QQQQ", "x"), 1},
      {"eXIf after the data is not read", head + idat + exif_after + chunk("IEND", ""), 1},
      {"eXIf before the data", head + exif_before + chunk("pHYs", std::string(9, '\1')) + idat, 6},
      {"ancillary chunks skipped", head + chunk("tEXt", "k\0v") + chunk("gAMA", "1234") + idat, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SharedImage image = decode_image(c.file);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->data, bytes({5, 6}));
    EXPECT_EQ(image->orientation, c.orientation);
  }
  // The data split over IDAT chunks, one of them empty.
  const std::string data = zlib(rows_of({bytes({5, 6})}));
  // Neither piece is a zlib stream by itself, so the decoder has to treat the chunk bodies as one
  // stream. The empty chunk must not end it.
  const SharedImage split = decode_image(head + chunk("IDAT", data.substr(0, 3)) + chunk("IDAT", "") +
                                         chunk("IDAT", data.substr(3)) + chunk("IEND", ""));
  ASSERT_NE(split, nullptr);
  EXPECT_EQ(split->data, bytes({5, 6}));
}

TEST(PngTest, RefusedFilesAreNotImages) {
  // Makes a file of one unfiltered row; the chunks in before go ahead of the image data.
  const auto one_row = [](const std::string& ihdr, const std::string& row, std::vector<std::string> before = {}) {
    return png(ihdr, before, '\0' + row);
  };
  const std::string gray = ihdr_data(2, 1, 8, 0);
  const std::string good = one_row(gray, bytes({1, 2}));
  std::string bad_ihdr_crc = good;
  // The signature takes 8 bytes, the length and type 8 and the IHDR data 13, so this is byte 29,
  // the first of the CRC.
  bad_ihdr_crc[8 + 8 + 13] ^= 1;
  std::string bad_text_crc = chunk("tEXt", "k\0v");
  bad_text_crc.back() ^= 1;
  const std::string data = zlib(rows_of({bytes({5, 6})}));
  // The split data are complete, so the wrong CRC is the one reason to refuse the file.
  std::string bad_second_idat = chunk("IDAT", data.substr(3));
  bad_second_idat.back() ^= 1;
  const std::string head = kPngSignature + chunk("IHDR", gray);
  // Some of the numbers: a whole IHDR chunk is 4 + 4 + 13 + 4 = 25 bytes, hence the 8 + 25. Bytes
  // 10 and 11 of its data are the compression and filter methods. A palette has three bytes per
  // colour and at most 256 colours, so 4 bytes is not a whole number of colours and 771 is 257 of
  // them. The row that is short by a byte has its filter byte and one of two samples.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"signature only", kPngSignature},
      {"bad signature", "\x89PNG\r\n\x1a\x0b" + good.substr(8)},
      {"cut inside IHDR", good.substr(0, 20)},
      {"cut inside the first IDAT", good.substr(0, good.size() - 20)},
      {"bad CRC in IHDR", bad_ihdr_crc},
      {"bad CRC before the data", one_row(gray, bytes({1, 2}), {bad_text_crc})},
      {"bad CRC in a later IDAT", head + chunk("IDAT", data.substr(0, 3)) + bad_second_idat},
      {"first chunk not IHDR", kPngSignature + chunk("gAMA", "1234") + good.substr(8)},
      {"IHDR of 12 bytes", kPngSignature + chunk("IHDR", gray.substr(0, 12)) + good.substr(8 + 25)},
      {"second IHDR", one_row(gray, bytes({1, 2}), {chunk("IHDR", gray)})},
      {"unknown critical chunk", one_row(gray, bytes({1, 2}), {chunk("ABCD", "")})},
      {"height 0", one_row(ihdr_data(2, 0, 8, 0), bytes({1, 2}))},
      {"width 0", one_row(ihdr_data(0, 1, 8, 0), "")},
      {"height 2^31", one_row(ihdr_data(2, 0x8000'0000U, 8, 0), bytes({1, 2}))},
      {"RGB of 4 bits", one_row(ihdr_data(1, 1, 4, 2), bytes({0x12, 0x30}))},
      {"palette of 16 bits", one_row(ihdr_data(1, 1, 16, 3), bytes({0, 0}), {chunk("PLTE", "abc")})},
      {"colour type 5", one_row(ihdr_data(1, 1, 8, 5), bytes({0}))},
      {"depth 3", one_row(ihdr_data(1, 1, 3, 0), bytes({0}))},
      {"compression method 1", one_row(ihdr_data(2, 1, 8, 0).replace(10, 1, "\1"), bytes({1, 2}))},
      {"filter method 1", one_row(ihdr_data(2, 1, 8, 0).replace(11, 1, "\1"), bytes({1, 2}))},
      {"interlace method 2", one_row(ihdr_data(2, 1, 8, 0, 2), bytes({1, 2}))},
      {"palette missing", one_row(ihdr_data(1, 1, 8, 3), bytes({0}))},
      {"PLTE of 4 bytes", one_row(ihdr_data(1, 1, 8, 3), bytes({0}), {chunk("PLTE", "abcd")})},
      {"PLTE of 771 bytes", one_row(ihdr_data(1, 1, 8, 3), bytes({0}), {chunk("PLTE", std::string(771, 'a'))})},
      {"row filter 5", png(gray, {}, bytes({5, 1, 2}))},
      {"image data short by a byte", png(gray, {}, bytes({0, 1}))},
      {"no image data", head + chunk("IEND", "")},
      {"data that are not zlib", head + chunk("IDAT", "not zlib data") + chunk("IEND", "")},
      {"length with its top bit set", head + "\x80\0\0\0IDAT"},
  };
  for (const auto& [name, file] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(decode_image(file), nullptr);
  }
}

TEST(PngTest, DecodedSizeIsBoundedBeforeAnyBufferIsMade) {
  // One filter byte and 32,768 bytes of RGBA, all zero.
  const std::string row = '\0' + std::string(8192 * 4, '\0');
  const std::string data = zlib_repeated(row, 8192);
  const SharedImage largest = decode_image(kPngSignature + chunk("IHDR", ihdr_data(8192, 8192, 8, 6)) +
                                           chunk("IDAT", data) + chunk("IEND", ""));
  ASSERT_NE(largest, nullptr);
  // The largest size accepted here: 8192 × 8192 pixels of four bytes make 256 MiB, split into 192
  // MiB of colour and 64 MiB of alpha.
  EXPECT_EQ(largest->data.size(), std::size_t{8192} * 8192 * 3);
  // The alpha plane is kept because its zeros are transparent; an opaque one would have been
  // dropped.
  EXPECT_EQ(largest->alpha->size(), std::size_t{8192} * 8192);

  // One row more, or sizes whose product overflows, are refused before decoding.
  for (const auto& ihdr : {ihdr_data(8192, 8193, 8, 6), ihdr_data(0x7FFF'FFFF, 0x7FFF'FFFF, 16, 6),
                           ihdr_data(0x7FFF'FFFF, 2, 8, 0)}) {
    // The products need wide arithmetic. The second size asks for about 2^65 bytes, too many for
    // 64 bits. In the third, a row with its filter byte is 2^31 bytes and two rows are 2^32, which
    // would wrap to 0 in 32 bits.
    EXPECT_EQ(decode_image(kPngSignature + chunk("IHDR", ihdr) + chunk("IDAT", data) + chunk("IEND", "")),
              nullptr);
  }
}

TEST(PngTest, InflatingStopsAtTheImageSize) {
  // A 1 × 1 image whose data inflate to 64 MiB: only its two bytes are read.
  const std::string bomb = zlib_repeated(std::string(1 << 20, '\0'), 64);
  // The surplus is not an error: the image is still accepted once its filter byte and its single
  // sample have been read.
  const SharedImage image = decode_image(kPngSignature + chunk("IHDR", ihdr_data(1, 1, 8, 0)) +
                                         chunk("IDAT", bomb) + chunk("IEND", ""));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->data, std::string(1, '\0'));
}

}  // namespace
}  // namespace osmirapdf::build
