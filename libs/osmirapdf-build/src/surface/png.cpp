/*
 * Decodes a PNG into 8- or 16-bit gray or RGB samples with a separate alpha plane. The chunks are
 * checked and gathered first as views into the input, then the transparency and sample layout are
 * settled, and the output size is bounded before buffers are made. After that each pass is
 * inflated row by row, unfiltered against the row above and written to its place in the image. Any
 * refusal along the way gives a null image, but damage after the image data goes unnoticed because
 * nothing there is read.
 */
#include "surface/png.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "osmirapdf/syntax/predictors.hpp"
#include "surface/bytes.hpp"
#include "surface/interlace.hpp"

namespace osmirapdf::build {

namespace {

using syntax::Bytes;
using syntax::BytesView;

// What the decoded image may take, colour and alpha together.
constexpr std::uint64_t kMaxImageBytes = std::uint64_t{256} << 20;
constexpr BytesView kSignature{"\x89PNG\r\n\x1a\n", 8};

// The values are those stored in the file, and the enum is unscoped so that they compare directly
// with the header's byte.
enum ColourType : std::uint8_t { Gray = 0, Rgb = 2, Indexed = 3, GrayAlpha = 4, RgbAlpha = 6 };

struct Header {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t depth = 0;
  std::uint8_t colour_type = 0;
  bool interlaced = false;
};

// Everything but the header is a view into the file's bytes, which must outlive this struct. When
// a palette, tRNS or eXIf chunk is repeated, the last one counts.
struct Chunks {
  Header header;
  std::vector<BytesView> image_data;  // the IDAT chunks' data, in order
  std::optional<BytesView> palette;
  std::optional<BytesView> transparency;
  std::optional<BytesView> exif;
};

// Also refuses unknown colour types, so the later switches can take their default branch to mean
// `RgbAlpha`.
bool depth_allowed(std::uint8_t colour_type, std::uint8_t depth) {
  switch (colour_type) {
    case Gray:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case Indexed:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case Rgb:
    case GrayAlpha:
    case RgbAlpha:
      return depth == 8 || depth == 16;
    default:
      return false;
  }
}

std::optional<Header> read_header(BytesView data) {
  // Width and height take four bytes each; depth, colour type, compression, filter method and
  // interlacing take one each, 13 in all.
  if (data.size() != 13) return std::nullopt;
  Header header{.width = be32(data, 0), .height = be32(data, 4), .depth = byte_at(data, 8),
                .colour_type = byte_at(data, 9), .interlaced = byte_at(data, 12) == 1};
  // PNG limits a side to 2^31 - 1. The row size sums rely on this to stay within 64 bits.
  constexpr std::uint32_t kMaxSide = 0x7FFF'FFFF;
  if (header.width == 0 || header.width > kMaxSide || header.height == 0 || header.height > kMaxSide)
    return std::nullopt;
  if (!depth_allowed(header.colour_type, header.depth)) return std::nullopt;
  // PNG defines only method 0 for compression and filtering, and interlacing is 0 for none or 1
  // for Adam7.
  if (byte_at(data, 10) != 0 || byte_at(data, 11) != 0 || byte_at(data, 12) > 1) return std::nullopt;
  return header;
}

// The checksum covers the four type bytes and the data but not the length, and is stored right
// after them. The caller must have made sure that the whole chunk lies inside `bytes`.
bool crc_matches(BytesView bytes, std::size_t type_at, std::uint32_t length) {
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data() + type_at),
                          static_cast<uInt>(length) + 4);
  return crc == be32(bytes, type_at + 4 + length);
}

