/*
 * Asks the desktop whether animations are wanted by running an outside program, and hands the
 * result to the page as a command answer. A walk along the search path finds the program, a spawn
 * ties its standard output to a pipe, a poll loop collects what it prints, and a last step reaps
 * it. One deadline, fixed before the lookup, is shared by the poll loop and the wait for the exit.
 * A missing tool, a late or failed run and an unknown word all come out as no answer.
 */
#include "osmirapdf/desktop/app/system_motion.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "files/regular_file.hpp"
#include "osmirapdf/syntax/utf8.hpp"

extern char** environ;

namespace osmirapdf::desktop {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kTool = "gsettings";
// What the search path is when the environment has none, as the system's own
// lookup takes it.
constexpr std::string_view kDefaultSearchPath = "/bin:/usr/bin";
// The answer is a word; more than this is no answer this program knows.
constexpr std::size_t kMostOutput = 4096;

// The first executable regular file named kTool along the path; an empty entry is
// the current folder.
std::optional<std::string> find_tool(std::string_view search_path) {
  // For "/a::/b" the candidates are /a/gsettings, plain gsettings and /b/gsettings, in that order.
  // An empty path still makes one pass, with the plain name, and ends there as it holds no colon.
  for (;;) {
    const std::size_t colon = search_path.find(':');
    const std::string_view folder = search_path.substr(0, colon);
    std::string candidate = folder.empty() ? std::string(kTool) : std::string(folder) + "/" + std::string(kTool);
    struct stat status {};
    // Folders carry the execute bit too, so access alone would accept a folder of that name.
    if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    search_path.remove_prefix(colon + 1);
  }
}

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Never below zero: poll takes a negative timeout as a wait without end.
  return left > 0 ? static_cast<int>(left) : 0;
}

// The child's exit status once it ends by the deadline; none after killing it.
std::optional<int> wait_until(pid_t pid, Clock::time_point deadline) {
  // waitpid has no timeout, so the child is asked after every 5 ms without blocking. What comes
  // back is the raw wait status, to be taken apart with WIFEXITED and WEXITSTATUS.
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return std::nullopt;
    // Tested after waitpid, so a child that has already ended still yields its status when the
    // time is up.
    if (Clock::now() >= deadline) break;
    const timespec pause{0, 5'000'000};
    ::nanosleep(&pause, nullptr);
  }
  // Its own process group: whatever it started goes with it.
  ::kill(-pid, SIGKILL);
  // The kill only sends the signal; this blocking wait collects the child, which would otherwise
  // stay behind as a zombie.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return std::nullopt;
}

struct Spawned {
  pid_t pid = -1;
  FileDescriptor output;
};

std::optional<Spawned> spawn_tool(const std::string& program) {
  int pipe_ends[2];
  // Both ends close on exec. The copy that dup2 makes on standard output does not carry the flag,
  // so it is the one the tool keeps.
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return std::nullopt;
  FileDescriptor read_end(pipe_ends[0]);
  // Closed when this function returns. While the parent held it open, the reader would never see
  // the end of the output.
  FileDescriptor write_end(pipe_ends[1]);
  // The child carries these out in the order they were added: the pipe has to be on standard
  // output before everything from descriptor 3 up is closed.
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
  ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  // A blocked signal stays blocked across exec, so the child starts with an empty mask. Group 0
  // makes it the leader of a new group numbered as its pid, which the kill of -pid in wait_until
  // relies on.
  sigset_t none;
  sigemptyset(&none);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setpgroup(&attributes, 0);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  const std::string get = "get";
  const std::string schema = "org.gnome.desktop.interface";
  const std::string key = "enable-animations";
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(get.c_str()),
                  const_cast<char*>(schema.c_str()), const_cast<char*>(key.c_str()), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number instead of setting errno. On this way out both pipe ends
  // are closed by their owners.
  if (spawned != 0) return std::nullopt;
  return Spawned{pid, std::move(read_end)};
}

}  // namespace

// The sense is turned round: the tool says whether animations are on, the result whether motion is
// to be reduced. "false\n" is trimmed to "false" and gives true.
std::optional<bool> reduces_motion_from_output(std::string_view output) {
  const std::string text = syntax::utf8_decode_lossy(output);
  const std::string_view word = syntax::trim_unicode_white_space(text);
  if (word == "true") return false;
  if (word == "false") return true;
  return std::nullopt;
}

std::optional<bool> reduces_motion_with(std::string_view search_path, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  const auto program = find_tool(search_path);
  if (!program) return std::nullopt;
  auto child = spawn_tool(*program);
  if (!child) return std::nullopt;
  std::string output;
  bool too_long = false;
  for (;;) {
    pollfd ready{child->output.get(), POLLIN, 0};
    const int polled = ::poll(&ready, 1, remaining_ms(deadline));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) break;  // the deadline, or a failure: the wait below ends it
    char buffer[1024];
    const ssize_t got = ::read(child->output.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Reading goes on past the cap so that the child does not block on a full pipe and can still
    // end. With 4000 bytes held, a chunk of 1024 would make 5024, so it is dropped whole and the
    // answer is refused below.
    if (output.size() + static_cast<std::size_t>(got) > kMostOutput) {
      too_long = true;
    } else {
      output.append(buffer, static_cast<std::size_t>(got));
    }
  }
  // Every way out of the loop comes through here, so a child that was started is also waited for.
  const auto status = wait_until(child->pid, deadline);
  if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0 || too_long) return std::nullopt;
  return reduces_motion_from_output(output);
}

std::optional<bool> system_reduces_motion() {
  const char* path = std::getenv("PATH");
  // Only a missing PATH gets the default; one that is set but empty is passed on as it is.
  return reduces_motion_with(path != nullptr ? std::string_view(path) : kDefaultSearchPath, kMotionToolLimit);
}

void register_system_motion_command(CommandTable& table) {
  // Not knowing is an answer here: a reading that fails in any way leaves the page's
  // own motion preference in force, never an error.
  table.add("system_motion", [](const CommandCall&) -> CommandAnswer {
    std::optional<bool> reduces;
    try {
      reduces = system_reduces_motion();
    } catch (const std::exception&) {
      reduces.reset();
    }
    // The answer is JSON text, with null for not known.
    return std::string(!reduces ? "null" : *reduces ? "true" : "false");
  });
}

}  // namespace osmirapdf::desktop
