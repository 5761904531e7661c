/*
 * Silences GLib's structured log messages, except fatal errors, unless the environment switch is
 * exactly `1`.
 */
#include "osmirapdf/desktop/toolkit/toolkit_messages.hpp"

#include <glib.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace osmirapdf::desktop {

namespace {

GLogWriterOutput quiet_writer(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  // Fatal errors still reach the default writer, so the reason for an abort is shown.
  if ((level & G_LOG_LEVEL_ERROR) != 0) return g_log_writer_default(level, fields, count, nullptr);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void filter_toolkit_messages() {
  const char* wanted = std::getenv(std::string(kToolkitMessagesSwitch).c_str());
  if (wanted != nullptr && std::strcmp(wanted, "1") == 0) return;
  // GLib allows this call only once per process.
  g_log_set_writer_func(quiet_writer, nullptr, nullptr);
}

}  // namespace osmirapdf::desktop
