// The HTTP client and the crash report upload against a real HTTPS server on
// 127.0.0.1 (tests/e2e/test_server.py, with a certificate made for the run), with the
// upload's back-off on a fake clock.

#include "osmirapdf/desktop/crash/report_upload.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "fake_clock.hpp"
#include "https_server.hpp"
#include "log_capture.hpp"
#include "osmirapdf/desktop/crash/crash_reports.hpp"
#include "osmirapdf/desktop/crash/report_folders.hpp"
#include "osmirapdf/desktop/crash/report_parts.hpp"
#include "osmirapdf/desktop/network/http_client.hpp"
#include "recording_sink.hpp"

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Shared by the reports and by the `CrashReports` object that sends them. The fields other than
// the version keep their defaults.
ReportIdentity upload_identity() {
  ReportIdentity identity;
  identity.app_version = "1.0";
  return identity;
}

// Pads the number with zeros to twelve digits, so 7 becomes 00000000-0000-4000-8000-000000000007.
// A test can then find a report's file from its number alone.
std::string upload_id(int n) { return fmt::format("00000000-0000-4000-8000-{:012}", n); }

// Replaces the identifier given by `complete_report` with one built from the number. Two calls
// with the same number therefore serialise alike, which the tests need when they compare a
// received body with a freshly built report.
Report upload_report(int n) {
  CrashFacts facts;
  facts.reason = fmt::format("failure {}", n);
  Report report = complete_report(std::move(facts), upload_identity(), 0);
  report.report_id = upload_id(n);
  return report;
}

// A report whose compact JSON is exactly `bytes` long.
Report report_of_size(int n, std::size_t bytes) {
  // An appended 'a' takes one byte in JSON, with no escape, so the padding equals the shortfall: a
  // 300-byte report asked to be 1,000 bytes gets 700 of them. `bytes` must not be below the
  // unpadded size, because the unsigned subtraction would wrap.
  Report report = upload_report(n);
  report.reason.append(bytes - crash_report_to_json(report).size(), 'a');
  return report;
}

// As a map, the headers compare without regard to order, and an extra name makes the comparison
// fail. Of two headers with the same name, the first is kept.
std::map<std::string, std::string> header_map(const RecordedRequest& request) {
  return {request.headers.begin(), request.headers.end()};
}

// Reports over a temporary crash folder whose tasks run on threads the test joins.
struct Uploads {
  testing::TempDir dir;
  // Ends the task at the last of the allowed waits instead of letting it begin another pass, so a
  // test of endless failure still finishes.
  FakeClock clock;
  std::shared_ptr<NetworkActivityLog> log = std::make_shared<NetworkActivityLog>(false);
  std::shared_ptr<CrashReports> reports;
  std::vector<std::jthread> tasks;  // last: joined before the rest goes

  // The runtime holds `this` and the address of `clock`, so an `Uploads` must stay where it was
  // built. With no certificate file the client falls back on the system's store.
  Uploads(std::string endpoint, int sleeps, std::optional<fs::path> ca_file, ConsentState consent = consent::Always{})
      : clock(sleeps) {
    UploadRuntime runtime;
    runtime.http.ca_file = std::move(ca_file);
    runtime.clock = &clock;
    // The thread is added by whoever calls `start_upload`. The tests call it from their own
    // thread, so the vector needs no lock.
    runtime.spawn = [this](std::function<void()> task) { tasks.emplace_back(std::move(task)); };
    reports = std::make_shared<CrashReports>(dir.path() / "crash.json", consent, dir.path() / "crashes",
                                             upload_identity(), std::move(endpoint), log,
                                             std::move(runtime));
  }
  Uploads(const HttpsServer& server, int sleeps) : Uploads(server.url(), sleeps, server.ca_file()) {}

