// Password buffers: the locked block and its bounds, the unlocked copy of a longer
// password, and ownership moving between holders.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "osmirapdf/desktop/client/secret_buffer.hpp"

namespace osmirapdf::desktop {
namespace {

bool all_zero(std::span<const char> bytes) {
  for (const char c : bytes) {
    if (c != 0) return false;
  }
  return true;
}

TEST(SecretBufferTest, BlockUpToItsSizeAndHeapCopyBeyond) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{16384}}) {
    const std::string password(size, 'p');
    const SecretBuffer buffer(password);
    EXPECT_EQ(buffer.size(), size);
    EXPECT_EQ(std::string(buffer.bytes().data(), buffer.size()), password);
    ASSERT_EQ(buffer.storage().size(), 16384u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.storage().data()) % 16384, 0u);
    EXPECT_TRUE(all_zero(buffer.storage().subspan(size)));
    // This test runs with a locked-memory allowance; the zero limit has its own check.
    if (const auto locked = buffer.locked()) {
      EXPECT_LE(locked->start, static_cast<const void*>(buffer.storage().data()));
      EXPECT_GE(locked->length, 16384u);
    }
  }
  const std::string longer(16385, 'q');
  const SecretBuffer buffer(longer);
  EXPECT_EQ(buffer.storage().size(), 16385u);
  EXPECT_FALSE(buffer.locked());
  EXPECT_EQ(std::string(buffer.bytes().data(), buffer.size()), longer);
}

TEST(SecretBufferTest, MovedBufferHasOneOwner) {
  SecretBuffer first(std::string_view("secret"));
  const char* storage = first.storage().data();
  SecretBuffer second(std::move(first));
  EXPECT_EQ(second.storage().data(), storage);
  EXPECT_EQ(first.size(), 0u);  // NOLINT(bugprone-use-after-move): moved-from is empty
  SecretBuffer third(std::string_view("other"));
  third = std::move(second);
  EXPECT_EQ(std::string(third.bytes().data(), third.size()), "secret");
}

}  // namespace
}  // namespace osmirapdf::desktop
