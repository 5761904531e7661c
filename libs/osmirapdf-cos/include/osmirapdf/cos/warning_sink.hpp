#pragma once

// The per-document record of warnings: de-duplicated, capped, and refused
// outright in strict mode.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <set>
#include <vector>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/warning.hpp"

namespace osmirapdf::cos {

// One per reader. Only the worker thread that owns the document touches it, so
// it has no lock; a push must not run while another push on the same sink does.
class WarningSink {
 public:
  // The warnings recorded, in the order recorded; at most the cap plus one entry,
  // the last of which is warnings-truncated once the cap was hit.
  const std::vector<Warning>& warnings() const { return recorded_; }
  // Distinct warnings raised, including those dropped by the cap.
  std::size_t distinct_count() const { return distinct_; }
  // Set once the cap was reached; never cleared.
  bool truncated() const { return truncated_; }

  friend std::expected<void, ReadError> push_warning(WarningSink& sink, const Warning& warning,
                                                     std::uint64_t max_warnings, bool strict);

 private:
  std::vector<Warning> recorded_;
  std::set<WarningIdentity> seen_;
  std::size_t distinct_ = 0;
  bool truncated_ = false;
};

// Records a warning under the cap, or, in strict mode, refuses it as the error
// `strict` carrying the warning and records nothing. A repeat of a warning
// already seen, and anything after the cap was reached, is dropped silently.
[[nodiscard]] std::expected<void, ReadError> push_warning(WarningSink& sink, const Warning& warning,
                                            std::uint64_t max_warnings, bool strict);

}  // namespace osmirapdf::cos