  // Dates the report `age` seconds back, so a test sets the sending order without sleeping. A
  // failed assertion here leaves only this helper, not the test.
  void keep(const Report& report, time_t age = 0) {
    const timespec now = wall_clock_now();
    ASSERT_TRUE(
        keep_report(reports->crash_dir, ReportFolder::outbox, report, timespec{now.tv_sec - age, 0}).has_value());
  }
  // The task on this thread, as start_upload would run it.
  void run() {
    // `start_upload` claims this flag before it spawns a task, so a direct call of the task sets
    // it by hand. The task has to clear it on return, or a later upload could not start.
    reports->uploading.store(true);
    run_upload_task(*reports);
    EXPECT_FALSE(reports->uploading.load());
  }
  // Destroying a `jthread` joins it, so the clock's record can be read afterwards without racing
  // the task.
  void join() { tasks.clear(); }
  bool in_outbox(int n) const {
    return fs::exists(*report_path(reports->crash_dir, ReportFolder::outbox, upload_id(n)));
  }
  std::vector<NetworkEntry> entries() const { return network_activity_snapshot(*log).entries; }
};

TEST(HttpClientTest, PostCarriesOnlyItsOwnHeadersAndRedirectsAreNotFollowed) {
  // The server gives its scripted answers in order, one per request. When there are more requests
  // than answers, the last one repeats, and several tests here count on that.
  HttpsServer server(R"([{"status": 201}, {"status": 301, "headers": {"Location": "/elsewhere"}}])");
  auto client = HttpClient::create({.timeout = 20s, .ca_file = server.ca_file()});
  ASSERT_TRUE(client);
  const HttpRequest post{.method = HttpMethod::post,
                         .url = server.url("/crash"),
                         .headers = {{"Content-Type", "application/json"}},
                         .body = R"({"a":"b"})",
                         .on_chunk = {}};
  EXPECT_EQ(client->send(post)->status, 201);
  // A redirect comes back as an ordinary answer with its status, not as an error, so the caller
  // decides what it means.
  const auto moved = client->send(post);
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(moved->status, 301);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);  // nothing asked of the Location
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/crash");
  EXPECT_EQ(requests[0].body, R"({"a":"b"})");
  // Comparing the whole map shows that the client adds nothing beyond these, such as a user agent.
  // The length 9 is the number of characters in {"a":"b"}.
  const std::map<std::string, std::string> expected = {
      {"Host", "127.0.0.1:" + server.port()},
      {"Content-Type", "application/json"},
      {"Content-Length", "9"}};
  EXPECT_EQ(header_map(requests[0]), expected);
}

TEST(HttpClientTest, BodiesArriveInChunksOrAreNotRead) {
  constexpr std::size_t kTenMegabytes = 10u << 20;
  // Doubled braces come out single, so the script reads "body": 10485760. The server takes that
  // number as the length of the body to produce.
  HttpsServer server(fmt::format(R"([{{"status": 200, "body": {}}}])", kTenMegabytes));
  auto client = HttpClient::create({.timeout = 20s, .ca_file = server.ca_file()});
  ASSERT_TRUE(client);
  std::size_t received = 0;
  std::size_t largest = 0;
  const auto whole = client->send({.method = HttpMethod::get, .url = server.url("/big"), .headers = {}, .body = {},
                                   .on_chunk = [&](std::string_view chunk) {
                                     received += chunk.size();
                                     // At no more than 1,048,576 bytes a call, a body of
                                     // 10,485,760 bytes needs at least ten calls.
                                     largest = std::max(largest, chunk.size());
                                     return true;
                                   }});
  ASSERT_TRUE(whole) << whole.error().message;
  EXPECT_TRUE(whole->complete);
  EXPECT_EQ(received, kTenMegabytes);
  EXPECT_LE(largest, 1u << 20);  // streamed, never held whole

  // Returning false gives up at the first chunk. That is still a success with a known status;
  // `complete` is what tells it from a body read to its end.
  const auto stopped = client->send({.method = HttpMethod::get, .url = server.url("/big"), .headers = {}, .body = {},
                                     .on_chunk = [](std::string_view) { return false; }});
  ASSERT_TRUE(stopped) << stopped.error().message;
  EXPECT_EQ(stopped->status, 200);
  EXPECT_FALSE(stopped->complete);
  const auto unread = client->send({.method = HttpMethod::post, .url = server.url(), .headers = {}, .body = "x",
                                    .on_chunk = {}});
  ASSERT_TRUE(unread) << unread.error().message;
  EXPECT_EQ(unread->status, 200);
  EXPECT_FALSE(unread->complete);
  // A body sent without a type carries none.
  EXPECT_EQ(header_map(server.requests().back()).count("Content-Type"), 0u);
}

