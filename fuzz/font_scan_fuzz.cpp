// One font file's bytes through the system font scan: its faces' names and style,
// then each face's standalone font, which must read back as one face of the same
// names. Fonts on the machine are outside input; only the sanitizers and that
// round trip judge (a face whose directory has a known version).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_target.hpp"
#include "osmirapdf/desktop/fonts/system_fonts.hpp"

namespace font_scan_fuzz {

OSMIRA_FUZZ_TARGET(font_scan)(const std::uint8_t* data, std::size_t size) {
  using namespace osmirapdf::desktop;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const FontReadAt read = bytes_reader(bytes);
  for (const auto& face : read_font_file(read)) {
    const auto font = build_standalone_font(read, face.offset, face.tables);
    if (!font) continue;
    // A collection's face keeps whatever version its directory has; only a known one
    // makes a font that reads again.
    const std::string_view version = std::string_view(*font).substr(0, 4);
    if (version != "OTTO" && version != "true" && version != std::string_view("\0\1\0\0", 4)) continue;
    const auto again = read_font_file(bytes_reader(*font));
    if (again.size() != 1 || !(again[0].names == face.names)) std::abort();
  }
  return 0;
}

}  // namespace font_scan_fuzz
