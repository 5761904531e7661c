/*
 * Downloads a release's package to a file and accepts it only when its minisign signature verifies
 * with the given public key and names the release's version. download_release streams the HTTP
 * body through a chunk callback that counts bytes, reports percentages and stops at a size limit,
 * then hands the finished file to verify_package. Both verify_package overloads go through
 * verify_signed and differ only in the callback that checks the package's own bytes. Failures come
 * back as error text, and the file is returned only after the checks have passed.
 */
#include "osmirapdf/desktop/update/update_package.hpp"

#include <glib.h>
#include <sodium.h>

#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "error/log.hpp"
#include "osmirapdf/desktop/system/program_info.hpp"
#include "osmirapdf/desktop/update/update_check.hpp"

namespace osmirapdf::desktop {
namespace {

// A decoded key or signature line is two algorithm letters, this id, then the key or signature
// itself, hence the copies from offsets 2 and 2 + 8 below.
constexpr std::size_t kKeyIdBytes = 8;
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Decodes strictly: with no characters to ignore and no end pointer passed, a space, line break or
// trailing text fails the whole decode. `what` only names the input in the error.
std::expected<std::string, std::string> decode_base64(std::string_view text, std::string_view what) {
  // Room for the largest result plus one spare group, cut to the real length afterwards. The 100
  // characters of a 74-byte signature line get 100 / 4 * 3 + 3 = 78 bytes, and resize leaves 74.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::unexpected("the " + std::string(what) + " is not Base64");
  }
  out.resize(length);
  return out;
}

// The file's lines without their line ends.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, which must outlive them. A final line end adds no empty line:
  // "a\r\nb\n" gives "a" and "b".
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

struct PublicKey {
  std::array<unsigned char, kKeyIdBytes> id;
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key;
};

// `signature` covers the package, or its hash when `prehashed` is set; `global` covers `signature`
// followed by `trusted_comment`, which ties the comment to this package.
struct Signature {
  bool prehashed = false;
  std::array<unsigned char, kKeyIdBytes> id;
  std::array<unsigned char, crypto_sign_BYTES> signature;
  std::string trusted_comment;
  std::array<unsigned char, crypto_sign_BYTES> global;
};

// The key is wrapped twice: the argument is Base64 of a whole minisign key file, whose second line
// is Base64 again. That line must decode to exactly 2 + 8 + 32 = 42 bytes.
std::expected<PublicKey, std::string> read_public_key(std::string_view base64) {
  auto file = decode_base64(base64, "update public key");
  if (!file) return std::unexpected(file.error());
  const auto lines = lines_of(*file);
  if (lines.size() < 2) return std::unexpected(std::string("the update public key is not a minisign public key"));
  auto bytes = decode_base64(lines[1], "update public key");
  if (!bytes || bytes->size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES || !bytes->starts_with("Ed")) {
    return std::unexpected(std::string("the update public key is not a minisign public key"));
  }
  PublicKey key;
  std::memcpy(key.id.data(), bytes->data() + 2, kKeyIdBytes);
  std::memcpy(key.key.data(), bytes->data() + 2 + kKeyIdBytes, key.key.size());
  return key;
}

// Expects four lines: a comment that is not looked at, the signature, the trusted comment and the
// global signature. The line count is tested before any line is indexed, and further lines are
// ignored.
std::expected<Signature, std::string> read_signature(std::string_view base64) {
  auto file = decode_base64(base64, "package signature");
  if (!file) return std::unexpected(file.error());
  const auto lines = lines_of(*file);
  if (lines.size() < 4 || !lines[2].starts_with(kTrustedPrefix)) {
    return std::unexpected(std::string("the package signature is not a minisign signature"));
  }
  auto bytes = decode_base64(lines[1], "package signature");
  if (!bytes || bytes->size() != 2 + kKeyIdBytes + crypto_sign_BYTES ||
      !(bytes->starts_with("Ed") || bytes->starts_with("ED"))) {
    return std::unexpected(std::string("the package signature is not a minisign signature"));
  }
  auto global = decode_base64(lines[3], "package signature");
  if (!global || global->size() != crypto_sign_BYTES) {
    return std::unexpected(std::string("the package signature's global signature is malformed"));
  }
  Signature signature;
  // "Ed" means the package's bytes were signed directly, "ED" their hash. The two differ only in
  // case, so the comparison must stay case-sensitive.
  signature.prehashed = bytes->starts_with("ED");
  std::memcpy(signature.id.data(), bytes->data() + 2, kKeyIdBytes);
  std::memcpy(signature.signature.data(), bytes->data() + 2 + kKeyIdBytes, crypto_sign_BYTES);
  // The prefix is dropped because the global signature covers only the text after it.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::memcpy(signature.global.data(), global->data(), crypto_sign_BYTES);
  return signature;
}

std::string_view without_leading_v(std::string_view version) {
  while (version.starts_with('v')) version.remove_prefix(1);
  return version;
}

// Compares by release order when both parse, otherwise as plain text. The leading v goes first, so
// "v1.4.0" equals "1.4.0" either way.
bool same_version(std::string_view a, std::string_view b) {
  a = without_leading_v(a);
  b = without_leading_v(b);
  const auto x = parse_semver(a);
  const auto y = parse_semver(b);
  if (x && y) return release_order(*x, *y) == 0;
  return a == b;
}

using Digest = std::array<unsigned char, crypto_generichash_BYTES_MAX>;

// The digest is itself the signed message, so callers must hash to the full 64 bytes that were
// signed.
bool signs_digest(const Signature& signature, const PublicKey& key, const Digest& digest) {
  return crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data()) == 0;
}

