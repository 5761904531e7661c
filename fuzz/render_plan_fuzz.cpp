// Plans arbitrary requests on arbitrary page sizes and limits, and recolours
// arbitrary buffers with arbitrary quads: the sanitizers catch an overflow or a
// float-to-integer conversion of a value out of range; the checks catch a plan that
// breaks its own rules.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_target.hpp"
#include "osmirapdf/render/appearance.hpp"
#include "osmirapdf/render/plan.hpp"

namespace render_plan_fuzz {

namespace {

using namespace osmirapdf::render;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// Hands out the input front to back. Once the bytes run out, values come back zero-filled, so an
// input of any length drives the whole target.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  template <class T>
  T take() {
    // Zeroed first because the copy may be partial: with 2 bytes left, a four-byte take fills two
    // and leaves two zero. at_ never passes size_, so the subtraction cannot wrap.
    T value{};
    const std::size_t n = std::min(sizeof(T), size_ - at_);
    std::memcpy(&value, data_ + at_, n);
    at_ += n;
    return value;
  }
  std::size_t left() const { return size_ - at_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace

OSMIRA_FUZZ_TARGET(render_plan)(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  RenderRequest request;
  // Raw bits, so the scale may be NaN, infinite, negative or zero.
  request.scale = in.take<float>();
  request.rotation = in.take<std::uint8_t>() % 4;
  if (in.take<std::uint8_t>() % 2 == 1) {
    // Braces fix the order of the takes left to right; as function arguments their order would be
    // unspecified and an input might not replay alike.
    request.tile = TileRect{in.take<std::uint32_t>(), in.take<std::uint32_t>(),
                            in.take<std::uint32_t>(), in.take<std::uint32_t>()};
  }
  const PageSize page{in.take<float>(), in.take<float>(), 0};
  RenderLimits limits;
  limits.max_render_side = in.take<std::uint32_t>();
  limits.max_render_pixels = in.take<std::uint64_t>();
  if (auto plan = plan_render(request, page, limits)) {
    check(plan->width >= 1 && plan->height >= 1);
    check(plan->width <= limits.max_render_side && plan->height <= limits.max_render_side);
    // Widened before multiplying: 65536 by 65536 would wrap to 0 in 32 bits and pass.
    check(std::uint64_t{plan->width} * plan->height <= limits.max_render_pixels);
    check(std::uint64_t{plan->x} + plan->width <= plan->page_width);
    check(std::uint64_t{plan->y} + plan->height <= plan->page_height);
  }

  const std::uint32_t width = in.take<std::uint16_t>() % 64;
  const std::uint32_t rows = in.take<std::uint8_t>() % 64;
  // Up to 3 extra bytes leave a partial pixel at the end, and width or rows may be 0.
  std::vector<std::uint8_t> buffer(std::size_t{width} * rows * 4 + in.take<std::uint8_t>() % 4);
  for (auto& byte : buffer) byte = in.take<std::uint8_t>();
  std::vector<std::uint8_t> reference;
  if (in.take<std::uint8_t>() % 2 == 1) reference = buffer;
  AppearanceRegions regions;
  // A quad is 64 bytes and its selector one, so 130 bytes left give two quads; a shorter remainder
  // is ignored.
  while (in.left() >= 4 * 16 + 1) {
    Quad quad;
    for (Point& p : quad) p = {in.take<double>(), in.take<double>()};
    const PixelBox box = pixel_box(quad, width, rows);
    // x1 and y1 must be valid indices, so a buffer without pixels allows only an empty box.
    check(box.empty() || (box.x1 < width && box.y1 < rows));
    switch (in.take<std::uint8_t>() % 3) {
      case 0: regions.opaque_images.push_back(quad); break;
      case 1: regions.translucent_images.push_back(quad); break;
      default: regions.painted_annotations.push_back(quad); break;
    }
  }
  const PageAppearance appearances[] = {Original{}, Sepia{}, Dark{},
                                        HighContrast{{1, 2, 3, 4}, {250, 240, 230, 0}}};
  // The input's length picks the appearance, which costs no input byte.
  apply_page_appearance(appearances[size % 4], buffer, width, regions, reference, 0xFFFFFFFFu);
  return 0;
}

}  // namespace render_plan_fuzz
