/*
 * Starts a Python script as a child process and talks to it only through files in a temporary
 * directory and over the network. The constructor blocks until the child has written its port, so
 * the URLs can be used once the object exists. Recorded requests and the connection count are read
 * from disk afresh at each call, so a test sees what had been written by that moment. The
 * destructor stops the child and waits for it before the directory object goes.
 */
#pragma once

// The end-to-end tests' HTTPS server (tests/e2e/test_server.py) as a child of a C++
// test: it listens on 127.0.0.1 with a certificate of its own, answers the scripted
// statuses in turn and records every request it read.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/testing/corpus.hpp"

extern char** environ;

namespace osmirapdf::desktop {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
  std::string body;
};

class HttpsServer {
 public:
  // `answers`: the JSON list of the script's answers (see test_server.py).
  explicit HttpsServer(std::string answers = "[]") {
    const std::string script = std::string(OSMIRA_DESKTOP_SOURCE_DIR) + "/tests/e2e/test_server.py";
    std::vector<std::string> args = {"python3", script, dir_.path().string(), std::move(answers)};
    // These pointers lead into the strings of args, so args must not grow or change between here
    // and the spawn. The list must end with a null pointer.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    EXPECT_EQ(::posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), environ), 0);
    // The port file is the sign that the child is ready. It is looked for every 20 ms, for up to
    // 60 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(dir_.path() / "port") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    port_ = testing::read_file(dir_.path() / "port");
    EXPECT_FALSE(port_.empty()) << "the test server did not start";
  }
  ~HttpsServer() {
    // The guard matters because kill with pid 0 would signal the whole process group, the test
    // itself included.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  // A copy would signal and wait for the same child a second time.
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  const std::string& port() const { return port_; }
  std::string url(std::string_view path = "/crash") const { return "https://127.0.0.1:" + port_ + std::string(path); }
  std::string plain_url(std::string_view path = "/crash") const {
    return "http://127.0.0.1:" + port_ + std::string(path);
  }
  std::filesystem::path ca_file() const { return dir_.path() / "cert.pem"; }
  // Lets an answer scripted with {"hold": name} go.
  void release(std::string_view name) const { testing::write_file(dir_.path() / name, ""); }

  std::vector<RecordedRequest> requests() const {
    std::vector<RecordedRequest> found;
    const std::filesystem::path file = dir_.path() / "requests.jsonl";
    if (!std::filesystem::exists(file)) return found;
    const std::string text = testing::read_file(file);
    std::size_t start = 0;
    // Only text closed by a newline is parsed. With "A\nB" the loop yields A, then finds no
    // newline from offset 2 and leaves B for a later call.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      auto line = json::parse(std::string_view(text).substr(start, end - start));
      if (!line) {
        ADD_FAILURE() << "a recorded request that is not JSON";
        continue;
      }
      // Relies on the key being present with a text value.
      const auto field = [&](std::string_view key) { return std::string(line->find(key)->as_text()->view()); };
      RecordedRequest request{field("method"), field("path"), {}, field("body")};
      for (const json::Value& pair : *line->find("headers")->as_array()) {
        const auto& both = *pair.as_array();
        request.headers.emplace_back(both[0].as_text()->view(), both[1].as_text()->view());
      }
      found.push_back(std::move(request));
    }
    return found;
  }
  // Connections accepted, whether or not a request came over them.
  std::size_t connections() const {
    const std::filesystem::path file = dir_.path() / "connections";
    if (!std::filesystem::exists(file)) return 0;
    const std::string text = testing::read_file(file);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }

 private:
  // Members are destroyed after the destructor body, so the directory object outlives the child
  // that writes into it.
  testing::TempDir dir_;
  pid_t pid_ = 0;
  std::string port_;
};

}  // namespace osmirapdf::desktop
