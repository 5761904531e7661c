#pragma once

// What the permission word of an encrypted document grants, as the engine reports it
// and checks edits against. The eight flags are listed once, with their JSON names, in
// `kPermissionFlags`; every writer of the flags walks that table.

#include <array>
#include <cstdint>
#include <string_view>

namespace osmirapdf::records {

struct PermissionSummary {
  bool print = false;
  bool print_high_quality = false;
  bool modify = false;
  bool copy = false;
  bool annotate = false;
  bool fill_forms = false;
  bool extract_for_accessibility = false;
  bool assemble = false;
  std::uint16_t key_bits = 0;
  // The crypt methods of strings, streams and embedded files, for the properties answer.
  std::array<std::uint8_t, 3> cipher_bytes{};
  friend bool operator==(const PermissionSummary&, const PermissionSummary&) = default;
};

struct PermissionFlag {
  std::string_view json_name;
  bool PermissionSummary::*granted;
};

// In the order of the summary's fields.
inline constexpr std::array<PermissionFlag, 8> kPermissionFlags{{
    {"print", &PermissionSummary::print},
    {"printHighQuality", &PermissionSummary::print_high_quality},
    {"modify", &PermissionSummary::modify},
    {"copy", &PermissionSummary::copy},
    {"annotate", &PermissionSummary::annotate},
    {"fillForms", &PermissionSummary::fill_forms},
    {"accessibility", &PermissionSummary::extract_for_accessibility},
    {"assemble", &PermissionSummary::assemble},
}};

// The eight flags that the permission word P grants under revision R; the key size and
// the ciphers stay zero. Revisions before 3 have no separate bits for high-quality
// printing, form filling, accessibility extraction and assembly: those follow printing,
// annotating, copying and modifying.
PermissionSummary permissions_granted(std::int32_t p, std::uint8_t r);

}  // namespace osmirapdf::records