TEST(HttpClientTest, RefusalsNameTheirKind) {
  HttpsServer server;
  // The first two addresses fail before a connection is made. The third is well formed and fails
  // on its certificate alone.
  const struct {
    std::string url;
    std::optional<fs::path> ca_file;
    HttpErrorKind kind;
  } cases[] = {
      {server.plain_url(), server.ca_file(), HttpErrorKind::address},
      {"not an address", server.ca_file(), HttpErrorKind::address},
      {server.url(), std::nullopt, HttpErrorKind::certificate},  // the system's store does not know it
  };
  for (const auto& c : cases) {
    // The certificate file is fixed when the client is created, so each case needs a client of its
    // own.
    auto client = HttpClient::create({.timeout = 20s, .ca_file = c.ca_file});
    ASSERT_TRUE(client);
    const auto sent = client->send({.method = HttpMethod::post, .url = c.url, .headers = {}, .body = "x", .on_chunk = {}});
    ASSERT_FALSE(sent) << c.url;
    EXPECT_EQ(sent.error().kind, c.kind) << c.url << ": " << sent.error().message;
  }
  // The line break would turn one header value into two header lines. The client refuses the
  // request itself, before connecting, so the single connection counted below belongs to the
  // certificate case.
  const auto header = HttpClient::create({})->send(
      {.method = HttpMethod::get, .url = server.url(), .headers = {{"X-Note", "a\r\nHost: b"}}, .body = {}, .on_chunk = {}});
  ASSERT_FALSE(header);
  EXPECT_EQ(header.error().kind, HttpErrorKind::client);
  // The plain address met no socket; the untrusted one was refused in the handshake.
  EXPECT_EQ(server.connections(), 1u);
  EXPECT_TRUE(server.requests().empty());
}

TEST(UploadOutcomeTest, StatusesByClass) {
  // The edges of the classes are tested, along with the exception inside one: 428 and 499 are
  // refused as other 4xx statuses are, but 429 counts as failed and is worth another try. 0 lies
  // in no class and counts as failed.
  const std::pair<long, NetworkOutcome> cases[] = {
      {100, NetworkOutcome::failed},  {199, NetworkOutcome::failed},  {200, NetworkOutcome::ok},
      {299, NetworkOutcome::ok},      {300, NetworkOutcome::failed},  {399, NetworkOutcome::failed},
      {400, NetworkOutcome::refused}, {428, NetworkOutcome::refused}, {429, NetworkOutcome::failed},
      {499, NetworkOutcome::refused}, {500, NetworkOutcome::failed},  {0, NetworkOutcome::failed},
  };
  for (const auto& [status, outcome] : cases) EXPECT_EQ(upload_outcome(status), outcome) << status;
}

