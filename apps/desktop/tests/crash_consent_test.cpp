/*
 * Checks how the crash consent is held in memory, read without waiting and saved as JSON. The lock
 * guards the value, and a reader gets no value at all when it cannot have a trustworthy one at
 * once. A save changes the value in memory even if the file cannot be written.
 */
#include "osmirapdf/desktop/crash/crash_consent.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <stdexcept>
#include <thread>

#include "log_capture.hpp"
#include "osmirapdf/testing/corpus.hpp"

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;

// The `crash` folder does not exist beforehand, so the save has to create it. The file is compared
// byte for byte, including the two-space indent and the lack of a final newline.
TEST(CrashConsentTest, SavedConsentIsStoredAndReadWithoutWaiting) {
  testing::TempDir dir;
  CrashConsentHolder holder(dir.path() / "crash" / "crash.json", consent::NotAsked{});
  EXPECT_EQ(current_consent(holder), ConsentState(consent::NotAsked{}));
  save_crash_settings(holder, consent::Asked{true});
  EXPECT_EQ(current_consent(holder), ConsentState(consent::Asked{true}));
  EXPECT_EQ(testing::read_file(holder.file()), "{\n  \"consent\": {\n    \"state\": \"asked\",\n    \"send\": true\n  }\n}");
}

TEST(CrashConsentTest, NothingWhileAnotherThreadHoldsTheLock) {
  testing::TempDir dir;
  CrashConsentHolder holder(dir.path() / "crash.json", consent::Always{});
  std::promise<void> locked, release;
  // The two promises fix the order: the lock is held before the reading and freed only after it. A
  // reading that waited for the lock would hang here.
  std::jthread holding([&] {
    auto guard = holder.lock();
    locked.set_value();
    release.get_future().wait();
  });
  locked.get_future().wait();
  EXPECT_EQ(current_consent(holder), std::nullopt);
  release.set_value();
  holding.join();
  EXPECT_EQ(current_consent(holder), ConsentState(consent::Always{}));
}

TEST(CrashConsentTest, FailedWriteKeepsTheNewConsentAndIsLogged) {
  const LogCapture log(kConsentLogTarget);
  testing::TempDir dir;
  CrashConsentHolder holder(dir.path() / "crash.json", consent::NotAsked{});
  // A directory in the file's place makes the write fail.
  fs::create_directory(holder.file());
  save_crash_settings(holder, consent::Always{});
  EXPECT_EQ(current_consent(holder), ConsentState(consent::Always{}));
  ASSERT_EQ(log.lines().size(), 1U);
  EXPECT_TRUE(log.lines()[0].starts_with("warning could not save the crash report settings: ")) << log.lines()[0];
}

// A holder that unwound leaves the consent untrusted for the reader; a save still goes.
TEST(CrashConsentTest, HolderUnwindingThroughTheLockPoisonsTheReading) {
  testing::TempDir dir;
  CrashConsentHolder holder(dir.path() / "crash.json", consent::Always{});
  try {
    // The guard is destroyed by the exception, not by a normal exit, and that marks the consent as
    // unreliable.
    auto guard = holder.lock();
    throw std::runtime_error("bug");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(current_consent(holder), std::nullopt);
  save_crash_settings(holder, consent::Asked{false});
  EXPECT_TRUE(fs::exists(holder.file()));
  // Taking the lock directly still works and shows the saved value.
  EXPECT_EQ(holder.lock().consent(), ConsentState(consent::Asked{false}));
}

}  // namespace
}  // namespace osmirapdf::desktop
