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

std::string json_string_text(std::string_view text) {
  // Room for the quotes and an escape in every eighth byte: one allocation for most
  // engine answers, whose quotation marks are the bulk of what is escaped.
  std::string buffer;
  buffer.reserve(text.size() + text.size() / 8 + 2);
  json::Writer writer(json::Layout::compact, std::move(buffer));
  writer.string(text);
  return std::move(writer).take();
}

WriteResult write_path(json::Writer& writer, const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (!syntax::is_valid_utf8(text)) return std::unexpected(json::WriteError{std::string(kInvalidPathText)});
  writer.string(text);
  return {};
}

std::string display_name(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  // "." and ".." name a place, not a file.
  if (name == "." || name == "..") return {};
  return syntax::utf8_decode_lossy(name.native());
}

}  // namespace osmirapdf::desktop