// The chunks up to the end of the image data. Once image data has been met, a chunk
// that is not image data ends the list unread, and so does one cut short.
std::optional<Chunks> read_chunks(BytesView bytes) {
  if (bytes.size() < kSignature.size() || bytes.substr(0, kSignature.size()) != kSignature)
    return std::nullopt;
  Chunks chunks;
  bool have_header = false;
  bool in_image_data = false;
  std::size_t at = kSignature.size();
  while (true) {
    const std::size_t left = bytes.size() - at;
    if (left < 4) break;
    const std::uint32_t length = be32(bytes, at);
    // Length, type and checksum add 12 bytes, so 100 bytes of data need 112. A chunk that doesn't
    // fit ends the loop and not the decoding: the image data gathered so far may still be enough.
    if ((length & 0x8000'0000U) != 0 || left < std::uint64_t{length} + 12) break;
    const BytesView type = bytes.substr(at + 4, 4);
    // Tested before the checksum, so a damaged chunk after the image data can't cause a refusal.
    if (in_image_data && type != "IDAT") break;
    // Applies to ancillary chunks as well: a bad checksum in any chunk reached here refuses the
    // file.
    if (!crc_matches(bytes, at + 4, length)) return std::nullopt;
    const BytesView data = bytes.substr(at + 8, length);
    at += std::size_t{length} + 12;
    // The header has to come first, since the meaning of the other chunks depends on it.
    if (!have_header) {
      if (type != "IHDR") return std::nullopt;
      auto header = read_header(data);
      if (!header) return std::nullopt;
      chunks.header = *header;
      have_header = true;
    } else if (type == "IDAT") {
      chunks.image_data.push_back(data);
      in_image_data = true;
    } else if (type == "IEND") {
      break;
    } else if (type == "PLTE") {
      // Three bytes per entry and at most 256 entries, which makes 768 bytes.
      if (length < 3 || length > 768 || length % 3 != 0) return std::nullopt;
      chunks.palette = data;
    } else if (type == "tRNS") {
      chunks.transparency = data;
    } else if (type == "eXIf") {
      // Counts only ahead of the image data, because the loop ends at the first other chunk after
      // them.
      chunks.exif = data;
    } else if (type[0] >= 'A' && type[0] <= 'Z') {
      // An uppercase first letter marks a chunk that a decoder must understand to show the image
      // correctly.
      return std::nullopt;  // an unknown critical chunk, a second IHDR among them
    }
    // Other ancillary chunks (pHYs among them) change nothing here.
  }
  // Running out of data before any image data refuses the file.
  if (!in_image_data) return std::nullopt;
  return chunks;
}

// The zlib stream of the image data, inflated piece by piece on demand; never past
// what is asked for, and the Adler-32 checksum is not checked.
class Inflater {
 public:
  // Keeps only a span of the parts, so both the list and the bytes it points to must outlive the
  // inflater.
  explicit Inflater(std::span<const BytesView> parts) : parts_(parts) {
    ok_ = inflateInit(&stream_) == Z_OK;
    // Turns the checksum test off; it needs the state that `inflateInit` has just set up.
    if (ok_) ok_ = inflateValidate(&stream_, 0) == Z_OK;
  }
  // Not copyable, because zlib's internal state belongs to this one `stream_` and is freed once,
  // in the destructor.
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  ~Inflater() { inflateEnd(&stream_); }

  // Fills `out` whole, or fails: the data end first or are not valid zlib data.
  bool read(std::span<char> out) {
    stream_.next_out = reinterpret_cast<Bytef*>(out.data());
    stream_.avail_out = static_cast<uInt>(out.size());
    while (ok_ && stream_.avail_out > 0) {
      // The zlib stream runs across the chunks and may be split at any byte, so the next part is
      // fetched only when the last is used up. An empty part just leads to another round.
      if (stream_.avail_in == 0) {
        if (next_ == parts_.size()) return false;
        const BytesView part = parts_[next_++];
        // The field of `z_stream` is not const by default, but `inflate` only reads its input.
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data()));
        stream_.avail_in = static_cast<uInt>(part.size());
        continue;
      }
      const int status = inflate(&stream_, Z_NO_FLUSH);
      if (status != Z_OK) ok_ = false;  // the stream ended or is broken: what came out stands
    }
    // Judged by the output alone: if the stream ends exactly as the buffer fills, this read
    // succeeds and the next one fails.
    return stream_.avail_out == 0;
  }

 private:
  std::span<const BytesView> parts_;
  std::size_t next_ = 0;
  // Zeroed, which makes zlib use its own default allocator and start without input.
  z_stream stream_{};
  bool ok_ = false;
};

