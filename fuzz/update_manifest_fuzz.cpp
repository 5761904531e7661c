// Reads arbitrary bytes as an update endpoint's release manifest, and as the signature
// and the public key a package is verified with. Only the sanitizers judge: every
// malformed input is a failure of the check, never of the program.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_target.hpp"
#include "osmirapdf/desktop/update/update_check.hpp"
#include "osmirapdf/desktop/update/update_package.hpp"

namespace update_manifest_fuzz {

namespace {

// A key and a signature of "package" made with it (minisign, pre-hashed), so that
// inputs near them reach the checks past the decoding.
constexpr std::string_view kKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMjEwNUYyMkZFNUE4REZGNQpSV1QxMzZqbEwvSUZJZmhudkhsWnczdU1aQS"
    "twSEFzakVQNm55YzlxNlBia1h2c2VUK0owbjYrZwo=";

}  // namespace

OSMIRA_FUZZ_TARGET(update_manifest)(const std::uint8_t* data, std::size_t size) {
  using namespace osmirapdf::desktop;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const SemVer current = *parse_semver("1.4.0");
  if (auto release = read_release_manifest(text, current, "appimage"); release && *release) {
    (void)verify_package(kKey, **release, "package");
  }
  Release release;
  release.version = "99.0.0";
  release.signature = std::string(text);
  (void)verify_package(kKey, release, "package");
  release.signature = std::string(kKey);
  (void)verify_package(text, release, "package");
  (void)parse_content_length(text);
  return 0;
}

}  // namespace update_manifest_fuzz
