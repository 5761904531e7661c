// The update settings, the check's plan and manifest, the package's progress and
// signature, and whole cycles against the local HTTPS server, with packages signed
// by the minisign program.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "https_server.hpp"
#include "log_capture.hpp"
#include "minisign_key.hpp"
#include "osmirapdf/desktop/network/network_activity.hpp"
#include "osmirapdf/desktop/store/json_text.hpp"
#include "osmirapdf/desktop/update/update_check.hpp"
#include "osmirapdf/desktop/update/update_cycle.hpp"
#include "osmirapdf/desktop/update/update_package.hpp"
#include "osmirapdf/desktop/update/update_state.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "recording_sink.hpp"

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Builds the starting state for an Updates object without touching the disk: the settings go in as
// a value, and the settings file is just a path under dir. A test can therefore start from
// settings that no file holds, or point dir at a place where saving must fail.
UpdateFacts facts_in(const fs::path& dir, std::string version = "1.4.0",
                     InstallKind install = InstallKind::self_updating, UpdateSettings settings = {}) {
  UpdateFacts facts;
  facts.version = std::move(version);
  facts.settings_file = dir / "updates.json";
  facts.settings = std::move(settings);
  facts.install = install;
  return facts;
}

// Follows one settings object through every kind of change. The stored id has 1 as the version
// digit that opens its third group, so it is well formed but not version 4 and has to be replaced.
TEST(UpdateSettingsTest, ChangesAreSavedAndTheInstallIdKeptWhenValid) {
  testing::TempDir dir;
  UpdateSettings stored;
  stored.install_id = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";  // version 1
  Updates updates(facts_in(dir.path(), "1.4.0", InstallKind::self_updating, stored));
  // Constructing the object writes nothing; the file first appears when a change is saved.
  EXPECT_FALSE(fs::exists(dir.path() / "updates.json"));

  // The first call replaces the rejected id and saves the new one, and the second must return that
  // same id. Without the repeat check, an id made afresh on each call would pass unnoticed.
  const std::string made = updates.ensure_install_id();
  EXPECT_TRUE(is_uuid_v4(made)) << made;
  EXPECT_NE(made, *stored.install_id);
  EXPECT_EQ(updates.ensure_install_id(), made);
  EXPECT_EQ(json::read_text<UpdateSettings>(testing::read_file(dir.path() / "updates.json"))->install_id, made);

  // The field is unsigned seconds since 1970, so a clock set before the epoch is stored as 0. A
  // plain conversion of -5 would wrap to a huge number and read as a check far in the future.
  updates.record_last_check(std::chrono::system_clock::time_point(-5s));
  EXPECT_EQ(updates.settings_snapshot().last_check, 0U);
  updates.record_last_check(std::chrono::system_clock::time_point(1'700'000'000s));
  updates.set_channel_setting(UpdateChannel::nightly);
  updates.set_enabled_setting(false);
  // Aggregate order is enabled, channel, last check, install id; a field added in between shifts
  // these values.
  const UpdateSettings expected{false, UpdateChannel::nightly, 1'700'000'000, made};
  EXPECT_EQ(updates.settings_snapshot(), expected);
  // Compares the exact bytes: key order, camelCase names, two-space indent and no line break at
  // the end. Any change to how settings are written shows up here.
  EXPECT_EQ(testing::read_file(dir.path() / "updates.json"),
            "{\n  \"enabled\": false,\n  \"channel\": \"nightly\",\n  \"lastCheck\": 1700000000,\n  \"installId\": \"" +
                made + "\"\n}");
  // A non-nightly build does not follow the nightly channel the file keeps.
  EXPECT_EQ(effective_channel(updates, updates.settings_snapshot()), UpdateChannel::beta);

  // The expected answer is taken from the length: 0 and 10 characters for the first two, 36 for
  // the third. The third is a version 4 id in upper case, so letter case must not matter to the
  // check.
  for (const char* other : {"", "not a uuid", "6BA7B810-9DAD-41D1-80B4-00C04FD430C8"}) {
    EXPECT_EQ(is_uuid_v4(other), std::string_view(other).size() == 36) << other;
  }
}

// A regular file stands where the settings folder should be, so "file/updates.json" can't be
// created. The change must still hold in memory, with one warning and no error reaching the
// caller.
TEST(UpdateSettingsTest, AFailedSaveIsLoggedAndTheChangeKept) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "file", "");
  Updates updates(facts_in(dir.path() / "file"));
  const LogCapture log(kUpdateSettingsLogTarget);
  updates.set_enabled_setting(false);
  EXPECT_FALSE(updates.settings_snapshot().enabled);
  // Stops the test on a wrong count, because the next line reads element 0.
  ASSERT_EQ(log.lines().size(), 1U);
  EXPECT_TRUE(log.lines()[0].starts_with("warning could not save the update settings: ")) << log.lines()[0];
}

TEST(UpdateSettingsTest, PolicyFileEdgeCases) {
  testing::TempDir dir;
  struct Case {
    std::string_view policy;
    std::optional<UpdateChannel> channel;
    bool disables;
    bool warned;
  };
  // The channel's value is trimmed and matched without regard to case, but the key is not:
  // "updatechannel" is ignored and sets no channel. An unknown channel is the one case that warns.
  // DisableUpdates takes effect as a JSON boolean, not as the string "true", and a file that isn't
  // JSON counts as no policy.
  const Case cases[] = {
      {R"({"UpdateChannel": "  Stable "})", UpdateChannel::stable, false, false},
      {R"({"UpdateChannel": "dev"})", std::nullopt, false, true},
      {R"({"DisableUpdates": "true"})", std::nullopt, false, false},
      {R"({"DisableUpdates": true, "updatechannel": "beta"})", std::nullopt, true, false},
      {"not json", std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    testing::write_file(dir.path() / "policy.json", c.policy);
    // Created anew for each case and before the load, so the count covers the warnings of this one
    // file.
    const LogCapture log(kUpdatePolicyLogTarget);
    auto updates = load_update_state(dir.path(), "1.4.0", dir.path() / "policy.json");
    EXPECT_EQ(updates->policy_channel(), c.channel) << c.policy;
    EXPECT_EQ(updates->disabled_by_policy(), c.disables) << c.policy;
    EXPECT_EQ(log.lines().size(), c.warned ? 1U : 0U) << c.policy;
  }
}

TEST(UpdateCheckTest, PlanFollowsTheGateAndKeepsOneSlash) {
  testing::TempDir dir;
  Updates updates(facts_in(dir.path()));
  // The base ends in two slashes and the result must have one before the channel. The placeholders
  // are still unfilled at this stage; fill_update_address replaces them in a separate step.
  const auto plan = install_id_header(updates, UpdateChannel::beta, std::nullopt, false, "https://u.example/up//");
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->endpoint, "https://u.example/up/beta/{{target}}/{{arch}}/{{current_version}}");
  EXPECT_EQ(plan->header_name, "Osmira-Install-Id");
  EXPECT_EQ(plan->header_value, updates.ensure_install_id());

  struct Gate {
    std::optional<UpdatesOff> off;
    bool manual, allowed;
  };
  // Turning updates off as a user stops the automatic check but gives way to a manual one. Policy
  // and a package manager refuse even the manual check, and a refusal is an empty plan, so no
  // install id is handed out for it.
  for (const Gate g : {Gate{UpdatesOff::user, false, false}, Gate{UpdatesOff::user, true, true},
                       Gate{UpdatesOff::policy, true, false}, Gate{UpdatesOff::package_manager, true, false},
                       Gate{std::nullopt, false, true}}) {
    EXPECT_EQ(install_id_header(updates, UpdateChannel::stable, g.off, g.manual, "https://u.example").has_value(),
              g.allowed);
  }

  // Placeholders are recognised in their percent-encoded form too, as in %7B%7Barch%7D%7D. The
  // plus sign of build metadata becomes %2B, while the dots and the hyphen of the version stay as
  // they are. The expected text fixes the platform to linux and x86_64.
  EXPECT_EQ(fill_update_address("https://h/x/{{target}}/%7B%7Barch%7D%7D/{{current_version}}/{{bundle_type}}",
                                "1.0.0-rc.1+build.5", "appimage"),
            "https://h/x/linux/x86_64/1.0.0-rc.1%2Bbuild.5/appimage");
}

// Each manifest is judged against version 1.4.0 and the package kind "appimage", with three
// possible results: an error, no update, or a release with its package address.
TEST(UpdateCheckTest, ManifestsAreJudged) {
  const SemVer current = *parse_semver("1.4.0");
  const std::string entry = R"({"url": "https://d.example/p", "signature": "c2ln"})";
  struct Case {
    std::string_view name;
    std::string manifest;
    std::string outcome;  // "none", an error's start, or the package address
  };
  // The version is judged before the package: the entry for 1.4.0 has neither address nor
  // signature and still counts as no update, not as an error. 1.4.0+1 counts as newer than 1.4.0,
  // although Semantic Versioning gives build metadata no say in precedence. Of the platform keys,
  // linux-x86_64-appimage wins over the plain linux-x86_64, which is the fallback.
  const Case cases[] = {
      {"not JSON", "{", "the update response is not JSON"},
      {"a short version", R"({"version": "1.2", "url": "u", "signature": "s"})", "failed to deserialize"},
      {"no version", R"({"url": "u", "signature": "s"})", "failed to deserialize"},
      {"the same version", R"({"version": "1.4.0"})", "none"},
      {"an older version", R"({"version": "1.3.9", "url": "u", "signature": "s"})", "none"},
      {"build metadata orders last", R"({"version": "1.4.0+1", "url": "u", "signature": "s"})", "u"},
      {"\"name\" in place of \"version\"", R"({"name": "1.5.0", "url": "top", "signature": "s"})", "top"},
      {"neither platforms nor url", R"({"version": "1.5.0", "signature": "s"})", "the release names no package"},
      {"no signature", R"({"version": "1.5.0", "url": "u"})", "the release names no package signature"},
      {"no key for this platform", R"({"version": "1.5.0", "platforms": {"darwin-aarch64": )" + entry + "}}",
       "the release has no package"},
      {"the fallback key", R"({"version": "1.5.0", "platforms": {"linux-x86_64": )" + entry + "}}",
       "https://d.example/p"},
      {"the kind's key first",
       R"({"version": "1.5.0", "platforms": {"linux-x86_64": {"url": "plain", "signature": "s"}, )"
       R"("linux-x86_64-appimage": {"url": "image", "signature": "s"}}})",
       "image"},
      {"platforms not an object", R"({"version": "1.5.0", "platforms": []})", "the release's \"platforms\""},
  };
  for (const Case& c : cases) {
    const auto read = read_release_manifest(c.manifest, current, "appimage");
    // No update is a successful read holding an empty optional, so both layers are checked; an
    // error here would fail the case.
    if (c.outcome == "none") {
      EXPECT_TRUE(read && !*read) << c.name;
    } else if (!read) {
      // Matches the start of the message, which leaves room for details such as a parser's own
      // text after it.
      EXPECT_TRUE(read.error().starts_with(c.outcome)) << c.name << ": " << read.error();
    } else {
      ASSERT_TRUE(*read) << c.name;
      EXPECT_EQ((*read)->url, c.outcome) << c.name;
    }
  }
}

TEST(UpdatePackageTest, ContentLengthAndProgress) {
  struct Length {
    std::string_view text;
    std::optional<std::uint64_t> value;
  };
  // A leading plus is accepted, but an exponent, a minus sign and a missing number are not. The
  // largest 64-bit value, 18446744073709551615, still parses; one more must give no value instead
  // of wrapping to 0.
  for (const Length l : {Length{"1000", 1000}, Length{"+1000", 1000}, Length{"1e3", std::nullopt},
                         Length{"18446744073709551615", 18446744073709551615ULL},
                         Length{"18446744073709551616", std::nullopt}, Length{"", std::nullopt},
                         Length{"+", std::nullopt}, Length{"-1", std::nullopt}}) {
    EXPECT_EQ(parse_content_length(l.text), l.value) << l.text;
  }

  using Shown = std::vector<std::optional<std::optional<std::uint8_t>>>;
  // Feeds the chunks in order and collects what each one gives to show. A std::nullopt in the
  // expected lists is the outer optional left empty: this chunk brought nothing new to report.
  const auto shown = [](std::optional<std::uint64_t> total, std::vector<std::uint64_t> chunks) {
    DownloadProgress progress(total);
    Shown out;
    for (const auto chunk : chunks) out.push_back(progress.add(chunk));
    return out;
  };
  EXPECT_EQ(shown(1000, {300, 300, 400}), (Shown{30, 60, 100}));
  // One byte of 1000 is 0 percent and is shown once. The second byte still rounds down to 0, so it
  // is not repeated, and the tenth byte reaches 1.
  EXPECT_EQ(shown(1000, {1, 1, 8}), (Shown{0, std::nullopt, 1}));
  // Without a total there is no percentage to report, and a total of 0 in the next check is
  // treated likewise, which keeps it out of the division.
  EXPECT_EQ(shown(std::nullopt, {300, 300}), (Shown{std::nullopt, std::nullopt}));
  EXPECT_EQ(shown(0, {300}), (Shown{std::nullopt}));
  // More bytes than announced stay at 100: 1800 of 1000 would otherwise read as 180.
  EXPECT_EQ(shown(1000, {900, 900}), (Shown{90, 100}));
  // The running sum must not wrap. After the largest 64-bit value, adding 5 would wrap to 4, and 4
  // of 10 would show as 40 after 100 had been reached.
  EXPECT_EQ(shown(10, {~std::uint64_t{0}, 5}), (Shown{100, std::nullopt}));
}

// A package is accepted when its signature was made with the expected key and the signed comment
// names the release's version. The version check stops a genuine but older package from being
// passed off as the new release.
TEST(UpdatePackageTest, SignaturesVerifyOnlyWithTheKeyAndTheVersion) {
  testing::TempDir dir;
  const SigningKey key;
  const SigningKey other;
  const fs::path package = dir.path() / "package";
  testing::write_file(package, "the new program");
  Release release;
  release.version = "99.0.0";
  struct Case {
    std::string_view name;
    std::string signature;
    std::string public_key;
    std::string error;  // empty: verifies
  };
  // The comment's fields are separated by tabs, and the version may come first or last among them.
  const std::string good = key.sign(package, "timestamp:1\tversion:99.0.0");
  const std::string legacy = key.sign(package, "version:v99.0.0\tfile:package", true);
  const std::string unversioned = key.sign(package, "timestamp:1");
  const std::string older = key.sign(package, "version:98.0.0");
  // Names the right version, so the case that uses it can fail on the key alone.
  const std::string foreign = other.sign(package, "version:99.0.0");
  const Case cases[] = {
      {"pre-hashed", good, key.public_key(), ""},
      {"legacy, with a leading v", legacy, key.public_key(), ""},
      {"another key", foreign, key.public_key(), "the package was signed with another key"},
      {"no version", unversioned, key.public_key(), "the package signature names no version"},
      {"another version", older, key.public_key(), "the package was signed for version 98.0.0"},
      {"not Base64", "%%%%", key.public_key(), "the package signature is not Base64"},
      {"a short signature", good.substr(0, 40), key.public_key(), "the package signature"},
      // Cut inside the key's own line: cut after it, the text may still decode to a
      // whole key less its last line break, which is a key.
      {"a short key", good, key.public_key().substr(0, 100), "the update public key"},
  };
  for (const Case& c : cases) {
    release.signature = c.signature;
    const auto verified = verify_package(c.public_key, release, "the new program");
    if (c.error.empty()) {
      EXPECT_TRUE(verified) << c.name << ": " << verified.error();
    } else {
      // Reading the error of a successful result is undefined behaviour, so the test stops here if
      // the package verified.
      ASSERT_FALSE(verified) << c.name;
      EXPECT_TRUE(verified.error().starts_with(c.error)) << c.name << ": " << verified.error();
    }
  }
  // The right key, signature and version with different bytes must still fail.
  release.signature = good;
  EXPECT_FALSE(verify_package(key.public_key(), release, "the new program, changed"));
}

// Whole cycles against the local server.
class UpdateCycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    package_ = dir_.path() / "package";
    // The length of 1000 is what the byte counts and sizes in the cycle tests are measured
    // against. The file must be written before a test signs it or the server sends it.
    testing::write_file(package_, std::string(1000, 'p'));
  }

  // Read by the server when it answers, so written once its address is known.
  fs::path manifest_file() const { return dir_.path() / "manifest.json"; }
  void write_manifest(const HttpsServer& server, const std::string& signature,
                      std::optional<std::uint64_t> size = std::nullopt) {
    // The size is left out of the manifest altogether when none is given, so most cycles run
    // without a limit set by the release.
    const std::string sized = size ? R"(, "size": )" + std::to_string(*size) : std::string();
    testing::write_file(manifest_file(), R"({"version": "99.0.0", "notes": "Faster.", )"
                                         R"("platforms": {"linux-x86_64": {"url": ")" +
                                             server.url("/package.bin") + R"(", "signature": ")" + signature +
                                             R"(")" + sized + "}}}");
  }

  fs::path downloads() const { return dir_.path() / "downloads"; }
  // The descriptors this process holds on files of the download folder, named or not.
  std::size_t package_files_open() const {
    std::size_t open = 0;
    // Linux lists the process's open descriptors here as links. A file that was deleted or never
    // had a name still shows a path in its folder, which is how a package without a directory
    // entry gets counted.
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      const std::string target = fs::read_symlink(fd.path(), error).string();
      // The trailing slash keeps the folder itself and neighbours with a longer name out of the
      // count. A descriptor that closes during the walk gives an error and is skipped.
      if (!error && target.starts_with(downloads().string() + "/")) ++open;
    }
    return open;
  }

  UpdateService service(const HttpsServer& server) {
    UpdateService service;
    // Ends in extra slashes on purpose, so the request path the server records also shows that
    // they are collapsed.
    service.base_address = server.url("//");
    service.public_key = key_.public_key();
    service.http.timeout = 20s;
    service.http.ca_file = server.ca_file();
    // Takes whichever log network_ points to at this moment, so a test that replaces the log has
    // to do so before it calls this method.
    service.network = network_;
    service.download_folder = downloads();
    return service;
  }

  // Reduces each sent payload to a short line, in sending order. A download without a known
  // percentage reads "downloading -", a ready release carries its version and notes, and the other
  // states stay as compact JSON.
  std::vector<std::string> states() const {
    std::vector<std::string> out;
    for (const auto& sent : sink_.sent) {
      auto info = json::read_text<UpdateInfo>(sent.payload);
      const auto& state = info->state;
      if (const auto* d = std::get_if<update_status::Downloading>(&state)) {
        out.push_back("downloading " + (d->percent ? std::to_string(*d->percent) : std::string("-")));
      } else if (const auto* r = std::get_if<update_status::Ready>(&state)) {
        out.push_back("ready " + r->version + " " + r->notes.value_or(""));
      } else {
        out.push_back(std::string(json::compact_text(state)));
      }
    }
    return out;
  }

  std::vector<std::string> network_entries() const {
    std::vector<std::string> out;
    for (const auto& entry : network_activity_snapshot(*network_).entries) {
      // Kind and outcome are written as JSON strings, so the expected texts contain their
      // quotation marks.
      out.push_back(json::compact_text(entry.kind) + " " + json::compact_text(entry.outcome) + " " +
                    std::to_string(entry.bytes));
    }
    return out;
  }

  testing::TempDir dir_;
  fs::path package_;
  SigningKey key_;
  RecordingSink sink_;
  std::shared_ptr<NetworkActivityLog> network_ = std::make_shared<NetworkActivityLog>(false);
};

