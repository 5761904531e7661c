#include "osmirapdf/desktop/folders/part_names.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::desktop {
// Named inside the unnamed namespace: unity builds join this file with others.
namespace {
namespace part_name_rule {

bool replaced(char32_t c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  switch (c) {
    case U'"': case U'*': case U'/': case U':': case U'<': case U'>': case U'?': case U'\\': case U'|':
      return true;
    default:
      return false;
  }
}

bool ends_with_pdf_any_case(std::string_view text) {
  if (text.size() < 4) return false;
  const std::string_view end = text.substr(text.size() - 4);
  return end[0] == '.' && (end[1] | 0x20) == 'p' && (end[2] | 0x20) == 'd' && (end[3] | 0x20) == 'f';
}

std::string_view trim_dots(std::string_view text) {
  while (!text.empty() && text.front() == '.') text.remove_prefix(1);
  while (!text.empty() && text.back() == '.') text.remove_suffix(1);
  return text;
}

// The names the oldest desktop file systems keep for devices, whatever follows the
// first dot.
bool device_name(std::string_view name) {
  std::string stem(syntax::trim_unicode_white_space_end(name.substr(0, name.find('.'))));
  for (char& c : stem) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' &&
         stem[3] <= '9';
}

}  // namespace part_name_rule
}  // namespace

std::expected<std::string, DesktopError> part_file_name(std::string_view wanted) {
  using namespace part_name_rule;
  const std::string text = syntax::utf8_decode_lossy(wanted);
  std::string_view rest = syntax::trim_unicode_white_space(text);
  if (ends_with_pdf_any_case(rest)) rest.remove_suffix(4);
  std::string cleaned;
  cleaned.reserve(rest.size());
  while (!rest.empty()) {
    const syntax::Utf8Unit unit = syntax::utf8_decode_unit(rest);
    if (replaced(unit.code_point)) {
      cleaned += '_';
    } else {
      cleaned.append(rest.substr(0, unit.length));
    }
    rest.remove_prefix(unit.length);
  }
  const std::string_view name =
      syntax::trim_unicode_white_space(trim_dots(syntax::trim_unicode_white_space(cleaned)));
  if (name.empty()) return std::unexpected(desktop_error::Internal{std::string(kNoUsableNameText)});
  std::string whole = device_name(name) ? "_" : "";
  whole += name;
  std::string file(syntax::utf8_truncate(whole, kPartStemBytes));
  file += ".pdf";
  return file;
}

bool name_taken(const OpenedFiles& opened, const std::filesystem::path& path) {
  struct stat status {};
  // A link that leads nowhere is still an entry a new file could only replace.
  if (::stat(path.c_str(), &status) == 0 || ::lstat(path.c_str(), &status) == 0) return true;
  return opened.find_by_path(path).has_value();
}

std::expected<std::string, DesktopError> free_file_name(const OpenedFiles& opened, const std::filesystem::path& folder,
                                                        std::string_view name) {
  if (!name_taken(opened, folder / name)) return std::string(name);
  std::string_view stem = name;
  while (stem.ends_with(".pdf")) stem.remove_suffix(4);
  for (int n = 2; n <= kLastNumberedName; ++n) {
    std::string numbered = std::string(stem) + " (" + std::to_string(n) + ").pdf";
    if (!name_taken(opened, folder / numbered)) return numbered;
  }
  // Writing over one of them would break the promise of a new file.
  return std::unexpected(desktop_error::Write{SystemError::from_errno(EEXIST)});
}

}  // namespace osmirapdf::desktop
