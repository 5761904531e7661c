/*
 * Checks which thread may change the desktop's recent list and how removals and bad paths are
 * answered. The suite sets up one data folder for all its tests, while each test takes the default
 * main context and gives it back, so a spawned thread can't own it.
 */
#include "osmirapdf/os/system_recent.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "osmirapdf/testing/corpus.hpp"

namespace osmirapdf::os {
namespace {

// The desktop's list of this test lives in a folder of its own, and the test's thread
// runs the default main context, as the program's main thread does.
class SystemRecentTest : public ::testing::Test {
 protected:
  // GLib looks up XDG_DATA_HOME once and keeps the result, so it is set before any test touches
  // the list.
  static void SetUpTestSuite() {
    data_ = new testing::TempDir();
    ::setenv("XDG_DATA_HOME", data_->path().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete data_;
    data_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(g_main_context_acquire(nullptr)); }
  void TearDown() override { g_main_context_release(nullptr); }

  static testing::TempDir* data_;
};
testing::TempDir* SystemRecentTest::data_ = nullptr;

TEST_F(SystemRecentTest, AnyOtherThreadIsRefusedBeforeGtk) {
  // Both start out as successes, so a call that left its result unset would fail the checks below.
  std::expected<void, OsRecentError> added, removed;
  std::thread([&] {
    added = add_to_os_recent("/tmp/a.pdf");
    removed = remove_from_os_recent("/tmp/a.pdf");
  }).join();
  for (const auto& refused : {added, removed}) {
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), OsRecentError::not_main_thread());
    EXPECT_EQ(refused.error().code(), "not-main-thread");
    EXPECT_EQ(refused.error().message(), "the OS's recent list can only be changed from the main thread");
  }
}

TEST_F(SystemRecentTest, RemovingAFileNeverAddedSucceedsAndARelativePathFailsWithGlibsMessage) {
  EXPECT_TRUE(remove_from_os_recent(data_->path() / "never-added.pdf").has_value());
  // Only the path is looked for in the message, which leaves GLib's wording free to change.
  for (const auto& failed : {add_to_os_recent("relative.pdf"), remove_from_os_recent("relative.pdf")}) {
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), OsRecentError::Kind::failed);
    EXPECT_NE(failed.error().message().find("relative.pdf"), std::string::npos) << failed.error().message();
  }
}

}  // namespace
}  // namespace osmirapdf::os