TEST_F(UpdateCycleTest, NoUpdateRecordsTheCheckAndSendsTheInstallId) {
  HttpsServer server(R"([{"status": 204}])");
  Updates updates(facts_in(dir_.path()));
  run_update_cycle(updates, sink_, service(server), false);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1U);
  // Shows the address fully filled in: the default settings lead to the beta channel, followed by
  // platform, architecture and the running version.
  EXPECT_EQ(requests[0].path, "/beta/linux/x86_64/1.4.0");
  const auto header = [&](std::string_view name) {
    for (const auto& [key, value] : requests[0].headers) {
      if (key == name) return value;
    }
    // Differs from the empty string used for an unset install id, so a missing header can't be
    // mistaken for a match.
    return std::string("(none)");
  };
  EXPECT_EQ(header("Osmira-Install-Id"), updates.settings_snapshot().install_id.value_or(""));
  EXPECT_EQ(header("Accept"), "application/json");
  EXPECT_EQ(header("User-Agent"), "osmirapdf-desktop/1.4.0");
  EXPECT_TRUE(updates.settings_snapshot().last_check.has_value());
  EXPECT_EQ(states(), (std::vector<std::string>{R"({"state":"checking"})", R"({"state":"idle"})"}));
  EXPECT_EQ(network_entries(), std::vector<std::string>{R"("update-check" "ok" 0)"});
  // The cycle must clear its running flag at the end, or later cycles would take it for one still
  // at work.
  EXPECT_FALSE(updates.checking().load());
}