// The samples of the stored pixels and the layout of the decoded ones.
struct Layout {
  unsigned stored_samples = 1;   // per pixel, as the file stores them
  unsigned colour_samples = 1;   // per decoded pixel: 1 gray, 3 RGB
  unsigned sample_bytes = 1;     // 2 for depth 16
  // True for a stored alpha sample and equally for alpha derived from a tRNS chunk.
  bool alpha = false;
  std::uint64_t colour_bytes() const { return std::uint64_t{colour_samples} * sample_bytes; }
  // For 16-bit RGB with alpha, 3 * 2 colour bytes and 2 alpha bytes make 8.
  std::uint64_t pixel_bytes() const { return colour_bytes() + (alpha ? sample_bytes : 0); }
};

std::optional<std::uint64_t> checked_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
  return product;
}

std::optional<std::uint64_t> checked_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
  return sum;
}

// Bytes of one stored row of `columns` pixels, without its filter byte.
std::uint64_t row_bytes(std::uint64_t columns, const Layout& layout, std::uint8_t depth) {
  // Rows end on a whole byte: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes.
  return (columns * layout.stored_samples * depth + 7) / 8;
}

// The decompressed size the passes need; none when it overflows.
std::optional<std::uint64_t> expected_size(const Header& header, const Layout& layout) {
  std::uint64_t total = 0;
  for (const Pass& pass : passes_of(header.interlaced)) {
    const std::uint32_t columns = pass_extent(header.width, pass.x0, pass.dx);
    const std::uint32_t rows = pass_extent(header.height, pass.y0, pass.dy);
    // A pass without pixels has no rows in the stream, not even filter bytes; `read_png` skips the
    // same passes. In an image 4 pixels wide the second Adam7 pass, starting at x = 4, is empty.
    if (columns == 0 || rows == 0) continue;
    // The extra byte is the filter type in front of each row.
    auto pass_bytes = checked_mul(rows, row_bytes(columns, layout, header.depth) + 1);
    if (!pass_bytes) return std::nullopt;
    auto sum = checked_add(total, *pass_bytes);
    if (!sum) return std::nullopt;
    total = *sum;
  }
  return total;
}

// The transparency that counts, and how it acts.
struct Transparency {
  enum class Kind : std::uint8_t { None, GrayKey, RgbKey, PaletteAlpha };
  Kind kind = Kind::None;
  // Compared with samples as stored, before any scaling to 8 bits.
  std::array<std::uint16_t, 3> key{};
  // One byte per palette entry from the first on; entries past its end are opaque.
  BytesView palette_alpha;
};

// A tRNS chunk whose size doesn't fit the colour type is ignored and the image stays opaque. For
// types with stored alpha it is ignored as well.
Transparency transparency_of(const Chunks& chunks) {
  Transparency result;
  if (!chunks.transparency) return result;
  const BytesView data = *chunks.transparency;
  switch (chunks.header.colour_type) {
    case Gray:
      if (data.size() == 2) {
        result.kind = Transparency::Kind::GrayKey;
        result.key[0] = be16(data, 0);
      }
      break;
    case Rgb:
      if (data.size() == 6) {
        result.kind = Transparency::Kind::RgbKey;
        result.key = {be16(data, 0), be16(data, 2), be16(data, 4)};
      }
      break;
    case Indexed:
      // The list may be shorter than the palette but not longer.
      if (chunks.palette && data.size() <= chunks.palette->size() / 3) {
        result.kind = Transparency::Kind::PaletteAlpha;
        result.palette_alpha = data;
      }
      break;
    default:
      break;
  }
  return result;
}

// Writes decoded pixels of one unfiltered row into the colour data and alpha plane.
class PixelWriter {
 public:
  // Keeps references to its arguments and raw pointers into the output, so neither may move or go
  // away while rows are written. `alpha` is written only when the layout has an alpha plane.
  PixelWriter(const Chunks& chunks, const Layout& layout, const Transparency& transparency, char* colour,
              char* alpha)
      : header_(chunks.header), layout_(layout), transparency_(transparency),
        palette_(chunks.palette.value_or(BytesView{})), colour_(reinterpret_cast<std::uint8_t*>(colour)),
        alpha_(reinterpret_cast<std::uint8_t*>(alpha)) {}

