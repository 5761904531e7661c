#include "osmirapdf/desktop/open/file_dialogs.hpp"

#include <glib.h>

#include <memory>
#include <string>

namespace osmirapdf::desktop {

std::expected<std::filesystem::path, DesktopError> local_path_of_uri(std::string_view uri) {
  const std::string text(uri);
  // The path stays encoded here: a file's name need not be UTF-8, which decoding
  // would insist on.
  GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED_PATH, nullptr);
  const std::unique_ptr<GUri, decltype(&g_uri_unref)> held(parsed, &g_uri_unref);
  if (parsed != nullptr && g_ascii_strcasecmp(g_uri_get_scheme(parsed), "file") == 0) {
    const char* host = g_uri_get_host(parsed);
    const std::string_view host_text = host != nullptr ? host : "";
    // An escaped "/" or NUL would name another file than the address does.
    const std::unique_ptr<char, decltype(&g_free)> path(g_uri_unescape_string(g_uri_get_path(parsed), "/"), &g_free);
    if ((host_text.empty() || g_ascii_strcasecmp(host, "localhost") == 0) && path != nullptr && path.get()[0] == '/') {
      return std::filesystem::path(path.get());
    }
  }
  return std::unexpected(desktop_error::Internal{"URL is not a valid path"});
}

}  // namespace osmirapdf::desktop