bool signs_bytes(const Signature& signature, const PublicKey& key, std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (!signature.prehashed) {
    return crypto_sign_verify_detached(signature.signature.data(), data, bytes.size(), key.key.data()) == 0;
  }
  Digest digest{};
  crypto_generichash(digest.data(), digest.size(), data, bytes.size(), nullptr, 0);
  return signs_digest(signature, key, digest);
}

// Whether the package itself is what the signature signed: over its bytes or their
// BLAKE2b-512, as the signature says.
using MessageCheck = std::function<std::expected<bool, std::string>(const Signature&, const PublicKey&)>;

// Everything of the signature but the package's bytes, which `signed_message` checks.
std::expected<void, std::string> verify_signed(std::string_view public_key, const Release& release,
                                               const MessageCheck& signed_message) {
  // Has to come before any other libsodium call. It returns 1 when the library is already
  // initialised, so only a negative result is a failure.
  if (sodium_init() < 0) return std::unexpected(std::string("the signature library could not start"));
  auto key = read_public_key(public_key);
  if (!key) return std::unexpected(key.error());
  auto signature = read_signature(release.signature);
  if (!signature) return std::unexpected(signature.error());
  // Comparing ids gives a clear error before the package is read; a match proves nothing yet, as
  // the proof lies in the two signature checks that follow.
  if (signature->id != key->id) {
    return std::unexpected(std::string("the package was signed with another key than the updater's"));
  }
  const auto verified = signed_message(*signature, *key);
  if (!verified) return std::unexpected(verified.error());
  if (!*verified) return std::unexpected(std::string("the package's signature does not verify"));

  // The comment counts only once this second check has passed, so the check must stay ahead of the
  // version lookup. The signed message is the 64 raw signature bytes directly followed by the
  // comment.
  std::string signed_text(reinterpret_cast<const char*>(signature->signature.data()), crypto_sign_BYTES);
  signed_text += signature->trusted_comment;
  if (crypto_sign_verify_detached(signature->global.data(), reinterpret_cast<const unsigned char*>(signed_text.data()),
                                  signed_text.size(), key->key.data()) != 0) {
    return std::unexpected(std::string("the package signature's trusted comment does not verify"));
  }

  // Walks the tab-separated fields up to the first that starts with "version:". In
  // "timestamp:1\tversion:1.4.0" the second field matches and substr(8) leaves "1.4.0".
  std::string_view comment = signature->trusted_comment;
  std::optional<std::string_view> signed_version;
  while (!signed_version) {
    const std::size_t tab = comment.find('\t');
    const std::string_view field = comment.substr(0, tab);
    if (field.starts_with("version:")) signed_version = field.substr(8);
    if (tab == std::string_view::npos) break;
    comment.remove_prefix(tab + 1);
  }
  if (!signed_version) return std::unexpected(std::string("the package signature names no version"));
  // Without this, a genuinely signed package of another version would pass for the one the release
  // announces.
  if (!same_version(*signed_version, release.version)) {
    return std::unexpected("the package was signed for version " + std::string(*signed_version) + ", not " +
                           release.version);
  }
  return {};
}

}  // namespace