  void row(BytesView unfiltered, const Pass& pass, std::uint32_t pass_row, std::uint32_t columns) {
    const auto* in = reinterpret_cast<const std::uint8_t*>(unfiltered.data());
    // Turns a position within the pass into one in the image. With the pass {2, 0, 4, 4}, row 1
    // and column 2 give y = 4 and x = 10, which in an image 16 wide is pixel 4 * 16 + 10 = 74.
    const std::uint64_t y = std::uint64_t{pass.y0} + std::uint64_t{pass_row} * pass.dy;
    for (std::uint32_t column = 0; column < columns; ++column) {
      const std::uint64_t x = std::uint64_t{pass.x0} + std::uint64_t{column} * pass.dx;
      pixel(in, column, y * header_.width + x);
    }
  }

 private:
  // Sample `index` of the row, as stored.
  std::uint16_t sample(const std::uint8_t* in, std::uint64_t index) const {
    switch (header_.depth) {
      case 8:
        return in[index];
      case 16:
        return static_cast<std::uint16_t>(in[2 * index] << 8 | in[2 * index + 1]);
      default: {
        // Small samples are packed from the high bits down. At depth 2, sample 5 starts at bit 10:
        // byte 1, shift 8 - 2 - 2 = 4, mask 3.
        const std::uint64_t bit = index * header_.depth;
        const unsigned shift = 8 - header_.depth - static_cast<unsigned>(bit % 8);
        return static_cast<std::uint16_t>((in[bit / 8] >> shift) & ((1U << header_.depth) - 1));
      }
    }
  }

  // `at` counts samples, not bytes. 16-bit values go out high byte first, the order PDF expects.
  void put(std::uint8_t* out, std::uint64_t at, std::uint16_t value) const {
    if (layout_.sample_bytes == 2) {
      out[2 * at] = static_cast<std::uint8_t>(value >> 8);
      out[2 * at + 1] = static_cast<std::uint8_t>(value);
    } else {
      out[at] = static_cast<std::uint8_t>(value);
    }
  }

  // Stretches small gray values to the full 8-bit range, so that white stays white: 1 * 255, 3 *
  // 85 and 15 * 17 all give 255. Depths 8 and 16 pass unchanged.
  std::uint16_t scaled(std::uint16_t gray) const {
    switch (header_.depth) {
      case 1:
        return static_cast<std::uint16_t>(gray * 255);
      case 2:
        return static_cast<std::uint16_t>(gray * 85);
      case 4:
        return static_cast<std::uint16_t>(gray * 17);
      default:
        return gray;
    }
  }

  std::uint16_t opaque() const { return layout_.sample_bytes == 2 ? 0xFFFF : 0xFF; }

