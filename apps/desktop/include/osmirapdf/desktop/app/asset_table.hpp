#pragma once

// The front end's files as the program embeds them: each Brotli-compressed, found
// by its exact path, decompressed on each request into a buffer of its own, with the
// hashes of its scripts that the policy of every HTML page lists.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace osmirapdf::desktop {

struct AssetFile {
  std::string_view path;  // begins with "/"
  std::span<const std::uint8_t> stored;  // the whole Brotli stream
  std::size_t size = 0;  // decompressed
};

enum class HashKind { script, style };

// A policy source: "'sha256-" Base64 of a SHA-256 digest "'".
struct PolicyHash {
  HashKind kind = HashKind::script;
  std::string_view source;
};

// An HTML page's own hashes, beside those every page has.
struct PageHashes {
  std::string_view page;
  std::span<const PolicyHash> hashes;
};

inline constexpr std::string_view kIndexPage = "/index.html";

// Over static data, none of it copied. `files` and `pages` are sorted by path.
class AssetTable {
 public:
  AssetTable() = default;
  AssetTable(std::span<const AssetFile> files, std::span<const PolicyHash> common, std::span<const PageHashes> pages)
      : files_(files), common_(common), pages_(pages) {}

  // The decompressed bytes of exactly this path; none for any other path, or when
  // the stored stream does not decode to the recorded size.
  std::optional<std::string> lookup(std::string_view path) const;
  // Every file, its bytes still compressed, in path order.
  std::span<const AssetFile> files() const { return files_; }
  // The hashes every page has, then the page's own.
  std::vector<PolicyHash> policy_hashes(std::string_view page) const;

 private:
  std::span<const AssetFile> files_;
  std::span<const PolicyHash> common_;
  std::span<const PageHashes> pages_;
};

// The content type the file's extension names; "application/octet-stream" otherwise.
std::string_view asset_content_type(std::string_view path);

// The policy with each hash added to the end of its directive ("script-src" or
// "style-src"); a directive the policy lacks stays absent.
std::string policy_with_hashes(std::string_view policy, std::span<const PolicyHash> hashes);

// The files this program was built with (generated from the front end's build).
AssetTable embedded_front_end();

}  // namespace osmirapdf::desktop
