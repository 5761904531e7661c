#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"

namespace osmirapdf::testing {
namespace {

namespace fs = std::filesystem;

// The cache folder of one test, and the one it replaced put back after.
class KeptFileTest : public ::testing::Test {
 protected:
  KeptFileTest() {
    if (const char* before = std::getenv("OSMIRA_ORACLE_CACHE")) before_ = before;
    ::setenv("OSMIRA_ORACLE_CACHE", cache_.path().c_str(), 1);
  }
  ~KeptFileTest() override {
    if (before_) {
      ::setenv("OSMIRA_ORACLE_CACHE", before_->c_str(), 1);
    } else {
      ::unsetenv("OSMIRA_ORACLE_CACHE");
    }
  }

  const TempDir cache_;
  std::optional<std::string> before_;
};

// A kept file's folder can already hold other files: the same bytes kept under another
// name, or what a tool wrote beside a file that a pruned cache has since lost.
TEST_F(KeptFileTest, BytesAreKeptUnderEveryNameAskedAndAgainAfterTheirFileIsGone) {
  const std::string bytes = "%PDF-1.7\nsome bytes\n";
  const fs::path first = kept_file(bytes, "a.pdf");
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(read_file(first), bytes);

  const fs::path second = kept_file(bytes, "b.pdf");
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second.parent_path(), first.parent_path());
  EXPECT_EQ(read_file(second), bytes);

  fs::remove(first);
  const fs::path again = kept_file(bytes, "a.pdf");
  EXPECT_EQ(again, first);
  EXPECT_EQ(read_file(again), bytes);
  EXPECT_EQ(kept_file(bytes, "a.pdf"), first);
}

}  // namespace
}  // namespace osmirapdf::testing
