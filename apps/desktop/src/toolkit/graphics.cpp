/*
 * Chooses the graphics environment variables for the web view and, where they differ from the
 * present ones, executes the program again with them. prepare_graphics runs the sequence:
 * plan_graphics_start reads the preferences and the record of unfinished starts, plan_graphics_env
 * works out the change, and execve applies it. A start counts as unfinished until
 * finish_graphics_start clears the count, which watch_graphics_start does after a delay. Two
 * unfinished starts make the next one fall back from the automatic choice to compatibility. One
 * mutex guards the starts record, another the recorded state.
 */
#include "osmirapdf/crash/capture.hpp"
#include "osmirapdf/desktop/toolkit/graphics.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "error/log.hpp"
#include "osmirapdf/desktop/store/config_dir.hpp"
#include "osmirapdf/desktop/store/json_text.hpp"
#include "osmirapdf/desktop/store/preferences.hpp"
#include "osmirapdf/desktop/store/stored_json.hpp"
#include "osmirapdf/syntax/utf8.hpp"

extern char** environ;

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;

// The three switches in the order their removals are planned.
constexpr std::string_view kSwitchNames[] = {kDmabufSwitch, kCompositingSwitch, kExplicitSyncSwitch};

// The process-wide parts of the graphics state: the state recorded once, the lock of
// every read-change-write of the starts record, and the notice flag.
struct GraphicsProcess {
  std::mutex state_lock;
  std::optional<GraphicsState> state;
  std::mutex starts_lock;
  std::atomic<bool> noticed{false};
};

GraphicsProcess& graphics_process() {
  // Built on first use, and the language makes that first use thread-safe.
  static GraphicsProcess process;
  return process;
}