  // `column` finds the samples within the row, `at` the pixel within the whole image. Colour and
  // alpha are separate planes, so the same `at` is scaled by the colour samples for one and used
  // as it is for the other.
  void pixel(const std::uint8_t* in, std::uint64_t column, std::uint64_t at) {
    const unsigned stored = layout_.stored_samples;
    const std::uint64_t first = column * stored;
    const std::uint64_t colour_at = at * layout_.colour_samples;
    switch (header_.colour_type) {
      case Gray: {
        const std::uint16_t gray = sample(in, first);
        put(colour_, colour_at, scaled(gray));
        if (transparency_.kind == Transparency::Kind::GrayKey)
          put(alpha_, at, gray == transparency_.key[0] ? 0 : opaque());
        break;
      }
      case Rgb: {
        // Starts true only when there is a key, and stays true only if all three samples match it.
        bool keyed = transparency_.kind == Transparency::Kind::RgbKey;
        for (unsigned c = 0; c < 3; ++c) {
          const std::uint16_t value = sample(in, first + c);
          put(colour_, colour_at + c, value);
          keyed = keyed && value == transparency_.key[c];
        }
        if (transparency_.kind == Transparency::Kind::RgbKey) put(alpha_, at, keyed ? 0 : opaque());
        break;
      }
      case Indexed: {
        const std::uint16_t index = sample(in, first);
        // An index past the palette's end gives black. Bytes are written directly here, as indexed
        // images have at most 8 bits and so one byte per decoded sample.
        const std::size_t entry = std::size_t{index} * 3;
        for (unsigned c = 0; c < 3; ++c)
          colour_[colour_at + c] = entry + 2 < palette_.size() ? byte_at(palette_, entry + c) : 0;
        if (transparency_.kind == Transparency::Kind::PaletteAlpha)
          alpha_[at] = index < transparency_.palette_alpha.size() ? byte_at(transparency_.palette_alpha, index)
                                                                  : 0xFF;
        break;
      }
      case GrayAlpha:
        put(colour_, colour_at, sample(in, first));
        put(alpha_, at, sample(in, first + 1));
        break;
      default:  // RgbAlpha
        for (unsigned c = 0; c < 3; ++c) put(colour_, colour_at + c, sample(in, first + c));
        put(alpha_, at, sample(in, first + 3));
        break;
    }
  }

  const Header& header_;
  const Layout& layout_;
  const Transparency& transparency_;
  BytesView palette_;
  std::uint8_t* colour_;
  std::uint8_t* alpha_;
};

// A row of 8- or 16-bit samples whose stored layout is the decoded one: its colour
// samples go straight to the data, a stored alpha sample to the alpha plane.
void split_row(BytesView unfiltered, const Layout& layout, char* colour, char* alpha) {
  // Without alpha the stored row is already the decoded one and can be copied in one go.
  if (!layout.alpha) {
    std::memcpy(colour, unfiltered.data(), unfiltered.size());
    return;
  }
  const std::size_t colour_bytes = layout.colour_bytes();
  const std::size_t pixel_bytes = layout.pixel_bytes();
  const std::size_t pixels = unfiltered.size() / pixel_bytes;
  const char* in = unfiltered.data();
  // For 8-bit RGB with alpha, each step of 4 bytes sends 3 to the colour data and 1 to the alpha
  // plane.
  for (std::size_t i = 0; i < pixels; ++i, in += pixel_bytes) {
    std::memcpy(colour, in, colour_bytes);
    colour += colour_bytes;
    std::memcpy(alpha, in + colour_bytes, layout.sample_bytes);
    alpha += layout.sample_bytes;
  }
}

// Works for both depths, since a fully opaque 16-bit sample is two 0xFF bytes.
bool fully_opaque(const Bytes& alpha) {
  return std::all_of(alpha.begin(), alpha.end(), [](char c) { return static_cast<std::uint8_t>(c) == 0xFF; });
}

}  // namespace