TEST_F(UpdateCycleTest, AVerifiedReleaseIsKeptAndLaterCyclesSendNothing) {
  // The answers are used in order, first the manifest and then the package. The manifest is
  // written after the server starts, since it contains the server's address.
  HttpsServer scripted(R"([{"file": ")" + manifest_file().string() + R"("}, {"file": ")" + package_.string() +
                       R"("}])");
  write_manifest(scripted, key_.sign(package_, "version:99.0.0"));
  Updates updates(facts_in(dir_.path()));
  run_update_cycle(updates, sink_, service(scripted), false);
  ASSERT_TRUE(updates.has_pending_update());
  // The dash is the state before any percentage is known; the whole package then counts as one
  // step to 100.
  EXPECT_EQ(states(), (std::vector<std::string>{R"({"state":"checking"})", "downloading -", "downloading 100",
                                                "ready 99.0.0 Faster."}));
  EXPECT_EQ(network_entries(),
            (std::vector<std::string>{R"("update-check" "ok" 0)", R"("update-download" "ok" 1000)"}));
  const auto requests = scripted.requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests[1].path, "/package.bin");
  // The whole list is compared, order included, so a header added to the package request fails the
  // test.
  EXPECT_EQ(requests[1].headers, (std::vector<std::pair<std::string, std::string>>{
                                     {"Host", "127.0.0.1:" + scripted.port()},
                                     {"Osmira-Install-Id", *updates.settings_snapshot().install_id},
                                     {"Accept", "application/octet-stream"},
                                     {"User-Agent", "osmirapdf-desktop/1.4.0"}}));
  std::string kept;
  EXPECT_TRUE(updates.use_pending_update([&](const PendingUpdate& pending) -> std::expected<void, std::string> {
    // Copies the bytes out of the mapping while the callback still has the pending update.
    kept = std::string(pending.package.map()->bytes());
    return {};
  }));
  EXPECT_EQ(kept, std::string(1000, 'p'));
  // The package is on disk, held by the pending update alone and named nowhere.
  EXPECT_EQ(package_files_open(), 1U);
  EXPECT_TRUE(fs::is_empty(downloads()));
  // Even a manual cycle must not ask again while a verified package is waiting, so the count stays
  // at 2.
  run_update_cycle(updates, sink_, service(scripted), true);
  EXPECT_EQ(scripted.requests().size(), 2U);
}

