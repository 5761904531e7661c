#pragma once

// An event sink for tests: records what the shell would deliver, or refuses when told to.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/desktop/commands/events.hpp"

namespace osmirapdf::desktop {

// What emit_all sends carries this window label.
inline constexpr std::string_view kEveryWindow = "*";

class RecordingSink final : public EventSink {
 public:
  struct Sent {
    std::string window, event, payload;
    friend bool operator==(const Sent&, const Sent&) = default;
  };
  std::vector<Sent> sent;
  bool refuse = false;

  std::expected<void, ShellError> emit_to(std::string_view window, std::string_view event,
                                          std::string_view payload) override {
    if (refuse) return std::unexpected(ShellError{"window is gone"});
    sent.push_back({std::string(window), std::string(event), std::string(payload)});
    return {};
  }
  std::expected<void, ShellError> emit_all(std::string_view event, std::string_view payload) override {
    return emit_to(kEveryWindow, event, payload);
  }
};

}  // namespace osmirapdf::desktop