// Takes digits with at most one leading plus: "+12" gives 12, while "", "+" and "-1" give nullopt.
std::optional<std::uint64_t> parse_content_length(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. The maximum ends in ...1615, so a value of
    // 1844674407370955161 may still take the digit 5 but not 6.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The outer optional says whether the display must change, the inner one what to show, empty
// meaning that no percentage is known. With a total of 300, counts of 3, 4 and 5 are all 1%, so
// only the first of them is reported.
std::optional<std::optional<std::uint8_t>> DownloadProgress::add(std::uint64_t length) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // Saturates instead of wrapping, so a huge count cannot look small again to a caller comparing
  // it with a limit.
  received_ = length > kMax - received_ ? kMax : received_ + length;
  // No total, or a total of 0 that would divide by zero, means no percentage. One already shown is
  // cleared once, and later calls then report nothing.
  if (!total_ || *total_ == 0) {
    if (!shown_) return std::nullopt;
    shown_.reset();
    return std::optional<std::uint8_t>{};
  }
  const std::uint64_t product = received_ > kMax / 100 ? kMax : received_ * 100;
  // Capped at 100 because a body can run past its announced length.
  const auto percent = static_cast<std::uint8_t>(std::min<std::uint64_t>(product / *total_, 100));
  if (shown_ == percent) return std::nullopt;
  shown_ = percent;
  return shown_;
}

std::expected<void, std::string> verify_package(std::string_view public_key, const Release& release,
                                                std::string_view bytes) {
  return verify_signed(public_key, release, [bytes](const Signature& signature, const PublicKey& key) {
    return std::expected<bool, std::string>(signs_bytes(signature, key, bytes));
  });
}

std::expected<void, std::string> verify_package(std::string_view public_key, const Release& release,
                                                const PackageFile& package) {
  return verify_signed(public_key, release,
                       [&package](const Signature& signature, const PublicKey& key) -> std::expected<bool, std::string> {
                         if (!signature.prehashed) {
                           // A direct signature needs the message in one contiguous piece, so the
                           // file is mapped, and `mapped` must live until signs_bytes returns.
                           auto mapped = package.map();
                           if (!mapped) return std::unexpected(std::move(mapped).error());
                           return signs_bytes(signature, key, mapped->bytes());
                         }
                         crypto_generichash_state state;
                         // Hashes piece by piece so the package never has to be in memory whole.
                         // It must match the one-shot hash in signs_bytes: no key and the same
                         // output length, which BLAKE2b mixes into its result.
                         crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
                         auto read = package.read([&state](std::string_view piece) {
                           crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(piece.data()),
                                                     piece.size());
                           return true;
                         });
                         // Stops before the final step, so the digest of a partly read file is
                         // never compared.
                         if (!read) return std::unexpected(std::move(read).error());
                         Digest digest{};
                         crypto_generichash_final(&state, digest.data(), digest.size());
                         return signs_digest(signature, key, digest);
                       });
}