// Set, valid Unicode and not empty.
std::optional<std::string_view> given(const EnvLookup& env, std::string_view name) {
  const auto value = env(name);
  if (!value || value->empty() || !syntax::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

// Keeps empty pieces, so an empty text gives one empty name. That name matches none of the
// switches.
std::vector<std::string_view> split_commas(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const auto comma = text.find(',');
    pieces.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return pieces;
    text.remove_prefix(comma + 1);
  }
}

bool contains(const std::vector<std::string_view>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::optional<GraphicsStarts> read_starts(const fs::path& folder) {
  return load_stored_json<GraphicsStarts>(folder / kGraphicsStartsFile, kGraphicsStartsName);
}

// Writes the record; the caller holds the starts lock.
void save_starts_locked(std::uint32_t unfinished, bool fell_back, const fs::path& folder) {
  // A failed write is logged and printed but doesn't stop the start; the count on disk then stays
  // as it was.
  const auto written = write_json_file(folder / kGraphicsStartsFile, GraphicsStarts{unfinished, fell_back});
  if (written) return;
  const std::string error = store_error_text(written.error());
  logger(kGraphicsLogTarget)->warn("could not save the graphics starts: {}", error);
  fmt::print(stderr, "Osmira PDF could not save the graphics starts: {}\n", error);
}

// Changes the record under the lock: `change` gets the stored record (none when
// absent) and says what to save, if anything.
template <class F>
auto change_starts(const fs::path& folder, F&& change) {
  // The lock is held while `change` runs. `change` must therefore call save_starts_locked and not
  // save_graphics_starts, which would lock the same non-recursive mutex again.
  const std::scoped_lock lock(graphics_process().starts_lock);
  return change(read_starts(folder));
}

void record_state(GraphicsState state) {
  auto& process = graphics_process();
  const std::scoped_lock lock(process.state_lock);
  // The first state recorded wins; later calls change nothing.
  if (!process.state) process.state = std::move(state);
}

std::vector<std::string> process_arguments() {
  std::vector<std::string> arguments;
  // The kernel lists the arguments with a NUL after each. An empty argument is kept, as dropping
  // it would shift the ones behind it.
  const auto bytes = read_file_bytes("/proc/self/cmdline");
  if (!bytes) return arguments;
  std::string_view rest = *bytes;
  while (!rest.empty()) {
    const auto end = rest.find('\0');
    arguments.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return arguments;
}

std::vector<std::string> process_environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

// An entry without `=` is a name as a whole.
std::string_view entry_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

// acceleration_off is not part of this text; log_graphics_state reports it.
std::string graphics_state_json(const GraphicsState& state) {
  json::Writer writer(json::Layout::compact);
  writer.begin_object();
  writer.key("applies");
  writer.boolean(state.applies);
  writer.key("running");
  write_enum(writer, state.running);
  writer.key("set");
  write_strings(writer, state.set);
  writer.key("fellBack");
  writer.boolean(state.fell_back);
  writer.end_object();
  return std::move(writer).take();
}

GraphicsState graphics_state() {
  auto& process = graphics_process();
  const std::scoped_lock lock(process.state_lock);
  // Returns a copy, so the caller needs no lock; before a state is recorded it is a default one.
  return process.state.value_or(GraphicsState{});
}

// The driver and the display server matter to the automatic choice alone; the other two give the
// same switches on every machine.
std::vector<EnvSwitch> graphics_switches(GraphicsChoice choice, bool nvidia, bool wayland) {
  switch (choice) {
    case GraphicsChoice::compatibility:
      return {{kDmabufSwitch, "1"}};
    case GraphicsChoice::safe:
      return {{kDmabufSwitch, "1"}, {kCompositingSwitch, "1"}};
    case GraphicsChoice::automatic:
      if (nvidia && wayland) return {{kDmabufSwitch, "1"}, {kExplicitSyncSwitch, "1"}};
      return {};
  }
  return {};
}

// True when no render node can be opened for reading and writing. The safe choice answers false
// without looking.
bool web_acceleration_off(GraphicsChoice running, const fs::path& render_nodes) {
  if (running == GraphicsChoice::safe) return false;
  std::error_code error;
  // A folder that is absent or can't be read sets `error` and skips the loop, so it counts as
  // having no GPU.
  for (fs::directory_iterator entry(render_nodes, error), end; !error && entry != end; entry.increment(error)) {
    if (!entry->path().filename().string().starts_with("renderD")) continue;
    // Listed is not enough: a node the user may not open is no GPU for the web process.
    const int node = ::open(entry->path().c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (node < 0) continue;
    ::close(node);
    return false;
  }
  return true;
}

// The view points into the process environment and holds only until that variable is changed.
std::optional<std::string_view> process_env(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

// Compares the wanted switches with the environment. kGraphicsEnvVariable lists the names an
// earlier run set, which separates the program's own values from the user's. No result means there
// is nothing to change.
std::optional<GraphicsEnvChange> plan_graphics_env(const std::vector<EnvSwitch>& switches, const EnvLookup& env) {
  const auto previous = split_commas(given(env, kGraphicsEnvVariable).value_or(""));
  GraphicsEnvChange change;
  for (const auto& wanted : switches) {
    // A switch the user set is left out, whatever its value. One that an earlier run set is taken
    // up again, so its value and its place in the list are renewed.
    if (!given(env, wanted.name) || contains(previous, wanted.name)) change.set.push_back(wanted);
  }
  const auto in_set = [&](std::string_view name) {
    return std::any_of(change.set.begin(), change.set.end(), [&](const EnvSwitch& s) { return s.name == name; });
  };
  for (const auto name : kSwitchNames) {
    // Switches set by an earlier run but no longer wanted go away. Going from safe to
    // compatibility keeps kDmabufSwitch and removes kCompositingSwitch.
    if (contains(previous, name) && !in_set(name)) change.remove.push_back(name);
  }
  if (change.remove.empty()) {
    // This is what ends the cycle: after the second execution each wanted switch already has its
    // value, so no further change is planned.
    const bool in_force = std::all_of(change.set.begin(), change.set.end(),
                                      [&](const EnvSwitch& s) { return env(s.name) == s.value; });
    if (change.set.empty() || in_force) return std::nullopt;
  }
  // The next run reads this list as its `previous` names.
  for (const auto& s : change.set) {
    if (!change.env_text.empty()) change.env_text += ',';
    change.env_text += s.name;
  }
  return change;
}

// Builds the environment for the new execution from a copy; the running process's own environment
// is not touched.
std::vector<std::string> rerun_environment(std::vector<std::string> environment, const GraphicsEnvChange& change,
                                           std::string_view pid_text) {
  const auto assign = [&](std::string_view name, std::string_view value) {
    // Erasing first removes duplicate entries too, so exactly one value per name remains.
    std::erase_if(environment, [&](const std::string& entry) { return entry_name(entry) == name; });
    environment.push_back(fmt::format("{}={}", name, value));
  };
  for (const auto& s : change.set) assign(s.name, s.value);
  assign(kGraphicsEnvVariable, change.env_text);
  assign(kGraphicsRerunVariable, pid_text);
  for (const auto name : change.remove) {
    std::erase_if(environment, [&](const std::string& entry) { return entry_name(entry) == name; });
  }
  return environment;
}

// Works out the whole start from its arguments and the files in `folder`. Apart from saving the
// starts record and a changed preference, it leaves the process as it is.
GraphicsStart plan_graphics_start(const fs::path& folder, const std::vector<std::string>& arguments,
                                  const EnvLookup& env, const GraphicsHost& host, std::string_view pid_text) {
  GraphicsStart start;
  start.pid_text = std::string(pid_text);
  // execve keeps the process id, so the marker equals our own id just after a re-execution. A
  // child process that inherited the variable has another id and counts as a fresh start.
  start.rerun = given(env, kGraphicsRerunVariable) == pid_text;

  Preferences preferences = read_preferences_file(folder / kPreferencesFile);
  const auto [fell_now, fell_back] = change_starts(folder, [&](const std::optional<GraphicsStarts>& record) {
    const bool stored_fell_back = record && record->fell_back;
    // The same start was already counted before the re-execution; counting it twice would reach
    // the fallback too soon.
    if (start.rerun) return std::pair{false, stored_fell_back};
    const std::uint32_t unfinished = record ? record->unfinished : 0;
    // With no start finishing, the record goes 0 to 1, then 1 to 2, and the third start reads 2
    // and is over the limit.
    const bool over = unfinished >= 2;
    // Only the automatic choice falls back; a choice the user made is kept even when starts fail.
    const bool fell = over && preferences.graphics == GraphicsChoice::automatic;
    const bool fell_back = fell || stored_fell_back;
    // Once over, counting restarts at 1, which stands for the present start.
    save_starts_locked(over ? 1 : unfinished + 1, fell_back, folder);
    return std::pair{fell, fell_back};
  });

  const bool safe = std::find(arguments.begin(), arguments.end(), "--safe-graphics") != arguments.end();
  if (fell_now) {
    preferences.graphics = GraphicsChoice::compatibility;
    if (const auto written = write_json_file(folder / kPreferencesFile, preferences); !written) {
      fmt::print(stderr, "Osmira PDF could not save the graphics choice: {}\n", store_error_text(written.error()));
    }
  }
  struct stat status {};
  const bool nvidia = ::stat(host.nvidia_driver.c_str(), &status) == 0;
  const bool wayland = given(env, "WAYLAND_DISPLAY").has_value();
  // The command-line switch wins over both the fallback and the preference, and is not saved.
  const GraphicsChoice choice =
      safe ? GraphicsChoice::safe : (fell_now ? GraphicsChoice::compatibility : preferences.graphics);

  // Lists the switches already in force from an earlier execution, not those about to be set by
  // `change`.
  if (const auto set = given(env, kGraphicsEnvVariable)) {
    for (const auto name : split_commas(*set)) start.state.set.emplace_back(name);
  }
  start.state.applies = true;
  start.state.fell_back = fell_back;
  start.state.running = choice;
  start.state.acceleration_off = web_acceleration_off(choice, host.render_nodes);
  start.change = plan_graphics_env(graphics_switches(choice, nvidia, wayland), env);
  return start;
}

// Returns normally when no re-execution is needed or it can't be done; on success execve does not
// return. The start goes on with the environment as it stands after a failure.
void prepare_graphics(std::string_view identifier, const GraphicsHost& host) {
  const auto folder = config_dir(identifier);
  if (!folder) return;
  const auto arguments = process_arguments();
  auto start = plan_graphics_start(*folder, arguments, process_env, host, std::to_string(getpid()));
  // Recorded before the possible re-execution, so the state is there even if that fails. A new
  // program image begins without it and records its own.
  record_state(start.state);
  if (!start.change) return;
  // Already executed again and still not as wanted: stopping here prevents an endless chain of
  // restarts.
  if (start.rerun) {
    std::fputs("Osmira PDF could not set its graphics environment\n", stderr);
    return;
  }
  std::error_code error;
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (error || executable.empty()) return;

  // argv[0] as this process got it, then the arguments after the program name.
  std::vector<std::string> argv_text = arguments;
  if (argv_text.empty()) argv_text.push_back(executable.string());
  const auto environment = rerun_environment(process_environment(), *start.change, start.pid_text);
  // These arrays borrow pointers from argv_text and environment, so neither may change or go away
  // before execve. Both arrays need the closing null pointer.
  std::vector<char*> argv;
  for (auto& argument : argv_text) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  // A successful execve drops unwritten stdio buffers, so they are flushed first.
  std::fflush(nullptr);
  ::execve(executable.c_str(), argv.data(), envp.data());
  // Kept at once, before printing can overwrite errno.
  const int failure = errno;
  fmt::print(stderr, "Osmira PDF could not restart with its graphics settings: {}\n",
             SystemError::from_errno(failure).text());
}

void save_graphics_starts(std::uint32_t unfinished, bool fell_back, const fs::path& folder) {
  const std::scoped_lock lock(graphics_process().starts_lock);
  save_starts_locked(unfinished, fell_back, folder);
}

// Resets the count and keeps the fallback mark. An absent or already cleared record is not
// written.
void finish_graphics_start(const fs::path& folder) {
  change_starts(folder, [&](const std::optional<GraphicsStarts>& record) {
    if (record && record->unfinished != 0) save_starts_locked(0, record->fell_back, folder);
  });
}

// Takes one start back off the count, so 2 becomes 1; zero stays zero and can't wrap around.
void forget_second_start(const fs::path& folder) {
  change_starts(folder, [&](const std::optional<GraphicsStarts>& record) {
    if (record && record->unfinished != 0) save_starts_locked(record->unfinished - 1, record->fell_back, folder);
  });
}

// True at most once per process, and only after a fallback.
bool take_graphics_notice(const fs::path& folder) {
  return change_starts(folder, [&](const std::optional<GraphicsStarts>& record) {
    // The flag is tested last, so it is used up only when there is a notice to give.
    if (!record || !record->fell_back || graphics_process().noticed.exchange(true)) return false;
    // Clearing the stored mark keeps later starts from telling it again.
    save_starts_locked(record->unfinished, false, folder);
    return true;
  });
}

// Counts the start as finished if the process still runs after ten seconds. A process that ends
// earlier leaves its count for the next start to read.
void watch_graphics_start(const fs::path& folder, GraphicsSleep sleep) {
  try {
    // The thread is detached, so it owns copies of the folder and the sleep function instead of
    // referring to the caller's.
    std::thread([folder, sleep = std::move(sleep)] {
      const crash::ThreadSignalStack signal_stack;
      pthread_setname_np(pthread_self(), "graphics-start");
      sleep(std::chrono::seconds(10));
      finish_graphics_start(folder);
    }).detach();
  } catch (const std::system_error& error) {
    logger(kGraphicsLogTarget)->warn("could not watch the start: {}", error.what());
  }
}

void log_graphics_state() {
  const GraphicsState state = graphics_state();
  if (!state.applies) return;
  static constexpr auto choices = json_enum(json::Tag<GraphicsChoice>{});
  logger(kGraphicsLogTarget)->info("graphics choice={} set={} fell_back={}", choices.name(state.running),
                                   fmt::join(state.set, ","), state.fell_back);
  if (state.acceleration_off) {
    logger(kGraphicsLogTarget)->info("web view without hardware acceleration: no GPU render node can be opened");
  }
}

}  // namespace osmirapdf::desktop