TEST_F(UpdateCycleTest, FailuresLeaveLastCheckAndShowFailedOnlyWhenManual) {
  const std::string unversioned = key_.sign(package_, "timestamp:1");
  struct Case {
    std::string_view name;
    std::string answers;  // "MANIFEST" stands for the manifest file
    bool manual;
    std::vector<std::string> entries;
  };
  const std::string package = package_.string();
  // A failure after the manifest leaves the check itself "ok" and marks the download as failed.
  // The 1000 bytes of the unversioned package are counted although it is then refused, and so are
  // the 1000 that arrived of an announced 2000.
  const Case cases[] = {
      {"status 500", R"([{"status": 500}])", true, {R"("update-check" "failed" 0)"}},
      {"not JSON", R"([{"body": 10}])", false, {R"("update-check" "failed" 0)"}},
      {"no version in the signature", R"([{"file": "MANIFEST"}, {"file": ")" + package + R"("}])", true,
       {R"("update-check" "ok" 0)", R"("update-download" "failed" 1000)"}},
      {"a download of 404", R"([{"file": "MANIFEST"}, {"status": 404}])", false,
       {R"("update-check" "ok" 0)", R"("update-download" "failed" 0)"}},
      {"a cut body", R"([{"file": "MANIFEST"}, {"file": ")" + package + R"(", "length": 2000}])", false,
       {R"("update-check" "ok" 0)", R"("update-download" "failed" 1000)"}},
  };
  for (const Case& c : cases) {
    sink_.sent.clear();
    // A new log and an emptied sink for each case, because the entries are compared as a whole
    // list.
    network_ = std::make_shared<NetworkActivityLog>(false);
    std::string answers = c.answers;
    if (const auto at = answers.find("MANIFEST"); at != std::string::npos) {
      // 8 is the length of "MANIFEST".
      answers.replace(at, 8, manifest_file().string());
    }
    HttpsServer server(answers);
    write_manifest(server, unversioned);

    Updates updates(facts_in(dir_.path() / std::string(c.name)));
    // The failure is logged at debug level, so the capture has to be opened that far to see it.
    const LogCapture log(kUpdateLogTarget, spdlog::level::debug);
    run_update_cycle(updates, sink_, service(server), c.manual);
    EXPECT_FALSE(updates.has_pending_update()) << c.name;
    EXPECT_FALSE(updates.settings_snapshot().last_check) << c.name;
    // Someone who asked for the check sees that it failed; an automatic check goes back to idle,
    // and the log is where its failure shows.
    EXPECT_EQ(states().back(), c.manual ? R"({"state":"failed"})" : R"({"state":"idle"})") << c.name;
    EXPECT_EQ(network_entries(), c.entries) << c.name;
    bool logged = false;
    for (const auto& line : log.lines()) logged = logged || line.starts_with("debug the update check failed: ");
    EXPECT_TRUE(logged) << c.name;
  }
}

