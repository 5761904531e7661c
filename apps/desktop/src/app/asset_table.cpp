/*
 * Serves the front end's embedded files and fits the content security policy to each page. Files
 * are stored Brotli-compressed and decoded afresh on each lookup, while the hashes for a page are
 * the common ones followed by its own. The caller passes those hashes to policy_with_hashes to get
 * the policy text for that page.
 */
#include "osmirapdf/desktop/app/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace osmirapdf::desktop {
namespace {

// Binary search, so items must be sorted ascending by the same field that is searched. An empty
// span or an absent key gives null.
template <typename Item>
const Item* find_by(std::span<const Item> items, std::string_view key, std::string_view Item::*field) {
  const auto found = std::lower_bound(items.begin(), items.end(), key,
                                      [field](const Item& item, std::string_view wanted) { return item.*field < wanted; });
  return found != items.end() && (*found).*field == key ? &*found : nullptr;
}

}  // namespace

std::optional<std::string> AssetTable::lookup(std::string_view path) const {
  const AssetFile* file = find_by(files_, path, &AssetFile::path);
  if (file == nullptr) return std::nullopt;
  std::string bytes(file->size, '\0');
  // In and out value: the decoder reads the room available here and writes back the number of
  // bytes produced.
  std::size_t decoded = bytes.size();
  auto* out = reinterpret_cast<std::uint8_t*>(bytes.data());
  // A stream that is damaged, truncated or longer than recorded decodes to nothing.
  if (BrotliDecoderDecompress(file->stored.size(), file->stored.data(), &decoded, out) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != file->size) {
    return std::nullopt;
  }
  return bytes;
}

std::vector<PolicyHash> AssetTable::policy_hashes(std::string_view page) const {
  std::vector<PolicyHash> hashes(common_.begin(), common_.end());
  if (const PageHashes* own = find_by(pages_, page, &PageHashes::page)) {
    hashes.insert(hashes.end(), own->hashes.begin(), own->hashes.end());
  }
  return hashes;
}

// The match is on the end of the path and is case-sensitive; an unlisted extension falls back to
// plain bytes.
std::string_view asset_content_type(std::string_view path) {
  struct Type {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html"},  {".js", "text/javascript"}, {".css", "text/css"},   {".woff2", "font/woff2"},
      {".svg", "image/svg+xml"}, {".png", "image/png"},    {".json", "application/json"}, {".wasm", "application/wasm"},
  };
  for (const Type& type : kTypes) {
    if (path.ends_with(type.extension)) return type.type;
  }
  return "application/octet-stream";
}

// Copies the policy directive by directive and appends each hash to the directive of its kind.
// With one script hash H, "default-src 'self'; script-src 'self'" becomes "default-src 'self';
// script-src 'self' H". A policy without the matching directive comes back unchanged.
std::string policy_with_hashes(std::string_view policy, std::span<const PolicyHash> hashes) {
  std::string amended;
  std::size_t start = 0;
  while (start < policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    const std::string_view directive = policy.substr(start, end - start);
    amended += directive;
    const std::size_t first = directive.find_first_not_of(' ');
    const std::string_view name = first == std::string_view::npos ? std::string_view() : directive.substr(first);
    for (const PolicyHash& hash : hashes) {
      const std::string_view wanted = hash.kind == HashKind::script ? "script-src" : "style-src";
      // The name must end here or at a space, so "script-src-elem" does not count as "script-src".
      if (name.starts_with(wanted) && (name.size() == wanted.size() || name[wanted.size()] == ' ')) {
        amended += ' ';
        amended += hash.source;
      }
    }
    if (end < policy.size()) amended += ';';
    start = end + 1;
  }
  return amended;
}

}  // namespace osmirapdf::desktop