SharedImage read_png(BytesView bytes) {
  auto read = read_chunks(bytes);
  if (!read) return nullptr;
  const Chunks& chunks = *read;
  const Header& header = chunks.header;
  if (header.colour_type == Indexed && !chunks.palette) return nullptr;

  // Has to come before the layout, because a tRNS chunk that counts adds an alpha plane.
  const Transparency transparency = transparency_of(chunks);
  Layout layout;
  switch (header.colour_type) {
    case Gray:
      layout = {.stored_samples = 1, .colour_samples = 1};
      break;
    case Rgb:
      layout = {.stored_samples = 3, .colour_samples = 3};
      break;
    case Indexed:
      // One index is stored per pixel, but the palette turns it into three colour samples.
      layout = {.stored_samples = 1, .colour_samples = 3};
      break;
    case GrayAlpha:
      layout = {.stored_samples = 2, .colour_samples = 1};
      break;
    default:
      layout = {.stored_samples = 4, .colour_samples = 3};
      break;
  }
  layout.sample_bytes = header.depth == 16 ? 2 : 1;
  layout.alpha = header.colour_type == GrayAlpha || header.colour_type == RgbAlpha ||
                 transparency.kind != Transparency::Kind::None;

  // The bound holds before any buffer is made.
  const auto pixels = checked_mul(header.width, header.height);
  const auto image_bytes = pixels ? checked_mul(*pixels, layout.pixel_bytes()) : std::nullopt;
  // Taken from the header's claims alone: 8192 by 8192 pixels at 4 bytes reach exactly 256 MiB and
  // pass, while 10000 by 10000 at 3 bytes make 300,000,000 and are refused.
  if (!image_bytes || *image_bytes > kMaxImageBytes) return nullptr;
  // Only the overflow matters here; the size itself is not used, since rows are inflated one at a
  // time.
  if (!expected_size(header, layout)) return nullptr;

  auto image = std::make_shared<DecodedImage>();
  image->width = header.width;
  image->height = header.height;
  image->colour_space =
      header.colour_type == Gray || header.colour_type == GrayAlpha ? ColourSpace::Gray : ColourSpace::Rgb;
  // Depths below 8 are widened, so the result has just these two.
  image->bits = header.depth == 16 ? 16 : 8;
  image->data.resize(*pixels * layout.colour_bytes());
  Bytes alpha;
  if (layout.alpha) alpha.resize(*pixels * layout.sample_bytes);

  // In this case stored samples equal decoded ones and rows come in image order, so whole rows can
  // be copied without going through `PixelWriter`.
  const bool straight = header.depth >= 8 && header.colour_type != Indexed && !header.interlaced &&
                        transparency.kind == Transparency::Kind::None;
  // Holds pointers into both buffers, which must not be resized or moved before the last row is
  // written.
  PixelWriter writer(chunks, layout, transparency, image->data.data(), alpha.data());
  Inflater inflater(chunks.image_data);
  // The distance in bytes to the matching byte of the pixel on the left, which the filters work
  // with: 6 for 16-bit RGB, and 1 for 1-bit gray, where several pixels share a byte.
  const std::size_t filter_bpp =
      std::max<std::size_t>(1, (std::size_t{layout.stored_samples} * header.depth + 7) / 8);
  Bytes filtered;
  // Two rows used in turn, so the row above is still intact while the current one is written.
  std::array<Bytes, 2> rows;
  for (const Pass& pass : passes_of(header.interlaced)) {
    const std::uint32_t columns = pass_extent(header.width, pass.x0, pass.dx);
    const std::uint32_t pass_rows = pass_extent(header.height, pass.y0, pass.dy);
    if (columns == 0 || pass_rows == 0) continue;
    const std::size_t length = row_bytes(columns, layout, header.depth);
    filtered.resize(length + 1);
    for (Bytes& row : rows) row.assign(length, '\0');
    // Empty again for each pass, because PNG filters every pass as an image of its own, whose
    // first row has none above it.
    BytesView previous;
    for (std::uint32_t r = 0; r < pass_rows; ++r) {
      // Image data that end early refuse the whole image; no partly filled picture is returned.
      if (!inflater.read(filtered)) return nullptr;
      Bytes& current = rows[r % 2];
      // The first byte of the inflated row names its filter and the rest are the filtered samples.
      if (!syntax::png_unfilter_row(static_cast<std::uint8_t>(filtered[0]), BytesView(filtered).substr(1),
                                    previous, current, filter_bpp))
        return nullptr;
      if (straight) {
        // Index of the row's first pixel in the image, scaled below by the bytes per pixel of each
        // plane.
        const std::uint64_t first = std::uint64_t{r} * header.width;
        split_row(current, layout, image->data.data() + first * layout.colour_bytes(),
                  alpha.data() + first * layout.sample_bytes);
      } else {
        writer.row(current, pass, r, columns);
      }
      // A view of one of the two buffers; the next round writes into the other.
      previous = current;
    }
  }

  // An alpha plane that is opaque throughout is dropped, so no mask gets written for it. Moving
  // the buffer is possible only now that no more rows are written through the pointers into it.
  if (layout.alpha && !fully_opaque(alpha)) image->alpha = std::move(alpha);
  if (chunks.exif) image->orientation = read_exif_orientation(*chunks.exif);
  return image;
}

}  // namespace osmirapdf::build
