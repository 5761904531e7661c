#pragma once

// The monitor tests' clients: a plain connection to a crash socket, and the crash
// child started against one, with the sanitizer's own SEGV handler out of its way.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "osmirapdf/testing/spawn.hpp"

namespace osmirapdf::crash::clients {

inline int connect_to(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

// The crash child against `socket`, with this process as its monitor.
inline pid_t start_crash_child(const std::string& socket, const std::string& mode,
                               const std::string& timeout_ms = "2000") {
  return osmirapdf::testing::spawn_with_asan_options(
      {OSMIRA_CRASH_CHILD, socket, std::to_string(::getpid()), timeout_ms, mode}, "handle_segv=0");
}

// Whether `done` holds within the time, asked every 2 ms.
inline bool within(std::chrono::milliseconds limit, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace osmirapdf::crash::clients