TEST(ReportUploadTest, EachStatusDecidesTheReportsFate) {
  // Answers and cases pair up by position, because each turn of the loop makes exactly one request
  // to this one server.
  HttpsServer server(R"([{"status": 200}, {"status": 201}, {"status": 301, "headers": {"Location": "/x"}},
                         {"status": 404}, {"status": 429}, {"status": 503}])");
  const struct {
    NetworkOutcome outcome;
    bool kept;
  } cases[] = {{NetworkOutcome::ok, false},     {NetworkOutcome::ok, false},      {NetworkOutcome::failed, true},
               {NetworkOutcome::refused, false}, {NetworkOutcome::failed, true}, {NetworkOutcome::failed, true}};
  int n = 0;
  for (const auto& c : cases) {
    // A fresh crash folder for each case. In a shared one, the report kept after the 301 would be
    // sent again and use up the answer meant for the 404 case.
    Uploads uploads(server, 1);
    uploads.keep(upload_report(n));
    uploads.run();
    EXPECT_EQ(uploads.in_outbox(n), c.kept) << n;
    ASSERT_EQ(uploads.entries().size(), 1u) << n;
    // Copied, because `entries()` returns a temporary vector that is gone at the end of the
    // statement.
    const NetworkEntry entry = uploads.entries().front();
    EXPECT_EQ(entry.outcome, c.outcome) << n;
    EXPECT_EQ(entry.kind, NetworkActivityKind::crash_report);
    EXPECT_EQ(entry.host, "127.0.0.1");
    EXPECT_EQ(entry.bytes, crash_report_to_json(upload_report(n)).size());
    // A failed pass waits; the clock then ends the task.
    EXPECT_EQ(uploads.clock.slept.size(), c.kept ? 1u : 0u) << n;
    ++n;
  }
  EXPECT_EQ(server.requests().size(), 6u);  // the 301 was not followed
}

TEST(ReportUploadTest, PassesGoOldestFirstAndAFailureEndsThePass) {
  HttpsServer server(R"([{"status": 201}, {"status": 500}])");
  Uploads uploads(server, 3);
  // Kept in an order other than their age. The ages of 30, 20 and 10 seconds make the sending
  // order 1, 2, 3.
  uploads.keep(upload_report(3), 10);
  uploads.keep(upload_report(1), 30);
  uploads.keep(upload_report(2), 20);
  uploads.run();
  EXPECT_FALSE(uploads.in_outbox(1));
  EXPECT_TRUE(uploads.in_outbox(2));
  EXPECT_TRUE(uploads.in_outbox(3));
  // The first pass sends report 1, fails on report 2 and waits 60 s. The second and third passes
  // begin with report 2, fail again and wait 120 s and 240 s, and the third wait ends the task.
  // Report 3 is not tried, since each pass stopped before it.
  EXPECT_EQ(uploads.clock.slept, (std::vector<SideClock::Duration>{60s, 120s, 240s}));
  std::vector<std::string> bodies;
  for (const auto& request : server.requests()) bodies.push_back(request.body);
  const std::string first = crash_report_to_json(upload_report(1));
  const std::string second = crash_report_to_json(upload_report(2));
  EXPECT_EQ(bodies, (std::vector<std::string>{first, second, second, second}));
  std::vector<NetworkOutcome> outcomes;
  for (const auto& entry : uploads.entries()) outcomes.push_back(entry.outcome);
  EXPECT_EQ(outcomes, (std::vector<NetworkOutcome>{NetworkOutcome::ok, NetworkOutcome::failed,
                                                   NetworkOutcome::failed, NetworkOutcome::failed}));
}

TEST(ReportUploadTest, AFailingEndpointBacksOffToAnHour) {
  // An address that is not https reaches nothing.
  HttpsServer server;
  Uploads uploads(server.plain_url(), 8, server.ca_file());
  uploads.keep(upload_report(1));
  uploads.run();
  // The wait doubles after each failed pass until it reaches the cap: 1920 s would become 3840 s,
  // so 3600 s is used from then on.
  EXPECT_EQ(uploads.clock.slept,
            (std::vector<SideClock::Duration>{60s, 120s, 240s, 480s, 960s, 1920s, 3600s, 3600s}));
  EXPECT_TRUE(uploads.in_outbox(1));
  // An attempt is logged even when the address is refused before a connection is made.
  EXPECT_EQ(uploads.entries().size(), 8u);
  EXPECT_EQ(server.connections(), 0u);
}

