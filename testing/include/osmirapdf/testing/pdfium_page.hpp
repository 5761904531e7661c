#pragma once

// A whole page drawn through the library the engine draws its tiles with, on white,
// as grey values to hold against the trusted tools' renders; with `widgets`, its
// annotations and form fields too, as the viewer shows them.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "osmirapdf/render/renderer.hpp"
#include "osmirapdf/testing/grey_image.hpp"

namespace osmirapdf::testing {

inline Grey pdfium_page(render::RenderDocument& document, std::uint32_t page, double scale,
                                                    bool widgets = false) {
  render::RenderRequest request;
  request.page = page;
  request.scale = scale;
  request.annotations = widgets;
  request.forms = widgets;
  request.background = render::Rgba{255, 255, 255, 255};
  auto plan = document.plan(request);
  EXPECT_TRUE(plan);
  if (!plan) return {};
  std::vector<std::uint8_t> pixels(std::size_t{plan->width} * plan->height * 4, 0);
  const std::atomic<bool> cancel{false};
  EXPECT_TRUE(document.render(request, pixels, cancel));
  return grey_of_rgba(pixels, plan->width, plan->height);
}

}  // namespace osmirapdf::testing
