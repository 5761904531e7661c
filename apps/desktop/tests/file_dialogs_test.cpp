// What a save dialog's address stands for: a local file, or nothing the program can
// write to.

#include "osmirapdf/desktop/open/file_dialogs.hpp"

#include <gtest/gtest.h>

namespace osmirapdf::desktop {
namespace {

TEST(FileDialogsTest, OnlyAFileAddressOfThisMachineNamesALocalPath) {
  const struct {
    std::string_view uri;
    std::optional<std::string> path;
  } cases[] = {
      {"file:///tmp/Report.pdf", "/tmp/Report.pdf"},
      {"file://localhost/home/a/b%20c.pdf", "/home/a/b c.pdf"},
      {"FILE://LOCALHOST/x.pdf", "/x.pdf"},
      // Names need not be UTF-8.
      {"file:///tmp/caf%E9.pdf", "/tmp/caf\xe9.pdf"},
      {"file://server/share/x.pdf", std::nullopt},
      {"sftp://host/home/x.pdf", std::nullopt},
      {"https://example.com/x.pdf", std::nullopt},
      // An escaped separator or NUL would name another file.
      {"file:///tmp/a%2Fb.pdf", std::nullopt},
      {"file:///tmp/a%00b.pdf", std::nullopt},
      {"file:relative.pdf", std::nullopt},
      {"not an address", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    const auto path = local_path_of_uri(c.uri);
    if (c.path) {
      ASSERT_TRUE(path.has_value()) << app_error_text(path.error());
      EXPECT_EQ(path->native(), *c.path);
    } else {
      ASSERT_FALSE(path.has_value()) << path->native();
      EXPECT_EQ(path.error(), DesktopError(desktop_error::Internal{"URL is not a valid path"}));
    }
  }
}

}  // namespace
}  // namespace osmirapdf::desktop
