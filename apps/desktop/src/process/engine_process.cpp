/*
 * Starts the engine as a child process, passes its standard error to the log and describes how it
 * ended. spawn makes three pipes, starts the program with one end of each as its standard streams,
 * and returns the other ends of input and output together with a ProcessHandle. A detached thread
 * owns the remaining end and reads it until it closes. ProcessHandle remembers the first wait
 * result, since a child can be reaped only once, and kills and reaps a child not yet waited for
 * when it is destroyed.
 */
#include "osmirapdf/crash/capture.hpp"
#include "osmirapdf/desktop/process/engine_process.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "error/log.hpp"

extern char** environ;

namespace osmirapdf::desktop {
namespace {

constexpr int kEngineOutputPipeSize = 1 << 20;

// Lines of the engine's standard error beyond this are logged in pieces, so a
// stream without line breaks cannot grow the buffer without end.
constexpr std::size_t kMaxStderrLine = 64 * 1024;

// sigabbrev_np leaves out the prefix, giving SEGV for signal 11, and returns null for a number it
// does not know, which becomes an empty text.
std::string signal_name(int number) {
  const char* name = ::sigabbrev_np(number);
  return name == nullptr ? std::string() : fmt::format(" (SIG{})", name);
}

// The standard error of the engine, line by line into the log (or the given sink),
// until it ends.
void log_stderr(int fd, const StderrSink& sink) {
  const crash::ThreadSignalStack signal_stack;
  // Linux allows 15 characters in a thread name; this one has 13.
  pthread_setname_np(pthread_self(), "engine-stderr");
  const auto engine_log = logger(kEngineLogTarget);
  const auto deliver = [&](const std::string& line) {
    if (sink) {
      (*sink)(line);
    } else {
      engine_log->info("{}", line);
    }
  };
  std::array<char, 8192> buffer;
  std::string line;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    // Zero means that every write end is closed; a read error other than an interruption ends the
    // loop as well.
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      const char c = buffer[static_cast<std::size_t>(i)];
      // A full line goes out when the next character arrives: of 65537 characters without a break,
      // 65536 are delivered and the last begins a new line. If that next character is the break
      // itself, it is dropped and no empty line follows.
      if (c == '\n' || line.size() >= kMaxStderrLine) {
        deliver(line);
        line.clear();
        if (c == '\n') continue;
      }
      line.push_back(c);
    }
  }
  if (!line.empty()) deliver(line);
  ::close(fd);
}

}  // namespace

// Setting -1 lets cleanup run again over ends already closed or handed on, without closing a
// number the system has since given to another file.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::string wait_status_description(int status) {
  // The low seven bits hold the signal, with 0 for a normal exit and 0x7f for a stop; the next
  // byte holds the exit code or the stop signal. Status 256 reads as exit status 1, and 139 as
  // signal 11 with the core flag 0x80 set.
  const int n = status & 0x7f;
  if (n == 0) return fmt::format("exit status: {}", (status >> 8) & 0xff);
  if (n == 0x7f) {
    const int m = (status >> 8) & 0xff;
    return fmt::format("stopped (not terminated) by signal: {}{}", m, signal_name(m));
  }
  if (n == SIGABRT) return "crash: aborted (SIGABRT; an allocation past the sandbox's memory limit aborts too)";
  if (n == SIGKILL) return "killed (SIGKILL)";
  if (n == SIGSYS) return "sandbox violation: SIGSYS (a forbidden system call)";
  return fmt::format("crash: signal: {}{}{}", n, signal_name(n), WCOREDUMP(status) ? " (core dumped)" : "");
}

ProcessHandle::~ProcessHandle() {
  if (!ended_) {
    // The kill comes first, or the wait could last as long as the engine runs.
    kill();
    (void)wait_description();
  }
}

void ProcessHandle::kill() {
  // Once the child is reaped its number may belong to another process, so no signal is sent after
  // that.
  if (!ended_) (void)::kill(pid_, SIGKILL);
}

std::string ProcessHandle::wait_description() {
  if (ended_) return *ended_;
  int status = 0;
  for (;;) {
    if (::waitpid(pid_, &status, 0) == pid_) {
      ended_ = wait_status_description(status);
      return *ended_;
    }
    if (errno != EINTR) break;
  }
  // Recorded as ended too, so later calls neither wait nor signal again.
  ended_ = fmt::format("unknown ({})", SystemError::from_errno(errno).text());
  return *ended_;
}