TEST_F(UpdateCycleTest, ThePackageSizeCapsTheDownloadAndAFailureLeavesNoFile) {
  const std::string signature = key_.sign(package_, "version:99.0.0");
  const std::string package = package_.string();
  struct Case {
    std::string_view name;
    std::string answer;  // the package's answer
    std::optional<std::uint64_t> size;
    std::string entry;
    std::string error;
  };
  // The release's size works in both directions: 1000 bytes are too many for 600 and too few for
  // 1001. An announced length of 5000 is refused against 1000 even though just 1000 bytes arrive.
  // A size above kMostPackageBytes ends with 0 bytes received, yet still leaves a failed download
  // entry.
  const Case cases[] = {
      {"more bytes than the release says", R"({"file": ")" + package + R"("})", 600,
       R"("update-download" "failed" 1000)", "the package is larger than the release's 600 bytes"},
      {"a length announced above the release's", R"({"file": ")" + package + R"(", "length": 5000})", 1000,
       R"("update-download" "failed" 1000)", "the package is larger than the release's 1000 bytes"},
      {"fewer bytes than the release says", R"({"file": ")" + package + R"("})", 1001,
       R"("update-download" "failed" 1000)", "the package has 1000 bytes, not the release's 1001"},
      {"a size above what the updater takes", R"({"file": ")" + package + R"("})", kMostPackageBytes + 1,
       R"("update-download" "failed" 0)", "the release's package is larger than the updater takes"},
      {"exactly the release's size", R"({"file": ")" + package + R"("})", 1000, R"("update-download" "ok" 1000)",
       ""},
  };
  for (const Case& c : cases) {
    sink_.sent.clear();
    network_ = std::make_shared<NetworkActivityLog>(false);
    HttpsServer server(R"([{"file": ")" + manifest_file().string() + R"("}, )" + c.answer + "]");
    write_manifest(server, signature, c.size);
    Updates updates(facts_in(dir_.path() / std::string(c.name)));
    const LogCapture log(kUpdateLogTarget, spdlog::level::debug);
    run_update_cycle(updates, sink_, service(server), true);
    EXPECT_EQ(updates.has_pending_update(), c.error.empty()) << c.name;
    // The last entry is the download's; the check's own entry comes before it.
    EXPECT_EQ(network_entries().back(), c.entry) << c.name;
    if (!c.error.empty()) {
      bool logged = false;
      for (const auto& line : log.lines()) {
        logged = logged || line.starts_with("debug the update check failed: " + c.error);
      }
      EXPECT_TRUE(logged) << c.name;
      // Whatever was written of the package went with the failure.
      EXPECT_EQ(package_files_open(), 0U) << c.name;
    }
    // Holds for the successful case too, since the kept package has no name in the folder. The
    // folder may also be absent.
    EXPECT_TRUE(!fs::exists(downloads()) || fs::is_empty(downloads())) << c.name;
  }
}

