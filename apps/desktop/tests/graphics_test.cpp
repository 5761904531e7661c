// The web view's graphics switches, the fallback after failed starts and the re-run
// through execve, over stored files in a folder of the test's own.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>

#include "error/log.hpp"
#include "osmirapdf/desktop/store/preferences.hpp"
#include "osmirapdf/desktop/store/stored_json.hpp"
#include "osmirapdf/desktop/toolkit/graphics.hpp"
#include "osmirapdf/testing/corpus.hpp"

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string, std::less<>>;

EnvLookup lookup(const Env& env) {
  // The lookup holds a reference, and the views it returns point into the map, so the map has to
  // outlive both. A temporary map works only within the statement that makes it.
  return [&env](std::string_view name) -> std::optional<std::string_view> {
    // The map's transparent comparison lets it search by string_view without building a string.
    const auto found = env.find(name);
    if (found == env.end()) return std::nullopt;
    return std::string_view(found->second);
  };
}

TEST(GraphicsSwitchesTest, ChoiceDriverAndSessionGiveTheSwitches) {
  using S = std::vector<EnvSwitch>;
  const S dmabuf{{kDmabufSwitch, "1"}};
  const S safe{{kDmabufSwitch, "1"}, {kCompositingSwitch, "1"}};
  const S nvidia{{kDmabufSwitch, "1"}, {kExplicitSyncSwitch, "1"}};
  struct Case {
    GraphicsChoice choice;
    bool nvidia, wayland;
    S expected;
  };
  // Compatibility and safe ignore the driver and the session. Automatic sets something only when
  // the NVIDIA driver and a Wayland session come together; either one alone gives no switches.
  const Case cases[] = {
      {GraphicsChoice::compatibility, false, false, dmabuf}, {GraphicsChoice::compatibility, true, true, dmabuf},
      {GraphicsChoice::safe, false, true, safe},             {GraphicsChoice::safe, true, true, safe},
      {GraphicsChoice::automatic, true, true, nvidia},       {GraphicsChoice::automatic, true, false, {}},
      {GraphicsChoice::automatic, false, true, {}},          {GraphicsChoice::automatic, false, false, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(graphics_switches(c.choice, c.nvidia, c.wayland), c.expected)
        << static_cast<int>(c.choice) << c.nvidia << c.wayland;
  }
}

TEST(GraphicsEnvTest, PlansOnlyWhatThisProgramMayChange) {
  const auto safe = graphics_switches(GraphicsChoice::safe, false, false);
  const std::string both = "WEBKIT_DISABLE_DMABUF_RENDERER,WEBKIT_DISABLE_COMPOSITING_MODE";

  // A value the user exported is left alone and not named as ours.
  Env exported{{"WEBKIT_DISABLE_COMPOSITING_MODE", "0"}};
  // Compositing is already exported as "0" and OSMIRA_GRAPHICS_ENV does not list it, so it belongs
  // to the user. Only the other switch is planned.
  auto change = plan_graphics_env(safe, lookup(exported));
  ASSERT_TRUE(change);
  EXPECT_EQ(change->set, (std::vector<EnvSwitch>{{kDmabufSwitch, "1"}}));
  EXPECT_TRUE(change->remove.empty());
  EXPECT_EQ(change->env_text, "WEBKIT_DISABLE_DMABUF_RENDERER");

  // The environment of an earlier safe re-run, inherited by an automatic start.
  Env inherited{{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
                {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
                {"OSMIRA_GRAPHICS_ENV", both},
                {"OSMIRA_GRAPHICS_RERUN", "1"}};
  // Automatic wants no switches here. Both variables are listed in OSMIRA_GRAPHICS_ENV, so they
  // are this program's own and may be removed.
  change = plan_graphics_env({}, lookup(inherited));
  ASSERT_TRUE(change);
  EXPECT_TRUE(change->set.empty());
  EXPECT_EQ(change->remove, (std::vector<std::string_view>{kDmabufSwitch, kCompositingSwitch}));
  EXPECT_EQ(change->env_text, "");

  // In force already, by us or by the user: nothing to change.
  EXPECT_FALSE(plan_graphics_env(safe, lookup(inherited)));
  Env user_set{{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}, {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}};
  // No plan at all, rather than an empty one, means that no re-run is needed. That also ends the
  // chain: the second run finds its switches in force and goes on.
  EXPECT_FALSE(plan_graphics_env(safe, lookup(user_set)));
  EXPECT_FALSE(plan_graphics_env({}, lookup(Env{})));

  // Ours but with another value (the user changed it after the re-run): set again.
  Env changed{{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}, {"OSMIRA_GRAPHICS_ENV", "WEBKIT_DISABLE_DMABUF_RENDERER"}};
  // The same "0" that is respected in an exported variable is overwritten here, because the list
  // names the variable as this program's own.
  change = plan_graphics_env(graphics_switches(GraphicsChoice::compatibility, false, false), lookup(changed));
  ASSERT_TRUE(change);
  EXPECT_EQ(change->set, (std::vector<EnvSwitch>{{kDmabufSwitch, "1"}}));

  // Empty or ill-formed values count as not given.
  Env empty{{"WEBKIT_DISABLE_DMABUF_RENDERER", ""}, {"OSMIRA_GRAPHICS_ENV", "\xff"}};
  // An empty variable is not taken as the user's choice, and a list that is not valid UTF-8 names
  // nothing, so the switch is planned as in a clean environment.
  change = plan_graphics_env(graphics_switches(GraphicsChoice::compatibility, false, false), lookup(empty));
  ASSERT_TRUE(change);
  EXPECT_EQ(change->set.size(), 1u);
}

TEST(GraphicsEnvTest, RerunEnvironmentSetsRemovesAndNamesTheSwitches) {
  const GraphicsEnvChange change{{{kDmabufSwitch, "1"}}, {kCompositingSwitch}, "WEBKIT_DISABLE_DMABUF_RENDERER"};
  const auto env = rerun_environment({"PATH=/bin", "WEBKIT_DISABLE_COMPOSITING_MODE=1", "OSMIRA_GRAPHICS_RERUN=7",
                                      "WEBKIT_DISABLE_DMABUF_RENDERER=0"},
                                     change, "42");
  // Untouched entries stay as they are. The old entries of every name concerned are dropped before
  // the new ones are added at the end, so that no name occurs twice: getenv would otherwise find
  // the stale value first.
  EXPECT_EQ(env, (std::vector<std::string>{"PATH=/bin", "WEBKIT_DISABLE_DMABUF_RENDERER=1",
                                           "OSMIRA_GRAPHICS_ENV=WEBKIT_DISABLE_DMABUF_RENDERER",
                                           "OSMIRA_GRAPHICS_RERUN=42"}));
}

TEST(GraphicsStateTest, JsonKeysInOrder) {
  // Compared as text, so the order of the keys is fixed along with their values.
  EXPECT_EQ(graphics_state_json(GraphicsState{}),
            R"({"applies":true,"running":"automatic","set":[],"fellBack":false})");
  EXPECT_EQ(graphics_state_json(GraphicsState{{"WEBKIT_DISABLE_DMABUF_RENDERER"}, true, true,
                                              GraphicsChoice::compatibility}),
            R"({"applies":true,"running":"compatibility","set":["WEBKIT_DISABLE_DMABUF_RENDERER"],"fellBack":true})");
}

// Nothing records a state in this test program: readers see the defaults.
TEST(GraphicsStateTest, LogsTheDefaultsWhenNothingWasRecorded) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4);
  // Logger name, level and message without a time, so that the whole line can be compared.
  sink->set_pattern("%n %l %v");
  logger(kGraphicsLogTarget)->sinks().push_back(sink);
  log_graphics_state();
  // The logger outlives this test, so the sink is taken off again; otherwise later tests would go
  // on writing to it.
  logger(kGraphicsLogTarget)->sinks().pop_back();
  EXPECT_EQ(graphics_state(), GraphicsState{});
  ASSERT_EQ(sink->last_formatted().size(), 1u);
  EXPECT_EQ(sink->last_formatted()[0],
            "osmirapdf_desktop_lib::graphics info graphics choice=automatic set= fell_back=false\n");
}

class GraphicsStartTest : public ::testing::Test {
 protected:
  fs::path folder() const { return dir_.path(); }
  std::optional<GraphicsStarts> starts() const {
    // Empty when there is no record, which is how tests tell a missing file from a count of zero.
    return load_stored_json<GraphicsStarts>(folder() / kGraphicsStartsFile, kGraphicsStartsName);
  }
  void store(GraphicsStarts record) const { ASSERT_TRUE(write_json_file(folder() / kGraphicsStartsFile, record)); }
  void store(GraphicsChoice choice) const {
    Preferences preferences;
    preferences.graphics = choice;
    ASSERT_TRUE(write_json_file(folder() / kPreferencesFile, preferences));
  }
  GraphicsChoice stored_choice() const { return read_preferences_file(folder() / kPreferencesFile).graphics; }
  GraphicsStart start(const Env& env = {}, std::vector<std::string> arguments = {"osmirapdf-desktop"}) const {
    // "4242" plays the process's own pid. The driver file does not exist, so the NVIDIA case stays
    // off unless a test builds its own host.
    return plan_graphics_start(folder(), arguments, lookup(env), GraphicsHost{folder() / "no-driver", gpu()}, "4242");
  }
  // A device folder with one render node that opens.
  fs::path gpu() const {
    const auto nodes = devices_.path() / "dri";
    // create_directory returns true only when it makes the folder, so the node is written once
    // however often start() is called. A plain file opens for writing just as a device node would.
    if (fs::create_directory(nodes)) testing::write_file(nodes / "renderD128", "");
    return nodes;
  }

  testing::TempDir dir_;
  testing::TempDir devices_;
};

TEST_F(GraphicsStartTest, CountsStartsAndFallsBackOnTheThirdUnderAutomatic) {
  auto first = start();
  EXPECT_EQ(starts(), (GraphicsStarts{1, false}));
  EXPECT_FALSE(first.change);
  EXPECT_EQ(first.state, GraphicsState{});
  // Finishing sets the count back to zero; only starts that never got this far add up.
  finish_graphics_start(folder());
  EXPECT_EQ(starts(), (GraphicsStarts{0, false}));

  start();
  start();
  EXPECT_EQ(starts(), (GraphicsStarts{2, false}));
  // Two unfinished starts are on record, so the third falls back. The compatibility choice is
  // stored as the preference, fell_back is set, and the count begins again at 1 for the new
  // choice.
  const auto third = start();
  EXPECT_EQ(starts(), (GraphicsStarts{1, true}));
  EXPECT_EQ(stored_choice(), GraphicsChoice::compatibility);
  EXPECT_EQ(third.state.running, GraphicsChoice::compatibility);
  EXPECT_TRUE(third.state.fell_back);
  ASSERT_TRUE(third.change);
  EXPECT_EQ(third.change->env_text, "WEBKIT_DISABLE_DMABUF_RENDERER");

  // The re-run neither counts itself nor changes the preference.
  const Env rerun{{"OSMIRA_GRAPHICS_RERUN", "4242"},
                  {"OSMIRA_GRAPHICS_ENV", "WEBKIT_DISABLE_DMABUF_RENDERER"},
                  {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}};
  // OSMIRA_GRAPHICS_RERUN equals the pid given to the plan, which marks this as the same process
  // after its re-run.
  const auto again = start(rerun);
  EXPECT_TRUE(again.rerun);
  EXPECT_FALSE(again.change);
  EXPECT_EQ(again.state, (GraphicsState{{"WEBKIT_DISABLE_DMABUF_RENDERER"}, true, true,
                                        GraphicsChoice::compatibility}));
  EXPECT_EQ(starts(), (GraphicsStarts{1, true}));

  // A child of the re-run inherits the variable but has another pid: it counts.
  auto child = rerun;
  child["OSMIRA_GRAPHICS_RERUN"] = "4241";
  EXPECT_FALSE(start(child).rerun);
  // With pid 4241 in the variable the start is an ordinary one, so the count goes from 1 to 2.
  EXPECT_EQ(starts(), (GraphicsStarts{2, true}));
}

TEST_F(GraphicsStartTest, OtherChoicesOnlyResetTheCounter) {
  for (const auto choice : {GraphicsChoice::safe, GraphicsChoice::compatibility}) {
    store(choice);
    // Under automatic, a start after these two would fall back. With a choice already made, the
    // count just returns to 1 and the preference stays.
    store(GraphicsStarts{2, false});
    const auto planned = start();
    EXPECT_EQ(starts(), (GraphicsStarts{1, false}));
    EXPECT_EQ(stored_choice(), choice);
    EXPECT_EQ(planned.state.running, choice);
  }
}

TEST_F(GraphicsStartTest, SafeSwitchAnywhereWinsWithoutChangingThePreference) {
  const auto planned = start({}, {"osmirapdf-desktop", "a.pdf", "--safe-graphics"});
  EXPECT_EQ(planned.state.running, GraphicsChoice::safe);
  EXPECT_EQ(stored_choice(), GraphicsChoice::automatic);
  ASSERT_TRUE(planned.change);
  EXPECT_EQ(planned.change->env_text, "WEBKIT_DISABLE_DMABUF_RENDERER,WEBKIT_DISABLE_COMPOSITING_MODE");
  // Clears the count between starts; otherwise the third one would fall back and store a different
  // preference.
  store(GraphicsStarts{});
  // The switch is found even in the first place of the list, where the program's name usually
  // stands.
  EXPECT_EQ(start({}, {"--safe-graphics"}).state.running, GraphicsChoice::safe);
  store(GraphicsStarts{});
  // Only the exact word counts; a form with a value is ignored.
  EXPECT_EQ(start({}, {"x", "--safe-graphics=1"}).state.running, GraphicsChoice::automatic);
}

TEST_F(GraphicsStartTest, NvidiaDriverAndWaylandTogetherGiveTheDriverSwitches) {
  testing::write_file(folder() / "version", "NVRM");
  const Env wayland{{"WAYLAND_DISPLAY", "wayland-0"}};
  const auto with = [&](const Env& env, const fs::path& driver) {
    finish_graphics_start(folder());  // no fallback in between
    // This host names just the driver and leaves its other settings at their defaults. What the
    // machine offers as render nodes may therefore vary, and the test checks the switches alone.
    return plan_graphics_start(folder(), {"x"}, lookup(env), GraphicsHost{driver}, "1");
  };
  const auto both = with(wayland, folder() / "version");
  ASSERT_TRUE(both.change);
  EXPECT_EQ(both.change->env_text, "WEBKIT_DISABLE_DMABUF_RENDERER,__NV_DISABLE_EXPLICIT_SYNC");
  // The driver without Wayland, then Wayland without the driver: neither plans a change.
  EXPECT_FALSE(with({}, folder() / "version").change);
  EXPECT_FALSE(with(wayland, folder() / "none").change);
}

// Without a render node that opens, accelerated compositing would draw through a
// software rasteriser: the automatic and compatibility choices go without it.
TEST_F(GraphicsStartTest, AccelerationIsOffOnlyWhereNoRenderNodeOpens) {
  const auto nodes = devices_.path() / "nodes";
  fs::create_directories(nodes / "renderD128");  // a directory does not open for writing
  // A link to nothing has the right name but does not open.
  fs::create_symlink(nodes / "gone", nodes / "renderD129");
  // This file would open, but its name is not that of a render node, so it does not count.
  testing::write_file(nodes / "card0", "");
  fs::create_directory(devices_.path() / "open");
  testing::write_file(devices_.path() / "open" / "renderD130", "");
  struct Case {
    GraphicsChoice choice;
    fs::path folder;
    bool off;
  };
  // Safe is never reported as off here, even without a usable node: it already disables
  // compositing through its own switch.
  const Case cases[] = {
      {GraphicsChoice::automatic, nodes, true},
      {GraphicsChoice::compatibility, nodes, true},
      {GraphicsChoice::safe, nodes, false},
      {GraphicsChoice::automatic, devices_.path() / "missing", true},
      {GraphicsChoice::automatic, devices_.path() / "open", false},
      {GraphicsChoice::compatibility, devices_.path() / "open", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(web_acceleration_off(c.choice, c.folder), c.off) << static_cast<int>(c.choice) << c.folder;
  }

  // The start records it; the switches and the status answer stay as the choice says.
  const Env none;
  const auto planned =
      plan_graphics_start(folder(), {"x"}, lookup(none), GraphicsHost{folder() / "no-driver", nodes}, "1");
  EXPECT_TRUE(planned.state.acceleration_off);
  EXPECT_FALSE(planned.change);
  // acceleration_off is kept in the state but not written to the JSON, so the answer equals that
  // of a default state.
  EXPECT_EQ(graphics_state_json(planned.state), graphics_state_json(GraphicsState{}));
  EXPECT_FALSE(start().state.acceleration_off);
}

TEST_F(GraphicsStartTest, DamagedRecordIsReplacedByTheNextSave) {
  // Broken JSON reads like no record: the count begins at zero and this start makes it 1.
  testing::write_file(folder() / kGraphicsStartsFile, "{\"unfinished\": 5");
  start();
  EXPECT_EQ(starts(), (GraphicsStarts{1, false}));
}

TEST_F(GraphicsStartTest, SecondStartsAreTakenBackAndFinishKeepsFellBack) {
  store(GraphicsStarts{3, true});
  // Takes back one start, 3 to 2, and leaves fell_back as it is.
  forget_second_start(folder());
  EXPECT_EQ(starts(), (GraphicsStarts{2, true}));
  finish_graphics_start(folder());
  EXPECT_EQ(starts(), (GraphicsStarts{0, true}));
  // At zero the count stays at zero; the unsigned number must not wrap round to a huge one.
  forget_second_start(folder());
  finish_graphics_start(folder());
  EXPECT_EQ(starts(), (GraphicsStarts{0, true}));
  fs::remove(folder() / kGraphicsStartsFile);
  // With no record on disk, neither call creates one.
  forget_second_start(folder());
  finish_graphics_start(folder());
  EXPECT_FALSE(fs::exists(folder() / kGraphicsStartsFile));
}

// Each handler reads, changes and writes the record under one lock, so no change is
// lost when they run at once.
TEST_F(GraphicsStartTest, ConcurrentChangesAreNeverLost) {
  constexpr std::uint32_t kThreads = 8, kEach = 25;
  // 8 threads times 25 calls make 200, exactly the stored count. One lost change would leave the
  // count above zero.
  store(GraphicsStarts{kThreads * kEach, true});
  std::vector<std::jthread> threads;
  for (std::uint32_t i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      for (std::uint32_t n = 0; n < kEach; ++n) forget_second_start(folder());
    });
  }
  // Destroying the jthreads joins them, so the record is read after the last change.
  threads.clear();
  EXPECT_EQ(starts(), (GraphicsStarts{0, true}));
}

