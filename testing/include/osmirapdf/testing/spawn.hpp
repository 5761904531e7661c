#pragma once

// A program started as a child of the test, with the environment of the test but
// ASAN_OPTIONS replaced, so that a crashing child's own handlers are not the
// sanitizer's.

#include <spawn.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace osmirapdf::testing {

inline pid_t spawn_with_asan_options(std::vector<std::string> args, const std::string& asan_options) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "ASAN_OPTIONS=", 13) != 0) env.emplace_back(*entry);
  }
  env.emplace_back("ASAN_OPTIONS=" + asan_options);
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  EXPECT_EQ(::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
  return child;
}

}  // namespace osmirapdf::testing
