#include "warm_python.hpp"

#include "osmirapdf/testing/oracle_cache.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace osmirapdf::testing {

namespace {

// The server of this process: started on the first script, given up for good once it
// fails, since a server that died once would most likely die again.
struct WarmServer {
  enum class State { kNotStarted, kRunning, kGivenUp };
  State state = State::kNotStarted;
  pid_t owner = -1;  // a forked child (a death test) does not share its parent's server
  pid_t pid = -1;
  int socket = -1;
};

WarmServer& warm_server() {
  // Test binaries run their tests on one thread.
  static WarmServer server;
  return server;
}

void give_up(WarmServer& server, const char* why) {
  if (server.socket >= 0) ::close(server.socket);
  server.socket = -1;
  if (server.pid > 0) ::waitpid(server.pid, nullptr, WNOHANG);
  server.state = WarmServer::State::kGivenUp;
  std::fprintf(stderr, "warm python: %s; each script now starts python3 of its own\n", why);
}

bool start_server(WarmServer& server) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  // The server's end stays open across the start, under its own number.
  ::fcntl(ends[1], F_SETFD, 0);
  const std::string script = OSMIRA_SOURCE_DIR "/testing/warm_python.py";
  const std::string descriptor = std::to_string(ends[1]);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Not a terminal, as the pipe of a fresh python3's output is not: the children's
  // standard output is buffered as theirs is.
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args{const_cast<char*>(python3().c_str()), const_cast<char*>(script.c_str()),
                          const_cast<char*>(descriptor.c_str()), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  if (spawned != 0) {
    ::close(ends[0]);
    return false;
  }
  server.owner = ::getpid();
  server.pid = pid;
  server.socket = ends[0];
  server.state = WarmServer::State::kRunning;
  return true;
}

bool send_all(int socket, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// The length of the request's body and the child's three standard descriptors.
bool send_header(int socket, std::uint64_t size, const int (&fds)[3]) {
  char control[CMSG_SPACE(sizeof fds)] = {};
  iovec part{&size, sizeof size};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof fds);
  std::memcpy(CMSG_DATA(header), fds, sizeof fds);
  ssize_t n = -1;
  do {
    n = ::sendmsg(socket, &message, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  // The descriptors travel with the first byte; the rest of a short send follows.
  if (n <= 0) return false;
  const std::string rest(reinterpret_cast<const char*>(&size) + n, sizeof size - static_cast<std::size_t>(n));
  return send_all(socket, rest);
}

bool receive_all(int socket, void* into, std::size_t size) {
  auto* at = static_cast<char*>(into);
  while (size > 0) {
    const ssize_t n = ::recv(socket, at, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string request_body(const std::vector<std::string>& argv) {
  std::error_code error;
  const std::string cwd = std::filesystem::current_path(error).string();
  std::string body = cwd + '\0' + std::to_string(argv.size() - 1) + '\0';
  for (std::size_t i = 1; i < argv.size(); ++i) body += argv[i] + '\0';
  for (char** entry = environ; *entry != nullptr; ++entry) body += std::string(*entry) + '\0';
  return body;
}

// The forms the server runs as a fresh interpreter would; options before the script
// (-u, -m, -) are left to one.
bool runs_warm(const std::vector<std::string>& argv) {
  if (argv.size() < 2 || argv[0] != python3()) return false;
  if (argv[1] == "-c") return argv.size() >= 3;
  return !argv[1].empty() && argv[1][0] != '-';
}

}  // namespace

std::optional<CommandResult> run_in_warm_python(const std::vector<std::string>& argv) {
  if (!runs_warm(argv)) return std::nullopt;
  WarmServer& server = warm_server();
  if (server.state == WarmServer::State::kGivenUp) return std::nullopt;
  if (server.state == WarmServer::State::kRunning && server.owner != ::getpid()) return std::nullopt;
  if (server.state == WarmServer::State::kNotStarted) {
    if (const char* chosen = std::getenv("OSMIRA_WARM_PYTHON"); chosen != nullptr && std::strcmp(chosen, "0") == 0) {
      server.state = WarmServer::State::kGivenUp;
      return std::nullopt;
    }
    if (!start_server(server)) {
      give_up(server, "the server could not be started");
      return std::nullopt;
    }
  }
  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) return std::nullopt;
  // A closed standard input is given as an empty one.
  const int null_input = ::fcntl(STDIN_FILENO, F_GETFD) < 0 ? ::open("/dev/null", O_RDONLY | O_CLOEXEC) : -1;
  const int streams[3] = {null_input >= 0 ? null_input : STDIN_FILENO, output[1], STDERR_FILENO};
  const std::string body = request_body(argv);
  const bool sent = send_header(server.socket, body.size(), streams) && send_all(server.socket, body);
  ::close(output[1]);
  if (null_input >= 0) ::close(null_input);
  CommandResult result;
  if (sent) {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(output[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      result.output.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(output[0]);
  std::int32_t status = 0;
  if (!sent || !receive_all(server.socket, &status, sizeof status)) {
    give_up(server, "the server stopped");
    return std::nullopt;
  }
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace osmirapdf::testing
