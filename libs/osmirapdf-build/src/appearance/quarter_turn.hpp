#pragma once

// Text drawn in a box turned a quarter at a time: it is laid out in a frame whose
// sides are the box's, exchanged for 90 and 270, and the frame is mapped onto the box.

#include "osmirapdf/build/appearance/content_writer.hpp"

namespace osmirapdf::build {

// 90, 180 or 270; any other rotation draws upright.
inline int quarter_turn(int rotation) { return rotation == 90 || rotation == 180 || rotation == 270 ? rotation : 0; }

// The cm that puts the frame's lower left corner at the box's corner the turn brings
// there.
inline void write_quarter_turn(ContentWriter& content, int rotation, double x0, double y0, double x1, double y1) {
  switch (quarter_turn(rotation)) {
    case 90:
      content.op("cm", {0, 1, -1, 0, x1, y0});
      return;
    case 180:
      content.op("cm", {-1, 0, 0, -1, x1, y1});
      return;
    case 270:
      content.op("cm", {0, -1, 1, 0, x0, y1});
      return;
    default:
      content.op("cm", {1, 0, 0, 1, x0, y0});
  }
}

}  // namespace osmirapdf::build
