#pragma once

// The download of a release's package into a file, with its progress and a size
// cap, and its minisign signature checked against the updater's public key.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "osmirapdf/desktop/commands/events.hpp"
#include "osmirapdf/desktop/network/http_client.hpp"
#include "osmirapdf/desktop/network/network_activity.hpp"
#include "osmirapdf/desktop/update/package_file.hpp"
#include "osmirapdf/desktop/update/update_state.hpp"

namespace osmirapdf::desktop {

// The largest package taken when the manifest gives no size, and the largest size a
// manifest may give: a server that sends more is cut off rather than followed.
inline constexpr std::uint64_t kMostPackageBytes = std::uint64_t{1} << 30;

// Decimal digits, one leading "+" allowed, that fit 64 bits.
std::optional<std::uint64_t> parse_content_length(std::string_view text);

// What a download shows of its progress: a percent at most once for each whole
// value, and nothing more once the size is unknown.
class DownloadProgress {
 public:
  explicit DownloadProgress(std::optional<std::uint64_t> total) : total_(total) {}
  // The percent to show after a chunk (none inside: shown without one), or nothing.
  std::optional<std::optional<std::uint8_t>> add(std::uint64_t length);
  std::uint64_t received() const { return received_; }

 private:
  std::optional<std::uint64_t> total_;
  std::uint64_t received_ = 0;
  std::optional<std::uint8_t> shown_;
};

// The package's signature (the Base64 text of a minisign signature file) made with
// `public_key` (the Base64 text of a minisign public-key file), over the bytes or
// their BLAKE2b-512, with a trusted comment naming `version` in a "version:" field.
std::expected<void, std::string> verify_package(std::string_view public_key, const Release& release,
                                                std::string_view bytes);
// The same, read from the file: a pre-hashed signature (minisign's own kind) is
// checked as the file is read, a legacy one over the file mapped whole.
std::expected<void, std::string> verify_package(std::string_view public_key, const Release& release,
                                                const PackageFile& package);

// The package downloaded into a nameless file in `folder` and verified from it, with
// "Downloading" statuses on the way. The release's size, or kMostPackageBytes when it
// gives none, caps what is taken: an answer announced or running larger is cut off,
// and a package of another size than the release's is refused. Every attempt leaves
// one "update-download" entry; a failed one leaves no file.
std::expected<PackageFile, std::string> download_release(const Release& release, std::string_view public_key,
                                                         Updates& updates, EventSink& events, HttpClient& http,
                                                         NetworkActivityLog* network,
                                                         const std::filesystem::path& folder);

}  // namespace osmirapdf::desktop
