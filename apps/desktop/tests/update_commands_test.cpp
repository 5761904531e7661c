// The update commands through their table rows, over a recording event sink, a
// recording opener and installer, and the local HTTPS server for a manual check.

#include "osmirapdf/desktop/update/update_commands.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "https_server.hpp"
#include "log_capture.hpp"
#include "minisign_key.hpp"
#include "osmirapdf/desktop/app/setup.hpp"
#include "osmirapdf/desktop/store/json_text.hpp"
#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "recording_sink.hpp"

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kSite = "https://site.test";

class FakeInstaller final : public UpdateInstaller {
 public:
  std::optional<std::string> fail;
  std::vector<std::string>* steps = nullptr;
  std::expected<void, std::string> install(const PendingUpdate&) override {
    steps->push_back("install");
    if (fail) return std::unexpected(*fail);
    return {};
  }
};

// The rows bound over an Updates of the given facts; settings are saved in a folder of
// the rig's own.
class Rig {
 public:
  explicit Rig(std::string version = "1.4.0", InstallKind install = InstallKind::self_updating,
               os::UpdatePolicy policy = {}) {
    UpdateFacts facts;
    facts.version = std::move(version);
    facts.settings_file = dir.path() / "updates.json";
    facts.policy = std::move(policy);
    facts.install = install;
    updates = std::make_shared<Updates>(std::move(facts));
    registry_.manage(updates);
    installer->steps = &steps;
    register_update_commands(
        table_, registry_,
        UpdateCommandServices{.events = &sink,
                              .service = [this] { return service; },
                              .installer = installer,
                              .save_session = [this] { steps.push_back("save session"); },
                              .mark_clean_exit =
                                  [this] {
                                    steps.push_back("clean exit");
                                    clear_running_mark(dir.path());
                                  },
                              .write_running_marker = [this] { (void)write_running_marker(dir.path()); },
                              .restart = [this] { steps.push_back("restart"); },
                              .open_uri = [this](const std::string& uri) -> std::expected<void, std::string> {
                                opened.push_back(uri);
                                if (opener_fails) return std::unexpected(std::string("no browser"));
                                return {};
                              },
                              .site_address = std::string(kSite)});
  }

  CommandAnswer call(std::string_view name, std::string_view args = "{}") {
    auto parsed = CommandArgs::parse(args);
    EXPECT_TRUE(parsed) << args;
    return table_.entry(name)->handler(CommandCall{"main", name, *parsed});
  }
  void make_pending() {
    const fs::path package = dir.path() / "package";
    const std::string bytes = std::string("\x7f" "ELF", 4) + "new";
    testing::write_file(package, bytes);
    Release release;
    release.version = "99.0.0";
    release.signature = key_.sign(package, "version:99.0.0");
    updates->set_pending_update(PendingUpdate{std::move(release), *PackageFile::holding(bytes, dir.path() / "downloads")});
    service.public_key = key_.public_key();
  }

  testing::TempDir dir;
  RecordingSink sink;
  std::shared_ptr<Updates> updates;
  std::shared_ptr<FakeInstaller> installer = std::make_shared<FakeInstaller>();
  UpdateService service;
  std::vector<std::string> steps;
  std::vector<std::string> opened;
  bool opener_fails = false;

 private:
  StateRegistry registry_;
  CommandTable table_;
  SigningKey key_;
};

// The error's kind and message, or "ok".
std::string result_of(const CommandAnswer& answer) {
  if (answer) return "ok";
  const auto* error = std::get_if<DesktopError>(&answer.error());
  return error ? std::string(command_error_kind(*error)) + ": " + app_error_text(*error) : "argument error";
}

const std::string kManaged = "updates-managed: updates are managed for this install";
const std::string kNotReady = "update-not-ready: no update is ready to install";

