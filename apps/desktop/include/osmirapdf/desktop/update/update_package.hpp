#pragma once

// The download of a release's package into memory, with its progress, and its
// minisign signature checked against the updater's public key.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "osmirapdf/desktop/commands/events.hpp"
#include "osmirapdf/desktop/network/http_client.hpp"
#include "osmirapdf/desktop/network/network_activity.hpp"
#include "osmirapdf/desktop/update/update_state.hpp"

namespace osmirapdf::desktop {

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

// The package bytes downloaded and verified, with "Downloading" statuses on the way;
// every attempt leaves one "update-download" entry.
std::expected<std::string, std::string> download_release(const Release& release, std::string_view public_key,
                                                         Updates& updates, EventSink& events, HttpClient& http,
                                                         NetworkActivityLog* network);

}  // namespace osmirapdf::desktop
