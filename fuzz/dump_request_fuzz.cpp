// The crash monitor's reading of a message from a connected client, over arbitrary
// bytes and peer credentials. It traps when anything but a well-formed request of
// our own user, naming one of the sender's threads, is taken for a crash.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz_target.hpp"
#include "osmirapdf/crash/capture.hpp"
#include "osmirapdf/crash/dump_server.hpp"

namespace dump_request_fuzz {

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

constexpr uid_t kOurUid = 1000;

// The sender's tasks in this run: its own id and the next one.
bool stand_in_tasks(pid_t pid, pid_t thread_id) { return pid > 0 && (thread_id == pid || thread_id == pid + 1); }

}  // namespace

OSMIRA_FUZZ_TARGET(dump_request)(const std::uint8_t* data, std::size_t size) {
  using namespace osmirapdf::crash;
  if (size < 8) return 0;
  PeerCredentials peer;
  std::int32_t pid = 0;
  std::uint32_t uid = 0;
  std::memcpy(&pid, data, 4);
  std::memcpy(&uid, data + 4, 4);
  peer.pid = pid;
  // Most runs come from our own user, so that the request's own checks are reached.
  peer.uid = (uid & 0xff) == 0 ? uid : kOurUid;
  const std::string_view message(reinterpret_cast<const char*>(data + 8), size - 8);

  const auto request = read_dump_request(message, peer, kOurUid, stand_in_tasks);
  if (!request) return 0;
  check(message.size() == sizeof(DumpRequest));
  check(peer.uid == kOurUid);
  DumpRequest raw;
  std::memcpy(&raw, message.data(), sizeof raw);
  check(raw.header.magic == kDumpRequestMagic && raw.header.version == kDumpRequestVersion);
  check(request->pid == peer.pid && request->thread_id == raw.header.thread_id);
  check(stand_in_tasks(request->pid, request->thread_id));
  check(request->signal == static_cast<std::uint32_t>(raw.info.si_signo));
  return 0;
}

}  // namespace dump_request_fuzz
