#pragma once

// The automation build's record of the events the program sends to its windows, for
// the end-to-end tests: a file of one JSON line per event, {"target": the window's
// label or "*" for every window, "event": its name, "payload": its payload}, in the
// order they were sent. The file is named by OSMIRA_TEST_EVENT_LOG and only read in a
// run under automation; a user build has none of this.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

namespace osmirapdf::desktop {

// The target of an event sent to every window.
inline constexpr std::string_view kEveryWindow = "*";

// Writes all of `bytes`, retrying when interrupted; false when the file refuses.
bool write_whole(int fd, std::string_view bytes);

class EventLog {
 public:
  // The log the environment names, none when it names none or the file cannot be
  // made (said on the standard error stream: the tests then fail on a missing log).
  static std::unique_ptr<EventLog> from_environment();

  explicit EventLog(int fd) : fd_(fd) {}
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // From any thread; each line is written whole.
  void record(std::string_view target, std::string_view event, std::string_view payload);

 private:
  std::mutex mutex_;
  int fd_;
};

}  // namespace osmirapdf::desktop
