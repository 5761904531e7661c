/*
 * Turns a path into a file URI and hands it to the desktop's file manager in one blocking D-Bus
 * call. The address, the bus and the call can each fail in turn; the first failure ends the work,
 * and its GLib message, or a fixed text, becomes the refusal.
 */
#include "file_manager.hpp"

#include <gio/gio.h>

#include "osmirapdf/os/glib_ptr.hpp"

namespace osmirapdf::desktop {
namespace {

constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
// The call runs in its command's handler: a file manager started by the call has
// this long to answer.
constexpr int kShowTimeoutMs = 10'000;

using os::ErrorOut;
using os::message_of;

}  // namespace

std::expected<void, std::string> show_items_in_file_manager(const std::filesystem::path& file) {
  os::GErrorPtr error;
  // GLib makes a URI only from an absolute path; a relative one is refused here, before the bus is
  // touched.
  const os::GCharPtr uri(g_filename_to_uri(file.c_str(), nullptr, ErrorOut(error)));
  if (uri == nullptr) return std::unexpected(message_of(error, "the file has no address"));
  const auto bus = os::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, ErrorOut(error)));
  if (bus == nullptr) return std::unexpected(message_of(error, "no session bus"));
  // The variant's array is read up to the null entry, so the terminator must stay.
  const gchar* uris[] = {uri.get(), nullptr};
  const os::GVariantPtr reply(g_dbus_connection_call_sync(bus.get(), kFileManagerName, kFileManagerPath,
                                                          kFileManagerName, "ShowItems",
                                                          g_variant_new("(^ass)", uris, ""), nullptr,
                                                          G_DBUS_CALL_FLAGS_NONE, kShowTimeoutMs, nullptr,
                                                          ErrorOut(error)));
  if (reply == nullptr) return std::unexpected(message_of(error, "the file manager did not answer"));
  return {};
}

}  // namespace osmirapdf::desktop
