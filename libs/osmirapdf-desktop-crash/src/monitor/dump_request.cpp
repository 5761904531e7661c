/*
 * Checks a message from a crashed process and turns it into a CrashRequest for the capture. The
 * process id comes from the socket's peer credentials, not from the message, and the thread the
 * message names must pass the `is_task` check for that process.
 */
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "monitor/registers.hpp"
#include "osmirapdf/crash/capture.hpp"
#include "osmirapdf/crash/dump_server.hpp"

namespace osmirapdf::crash {

bool is_task_of(pid_t pid, pid_t thread_id) {
  if (pid <= 0 || thread_id <= 0) return false;
  const std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(thread_id);
  struct stat status {};
  return ::stat(task.c_str(), &status) == 0;
}

std::optional<CrashRequest> read_dump_request(std::string_view message, const PeerCredentials& peer,
                                              uid_t our_uid, const TaskCheck& is_task) {
  if (message.size() != sizeof(DumpRequest) || peer.uid != our_uid || peer.pid <= 0) return std::nullopt;
  DumpRequest request;
  // Copied because the message's bytes need not be aligned for a DumpRequest; the size check above
  // makes the copy exact.
  std::memcpy(&request, message.data(), sizeof request);
  if (request.header.magic != kDumpRequestMagic || request.header.version != kDumpRequestVersion) {
    return std::nullopt;
  }
  if (!is_task(peer.pid, request.header.thread_id)) return std::nullopt;

  CrashRequest crash;
  crash.pid = peer.pid;
  crash.thread_id = request.header.thread_id;
  crash.signal = static_cast<std::uint32_t>(request.info.si_signo);
  crash.code = request.info.si_code;
  crash.address = reinterpret_cast<std::uintptr_t>(request.info.si_addr);
  crash.context = context_of(request.context.uc_mcontext, request.float_state);
  return crash;
}

}  // namespace osmirapdf::crash
