/*
 * Records distinct warnings up to a cap, or in strict mode returns the warning as an error and
 * leaves the sink unchanged.
 */
#include "osmirapdf/cos/warning_sink.hpp"

namespace osmirapdf::cos {

std::expected<void, ReadError> push_warning(WarningSink& sink, const Warning& warning,
                                            std::uint64_t max_warnings, bool strict) {
  if (strict) return std::unexpected(ReadError::strict(warning));
  if (sink.truncated_) return {};
  if (!sink.seen_.insert(warning.identity()).second) return {};
  ++sink.distinct_;
  // With a cap of 2, the third distinct warning is replaced by the marker, so three items are
  // recorded.
  if (sink.recorded_.size() < max_warnings) {
    sink.recorded_.push_back(warning);
  } else {
    sink.truncated_ = true;
    sink.recorded_.push_back(warning::WarningsTruncated{});
  }
  return {};
}

}  // namespace osmirapdf::cos