// Leaves the status at Downloading whatever the outcome; the next state is the caller's to set.
// `network` may be null, and then nothing is logged.
std::expected<PackageFile, std::string> download_release(const Release& release, std::string_view public_key,
                                                         Updates& updates, EventSink& events, HttpClient& http,
                                                         NetworkActivityLog* network,
                                                         const std::filesystem::path& folder) {
  set_update_status(updates, events, update_status::Downloading{release.version, std::nullopt});
  HttpRequest request;
  request.url = release.url;
  request.headers = release.headers;
  request.headers.push_back({"Accept", "application/octet-stream"});
  request.headers.push_back({"User-Agent", update_user_agent(updates.current_version())});
  std::optional<std::uint64_t> total;
  request.on_header = [&total](std::string_view name, std::string_view value) {
    // Header names are case-insensitive. A later Content-Length replaces an earlier one, and an
    // unreadable value leaves the total unknown.
    if (name.size() == 14 && g_ascii_strncasecmp(name.data(), "Content-Length", 14) == 0) {
      total = parse_content_length(value);
    }
  };
  const std::uint64_t cap = release.size.value_or(kMostPackageBytes);
  std::optional<DownloadProgress> progress;
  std::optional<PackageFile> file;
  // Why the body was cut off, when it was.
  std::optional<std::string> stopped;
  request.on_chunk = [&](std::string_view chunk) {
    // Created on the first chunk, because the total is known only after the headers have come in.
    if (!progress) progress.emplace(total);
    if (const auto shown = progress->add(chunk.size())) {
      set_update_status(updates, events, update_status::Downloading{release.version, *shown});
    }
    // Runs before the append, so no byte beyond the cap reaches the file. An announced total above
    // the cap stops the download at the first chunk.
    if ((total && *total > cap) || progress->received() > cap) {
      stopped = release.size ? "the package is larger than the release's " + std::to_string(cap) + " bytes"
                             : "the package is larger than the updater takes (" + std::to_string(cap) + " bytes)";
      return false;
    }
    if (auto written = file->append(chunk); !written) {
      stopped = std::move(written).error();
      return false;
    }
    return true;
  };

  // Run at once as a lambda so that each early return still passes through the activity log below.
  const auto outcome = [&]() -> std::expected<void, std::string> {
    if (cap > kMostPackageBytes) {
      return std::unexpected("the release's package is larger than the updater takes (" +
                             std::to_string(kMostPackageBytes) + " bytes)");
    }
    auto made = PackageFile::create(folder);
    if (!made) return std::unexpected(std::move(made).error());
    // Must precede the send, since on_chunk dereferences `file`.
    file.emplace(std::move(*made));
    const auto answer = http.send(request);
    if (answer && (answer->status < 200 || answer->status > 299)) {
      return std::unexpected("Download request failed with status: " + std::to_string(answer->status));
    }
    // Tested before the transport result: a stop from on_chunk also ends the transfer early, and
    // the generic messages below would hide its reason.
    if (stopped) return std::unexpected(*stopped);
    if (!answer) return std::unexpected("the download failed: " + answer.error().message);
    if (!answer->complete) return std::unexpected(std::string("the download was cut short"));
    // The cap only catches a body that is too long. With a release size of 1000, byte 1001 stops
    // the transfer, while a complete body of 999 bytes is refused here.
    if (release.size && file->size() != *release.size) {
      return std::unexpected("the package has " + std::to_string(file->size()) + " bytes, not the release's " +
                             std::to_string(*release.size));
    }
    return verify_package(public_key, release, *file);
  }();
  if (network != nullptr) {
    // On failure the log gets the bytes received, including a chunk that was refused; `progress`
    // is empty when no body arrived.
    const std::uint64_t received = progress ? progress->received() : 0;
    record_network_activity(*network, NetworkActivityKind::update_download, release.url,
                            outcome ? NetworkOutcome::ok : NetworkOutcome::failed, outcome ? file->size() : received);
  }
  if (!outcome) return std::unexpected(outcome.error());
  return std::move(*file);
}

}  // namespace osmirapdf::desktop
