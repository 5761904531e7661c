#include "file_manager.hpp"

#include <gio/gio.h>

#include "gobject_ptr.hpp"

namespace osmirapdf::desktop {
namespace {

constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
// The call runs in its command's handler: a file manager started by the call has
// this long to answer.
constexpr int kShowTimeoutMs = 10'000;

std::string taken_message(GError*& error, const char* otherwise) {
  std::string text = error != nullptr ? error->message : otherwise;
  g_clear_error(&error);
  return text;
}

}  // namespace

std::expected<void, std::string> show_items_in_file_manager(const std::filesystem::path& file) {
  GError* error = nullptr;
  const GCharPtr uri(g_filename_to_uri(file.c_str(), nullptr, &error));
  if (uri == nullptr) return std::unexpected(taken_message(error, "the file has no address"));
  const auto bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (bus == nullptr) return std::unexpected(taken_message(error, "no session bus"));
  const gchar* uris[] = {uri.get(), nullptr};
  GVariant* reply = g_dbus_connection_call_sync(bus.get(), kFileManagerName, kFileManagerPath, kFileManagerName,
                                                "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, kShowTimeoutMs, nullptr, &error);
  if (reply == nullptr) return std::unexpected(taken_message(error, "the file manager did not answer"));
  g_variant_unref(reply);
  return {};
}

}  // namespace osmirapdf::desktop