TEST(ReportUploadTest, AnUntrustedServerFailsWithAnInformationLine) {
  HttpsServer server;
  Uploads uploads(server.url(), 1, std::nullopt);
  uploads.keep(upload_report(1));
  // Starts after the report is kept, so the lines counted below come from the upload alone.
  const LogCapture log(kUploadLogTarget);
  uploads.run();
  EXPECT_TRUE(uploads.in_outbox(1));
  ASSERT_EQ(uploads.entries().size(), 1u);
  EXPECT_EQ(uploads.entries().front().outcome, NetworkOutcome::failed);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.lines().front().starts_with("info " + std::string(kUploadWaits))) << log.lines().front();
  EXPECT_TRUE(server.requests().empty());
}

TEST(ReportUploadTest, ASilentServerFailsAfterTwentySeconds) {
  HttpsServer server(R"([{"silent": true}])");
  Uploads uploads(server, 1);
  uploads.keep(upload_report(1));
  // Real time is measured here: the fake clock replaces the back-off, not the client's own time
  // limit.
  const auto started = std::chrono::steady_clock::now();
  uploads.run();
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, 20s);
  // The upper bound leaves room for a slow machine, yet a second attempt of twenty seconds would
  // break it.
  EXPECT_LT(waited, 40s);
  EXPECT_TRUE(uploads.in_outbox(1));
  ASSERT_EQ(uploads.entries().size(), 1u);
  EXPECT_EQ(uploads.entries().front().outcome, NetworkOutcome::failed);
}

TEST(ReportUploadTest, OnlyBodiesWithinTheLimitAreSent) {
  HttpsServer server(R"([{"status": 201}])");
  Uploads uploads(server, 1);
  // The limit is inclusive. This report is exactly as long as allowed, and being older it goes
  // first.
  uploads.keep(report_of_size(1, kMaxUploadBytes), 20);
  // One byte too long. It leaves the outbox without a request and without a log entry, so it
  // cannot hold up later passes.
  uploads.keep(report_of_size(2, kMaxUploadBytes + 1), 10);
  uploads.run();
  EXPECT_FALSE(uploads.in_outbox(1));
  EXPECT_FALSE(uploads.in_outbox(2));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, crash_report_to_json(report_of_size(1, kMaxUploadBytes)));
  ASSERT_EQ(uploads.entries().size(), 1u);
  EXPECT_EQ(uploads.entries().front().bytes, kMaxUploadBytes);
}

TEST(ReportUploadTest, ALongAnswerIsNotRead) {
  // The status alone settles the report's fate, so ten megabytes of answer neither turn the
  // success into a failure nor keep the report.
  HttpsServer server(R"([{"status": 201, "body": 10485760}])");
  Uploads uploads(server, 1);
  uploads.keep(upload_report(1));
  uploads.run();
  EXPECT_FALSE(uploads.in_outbox(1));
  ASSERT_EQ(uploads.entries().size(), 1u);
  EXPECT_EQ(uploads.entries().front().outcome, NetworkOutcome::ok);
}

// Waits until the server has read `count` requests.
void wait_for_requests(const HttpsServer& server, std::size_t count) {
  // The deadline turns a request that does not come into a failed assertion instead of a hang.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (server.requests().size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  // An exact comparison, so a request too many fails as well.
  ASSERT_EQ(server.requests().size(), count);
}

