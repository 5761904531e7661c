// Reads arbitrary bytes as each stored record of the desktop program, by the text
// path its stored files take. Only the sanitizers judge: a damaged file is refused
// like any other, and the program starts afresh.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "osmirapdf/desktop/crash_records.hpp"
#include "osmirapdf/desktop/crash_report.hpp"
#include "osmirapdf/desktop/front_records.hpp"
#include "osmirapdf/desktop/preferences.hpp"
#include "osmirapdf/desktop/recent_records.hpp"
#include "osmirapdf/desktop/session_records.hpp"
#include "osmirapdf/desktop/update_records.hpp"
#include "osmirapdf/json/read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace osmirapdf;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)json::read_text<desktop::Preferences>(text);
  (void)json::read_text<desktop::GraphicsStarts>(text);
  (void)json::read_text<desktop::UpdateSettings>(text);
  (void)json::read_text<desktop::CrashSettings>(text);
  (void)json::read_text<desktop::Report>(text);
  (void)json::read_text<desktop::RecentSaved>(text);
  (void)desktop::read_session_text(text);
  return 0;
}
