#include "osmirapdf/desktop/recent_records.hpp"

#include "osmirapdf/desktop/stored_json.hpp"

namespace osmirapdf::desktop {

std::vector<RecentEntry> read_recent_file(const std::filesystem::path& file) {
  auto saved = load_stored_json<RecentSaved>(file, kRecentName);
  if (!saved || saved->version != kRecentVersion) return {};
  return std::move(saved->entries);
}

}  // namespace osmirapdf::desktop