// The source is left with -1 for both pipes, so its destructor closes nothing that now belongs to
// this object.
SpawnedEngine::SpawnedEngine(SpawnedEngine&& other) noexcept
    : input(std::exchange(other.input, -1)),
      output(std::exchange(other.output, -1)),
      process(std::move(other.process)),
      monitored(other.monitored) {}

SpawnedEngine::~SpawnedEngine() {
  close_fd(input);
  close_fd(output);
}

std::vector<std::string> EngineLaunch::arguments() const {
  std::vector<std::string> arguments = base_;
  if (crash_socket_) {
    // Without a socket function, or when it returns nothing, the crash switches are left out and
    // the engine starts all the same.
    if (auto socket = crash_socket_()) {
      arguments.insert(arguments.end(),
                       {std::string(kCrashSocketSwitch), socket->name, "--crash-server-pid", std::to_string(socket->server_pid)});
    }
  }
  arguments.insert(arguments.end(), {"--memory-limit", std::to_string(kEngineMemoryLimit)});
  return arguments;
}

std::expected<SpawnedEngine, SystemError> EngineLaunch::spawn(const StderrSink& stderr_sink) const {
  // Ours end close-on-exec; the child's ends become its standard streams, and
  // nothing else of this process reaches the engine.
  std::array<std::array<int, 2>, 3> pipes{{{-1, -1}, {-1, -1}, {-1, -1}}};
  const auto close_all = [&] {
    for (auto& ends : pipes) {
      close_fd(ends[0]);
      close_fd(ends[1]);
    }
  };
  for (auto& ends : pipes) {
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
      // Read before close_all, whose calls may change errno.
      const auto error = SystemError::from_errno(errno);
      close_all();
      return std::unexpected(error);
    }
  }
  // A save's output and page tiles come in frames of megabytes: a pipe of 1 MiB, the
  // most an unprivileged process may ask for, moves them with a sixteenth of the
  // default's wake-ups. A refusal keeps the default.
  (void)::fcntl(pipes[1][0], F_SETPIPE_SZ, kEngineOutputPipeSize);
  std::vector<std::string> arguments = this->arguments();
  std::string program = program_.string();
  std::vector<char*> argv{program.data()};
  // argv points into these strings, so arguments must not change until posix_spawn has returned.
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // The copies made by dup2 lose close-on-exec and so survive into the engine. Closing from 3
  // upward comes last, because the pipe ends must stay open until they are copied.
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, pipes[0][0], STDIN_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, pipes[1][1], STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, pipes[2][1], STDERR_FILENO);
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    close_all();
    // posix_spawn returns its error number, so errno is not consulted here.
    return std::unexpected(SystemError::from_errno(spawned));
  }
  // If this process kept the engine's write ends open, its reads would not see the end of the
  // streams after the engine exits.
  close_fd(pipes[0][0]);
  close_fd(pipes[1][1]);
  close_fd(pipes[2][1]);

  SpawnedEngine engine;
  engine.process = std::make_unique<ProcessHandle>(pid);
  // Taken from the arguments actually passed, because the crash socket may have been unavailable.
  engine.monitored = std::ranges::find(arguments, std::string_view(kCrashSocketSwitch)) != arguments.end();
  if (pipes[0][1] < 0 || pipes[1][0] < 0 || pipes[2][0] < 0) {
    close_all();
    return std::unexpected(SystemError::with_kind(IoKind::other, "a pipe was not set up"));
  }
  engine.input = std::exchange(pipes[0][1], -1);
  engine.output = std::exchange(pipes[1][0], -1);
  const int errors = std::exchange(pipes[2][0], -1);
  // The thread takes over the descriptor and closes it when done. If no thread can be started, it
  // is closed here and the engine is still returned, only without its standard error being logged.
  try {
    std::thread(log_stderr, errors, stderr_sink).detach();
  } catch (const std::system_error&) {
    ::close(errors);
  }
  return engine;
}

}  // namespace osmirapdf::desktop
