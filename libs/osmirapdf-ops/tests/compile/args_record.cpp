// Compiled, never run: an operation record with a field that may be absent compiles
// when the field is defaulted and fails when it is optional.

#include <cstdint>
#include <optional>

#include "osmirapdf/ops/records/record.hpp"

namespace osmirapdf::ops {

struct Probe {
  std::uint32_t page = 0;
  std::optional<std::uint32_t> count;
};

constexpr auto json_record(json::Tag<Probe>) {
#if defined(OSMIRA_FIELD_OPTIONAL)
  return args_record<Probe>("Probe", json::required("page", &Probe::page), json::optional("count", &Probe::count));
#else
  return args_record<Probe>("Probe", json::required("page", &Probe::page), json::defaulted("count", &Probe::count));
#endif
}

inline constexpr auto kProbeTable = json_record(json::Tag<Probe>{});

}  // namespace osmirapdf::ops
