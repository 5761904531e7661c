#pragma once

// Fonts a document uses without embedding them. PDFium asks for them by name,
// weight, slant and character set; a SystemFontSource answers with a font file. The
// engine's source knows the desktop program's fonts, since the engine itself may
// read no font files.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::render {

// The character sets a request can name; every other one is answered with no font
// before a source is asked.
enum class FontCharset : std::uint8_t {
  Ansi,  // ANSI and the default set
  Symbol,
  ShiftJis,
  Hangeul,
  Gb2312,
  Big5,
  // Greek, Vietnamese, Hebrew, Arabic, Cyrillic, Thai and Eastern European
  OtherScript,
};

struct SystemFontQuery {
  std::string_view name;  // as the PDF gives it
  int weight = 400;       // 100 to 900 for the usual classes, else as PDFium gives it
  bool italic = false;
  FontCharset charset = FontCharset::Ansi;
};

struct SystemFont {
  std::string family;
  syntax::Bytes bytes;  // the whole font file, PDFium's own copy
  std::uint32_t handle = 0;  // never 0; the same face always has the same handle
};

class SystemFontSource {
 public:
  virtual ~SystemFontSource() = default;
  // Called on the rendering thread, with the PDFium lock held; may block.
  [[nodiscard]] virtual std::optional<SystemFont> find_system_font(
      const SystemFontQuery& query) = 0;
};

// The character set of one of PDFium's codes; none for a code outside the table.
std::optional<FontCharset> font_charset(int code);

// Makes the source PDFium's system-font interface for the rest of the process.
// False when no PDFium is bound or a source was installed before.
bool install_system_fonts(std::shared_ptr<SystemFontSource> source);

}  // namespace osmirapdf::render
