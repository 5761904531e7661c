#include "osmirapdf/crash/dump_server.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "osmirapdf/crash/capture.hpp"

namespace osmirapdf::crash {
namespace {

constexpr int kStopCheckMilliseconds = 10;

struct Client {
  Descriptor socket;
  PeerCredentials peer;
};

std::optional<PeerCredentials> peer_of(int socket) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
  return PeerCredentials{credentials.pid, credentials.uid};
}

bool write_whole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

// Writes the dump of a valid request into a file the handler gives, if it gives one.
void dump(DumpServerHandler& handler, const CrashRequest& request) {
  auto file = handler.create_dump();
  if (!file) return;  // refused: "too many crash dumps", or the file could not be made
  auto record = read_crashed_process(request);
  std::optional<std::string> bytes;
  if (record) {
    if (auto written = minidump::write_minidump(*record)) bytes = std::move(*written);
  }
  const bool whole = bytes && write_whole(file->file.get(), *bytes);
  handler.dump_finished(whole ? std::optional<StoredDump>(std::move(*file)) : std::nullopt);
}

}  // namespace

std::expected<DumpServer, MonitorError> DumpServer::bind(const std::string& socket_path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket_path.empty() || socket_path.size() >= sizeof address.sun_path ||
      socket_path.find('\0') != std::string::npos) {
    return std::unexpected(MonitorError::from_errno(ENAMETOOLONG));
  }
  std::memcpy(address.sun_path, socket_path.data(), socket_path.size());
  Descriptor listener(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener.valid()) return std::unexpected(MonitorError::from_errno(errno));
  // The mask keeps the socket file the user's alone from its creation (0700, then
  // 0600): no other user can connect.
  const mode_t mask = ::umask(077);
  const int bound = ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int bind_error = errno;
  ::umask(mask);
  if (bound != 0) return std::unexpected(MonitorError::from_errno(bind_error));
  DumpServer server(std::move(listener), socket_path);
  if (::chmod(socket_path.c_str(), 0600) != 0) return std::unexpected(MonitorError::from_errno(errno));
  if (::listen(server.listener_.get(), SOMAXCONN) != 0) return std::unexpected(MonitorError::from_errno(errno));
  return server;
}

DumpServer::~DumpServer() {
  if (!listener_.valid()) return;
  listener_.reset();
  ::unlink(path_.c_str());
}

std::expected<void, MonitorError> DumpServer::serve(DumpServerHandler& handler, const std::atomic<bool>& stop) {
  if (!listener_.valid()) return std::unexpected(MonitorError{0, "the dump server has already served"});
  const uid_t our_uid = ::getuid();
  std::vector<Client> clients;
  std::vector<pollfd> polled;
  // One byte more than a request, so that a longer message shows as one.
  std::string message(sizeof(DumpRequest) + 1, '\0');
  while (!stop.load()) {
    polled.assign(1, pollfd{listener_.get(), POLLIN, 0});
    for (const Client& client : clients) polled.push_back(pollfd{client.socket.get(), POLLIN | POLLRDHUP, 0});
    const int ready = ::poll(polled.data(), polled.size(), kStopCheckMilliseconds);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return std::unexpected(MonitorError::from_errno(errno));
    if (ready == 0) continue;

    // Every waiting connection is taken first, so that a client that connected is
    // counted before an earlier one's end is seen.
    const short listening = polled[0].revents;
    if ((listening & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      return std::unexpected(MonitorError{0, "the crash socket failed"});
    }
    while ((listening & POLLIN) != 0) {
      Descriptor socket(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!socket.valid()) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) break;
        if (errno == EINTR) continue;
        return std::unexpected(MonitorError::from_errno(errno));
      }
      const auto peer = peer_of(socket.get());
      // Only this user's processes are served; anyone else is let go at once.
      if (!peer || peer->uid != our_uid) continue;
      clients.push_back(Client{std::move(socket), *peer});
      if (!handler.client_connected(clients.size())) return {};
    }

    // Then the clients that were polled, from the last, so that the indexes of
    // those left stay valid.
    for (std::size_t i = polled.size() - 1; i-- > 0;) {
      const short events = polled[i + 1].revents;
      if (events == 0) continue;
      Client& client = clients[i];
      bool gone = (events & (POLLERR | POLLNVAL)) != 0;
      if (!gone && (events & POLLIN) != 0) {
        const ssize_t got = ::recv(client.socket.get(), message.data(), message.size(), MSG_DONTWAIT | MSG_TRUNC);
        if (got < 0) {
          gone = errno != EAGAIN && errno != EINTR;
        } else if (got == 0 && (events & (POLLHUP | POLLRDHUP)) != 0) {
          gone = true;  // the end of the connection, not an empty message
        } else {
          const auto size = std::min(static_cast<std::size_t>(got), message.size());
          if (auto request = read_dump_request(std::string_view(message.data(), size), client.peer, our_uid,
                                               &is_task_of)) {
            if (before_dump_) before_dump_(*request);
            dump(handler, *request);
          }
          ::send(client.socket.get(), &kDumpAcknowledgement, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
      } else if (!gone) {
        gone = (events & (POLLHUP | POLLRDHUP)) != 0;
      }
      if (gone) {
        clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
        if (!handler.client_disconnected(clients.size())) return {};
      }
    }
  }
  return {};
}

}  // namespace osmirapdf::crash
