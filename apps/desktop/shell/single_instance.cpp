/*
 * Lets one program per configuration folder run, and passes the command line of a later launch to
 * it. InstanceClaim::claim tries a file lock: the winner gets an InstanceLock and can listen, the
 * loser gets the socket's path for hand_over. A launch travels over a Unix socket as NUL-ended
 * fields, is read on the listener's thread, handed to GLib's main context and answered with one
 * byte. The socket is bound and removed under the lock, so its holder may clear away a leftover
 * socket file.
 */
#include "single_instance.hpp"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "osmirapdf/desktop/store/config_dir.hpp"
#include "shell_log.hpp"

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;

// A launch is a command line: far below this, and a peer that sends more is not one.
constexpr std::size_t kMostLaunchBytes = 1 << 20;
// Long enough for a program still setting up its first window.
constexpr auto kHandOverWait = std::chrono::seconds(20);
// Limits each wait for more bytes, not the whole read.
constexpr int kReadTimeoutMs = 2000;
// The one-byte answer to an accepted launch; hand_over takes anything else, or a closed
// connection, as a refusal.
constexpr char kTaken = 1;

void close_if_open(int fd) {
  if (fd >= 0) ::close(fd);
}

// The kernel supplies these credentials, so they do not rest on what the peer says. Both sides
// ask, and a failed query counts as another user.
bool peer_is_this_user(int fd) {
  struct ucred peer {};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

std::optional<sockaddr_un> socket_address(const fs::path& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& path = socket.native();
  // The path needs room for its closing NUL. On Linux sun_path has 108 bytes, so 107 characters
  // fit and 108 are refused rather than cut short.
  if (path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// A folder of the user's own: made so when absent, refused when anyone else could
// reach into it or it is a link.
bool users_own_folder(const fs::path& folder) {
  // An existing folder is no failure yet; the checks below judge it. lstat looks at a link itself,
  // so a link is not a directory here. Mode 0700 passes, while 0750 leaves 050 under the mask 077
  // and is refused.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0) return false;
  return S_ISDIR(status.st_mode) && status.st_uid == ::getuid() && (status.st_mode & 077) == 0;
}

// Programs of two configuration folders are two programs: the socket's name follows
// the folder.
std::string folder_key(const fs::path& folder) {
  // 64-bit FNV-1a over the path's bytes. The result is 16 hex digits however long the folder's
  // path is, which keeps the socket's path short. The same folder spelled differently gives
  // another key.
  std::uint64_t hash = 14695981039346656037ULL;
  for (const unsigned char c : folder.native()) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  return fmt::format("{:016x}", hash);
}

std::optional<fs::path> socket_for(std::string_view identifier, const fs::path& config) {
  const gchar* runtime = g_get_user_runtime_dir();
  if (runtime == nullptr || *runtime == '\0') return std::nullopt;
  const fs::path folder = fs::path(runtime) / identifier;
  if (!users_own_folder(folder)) return std::nullopt;
  return folder / ("instance-" + folder_key(config));
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A send may take part of the bytes, so the loop goes on with the rest. Without MSG_NOSIGNAL,
    // a peer that has closed would end this process with SIGPIPE.
    const ssize_t wrote = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

// True also when the peer has closed or failed, which the following recv then tells. An
// interrupted wait starts again with the full timeout.
bool wait_for_bytes(int fd, int timeout_ms) {
  pollfd one{.fd = fd, .events = POLLIN, .revents = 0};
  int ready = 0;
  do {
    ready = ::poll(&one, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

// The peer's bytes up to its end of writing; none for a slow, oversized or failed one.
std::optional<std::string> read_launch(int fd) {
  std::string bytes;
  char chunk[4096];
  for (;;) {
    if (!wait_for_bytes(fd, kReadTimeoutMs)) return std::nullopt;
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return bytes;
    // Tested before the append, so the text never grows past the limit; exactly 1048576 bytes
    // still pass.
    if (bytes.size() + static_cast<std::size_t>(got) > kMostLaunchBytes) return std::nullopt;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
}

}  // namespace

// The folder comes first, empty when unknown, then the arguments, each ended by a NUL. Folder /tmp
// with the arguments app and x.pdf makes 5 + 4 + 6 = 15 bytes. A field that holds a NUL itself
// would be read back as two, so the whole launch is refused.
std::optional<std::string> encode_launch(const Launch& launch) {
  std::string bytes;
  const auto add = [&bytes](std::string_view field) {
    if (field.find('\0') != std::string_view::npos) return false;
    bytes.append(field);
    bytes.push_back('\0');
    return true;
  };
  if (!add(launch.current_dir ? launch.current_dir->native() : std::string())) return std::nullopt;
  for (const std::string& argument : launch.arguments) {
    if (!add(argument)) return std::nullopt;
  }
  return bytes;
}

std::optional<Launch> decode_launch(std::string_view bytes) {
  // At least the folder and the program's name, each ended.
  if (bytes.empty() || bytes.back() != '\0') return std::nullopt;
  // The last NUL ends a field and does not start another; left in, it would add an empty argument.
  // Empty arguments elsewhere are kept.
  bytes.remove_suffix(1);
  std::vector<std::string> fields;
  for (;;) {
    const auto end = bytes.find('\0');
    fields.emplace_back(bytes.substr(0, end));
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  // A launch without any argument, not even the program's name, encodes to the folder alone and is
  // refused here.
  if (fields.size() < 2) return std::nullopt;
  Launch launch;
  if (!fields.front().empty()) launch.current_dir = fs::path(fields.front());
  launch.arguments.assign(std::make_move_iterator(fields.begin() + 1), std::make_move_iterator(fields.end()));
  return launch;
}

// ---- the listening side --------------------------------------------------------------

struct InstanceLock::Listener {
  int socket_fd = -1;
  int wake[2] = {-1, -1};
  std::thread thread;
  std::function<void(Launch)> launched;

  // Takes one launch at a time on the listener's thread. The poll has no timeout, so a byte in the
  // wake pipe is what ends an idle loop; it is tested before the socket, so a stop wins over
  // launches still waiting.
  void serve() {
    for (;;) {
      pollfd watched[2] = {{.fd = socket_fd, .events = POLLIN, .revents = 0},
                           {.fd = wake[0], .events = POLLIN, .revents = 0}};
      if (::poll(watched, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (watched[1].revents != 0) return;
      const int peer = ::accept4(socket_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) continue;
      take(peer);
      close_if_open(peer);
    }
  }

  // A refused launch gets no answer: serve closes the connection, and the launching side reads its
  // end in place of the byte.
  void take(int peer) {
    if (!peer_is_this_user(peer)) {
      shell_log()->warn("refused a launch handed over by another user");
      return;
    }
    const auto bytes = read_launch(peer);
    auto launch = bytes ? decode_launch(*bytes) : std::nullopt;
    if (!launch) {
      shell_log()->warn("a launch handed over could not be read");
      return;
    }
    // Queued for the main thread: the call is this thread's, never the main one's.
    auto* task = new std::function<void()>([launched = launched, launch = std::move(*launch)] mutable {
      launched(std::move(launch));
    });
    // GLib owns the task from here and deletes it through the last callback; G_SOURCE_REMOVE makes
    // it run once. The task has its own copy of launched, so it does not depend on the listener
    // still being there.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        +[](gpointer data) {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        task, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    // Sent after the task has been handed over, so the launcher does not report success for a
    // launch nobody has. If it has gone meanwhile, its launch is still carried out.
    send_all(peer, std::string_view(&kTaken, 1));
  }
};

InstanceLock::InstanceLock(int lock_fd, fs::path socket) : lock_fd_(lock_fd), socket_(std::move(socket)) {}

InstanceLock::~InstanceLock() {
  // Without a listener there is just the lock to give up. Otherwise the order matters: the thread
  // is woken and joined before the descriptors it polls are closed, and the lock goes last. The
  // join also waits for a launch that is being read.
  if (listener_) {
    const char stop = 0;
    if (::write(listener_->wake[1], &stop, 1) < 0) shell_log()->warn("could not stop the launch listener");
    if (listener_->thread.joinable()) listener_->thread.join();
    close_if_open(listener_->socket_fd);
    close_if_open(listener_->wake[0]);
    close_if_open(listener_->wake[1]);
    // Still under the lock: no later program has bound it.
    ::unlink(socket_.c_str());
  }
  close_if_open(lock_fd_);
}

bool InstanceLock::listen(std::function<void(Launch)> launched) {
  const auto address = socket_address(socket_);
  if (!address) return false;
  auto listener = std::make_unique<Listener>();
  listener->launched = std::move(launched);
  listener->socket_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The lock is held: a socket file left is a program's that has ended.
  ::unlink(socket_.c_str());
  // The steps stop at the first failure, and descriptors not yet opened are still -1, which
  // close_if_open passes over.
  const bool bound =
      listener->socket_fd >= 0 &&
      ::bind(listener->socket_fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0 &&
      ::listen(listener->socket_fd, 8) == 0 && ::pipe2(listener->wake, O_CLOEXEC) == 0;
  if (!bound) {
    shell_log()->warn("later launches can find this program only over the session bus: {}", std::strerror(errno));
    close_if_open(listener->socket_fd);
    close_if_open(listener->wake[0]);
    close_if_open(listener->wake[1]);
    return false;
  }
  // The thread uses the object's address, which stays the same when the unique_ptr moves into
  // listener_.
  Listener* serving = listener.get();
  listener->thread = std::thread([serving] { serving->serve(); });
  listener_ = std::move(listener);
  return true;
}

// Has three outcomes: a lock when this program is the first, a socket path when another holds the
// lock, and neither when that cannot be found out, for instance without a runtime folder or with a
// path too long for a socket.
InstanceClaim InstanceClaim::claim(std::string_view identifier) {
  const auto config = config_dir(identifier);
  if (!config) return {};
  std::error_code error;
  fs::create_directories(*config, error);
  const auto socket = socket_for(identifier, *config);
  if (!socket || !socket_address(*socket)) return {};
  const int fd = ::open((*config / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return {};
  // The lock belongs to the open descriptor, so it ends with the process even after a crash, and
  // an instance.lock file left behind means nothing by itself.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    return InstanceClaim{.lock = std::unique_ptr<InstanceLock>(new InstanceLock(fd, *socket)), .running = std::nullopt};
  }
  // Kept before close can change errno. EWOULDBLOCK alone means that another program holds the
  // lock.
  const bool held = errno == EWOULDBLOCK;
  ::close(fd);
  if (!held) return {};
  return InstanceClaim{.lock = nullptr, .running = *socket};
}

// ---- the launching side --------------------------------------------------------------

bool hand_over(const fs::path& socket, const Launch& launch) {
  const auto address = socket_address(socket);
  const auto bytes = encode_launch(launch);
  if (!address || !bytes) return false;
  const auto until = std::chrono::steady_clock::now() + kHandOverWait;
  for (;;) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
      char answer = 0;
      // shutdown marks the end of the launch; without it read_launch would wait for more until its
      // timeout. The answer has a wait of its own, as long as the one for connecting. Once
      // connected there is no second try, whatever the answer.
      const bool taken = peer_is_this_user(fd) && send_all(fd, *bytes) && ::shutdown(fd, SHUT_WR) == 0 &&
                         wait_for_bytes(fd, static_cast<int>(std::chrono::milliseconds(kHandOverWait).count())) &&
                         ::recv(fd, &answer, 1, 0) == 1 && answer == kTaken;
      ::close(fd);
      return taken;
    }
    const int failure = errno;
    ::close(fd);
    // Not listening yet: the program holding the lock is still setting up.
    if ((failure != ENOENT && failure != ECONNREFUSED) || std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

int hand_over_this_launch(const fs::path& socket, int argc, char** argv) {
  std::error_code no_folder;
  auto folder = fs::current_path(no_folder);
  // The folder goes along so that relative file names can be resolved where the user typed them;
  // if it cannot be read, the launch is sent without it.
  const Launch launch{.arguments = std::vector<std::string>(argv, argv + argc),
                      .current_dir = no_folder ? std::nullopt : std::optional(std::move(folder))};
  // The result is the exit code of this process: 0 when the running program took the launch, 1
  // when it did not.
  if (hand_over(socket, launch)) return 0;
  std::fputs("Osmira PDF is running already, but did not take this launch's files\n", stderr);
  return 1;
}

}  // namespace osmirapdf::desktop
