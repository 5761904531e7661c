/*
 * Small helpers that turn text and paths into JSON or display strings. They differ on bad UTF-8:
 * write_path refuses it, while display_name replaces it.
 */
#include "osmirapdf/desktop/store/json_text.hpp"

#include "osmirapdf/json/escape.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::desktop {

json::Writer reply_writer() {
  // Most answers fit: one allocation holds them.
  constexpr std::size_t kReplyRoom = 128;
  std::string buffer;
  buffer.reserve(kReplyRoom);
  return json::Writer(json::Layout::compact, std::move(buffer));
}

std::string json_string_text(std::string_view text) {
  std::string buffer;
  // The escape call adds only the content, so the surrounding quotes are written here.
  buffer += '"';
  json::write_json_string_ascii(buffer, text);
  buffer += '"';
  return buffer;
}

WriteResult write_path(json::Writer& writer, const std::filesystem::path& path) {
  const std::string& text = path.native();
  // Checked before the writer is touched, so a refused path leaves no partial output.
  if (!syntax::is_valid_utf8(text)) return std::unexpected(json::WriteError{std::string(kInvalidPathText)});
  writer.string(text);
  return {};
}

std::string display_name(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  // "." and ".." name a place, not a file.
  if (name == "." || name == "..") return {};
  // Lossy decoding is enough for a label, but the result may no longer match the name on disk.
  return syntax::utf8_decode_lossy(name.native());
}

}  // namespace osmirapdf::desktop
