// The app information and session_locate answers, and the network activity log.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "json_check.hpp"
#include "osmirapdf/desktop/app/app_answers.hpp"
#include "osmirapdf/desktop/network/network_activity.hpp"
#include "osmirapdf/desktop/session/session_locate.hpp"
#include "osmirapdf/desktop/store/json_text.hpp"

namespace osmirapdf::desktop {
namespace {

AppInfo app_info(std::string version) {
  AppInfo info;
  info.version = std::move(version);
  return info;
}

TEST(AppAnswersTest, AppInfoWritesItsFourKeysInOrder) {
  const AppInfo info{"1.4.0", "linux", std::string(kBuildArchName), webview_version_text(2, 44, 3)};
  EXPECT_EQ(app_info_json(info), R"({"version":"1.4.0","os":"linux","arch":"x86_64","webviewVersion":"2.44.3"})");
  EXPECT_EQ(app_info_json(app_info("1.4.0")),
            R"({"version":"1.4.0","os":"linux","arch":"x86_64","webviewVersion":null})");
}

TEST(AppAnswersTest, LocateAnswersNullOpenedOrDifferent) {
  const OpenedDocument document{7, "a.pdf", 10, 0, true, true, false, {}};
  const std::string opened = locate_reply_json(locate::Opened{document});
  EXPECT_EQ(opened, R"({"kind":"opened","document":)" + json::compact_text(document) + "}");
  EXPECT_EQ(locate_reply_json(locate::Different{"b \"2\".pdf"}), R"({"kind":"different","name":"b \"2\".pdf"})");
  EXPECT_EQ(locate_reply_json(std::nullopt), "null");
  expect_python_reads({opened, locate_reply_json(std::nullopt), app_info_json(app_info("1"))});
}

// The host as Python's URL splitter names it, for the addresses the program contacts.
TEST(NetworkActivityTest, HostsAgreeWithPythonsUrlSplitter) {
  const std::vector<std::string> urls = {
      "https://updates.osmira.example/stable/latest.json",
      "HTTPS://Updates.Osmira.EXAMPLE/check?channel=beta",
      "https://crash.osmira.example:8443/submit",
      "https://user:secret@dl.osmira.example/osmira-2.1.0.AppImage",
      "https://[2001:DB8::7]:443/report",
      "file:///var/tmp/latest.json",
      "mailto:crash@osmira.example",
      "https://",
      "not an address",
      "",
  };
  // One run of Python for every address, a host a line.
  std::vector<std::string> argv = {
      testing::python3(), "-c",
      "import sys\nfrom urllib.parse import urlsplit\nfor u in sys.argv[1:]: print(urlsplit(u).hostname)"};
  argv.insert(argv.end(), urls.begin(), urls.end());
  const auto python = testing::run_command(argv);
  ASSERT_EQ(python.exit_code, 0);
  std::size_t start = 0;
  for (const auto& url : urls) {
    const std::size_t end = python.output.find('\n', start);
    ASSERT_NE(end, std::string::npos) << url;
    std::string expected = python.output.substr(start, end - start);
    start = end + 1;
    if (expected == "None") expected = "unknown";
    EXPECT_EQ(contacted_host(url), expected) << url;
  }
}

TEST(NetworkActivityTest, KeepsTheLatest200AndCountsEveryContact) {
  NetworkActivityLog log(false);
  std::vector<NetworkLog> told;
  log.set_listener([&](const NetworkLog& snapshot) { told.push_back(snapshot); });
  const std::uint64_t before = epoch_milliseconds();
  for (std::uint64_t i = 0; i < 201; ++i) {
    record_network_activity(log, NetworkActivityKind::update_check, "https://host" + std::to_string(i) + ".example/",
                            NetworkOutcome::ok, i);
  }
  const NetworkLog snapshot = network_activity_snapshot(log);
  EXPECT_EQ(snapshot.seq, 201u);
  EXPECT_FALSE(snapshot.store_build);
  ASSERT_EQ(snapshot.entries.size(), 200u);
  EXPECT_EQ(snapshot.entries.front().host, "host1.example");
  EXPECT_EQ(snapshot.entries.front().bytes, 1u);
  EXPECT_EQ(snapshot.entries.back().host, "host200.example");
  EXPECT_GE(snapshot.entries.front().time_ms, before);
  ASSERT_EQ(told.size(), 201u);
  EXPECT_EQ(told.back(), snapshot);

  record_network_activity(log, NetworkActivityKind::crash_report, "::", NetworkOutcome::refused, 0);
  EXPECT_EQ(network_activity_snapshot(log).entries.back().host, "unknown");
}

TEST(NetworkActivityTest, StoreBuildRecordsNothing) {
  NetworkActivityLog log(true);
  bool told = false;
  log.set_listener([&](const NetworkLog&) { told = true; });
  record_network_activity(log, NetworkActivityKind::update_download, "https://dl.example/", NetworkOutcome::ok, 5);
  EXPECT_FALSE(told);
  EXPECT_EQ(network_activity_snapshot(log), (NetworkLog{0, true, {}}));
  EXPECT_EQ(json::compact_text(network_activity_snapshot(log)), R"({"seq":0,"storeBuild":true,"entries":[]})");
}

// The listener runs outside the lock: it may read the log again.
TEST(NetworkActivityTest, ContactsFromTwoThreadsBothCount) {
  NetworkActivityLog log(false);
  std::atomic<int> seen{0};
  log.set_listener([&](const NetworkLog&) {
    (void)network_activity_snapshot(log);
    ++seen;
  });
  const auto record = [&] {
    for (int i = 0; i < 50; ++i) {
      record_network_activity(log, NetworkActivityKind::update_check, "https://a.example/", NetworkOutcome::failed, 0);
    }
  };
  std::thread a(record), b(record);
  a.join();
  b.join();
  EXPECT_EQ(network_activity_snapshot(log).seq, 100u);
  EXPECT_EQ(network_activity_snapshot(log).entries.size(), 100u);
  EXPECT_EQ(seen.load(), 100);
}

}  // namespace
}  // namespace osmirapdf::desktop
