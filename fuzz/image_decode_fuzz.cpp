// Reads arbitrary bytes as a JPEG or PNG image and writes what it accepts into a small
// document. Besides the sanitizers, it traps when an accepted image breaks the bounds
// and layout the reader promises, when the samples written do not inflate back to the
// image's own, or when placing the bytes disagrees with decoding them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "fuzz_support.hpp"
#include "fuzz_target.hpp"
#include "osmirapdf/build/surface/image.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/sources.hpp"

namespace image_decode_fuzz {

namespace {

using namespace osmirapdf;
using fuzz::check;

std::optional<cos::ObjectStore> empty_store() {
  static const std::string document = [] {
    osmirapdf::testing::PdfFixture pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>").object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    pdf.table("/Size 3 /Root 1 0 R");
    return pdf.bytes();
  }();
  auto reader = cos::open_reader(osmirapdf::testing::memory_source(document), fuzz::fuzz_open_options());
  if (!reader) return std::nullopt;
  return cos::ObjectStore(std::move(*reader));
}

// What is written is deflated; large accepted images would spend the run there.
constexpr std::size_t kWriteAtMost = std::size_t{1} << 20;

void check_layout(const build::DecodedImage& image, syntax::BytesView bytes) {
  check(image.width >= 1 && image.height >= 1);
  check(image.orientation >= 1 && image.orientation <= 8);
  check(image.bits == 8 || image.bits == 16);
  if (image.data_kind == build::ImageData::KeptJpeg) {
    check(image.data == bytes && !image.alpha && image.bits == 8);
    return;
  }
  check(!image.inverted && image.colour_space != build::ColourSpace::Cmyk);
  const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
  const std::uint64_t sample = image.bits / 8;
  const std::uint64_t components = image.colour_space == build::ColourSpace::Gray ? 1 : 3;
  check(image.data.size() == pixels * components * sample);
  if (image.alpha) check(image.alpha->size() == pixels * sample);
  check(image.data.size() + (image.alpha ? image.alpha->size() : 0) <= (std::uint64_t{256} << 20));
}

}  // namespace

OSMIRA_FUZZ_TARGET(image_decode)(const std::uint8_t* data, std::size_t size) {
  const syntax::BytesView bytes(reinterpret_cast<const char*>(data), size);
  const build::SharedImage image = build::decode_image(bytes);
  const auto displayed = build::image_size(bytes);
  check(displayed.has_value() == (image != nullptr));
  if (!image) return 0;
  check_layout(*image, bytes);
  if (image->data.size() > kWriteAtMost) return 0;

  auto store = empty_store();
  check(store.has_value());
  auto written = build::write_image_xobject(*store, *image);
  check(written.has_value());
  auto object = store->get_object(*written);
  check(object && *object && (**object)->is_stream());
  const syntax::Stream& stream = *(**object)->as_stream();
  if (image->data_kind == build::ImageData::RawSamples) {
    auto samples = store->stream_data(stream);
    check(samples && *samples == image->data);
  } else {
    check(stream.data() == image->data);
  }
  const ImagePlacement placement = build::place_image(*store, bytes);
  check(std::holds_alternative<PlacedImage>(placement));
  return 0;
}

}  // namespace image_decode_fuzz
