/*
 * Lets PDFium ask a SystemFontSource for fonts, through a table of C callbacks installed once per
 * process. map_font asks the source and keeps the font's bytes under the source's handle; the
 * later callbacks look that handle up, and delete_font drops the bytes after the last use. The
 * table of held fonts is guarded by the mutex of Installed, while installation itself runs under
 * the PDFium lock.
 */
#include "osmirapdf/render/system_fonts.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "osmirapdf/render/renderer.hpp"
#include "pdfium/binding.hpp"

namespace osmirapdf::render {
namespace {

// A face PDFium holds, under the handle MapFont gave it: PDFium reads the file and
// the name later, through the handle, and lets go with one DeleteFont per MapFont.
struct HeldFont {
  std::string family;
  syntax::Bytes bytes;
  // The code PDFium passed when the font was first held, returned unchanged by get_font_charset.
  int charset = 0;
  // Counts the successful map_font calls not yet matched by delete_font; the entry is erased when
  // it returns to 0.
  std::uint32_t uses = 0;
};

// The one interface of the process: PDFium keeps the record's address for ever.
struct Installed {
  pdfium::SystemFontInfo info{};
  std::shared_ptr<SystemFontSource> source;
  std::mutex mutex;
  std::map<std::uint32_t, HeldFont> held;
};

// Created at first use and the same object for each callback, which need it because their self
// argument gives access to the record alone.
Installed& installed() {
  static Installed cell;
  return cell;
}

// The handle is a number dressed as a pointer and must not be dereferenced. Number 0 would become
// a null pointer, which means "no font", so map_font turns it away.
void* handle_pointer(std::uint32_t handle) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(handle));
}

// The caller must hold the mutex and keep it while using the answer, since delete_font may erase
// the entry once it is free. Null for a handle that is not held.
HeldFont* held_font(void* font) {
  const auto handle = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(font));
  auto& cell = installed();
  const auto found = cell.held.find(handle);
  return found == cell.held.end() ? nullptr : &found->second;
}

void* map_font(pdfium::SystemFontInfo*, int weight, pdfium::Bool italic, int charset, int,
               const char* face, pdfium::Bool*) {
  if (weight == -1 || face == nullptr) return nullptr;
  const auto set = font_charset(charset);
  if (!set) return nullptr;
  auto& cell = installed();
  // Asked before the lock is taken, so a slow search in the source does not block the callbacks
  // that read held fonts.
  auto found = cell.source->find_system_font(
      SystemFontQuery{std::string_view(face), weight, italic != 0, *set});
  if (!found || found->handle == 0) return nullptr;
  const std::lock_guard lock(cell.mutex);
  HeldFont& held = cell.held[found->handle];
  // True just for an entry made by the line above. Mapping handle 7 twice keeps the name, bytes
  // and charset of the first time and counts 2 uses; replacing the bytes could change a file
  // PDFium has already measured.
  if (held.uses == 0) {
    held.family = std::move(found->family);
    held.bytes = std::move(found->bytes);
    held.charset = charset;
  }
  ++held.uses;
  return handle_pointer(found->handle);
}

void* get_font(pdfium::SystemFontInfo* self, const char* face) {
  // Counts as a use like any other mapping, so it needs its own delete_font. Charset code 1 is
  // taken as Ansi by font_charset, and map_font ignores the null passed for the exact flag.
  return map_font(self, 400, 0, 1, 0, face, nullptr);
}

unsigned long get_font_data(pdfium::SystemFontInfo*, void* font, unsigned int table,
                            unsigned char* buffer, unsigned long size) {
  // Only whole files are kept: a table of its own (a collection's header among them)
  // is not there.
  if (table != 0) return 0;
  const std::lock_guard lock(installed().mutex);
  const HeldFont* held = held_font(font);
  if (held == nullptr) return 0;
  // Nothing is copied into a buffer that is too small, yet the full size is returned: for a file
  // of 50,000 bytes, a null buffer or one of 1,000 answers 50,000 and PDFium can ask again with
  // enough room.
  if (buffer != nullptr && size >= held->bytes.size()) {
    std::memcpy(buffer, held->bytes.data(), held->bytes.size());
  }
  return held->bytes.size();
}

unsigned long get_face_name(pdfium::SystemFontInfo*, void* font, char* buffer,
                            unsigned long size) {
  const std::lock_guard lock(installed().mutex);
  const HeldFont* held = held_font(font);
  if (held == nullptr) return 0;
  // Counts the closing zero byte, so a family of five letters needs 6.
  const unsigned long needed = held->family.size() + 1;
  if (buffer != nullptr && size >= needed) {
    std::memcpy(buffer, held->family.c_str(), needed);
  }
  return needed;
}

int get_font_charset(pdfium::SystemFontInfo*, void* font) {
  const std::lock_guard lock(installed().mutex);
  const HeldFont* held = held_font(font);
  return held == nullptr ? 0 : held->charset;
}

void delete_font(pdfium::SystemFontInfo*, void* font) {
  auto& cell = installed();
  const std::lock_guard lock(cell.mutex);
  const auto handle = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(font));
  const auto found = cell.held.find(handle);
  // The count goes down just when the handle is found, so an unknown handle changes nothing.
  // Erasing frees the font's bytes.
  if (found != cell.held.end() && --found->second.uses == 0) cell.held.erase(found);
}

// Version 2 matches on demand: there is no list of faces to enumerate up front.
void enum_fonts(pdfium::SystemFontInfo*, void*) {}
void release(pdfium::SystemFontInfo*) {}

}  // namespace

// Seven codes share OtherScript. A code not listed gives no value, and map_font then answers "no
// font" without asking the source.
std::optional<FontCharset> font_charset(int code) {
  switch (code) {
    case 0:
    case 1:
      return FontCharset::Ansi;
    case 2:
      return FontCharset::Symbol;
    case 128:
      return FontCharset::ShiftJis;
    case 129:
      return FontCharset::Hangeul;
    case 134:
      return FontCharset::Gb2312;
    case 136:
      return FontCharset::Big5;
    case 161:
    case 163:
    case 177:
    case 178:
    case 204:
    case 222:
    case 238:
      return FontCharset::OtherScript;
    default:
      return std::nullopt;
  }
}

bool install_system_fonts(std::shared_ptr<SystemFontSource> source) {
  const pdfium::Binding* api = pdfium::installed_binding();
  if (api == nullptr || source == nullptr) return false;
  const std::lock_guard lock(pdfium_lock());
  auto& cell = installed();
  // The first source stays for the life of the process, as PDFium may hold handles that came from
  // it. A later call answers false and changes nothing.
  if (cell.source) return false;
  cell.source = std::move(source);
  cell.info.version = 2;
  cell.info.Release = release;
  cell.info.EnumFonts = enum_fonts;
  cell.info.MapFont = map_font;
  cell.info.GetFont = get_font;
  cell.info.GetFontData = get_font_data;
  cell.info.GetFaceName = get_face_name;
  cell.info.GetFontCharset = get_font_charset;
  cell.info.DeleteFont = delete_font;
  // Comes last: PDFium may use the record from here on, so the source and the callbacks must be in
  // place.
  api->FPDF_SetSystemFontInfo(&cell.info);
  return true;
}

}  // namespace osmirapdf::render