TEST(ReportUploadTest, AReportThatVanishesDuringAPassFailsThePass) {
  // With "hold" the server reads the request but keeps its answer back until `release`. That opens
  // a gap between sending and answering in which the test can change the folder.
  HttpsServer server(R"([{"status": 201, "hold": "go"}])");
  Uploads uploads(server, 5);
  uploads.keep(upload_report(1));
  // The task needs its own thread here: `run` would block on the held answer and leave nobody to
  // release it.
  start_upload(*uploads.reports);
  wait_for_requests(server, 1);
  // Has to happen before the release. The 201 then finds no file to remove, and that fails the
  // pass although the server took the report.
  fs::remove(*report_path(uploads.reports->crash_dir, ReportFolder::outbox, upload_id(1)));
  server.release("go");
  uploads.join();
  // The next pass found the outbox empty and completed.
  EXPECT_EQ(uploads.clock.slept, (std::vector<SideClock::Duration>{60s}));
  EXPECT_FALSE(uploads.reports->uploading.load());
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(ReportUploadTest, AReportWrittenDuringAPassIsSentByTheSameTaskFromAFreshBackoff) {
  // The first pass gets the 500, the second the held 201 for report 1, and the third the last 500
  // for report 2.
  HttpsServer server(R"([{"status": 500}, {"status": 201, "hold": "go"}, {"status": 500}])");
  Uploads uploads(server, 2);
  uploads.keep(upload_report(1));
  start_upload(*uploads.reports);
  // One task at a time.
  start_upload(*uploads.reports);
  // The second call did nothing, because the first task cannot finish before "go" is released and
  // so still holds the `uploading` flag.
  EXPECT_EQ(uploads.tasks.size(), 1u);
  // Two requests read means that report 1 is in flight, so report 2 is written in the middle of
  // the pass.
  wait_for_requests(server, 2);
  uploads.keep(upload_report(2));
  server.release("go");
  uploads.join();
  EXPECT_FALSE(uploads.in_outbox(1));
  EXPECT_TRUE(uploads.in_outbox(2));
  // 60 s after the first failure, and 60 s again after the one that followed a completed pass.
  EXPECT_EQ(uploads.clock.slept, (std::vector<SideClock::Duration>{60s, 60s}));
  // Without the reset after a completed pass, the second wait would have been 120 s.
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].body, crash_report_to_json(upload_report(2)));
}

TEST(ReportUploadTest, ReportsThatReachTheOutboxStartTheUpload) {
  // The tasks are counted, never run.
  int started = 0;
  testing::TempDir dir;
  const auto counted = [&](ConsentState consent) {
    // The running count and the consent's index keep the folders apart: the first object uses 0,
    // the later one 2.
    const fs::path folder = dir.path() / std::to_string(started) / std::to_string(consent.index());
    UploadRuntime runtime;
    runtime.spawn = [&](std::function<void()>) { ++started; };
    return std::make_shared<CrashReports>(folder / "crash.json", consent, folder / "crashes",
                                          upload_identity(), "https://127.0.0.1:1/crash", nullptr,
                                          std::move(runtime));
  };
  RecordingSink sink;
  const auto always = counted(consent::Always{});
  report_ui_error(*always, sink, "main", "TypeError", "", false);
  EXPECT_EQ(started, 1);
  // The discarded task would have cleared this flag. Left set, it would make the next start do
  // nothing, and the count would stay at 1.
  always->uploading.store(false);
  file_engine_crash(*always, sink, "main", CrashFacts{});
  EXPECT_EQ(started, 2);

  // Before the user has answered, a report goes to the held folder and starts nothing, so the
  // count stays at 2.
  const auto asked = counted(consent::NotAsked{});
  report_ui_error(*asked, sink, "main", "TypeError", "", false);
  EXPECT_EQ(started, 2);
  const auto held = list_reports(asked->crash_dir, ReportFolder::held);
  ASSERT_EQ(held.size(), 1u);
  // This answer moves the held report to the outbox, and that move starts the third upload.
  crash_answer(*asked, sink, held.front().report_id, true, false);
  EXPECT_EQ(started, 3);
  EXPECT_EQ(list_reports(asked->crash_dir, ReportFolder::outbox).size(), 1u);
}

}  // namespace
}  // namespace osmirapdf::desktop