// Three reasons to stay silent: switched off by the user during an automatic check, installed by a
// package manager even when asked by hand, and another cycle already running.
TEST_F(UpdateCycleTest, TheGateSendsNothing) {
  HttpsServer server(R"([{"status": 204}])");
  UpdateSettings off;
  off.enabled = false;
  Updates user_off(facts_in(dir_.path(), "1.4.0", InstallKind::self_updating, off));
  run_update_cycle(user_off, sink_, service(server), false);
  Updates packaged(facts_in(dir_.path(), "1.4.0", InstallKind::package_manager));
  run_update_cycle(packaged, sink_, service(server), true);
  Updates busy(facts_in(dir_.path()));
  busy.checking().store(true);
  run_update_cycle(busy, sink_, service(server), true);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(sink_.sent.empty());
  // The flag belongs to the cycle that set it, so one that is turned away must leave it set.
  // Clearing it would let a further cycle start beside the first.
  EXPECT_TRUE(busy.checking().load());

  // A user who turned automatic checks off can still check by hand.
  run_update_cycle(user_off, sink_, service(server), true);
  // The count covers the whole test, so this is the first request the server has had from any of
  // the four cycles.
  EXPECT_EQ(server.requests().size(), 1U);
}

}  // namespace
}  // namespace osmirapdf::desktop