TEST(UpdateCommandsTest, ChannelChangesFollowTheLockAndTheBuild) {
  struct Case {
    std::string_view name;
    std::string version;
    InstallKind install;
    os::UpdatePolicy policy;
    std::string_view channel;
    std::string outcome;
  };
  const std::string unavailable = "channel-unavailable: that update channel isn't available";
  const Case cases[] = {
      {"stable", "1.4.0", InstallKind::self_updating, {}, "stable", unavailable},
      {"nightly", "1.4.0", InstallKind::self_updating, {}, "nightly", unavailable},
      {"beta on a nightly build", "1.4.0-nightly.1", InstallKind::self_updating, {}, "beta", unavailable},
      {"beta under a policy channel", "1.4.0", InstallKind::self_updating, {"beta", std::nullopt}, "beta", kManaged},
      {"beta with updates off by policy", "1.4.0", InstallKind::self_updating, {std::nullopt, true}, "beta", kManaged},
      {"beta on a package manager's copy", "1.4.0", InstallKind::package_manager, {}, "beta", kManaged},
      {"beta", "1.4.0", InstallKind::self_updating, {}, "beta", "ok"},
      {"not a channel", "1.4.0", InstallKind::self_updating, {}, "Beta", "argument error"},
  };
  for (const Case& c : cases) {
    Rig rig(c.version, c.install, c.policy);
    const auto answer = rig.call("update_set_channel", R"({"channel":")" + std::string(c.channel) + "\"}");
    EXPECT_EQ(result_of(answer), c.outcome) << c.name;
    // Only a change is told and stored.
    EXPECT_EQ(rig.sink.sent.size(), answer ? 1U : 0U) << c.name;
    EXPECT_EQ(fs::exists(rig.dir.path() / "updates.json"), answer.has_value()) << c.name;
    if (answer) {
      EXPECT_EQ(rig.updates->settings_snapshot().channel, UpdateChannel::beta);
      EXPECT_EQ(json::read_text<UpdateInfo>(*answer)->channel, UpdateChannel::beta);
      EXPECT_EQ(rig.sink.sent[0].payload, *answer);
    }
  }
}

TEST(UpdateCommandsTest, EnabledIsRefusedOnAPackageManagersCopyAndStoredElsewhere) {
  Rig managed("1.4.0", InstallKind::package_manager);
  testing::write_file(managed.dir.path() / "updates.json", "{}");
  struct stat before {};
  ASSERT_EQ(::stat((managed.dir.path() / "updates.json").c_str(), &before), 0);
  EXPECT_EQ(result_of(managed.call("update_set_enabled", R"({"enabled":false})")), kManaged);
  struct stat after {};
  ASSERT_EQ(::stat((managed.dir.path() / "updates.json").c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(testing::read_file(managed.dir.path() / "updates.json"), "{}");
  EXPECT_TRUE(managed.sink.sent.empty());

  Rig rig;
  const auto answer = rig.call("update_set_enabled", R"({"enabled":false})");
  ASSERT_TRUE(answer) << result_of(answer);
  EXPECT_FALSE(json::read_text<UpdateInfo>(*answer)->enabled);
  EXPECT_EQ(json::read_text<UpdateInfo>(*answer)->off, UpdatesOff::user);
  EXPECT_FALSE(json::read_text<UpdateSettings>(testing::read_file(rig.dir.path() / "updates.json"))->enabled);
  EXPECT_EQ(rig.sink.sent.size(), 1U);
}

TEST(UpdateCommandsTest, CheckNowRunsACycleUnlessUpdatesAreManaged) {
  HttpsServer server(R"([{"status": 204}])");
  Rig fixed("1.4.0", InstallKind::self_updating, {"beta", std::nullopt});
  fixed.service.base_address = server.url("");
  fixed.service.http.timeout = 20s;
  fixed.service.http.ca_file = server.ca_file();
  const auto answer = fixed.call("update_check_now");
  ASSERT_TRUE(answer) << result_of(answer);
  ASSERT_EQ(server.requests().size(), 1U);
  EXPECT_EQ(server.requests()[0].method, "GET");
  EXPECT_TRUE(server.requests()[0].path.starts_with("/beta/")) << server.requests()[0].path;
  const auto info = json::read_text<UpdateInfo>(*answer);
  EXPECT_EQ(info->state, UpdateStatus(update_status::Idle{}));
  EXPECT_TRUE(info->last_checked.has_value());

  for (const auto& [install, policy] : {std::pair{InstallKind::package_manager, os::UpdatePolicy{}},
                                        std::pair{InstallKind::self_updating, os::UpdatePolicy{std::nullopt, true}}}) {
    Rig rig("1.4.0", install, policy);
    rig.service = fixed.service;
    EXPECT_EQ(result_of(rig.call("update_check_now")), kManaged);
  }
  EXPECT_EQ(server.requests().size(), 1U);
}

TEST(UpdateCommandsTest, ResetGivesANewVersion4IdEachTime) {
  Rig rig;
  std::vector<std::string> ids;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(rig.call("update_reset_install_id"));
    const auto stored = json::read_text<UpdateSettings>(testing::read_file(rig.dir.path() / "updates.json"));
    ids.push_back(stored->install_id.value_or(""));
    EXPECT_EQ(rig.updates->settings_snapshot().install_id, ids.back());
  }
  for (const auto& id : ids) {
    EXPECT_EQ(id.size(), 36U);
    EXPECT_TRUE(is_uuid_v4(id)) << id;
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string_view("89ab").find(id[19]), std::string_view::npos) << id;
    EXPECT_EQ(id.find_first_of("ABCDEF"), std::string::npos) << id;
  }
  EXPECT_NE(ids[0], ids[1]);
}

