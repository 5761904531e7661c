#pragma once

// One running program per configuration folder, also without a session bus.
//
// The application's bus name makes a later launch hand its command line to the
// running program; with no session bus (a bare X server, a shell without a login
// session) GTK lets each launch run on its own, and two programs then share one
// session file, each taking the other's live tabs for a crash's. So the program also
// holds a lock in its configuration folder for as long as it runs, and listens on a
// socket in a folder of the user's own under the runtime folder. A launch that finds
// the lock held hands its command line over that socket instead of starting.
//
// The socket's folder is the user's alone (mode 0700, owned by the user, no link) and
// either end checks that its peer runs as the same user.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace osmirapdf::desktop {

// One launch's command line, as it is handed over: the arguments, the program name
// first, and the folder it was started in.
struct Launch {
  std::vector<std::string> arguments;
  std::optional<std::filesystem::path> current_dir;
};

// The bytes of a launch on the socket: the folder (empty when none), then each
// argument, each ended by a NUL; none when the launch holds a NUL of its own.
std::optional<std::string> encode_launch(const Launch& launch);
// The launch back, or none for bytes that are not one.
std::optional<Launch> decode_launch(std::string_view bytes);

// The lock of this configuration folder, held while the program runs.
class InstanceLock {
 public:
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // The socket the program listens on.
  const std::filesystem::path& socket() const { return socket_; }

  // Starts listening; each launch handed over is given to `launched` on the main
  // thread. False, with a warning logged, when the socket cannot be set up: the
  // program then runs without the fallback.
  bool listen(std::function<void(Launch)> launched);

 private:
  friend struct InstanceClaim;
  InstanceLock(int lock_fd, std::filesystem::path socket);
  struct Listener;

  int lock_fd_;
  std::filesystem::path socket_;
  std::unique_ptr<Listener> listener_;
};

// What a launch finds: the lock for itself, or another program that holds it (whose
// socket is named), or neither (no usable folder: the program runs as GTK lets it).
struct InstanceClaim {
  std::unique_ptr<InstanceLock> lock;
  std::optional<std::filesystem::path> running;

  static InstanceClaim claim(std::string_view identifier);
};

// Hands the launch to the program listening on `socket`, waiting a while for one that
// is still starting; true once it has taken the launch.
bool hand_over(const std::filesystem::path& socket, const Launch& launch);

// This process's launch (main's arguments and the current folder) handed to the
// program listening on `socket`: the exit code, 0 once taken, else 1 with the reason
// written to the standard error stream.
int hand_over_this_launch(const std::filesystem::path& socket, int argc, char** argv);

}  // namespace osmirapdf::desktop
