/*
 * Appends one JSON line for each recorded event to a file named by the environment. Each line is
 * built in full before the lock is taken, so threads wait for one another only during the write.
 */
#include "event_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/json/writer.hpp"

namespace osmirapdf::desktop {

std::unique_ptr<EventLog> EventLog::from_environment() {
  const char* path = std::getenv("OSMIRA_TEST_EVENT_LOG");
  if (path == nullptr || *path == '\0') return nullptr;
  // Appending keeps lines already in the file, and close-on-exec keeps the descriptor out of
  // programs started from this one.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::fprintf(stderr, "could not open the event log %s: %s\n", path, std::strerror(errno));
    return nullptr;
  }
  return std::make_unique<EventLog>(fd);
}

bool write_whole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    // A write may take only part of the bytes: if 60 of 100 are taken, the next round sends the
    // other 40.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

EventLog::~EventLog() { ::close(fd_); }

void EventLog::record(std::string_view target, std::string_view event, std::string_view payload) {
  json::Writer writer(json::Layout::compact);
  writer.begin_object();
  writer.key("target");
  writer.string(target);
  writer.key("event");
  writer.string(event);
  writer.key("payload");
  // Payloads are the program's own JSON; one that is not would show as its text.
  if (auto value = json::parse(payload)) {
    writer.value(*value);
  } else {
    writer.string(payload);
  }
  writer.end_object();
  std::string line = std::move(writer).take();
  line.push_back('\n');
  // Held for the whole line, since write_whole may need several writes and another thread's line
  // could fall between them.
  std::scoped_lock lock(mutex_);
  write_whole(fd_, line);
}

}  // namespace osmirapdf::desktop
