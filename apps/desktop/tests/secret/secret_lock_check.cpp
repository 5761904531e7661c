// Run under a locked-memory limit of zero: every password buffer is still made and
// the warning about the failed lock is logged once however many are made. Root's
// CAP_IPC_LOCK would ignore the limit, so the program gives it up first.

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "osmirapdf/desktop/client/secret_buffer.hpp"

namespace {

bool drop_lock_capability() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  data[CAP_IPC_LOCK / 32].effective &= ~(1u << (CAP_IPC_LOCK % 32));
  data[CAP_IPC_LOCK / 32].permitted &= ~(1u << (CAP_IPC_LOCK % 32));
  return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

int main() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_MEMLOCK, &limit) != 0 || limit.rlim_cur != 0) {
    std::fprintf(stderr, "run this under prlimit --memlock=0\n");
    return 2;
  }
  if (!drop_lock_capability()) {
    std::fprintf(stderr, "could not give up CAP_IPC_LOCK\n");
    return 2;
  }
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
  sink->set_pattern("%v");
  spdlog::default_logger()->sinks().push_back(sink);

  using osmirapdf::desktop::SecretBuffer;
  std::vector<SecretBuffer> buffers;
  for (int i = 0; i < 20; ++i) {
    const std::string password = "password-" + std::to_string(i);
    buffers.emplace_back(password);
    if (std::string(buffers.back().bytes().data(), buffers.back().size()) != password ||
        buffers.back().locked().has_value()) {
      std::fprintf(stderr, "buffer %d is wrong or locked\n", i);
      return 1;
    }
  }
  const auto lines = sink->last_formatted();
  int warnings = 0;
  for (const auto& line : lines) {
    if (line.starts_with("could not lock a password into memory (") &&
        line.find("); it may reach swap") != std::string::npos) {
      ++warnings;
    }
  }
  if (warnings != 1 || lines.size() != 1) {
    std::fprintf(stderr, "%zu log lines, %d lock warnings\n", lines.size(), warnings);
    return 1;
  }
  return 0;
}
