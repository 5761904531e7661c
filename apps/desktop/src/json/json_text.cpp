#include "osmirapdf/desktop/json_text.hpp"

#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::desktop {

json::Writer reply_writer() {
  // Most answers fit: one allocation holds them.
  constexpr std::size_t kReplyRoom = 128;
  std::string buffer;
  buffer.reserve(kReplyRoom);
  return json::Writer(json::Layout::compact, std::move(buffer));
}

WriteResult write_path(json::Writer& writer, const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (!syntax::is_valid_utf8(text)) return std::unexpected(json::WriteError{std::string(kInvalidPathText)});
  writer.string(text);
  return {};
}

std::string display_name(const std::filesystem::path& path) {
  return syntax::utf8_decode_lossy(path.filename().native());
}

}  // namespace osmirapdf::desktop
