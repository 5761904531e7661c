#pragma once

// The web view's graphics switches and the fallback that keeps a failing start from
// failing again. Before the shell exists, prepare_graphics counts the start in
// graphics-starts.json, falls back to compatibility after two unfinished starts
// under the automatic choice, and decides the switches the web view must see. The
// process's own environment is never changed: when the environment in force differs
// from the decided one, the program replaces its image with itself (same pid, same
// arguments) in the planned environment, and that re-run knows itself by
// OSMIRA_GRAPHICS_RERUN.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "osmirapdf/desktop/commands/front_records.hpp"
#include "osmirapdf/desktop/store/prefs_names.hpp"
#include "osmirapdf/desktop/system/monotonic_sleep.hpp"

namespace osmirapdf::desktop {

inline constexpr std::string_view kGraphicsLogTarget = "osmirapdf_desktop_lib::graphics";
inline constexpr std::string_view kGraphicsStartsFile = "graphics-starts.json";
inline constexpr std::string_view kGraphicsStartsName = "graphics starts";

inline constexpr std::string_view kDmabufSwitch = "WEBKIT_DISABLE_DMABUF_RENDERER";
inline constexpr std::string_view kCompositingSwitch = "WEBKIT_DISABLE_COMPOSITING_MODE";
inline constexpr std::string_view kExplicitSyncSwitch = "__NV_DISABLE_EXPLICIT_SYNC";
inline constexpr std::string_view kGraphicsEnvVariable = "OSMIRA_GRAPHICS_ENV";
inline constexpr std::string_view kGraphicsRerunVariable = "OSMIRA_GRAPHICS_RERUN";

// The graphics state of this process, recorded once by prepare_graphics.
struct GraphicsState {
  std::vector<std::string> set;  // the switches OSMIRA_GRAPHICS_ENV names
  bool applies = true;
  bool fell_back = false;
  GraphicsChoice running = GraphicsChoice::automatic;
  // The web views are made with hardware acceleration "never" (see
  // web_acceleration_off); not part of the graphics_status answer.
  bool acceleration_off = false;
  friend bool operator==(const GraphicsState&, const GraphicsState&) = default;
};

// {"applies", "running", "set", "fellBack"}, compact: the answer of graphics_status.
std::string graphics_state_json(const GraphicsState& state);

// The recorded state, or the defaults when none was recorded.
GraphicsState graphics_state();

struct EnvSwitch {
  std::string_view name;
  std::string_view value;
  friend bool operator==(const EnvSwitch&, const EnvSwitch&) = default;
};

// The switches, each "1", that a choice needs.
std::vector<EnvSwitch> graphics_switches(GraphicsChoice choice, bool nvidia, bool wayland);

// A view of environment variables: the value, or none when unset.
using EnvLookup = std::function<std::optional<std::string_view>(std::string_view name)>;
// The process's environment.
std::optional<std::string_view> process_env(std::string_view name);

struct GraphicsEnvChange {
  std::vector<EnvSwitch> set;
  std::vector<std::string_view> remove;
  std::string env_text;  // the new OSMIRA_GRAPHICS_ENV
  friend bool operator==(const GraphicsEnvChange&, const GraphicsEnvChange&) = default;
};

// The change needed for the switches to be in force, or none. A variable someone
// else set is left alone; switches set for an earlier choice and no longer wanted
// are removed.
std::optional<GraphicsEnvChange> plan_graphics_env(const std::vector<EnvSwitch>& switches,
                                                   const EnvLookup& env = process_env);

// The environment of the re-run: `environment` ("NAME=VALUE" entries) with the
// change applied and the two bookkeeping variables set.
std::vector<std::string> rerun_environment(std::vector<std::string> environment,
                                           const GraphicsEnvChange& change, std::string_view pid_text);

inline constexpr std::string_view kNvidiaDriverFile = "/proc/driver/nvidia/version";
inline constexpr std::string_view kRenderNodeFolder = "/dev/dri";

// What prepare_graphics reads of the machine, replaceable in tests.
struct GraphicsHost {
  std::filesystem::path nvidia_driver{kNvidiaDriverFile};
  std::filesystem::path render_nodes{kRenderNodeFolder};
};

// Whether the web views go without hardware acceleration: under the automatic and
// compatibility choices when no GPU render node ("renderD*" in `render_nodes`) can
// be opened. Accelerated compositing then draws through a software GL rasteriser,
// which only costs CPU and memory. The switches stay as the choice decides; the safe
// choice has compositing off already, and a reachable GPU changes nothing.
bool web_acceleration_off(GraphicsChoice running, const std::filesystem::path& render_nodes);

// What one start decided (steps that read and write the stored files included).
struct GraphicsStart {
  GraphicsState state;
  std::optional<GraphicsEnvChange> change;
  bool rerun = false;    // this process is the graphics re-run
  std::string pid_text;  // this process's id in decimal
};

// Counts the start in `folder` (unless it is the re-run), falls back when due and
// decides the choice, the state and the change of environment. `arguments` are the
// process's, its name included.
GraphicsStart plan_graphics_start(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                                  const EnvLookup& env, const GraphicsHost& host, std::string_view pid_text);

// The whole preparation for the application identifier: plans the start over the
// process's own arguments and environment, records the state and re-runs the
// program when the environment must change. Never fails, and does not return when
// the re-run replaces the process.
void prepare_graphics(std::string_view identifier, const GraphicsHost& host = {});

// The starts record over the program's life. Every read-change-write of it holds
// one process-wide lock, so that the start watch, a second launch, the exit and the
// notice never undo each other's change.
void save_graphics_starts(std::uint32_t unfinished, bool fell_back, const std::filesystem::path& folder);
void finish_graphics_start(const std::filesystem::path& folder);
void forget_second_start(const std::filesystem::path& folder);
// True once per process and once per fallback: the user is to be told of it.
bool take_graphics_notice(const std::filesystem::path& folder);

// Sleeps the given time; the thread "graphics-start" waits through it.
using GraphicsSleep = std::function<void(std::chrono::nanoseconds)>;

// Starts the detached thread "graphics-start", which finishes the start after 10
// seconds; a thread that cannot start is logged.
void watch_graphics_start(const std::filesystem::path& folder, GraphicsSleep sleep = monotonic_sleep);

// The information event "graphics" with the recorded state.
void log_graphics_state();

}  // namespace osmirapdf::desktop
