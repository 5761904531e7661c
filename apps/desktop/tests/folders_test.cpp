/*
 * Checks that Folders gives every grant a new number and resolves it just for the window it was
 * given to. One counter serves all windows, also when threads grant at once.
 */
#include "osmirapdf/desktop/folders/folders.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace osmirapdf::desktop {
namespace {

const DesktopError kNoSuchFolder = desktop_error::Internal{"no such folder in this window"};

TEST(FoldersTest, AGrantServesOnlyTheWindowItWasGivenTo) {
  Folders folders;
  EXPECT_EQ(folders.grant_folder("main", "/home/u/a"), 1u);
  EXPECT_EQ(folders.grant_folder("doc-2", "/home/u/b"), 2u);
  EXPECT_EQ(folders.folder_path("main", 1), std::filesystem::path("/home/u/a"));
  EXPECT_EQ(folders.folder_path("doc-2", 2), std::filesystem::path("/home/u/b"));
  EXPECT_EQ(folders.folder_path("doc-2", 1).error(), kNoSuchFolder);
  // The trailing space makes this another window: labels are compared exactly.
  EXPECT_EQ(folders.folder_path("main ", 1).error(), kNoSuchFolder);
  EXPECT_EQ(folders.folder_path("main", 3).error(), kNoSuchFolder);
  EXPECT_EQ(folders.folder_path("main", 0).error(), kNoSuchFolder);
  // The same folder granted again is a new number.
  EXPECT_EQ(folders.grant_folder("main", "/home/u/a"), 3u);
}

TEST(FoldersTest, GrantsFromManyThreadsGetDistinctNumbers) {
  Folders folders;
  std::vector<std::thread> threads;
  std::vector<std::vector<std::uint32_t>> ids(8);
  for (std::size_t t = 0; t < ids.size(); ++t) {
    threads.emplace_back([&, t] {
      // Each thread fills its own inner vector and the outer one is not resized, so the test needs
      // no lock.
      for (int i = 0; i < 100; ++i) ids[t].push_back(folders.grant_folder("w" + std::to_string(t), "/f"));
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::uint32_t> all;
  for (std::size_t t = 0; t < ids.size(); ++t) {
    for (std::uint32_t id : ids[t]) {
      all.insert(id);
      EXPECT_TRUE(folders.folder_path("w" + std::to_string(t), id));
    }
  }
  EXPECT_EQ(all.size(), 800u);
  // 800 distinct numbers with 800 as the highest: counting from 1, none was skipped or given
  // twice.
  EXPECT_EQ(*all.rbegin(), 800u);
}

}  // namespace
}  // namespace osmirapdf::desktop
