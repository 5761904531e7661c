// Reads arbitrary bytes as each stored record of the desktop program, by the text
// path its stored files take, and as the machine's update policy. Only the
// sanitizers judge: a damaged file is refused like any other, and the program starts
// afresh.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_target.hpp"
#include "osmirapdf/desktop/crash/whole_documents.hpp"
#include "osmirapdf/desktop/store/session_records.hpp"
#include "osmirapdf/os/update_policy.hpp"

namespace stored_json_fuzz {

OSMIRA_FUZZ_TARGET(stored_json)(const std::uint8_t* data, std::size_t size) {
  using namespace osmirapdf;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)desktop::parse_preferences(text);
  (void)desktop::parse_starts(text);
  (void)desktop::parse_update_settings(text);
  (void)desktop::parse_crash_settings(text);
  (void)desktop::parse_crash_report(text);
  (void)desktop::parse_recent(text);
  (void)desktop::parse_dump_summary(text);
  (void)desktop::read_session_text(text);
  (void)os::parse_update_policy(text);
  return 0;
}

}  // namespace stored_json_fuzz