TEST(UpdateCommandsTest, LinksOpenThePrivacyPageOrWhatIsNewInTheReadyRelease) {
  struct Case {
    std::string_view name;
    UpdateStatus status;
    std::string_view link;
    std::string opened;  // empty: nothing opened
    std::string outcome;
  };
  const std::string site(kSite);
  const auto ready = [](std::optional<std::string> notes) {
    return UpdateStatus(update_status::Ready{"2.1.0", std::move(notes)});
  };
  const std::string notes = site + "/desktop/releases/";
  const Case cases[] = {
      {"privacy", update_status::Idle{}, "privacy", site + "/privacy/", "ok"},
      {"the notes of 2.1.0", ready(notes + "2.1.0/"), "whats-new", notes + "2.1.0/", "ok"},
      {"a pre-release", ready(notes + "2.1.0-rc.1/"), "whats-new", notes + "2.1.0-rc.1/", "ok"},
      {"build metadata", ready(notes + "2.1.0+meta/"), "whats-new", site + "/download/", "ok"},
      {"a leading v", ready(notes + "v2.1.0/"), "whats-new", site + "/download/", "ok"},
      {"two parts", ready(notes + "2.1/"), "whats-new", site + "/download/", "ok"},
      {"an empty identifier", ready(notes + "2.1.0-rc..1/"), "whats-new", site + "/download/", "ok"},
      {"no final slash", ready(notes + "2.1.0"), "whats-new", site + "/download/", "ok"},
      {"the prefix alone", ready(notes), "whats-new", site + "/download/", "ok"},
      {"another site", ready("https://evil.test/desktop/releases/2.1.0/"), "whats-new", site + "/download/", "ok"},
      {"plain text", ready("Faster pages."), "whats-new", site + "/download/", "ok"},
      {"no notes", ready(std::nullopt), "whats-new", site + "/download/", "ok"},
      {"downloading", update_status::Downloading{"2.1.0", 40}, "whats-new", "", kNotReady},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.updates->replace_status(c.status);
    const auto answer = rig.call("update_open_link", R"({"link":")" + std::string(c.link) + "\"}");
    EXPECT_EQ(result_of(answer), c.outcome) << c.name;
    if (answer) {
      EXPECT_EQ(*answer, "null");
    }
    EXPECT_EQ(rig.opened, c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opened}) << c.name;
  }
  Rig failing;
  failing.opener_fails = true;
  EXPECT_EQ(result_of(failing.call("update_open_link", R"({"link":"privacy"})")),
            "internal: the desktop shell failed: no browser");
}

TEST(UpdateCommandsTest, RestartToInstallNeedsAPendingUpdateAndKeepsItWhenTheInstallationFails) {
  Rig rig;
  EXPECT_EQ(result_of(rig.call("update_restart_to_install")), kNotReady);
  EXPECT_TRUE(rig.steps.empty());

  rig.make_pending();
  (void)write_running_marker(rig.dir.path());
  rig.installer->fail = "disk full";
  const LogCapture log(kUpdateCommandsLogTarget);
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(result_of(rig.call("update_restart_to_install")), "internal: the desktop shell failed: disk full");
    EXPECT_TRUE(fs::exists(rig.dir.path() / kRunningMark));
  }
  EXPECT_EQ(rig.steps, (std::vector<std::string>{"save session", "clean exit", "install", "save session",
                                                 "clean exit", "install"}));
  EXPECT_EQ(log.lines(), std::vector<std::string>(2, "warning could not install the update: disk full"));
  EXPECT_TRUE(rig.updates->has_pending_update());

  rig.steps.clear();
  rig.installer->fail.reset();
  EXPECT_EQ(rig.call("update_restart_to_install"), CommandAnswer(std::string("null")));
  EXPECT_EQ(rig.steps, (std::vector<std::string>{"save session", "clean exit", "install", "restart"}));
  EXPECT_FALSE(fs::exists(rig.dir.path() / kRunningMark));
}

}  // namespace
}  // namespace osmirapdf::desktop
