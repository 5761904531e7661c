#pragma once

// The crash monitor's side of the dump request (see capture.hpp for the client's):
// a listening SOCK_SEQPACKET socket whose clients are processes of this user that
// may crash. A crashing client sends one `DumpRequest`; the server checks it, writes
// a minidump of the client from outside (ptrace and process_vm_readv) and answers
// every message with `kDumpAcknowledgement`, dump or not.

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "osmirapdf/crash/minidump.hpp"
#include "osmirapdf/crash/minidump_writer.hpp"
#include "osmirapdf/crash/storage.hpp"

namespace osmirapdf::crash {

// Who sent a message, as the socket's peer credentials tell it.
struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
};

// A request worth a dump: the sender's process, its crashing thread, the signal and
// the thread's registers where it crashed.
struct CrashRequest {
  pid_t pid = 0;
  pid_t thread_id = 0;
  std::uint32_t signal = 0;
  std::int32_t code = 0;
  std::uint64_t address = 0;
  minidump::Amd64Context context;
};

// Whether `thread_id` is a task of process `pid`.
using TaskCheck = std::function<bool(pid_t pid, pid_t thread_id)>;
[[nodiscard]] bool is_task_of(pid_t pid, pid_t thread_id);

// The request in a message, when it is exactly one well-formed `DumpRequest` of a
// process of `our_uid` naming one of its own threads. Only the signal information,
// the general registers and the float state that follows the context are read; the
// pointers the context holds belong to the sender and are never followed.
[[nodiscard]] std::optional<CrashRequest> read_dump_request(std::string_view message, const PeerCredentials& peer,
                                                            uid_t our_uid, const TaskCheck& is_task);

// A minidump's record of a stopped process: every thread's registers and stack, the
// loaded modules with their build ids, /proc/PID/status and the request's exception.
// The process is seized, interrupted thread by thread and let go before this returns.
[[nodiscard]] std::expected<minidump::Record, MonitorError> read_crashed_process(const CrashRequest& request);

// What a dump server asks of its monitor.
class DumpServerHandler {
 public:
  virtual ~DumpServerHandler() = default;
  // A valid request arrived: the file to write its dump into, or why there is none.
  virtual std::expected<StoredDump, MonitorError> create_dump() = 0;
  // The dump was written into the file (`written` holds it) or its writing failed.
  virtual void dump_finished(std::optional<StoredDump> written) = 0;
  // A client connected; `clients` counts those now connected. False ends serving.
  virtual bool client_connected(std::size_t clients) = 0;
  // A client went; `clients` counts those still connected. False ends serving.
  virtual bool client_disconnected(std::size_t clients) = 0;
};

// A bound listening socket. Dropping it closes the socket and removes its file.
class DumpServer {
 public:
  // Binds at `socket_path` under the file-creation mask 077, so that the socket is
  // the user's alone.
  [[nodiscard]] static std::expected<DumpServer, MonitorError> bind(const std::string& socket_path);

  DumpServer(DumpServer&& other) noexcept = default;
  DumpServer& operator=(DumpServer&& other) noexcept = delete;
  ~DumpServer();

  // Serves until `stop` is set (checked every 10 ms) or the handler ends it, one
  // message at a time; an error when the listening socket fails. A server serves once.
  [[nodiscard]] std::expected<void, MonitorError> serve(DumpServerHandler& handler, const std::atomic<bool>& stop);

  // Test seam: runs for a valid request before its dump is made, while the sender
  // waits in its crash handler and nothing traces it (a second reader may attach).
  void set_before_dump(std::function<void(const CrashRequest&)> hook) { before_dump_ = std::move(hook); }

 private:
  DumpServer(Descriptor listener, std::string path) : listener_(std::move(listener)), path_(std::move(path)) {}

  Descriptor listener_;
  std::string path_;
  std::function<void(const CrashRequest&)> before_dump_;
};

}  // namespace osmirapdf::crash
