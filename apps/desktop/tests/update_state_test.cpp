#include "osmirapdf/desktop/update/update_state.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "log_capture.hpp"
#include "osmirapdf/desktop/store/json_text.hpp"
#include "osmirapdf/desktop/store/stored_json.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "recording_sink.hpp"

namespace osmirapdf::desktop {
namespace {

UpdateFacts facts(std::string version, InstallKind install, UpdateSettings settings = {},
                  os::UpdatePolicy policy = {}) {
  return {std::move(version), {}, std::move(settings), std::move(policy), install};
}

TEST(UpdateStateTest, InfoFollowsBuildPolicySettingsAndInstallKind) {
  using enum InstallKind;
  const UpdateSettings off{false, std::nullopt, std::nullopt, std::nullopt};
  const UpdateSettings nightly{true, UpdateChannel::nightly, 1700000000, std::nullopt};
  const UpdateSettings stable{true, UpdateChannel::stable, std::nullopt, std::nullopt};
  struct Case {
    std::string_view name;
    UpdateFacts facts;
    UpdateChannel channel;
    bool nightly;
    std::optional<UpdatesOff> off;
    bool managed, can_check;
  };
  const Case cases[] = {
      {"nightly build", facts("1.4.0-nightly.20250101", self_updating, stable, {"stable", true}),
       UpdateChannel::nightly, true, UpdatesOff::policy, true, false},
      {"plain build, nightly settings", facts("1.4.0", self_updating, nightly), UpdateChannel::beta, false,
       std::nullopt, false, true},
      {"plain build, stable settings", facts("1.4.0", self_updating, stable), UpdateChannel::stable, false,
       std::nullopt, false, true},
      {"no channel anywhere", facts("1.4.0", self_updating), UpdateChannel::beta, false, std::nullopt, false, true},
      {"policy channel in capitals", facts("1.4.0", self_updating, {}, {"STABLE ", std::nullopt}),
       UpdateChannel::stable, false, std::nullopt, true, true},
      {"package manager", facts("1.4.0", package_manager), UpdateChannel::beta, false, UpdatesOff::package_manager,
       false, false},
      {"turned off by the user", facts("1.4.0", self_updating, off), UpdateChannel::beta, false, UpdatesOff::user,
       false, true},
      {"turned off by policy", facts("1.4.0", self_updating, {}, {std::nullopt, true}), UpdateChannel::beta, false,
       UpdatesOff::policy, true, false},
      {"policy that leaves updates on", facts("1.4.0", self_updating, {}, {std::nullopt, false}),
       UpdateChannel::beta, false, std::nullopt, false, true},
      {"msi", facts("1.4.0", msi), UpdateChannel::beta, false, UpdatesOff::msi, true, false},
      {"app store", facts("1.4.0", app_store), UpdateChannel::beta, false, UpdatesOff::app_store, false, false},
  };
  for (const auto& c : cases) {
    const Updates updates(c.facts);
    const UpdateInfo info = update_info_snapshot(updates);
    EXPECT_EQ(info.channel, c.channel) << c.name;
    EXPECT_EQ(info.nightly, c.nightly) << c.name;
    EXPECT_EQ(info.off, c.off) << c.name;
    EXPECT_EQ(info.managed, c.managed) << c.name;
    EXPECT_EQ(info.can_check, c.can_check) << c.name;
    EXPECT_FALSE(info.stable_available) << c.name;
    EXPECT_EQ(info.enabled, c.facts.settings.enabled) << c.name;
    EXPECT_EQ(info.last_checked, c.facts.settings.last_check) << c.name;
    EXPECT_EQ(info.current, c.facts.version) << c.name;
  }
}

TEST(UpdateStateTest, UnknownPolicyChannelIsIgnoredWithAWarning) {
  const LogCapture log(kUpdatePolicyLogTarget);
  const Updates updates(facts("1.4.0", InstallKind::self_updating, {}, {"edge", std::nullopt}));
  EXPECT_EQ(updates.policy_channel(), std::nullopt);
  EXPECT_FALSE(update_info_snapshot(updates).managed);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"warning the update policy names an unknown channel; ignoring it"});
  EXPECT_EQ(parse_channel_name("\u00a0Nightly\t"), UpdateChannel::nightly);
  EXPECT_EQ(parse_channel_name(""), std::nullopt);
}

TEST(UpdateStateTest, StatusIsStoredAndAnnouncedAndAFailedSendOnlyLogged) {
  const LogCapture log(kUpdateLogTarget, spdlog::level::debug);
  Updates updates(facts("1.4.0", InstallKind::self_updating));
  RecordingSink sink;
  set_update_status(updates, sink, update_status::Downloading{"1.5.0", 40});
  ASSERT_EQ(sink.sent.size(), 1U);
  EXPECT_EQ(sink.sent[0].event, "update://status");
  EXPECT_EQ(sink.sent[0].payload, json::compact_text(update_info_snapshot(updates)));
  EXPECT_NE(sink.sent[0].payload.find(R"({"state":{"state":"downloading","version":"1.5.0","percent":40},)"),
            std::string::npos)
      << sink.sent[0].payload;
  sink.refuse = true;
  set_update_status(updates, sink, update_status::Failed{});
  EXPECT_EQ(updates.status(), UpdateStatus(update_status::Failed{}));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"debug could not send the update status: window is gone"});

  const LogCapture network_log(kNetworkLogTarget, spdlog::level::debug);
  emit_network_changed(sink, NetworkLog{});
  EXPECT_EQ(network_log.lines(), std::vector<std::string>{"debug could not broadcast network activity: window is gone"});
  sink.refuse = false;
  emit_network_changed(sink, NetworkLog{3, false, {}});
  EXPECT_EQ(sink.sent.back(), (RecordingSink::Sent{std::string(kEveryWindow), "network://changed",
                                                   R"({"seq":3,"storeBuild":false,"entries":[]})"}));
}

// Start-up reads updates.json (damaged: the defaults, with the store's warning) and
// APPIMAGE; this machine has no policy file.
TEST(UpdateStateTest, StartUpReadsTheStoredSettingsAndTheInstallKind) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "updates.json", R"({"enabled":false,"channel":"stable","lastCheck":5})");
  ::unsetenv("APPIMAGE");
  auto updates = load_update_state(dir.path(), "2.0.0");
  EXPECT_EQ(updates->settings_snapshot(), (UpdateSettings{false, UpdateChannel::stable, 5, std::nullopt}));
  EXPECT_EQ(updates->install_kind(), InstallKind::package_manager);
  EXPECT_EQ(updates->status(), UpdateStatus(update_status::Idle{}));

  const LogCapture log(kStoreLogTarget);
  testing::write_file(dir.path() / "updates.json", R"({"channel":"edge"})");
  ::setenv("APPIMAGE", "/opt/Osmira.AppImage", 1);
  updates = load_update_state(dir.path(), "2.0.0");
  ::unsetenv("APPIMAGE");
  EXPECT_EQ(updates->settings_snapshot(), UpdateSettings{});
  EXPECT_EQ(updates->install_kind(), InstallKind::self_updating);
  ASSERT_EQ(log.lines().size(), 1U);
  EXPECT_TRUE(log.lines()[0].starts_with("warning the update settings was damaged; starting afresh: ")) << log.lines()[0];
}

}  // namespace
}  // namespace osmirapdf::desktop
