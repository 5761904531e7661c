/*
 * Tests the permission word with single-bit masks, falling back below revision 3 to the older bit
 * that covers each later permission.
 */
#include "osmirapdf/records/permissions.hpp"

namespace osmirapdf::records {

PermissionSummary permissions_granted(std::int32_t p_word, std::uint8_t r) {
  const auto p = static_cast<std::uint32_t>(p_word);
  const bool old_revision = r < 3;
  auto bit = [p](std::uint32_t value) { return (p & value) != 0; };
  PermissionSummary summary;
  summary.print = bit(4);
  // Bit 2048 counts only beside bit 4: at revision 3, P = 2048 grants neither kind of printing.
  summary.print_high_quality = summary.print && (old_revision || bit(2048));
  summary.modify = bit(8);
  summary.copy = bit(16);
  summary.annotate = bit(32);
  summary.fill_forms = summary.annotate || (!old_revision && bit(256));
  summary.extract_for_accessibility = old_revision ? bit(16) : bit(512);
  summary.assemble = old_revision ? bit(8) : bit(1024);
  return summary;
}

}  // namespace osmirapdf::records