// The notice flag is process-wide: this is the only test that takes it.
TEST_F(GraphicsStartTest, NoticeIsTakenOnceAndClearsFellBack) {
  store(GraphicsStarts{1, true});
  std::atomic<int> told{0};
  {
    // The block ends before the checks, which joins all four threads and makes their additions
    // complete.
    std::vector<std::jthread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&] { told += take_graphics_notice(folder()) ? 1 : 0; });
  }
  EXPECT_EQ(told, 1);
  EXPECT_EQ(starts(), (GraphicsStarts{1, false}));
  store(GraphicsStarts{1, true});
  // The record says fell_back once more, but the notice has already been taken in this process, so
  // it is not given again.
  EXPECT_FALSE(take_graphics_notice(folder()));
}

TEST_F(GraphicsStartTest, StartWatchFinishesAfterItsSleep) {
  store(GraphicsStarts{1, false});
  std::atomic<bool> slept{false};
  // The sleep is passed in, so the test checks the ten seconds without waiting for them.
  watch_graphics_start(folder(), [&](std::chrono::nanoseconds duration) {
    EXPECT_EQ(duration, std::chrono::seconds(10));
    slept = true;
  });
  // The count may be reset only after the call above has returned, so the record is polled every
  // 10 ms, for about five seconds at most.
  for (int i = 0; i < 500 && starts() != GraphicsStarts{0, false}; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(slept);
  EXPECT_EQ(starts(), (GraphicsStarts{0, false}));
}

// The real process: a probe that prepares its graphics and prints what it then saw.
class GraphicsRerunTest : public ::testing::Test {
 protected:
  struct Run {
    std::vector<std::string> lines;
    std::map<std::string, std::string> env;
    std::vector<std::string> starts;
    std::string state;
  };
  Run run(const std::vector<std::string>& env, const std::vector<std::string>& arguments = {}) const {
    // "env -i" starts the probe with an empty environment, so only the variables named here reach
    // it and nothing from the machine running the tests. The configuration folder lies in the
    // test's own.
    std::vector<std::string> argv = {"env", "-i", "XDG_CONFIG_HOME=" + dir_.path().string()};
    argv.insert(argv.end(), env.begin(), env.end());
    // Must follow the assignments: env takes the first word without an equals sign as the program
    // to run.
    argv.push_back(OSMIRA_GRAPHICS_PROBE);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const auto result = testing::run_command(argv);
    EXPECT_EQ(result.exit_code, 0) << result.output;
    Run parsed;
    std::string_view rest = result.output;
    while (!rest.empty()) {
      const auto end = rest.find('\n');
      const std::string line(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
      parsed.lines.push_back(line);
      // One entry per run of the probe's main, so two entries mean that the process replaced
      // itself once.
      if (line.starts_with("start ")) parsed.starts.push_back(line.substr(6));
      if (line.starts_with("state ")) parsed.state = line.substr(6);
      if (line.starts_with("env ")) {
        // Cut at the first equals sign, so a value that holds another one stays whole.
        const auto eq = line.find('=');
        parsed.env[line.substr(4, eq - 4)] = line.substr(eq + 1);
      }
    }
    return parsed;
  }
  testing::TempDir dir_;
};

TEST_F(GraphicsRerunTest, SafeChoiceReplacesTheProcessKeepingItsPid) {
  // The second argument is not valid UTF-8 and must not stop the preparation or the re-run.
  const auto out = run({}, {"--safe-graphics", "\xff-not-utf8"});
  ASSERT_EQ(out.starts.size(), 2u) << ::testing::PrintToString(out.lines);
  const std::string pid = out.starts[0].substr(0, out.starts[0].find(' '));
  EXPECT_EQ(out.starts[0], pid + " -");
  // The first run prints "-" because the variable is not set. The second prints its own pid twice,
  // since execve keeps the pid and the first run put that pid in the variable.
  EXPECT_EQ(out.starts[1], pid + " " + pid);
  EXPECT_EQ(out.env.at("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
  EXPECT_EQ(out.env.at("WEBKIT_DISABLE_COMPOSITING_MODE"), "1");
  EXPECT_EQ(out.env.at("OSMIRA_GRAPHICS_ENV"), "WEBKIT_DISABLE_DMABUF_RENDERER,WEBKIT_DISABLE_COMPOSITING_MODE");
  EXPECT_EQ(out.env.at("OSMIRA_GRAPHICS_RERUN"), pid);
  EXPECT_EQ(out.state, R"({"applies":true,"running":"safe","set":["WEBKIT_DISABLE_DMABUF_RENDERER",)"
                       R"("WEBKIT_DISABLE_COMPOSITING_MODE"],"fellBack":false})");
  // The re-run did not count itself.
  EXPECT_EQ(load_stored_json<GraphicsStarts>(dir_.path() / "org.osmira.pdf" / kGraphicsStartsFile, "graphics starts"),
            (GraphicsStarts{1, false}));
}

TEST_F(GraphicsRerunTest, InheritedSafeEnvironmentIsUndoneThenLeftAlone) {
  const auto out = run({"WEBKIT_DISABLE_DMABUF_RENDERER=1", "WEBKIT_DISABLE_COMPOSITING_MODE=1",
                        "OSMIRA_GRAPHICS_ENV=WEBKIT_DISABLE_DMABUF_RENDERER,WEBKIT_DISABLE_COMPOSITING_MODE",
                        "OSMIRA_GRAPHICS_RERUN=1"});
  // The inherited pid 1 is not the probe's own, so it is treated as a fresh start and re-runs once
  // to remove the switches. The second run finds nothing left to change, so there is no third.
  ASSERT_EQ(out.starts.size(), 2u) << ::testing::PrintToString(out.lines);
  EXPECT_EQ(out.env.at("WEBKIT_DISABLE_DMABUF_RENDERER"), "(unset)");
  EXPECT_EQ(out.env.at("WEBKIT_DISABLE_COMPOSITING_MODE"), "(unset)");
  // Present but empty, where a missing variable would print "(unset)".
  EXPECT_EQ(out.env.at("OSMIRA_GRAPHICS_ENV"), "");
  EXPECT_EQ(out.state, R"({"applies":true,"running":"automatic","set":[],"fellBack":false})");
  for (const auto& line : out.lines) EXPECT_FALSE(line.starts_with("Osmira PDF")) << line;
}

TEST_F(GraphicsRerunTest, ExportedValueIsKept) {
  const auto out = run({"WEBKIT_DISABLE_COMPOSITING_MODE=0"}, {"--safe-graphics"});
  // The re-run still happens, because the other switch has to be set.
  ASSERT_EQ(out.starts.size(), 2u) << ::testing::PrintToString(out.lines);
  EXPECT_EQ(out.env.at("WEBKIT_DISABLE_COMPOSITING_MODE"), "0");
  EXPECT_EQ(out.env.at("OSMIRA_GRAPHICS_ENV"), "WEBKIT_DISABLE_DMABUF_RENDERER");
}

TEST_F(GraphicsRerunTest, NoConfigurationFolderMeansNoPreparation) {
  // Neither XDG_CONFIG_HOME nor HOME is given, so there is no folder for the records. The
  // preparation is skipped, and even the safe switch has no effect.
  const auto result = testing::run_command({"env", "-i", OSMIRA_GRAPHICS_PROBE, "--safe-graphics"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.output.find(R"(state {"applies":true,"running":"automatic","set":[],"fellBack":false})"),
            std::string::npos)
      << result.output;
  // The search goes on one character past the first "start " and finds no second one, so the
  // process did not re-run.
  EXPECT_EQ(result.output.find("start ", result.output.find("start ") + 1), std::string::npos);
}

}  // namespace
}  // namespace osmirapdf::desktop
