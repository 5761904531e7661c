/*
 * Asks the update endpoint whether a newer release exists and turns its answer into a Release. A
 * plan is made first, holding an address template and the install id header; the check fills the
 * template, sends the request, collects the body under a size limit and hands it to the manifest
 * reader. The results have three forms throughout: an error text, an empty optional for "nothing
 * newer", and a release. Once a request got past the client's own refusal, its outcome is recorded
 * in the network log, if there is one.
 */
#include "osmirapdf/desktop/update/update_check.hpp"

#include <glib.h>

#include <memory>
#include <utility>

#include "error/log.hpp"
#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/json/read.hpp"
#include "osmirapdf/json/record.hpp"

namespace osmirapdf::desktop {
namespace {

// A manifest larger than this is no manifest: the endpoint answers a few hundred bytes.
constexpr std::size_t kManifestLimit = std::size_t{8} << 20;

// Every field is optional because two layouts are accepted: a platforms object with one entry per
// platform, or url and signature at the top level. read_release_manifest decides which fields the
// chosen layout must have.
struct ReleaseManifest {
  std::optional<std::string> version;
  std::optional<std::string> name;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<json::Value> platforms;
  std::optional<std::string> url;
  std::optional<std::string> signature;
  std::optional<std::uint64_t> size;
};

constexpr auto json_record(json::Tag<ReleaseManifest>) {
  return json::record<ReleaseManifest>(
      "RemoteRelease", {}, json::optional("version", &ReleaseManifest::version),
      json::optional("name", &ReleaseManifest::name), json::optional("notes", &ReleaseManifest::notes),
      json::optional("pub_date", &ReleaseManifest::pub_date),
      json::optional("platforms", &ReleaseManifest::platforms), json::optional("url", &ReleaseManifest::url),
      json::optional("signature", &ReleaseManifest::signature), json::optional("size", &ReleaseManifest::size));
}

struct PackageEntry {
  std::string url;
  std::string signature;
  std::optional<std::uint64_t> size;
};

constexpr auto json_record(json::Tag<PackageEntry>) {
  return json::record<PackageEntry>("ReleaseManifestPlatform", {}, json::required("url", &PackageEntry::url),
                                    json::required("signature", &PackageEntry::signature),
                                    json::optional("size", &PackageEntry::size));
}

// The search goes on after the inserted text, so a value that contains the pattern is not replaced
// again and the loop ends. The pattern must not be empty.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Encodes control bytes and "+" alone, so "1.2.0+45" becomes "1.2.0%2B45". The cast to unsigned
// char matters: a negative char would pass the test for control bytes.
std::string percent_encode_version(std::string_view version) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : version) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '+') {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

// An address that does not parse gives a null pointer and so false. The scheme is compared without
// regard to case, and a host must be present.
bool is_https_address(const std::string& address) {
  struct UriFree {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
  };
  const std::unique_ptr<GUri, UriFree> uri(g_uri_parse(address.c_str(), G_URI_FLAGS_ENCODED, nullptr));
  return uri && g_ascii_strcasecmp(g_uri_get_scheme(uri.get()), "https") == 0 && g_uri_get_host(uri.get()) != nullptr;
}

// Build identifiers in turn: digits only compare as numbers, below any text.
std::strong_ordering build_order(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const auto numeric = [](const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
  };
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool na = numeric(a[i]);
    const bool nb = numeric(b[i]);
    // One number and one text: the number ranks lower whatever its value.
    if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
    if (na) {
      // Leading zeros do not change a number's value.
      const auto strip = [](const std::string& s) { return std::string_view(s).substr(std::min(s.find_first_not_of('0'), s.size())); };
      // The digits are compared as text, so a number of any length fits without overflow. "007"
      // and "12" become "7" and "12", and the shorter is the smaller; "0" and "000" both become
      // empty and are equal.
      const auto x = strip(a[i]);
      const auto y = strip(b[i]);
      if (x.size() != y.size()) return x.size() <=> y.size();
      if (const auto c = x <=> y; c != 0) return c;
    } else if (const auto c = a[i] <=> b[i]; c != 0) {
      return c;
    }
  }
  // Everything shared is equal, so the list with fewer identifiers ranks lower, and no build at
  // all ranks lowest.
  return a.size() <=> b.size();
}

}  // namespace

// Gives nothing when the cycle is not allowed, and asks for the install id only after that test.
// The placeholders stay in the endpoint, to be filled by check_for_release.
std::optional<CheckPlan> install_id_header(Updates& updates, UpdateChannel channel, std::optional<UpdatesOff> off,
                                           bool manual, std::string_view base_address) {
  if (!update_cycle_allowed(off, manual)) return std::nullopt;
  // "/" never occurs inside a multi-byte character, so this cuts none.
  while (base_address.ends_with('/')) base_address.remove_suffix(1);
  static constexpr auto channels = json_enum(json::Tag<UpdateChannel>{});
  CheckPlan plan;
  plan.endpoint = std::string(base_address) + "/" + std::string(channels.name(channel)) +
                  "/{{target}}/{{arch}}/{{current_version}}";
  plan.header_name = std::string(kInstallIdHeader);
  plan.header_value = updates.ensure_install_id();
  return plan;
}

std::string fill_update_address(std::string_view address, std::string_view version, std::string_view bundle) {
  const std::string encoded = percent_encode_version(version);
  std::string out(address);
  const std::pair<std::string_view, std::string_view> fills[] = {
      {"current_version", encoded}, {"target", kUpdateTarget}, {"arch", kUpdateArch}, {"bundle_type", bundle}};
  // Both spellings of the braces are filled, since an address that went through a URL encoder
  // carries %7B%7B and %7D%7D. Only upper-case hex digits match.
  for (const auto& [name, value] : fills) {
    replace_all(out, "%7B%7B" + std::string(name) + "%7D%7D", value);
  }
  for (const auto& [name, value] : fills) {
    replace_all(out, "{{" + std::string(name) + "}}", value);
  }
  return out;
}

// Build identifiers break a tie only. When the versions are otherwise equal, build 10 is newer
// than build 9, because build_order compares them as numbers.
std::strong_ordering release_order(const SemVer& a, const SemVer& b) {
  if (const auto c = a <=> b; c != 0) return c;
  return build_order(a.build, b.build);
}

// An empty optional means the offered version is equal to or older than the current one. That is
// settled before the package fields are looked at, so an old release with no package for this
// platform is not an error.
std::expected<std::optional<Release>, std::string> read_release_manifest(std::string_view text,
                                                                         const SemVer& current,
                                                                         std::string_view bundle) {
  auto tree = json::parse(text);
  if (!tree) return std::unexpected("the update response is not JSON: " + tree.error().message);
  auto manifest = json::read_value<ReleaseManifest>(*tree);
  if (!manifest) return std::unexpected("failed to deserialize update response: " + manifest.error().message);
  // A manifest without version may give it in name; the text found there must still parse as a
  // semantic version.
  const auto& version_text = manifest->version ? manifest->version : manifest->name;
  if (!version_text) return std::unexpected(std::string("failed to deserialize update response: missing field `version`"));
  auto version = parse_semver(*version_text);
  if (!version) return std::unexpected("failed to deserialize update response: " + version.error());
  // Downgrades are never offered.
  if (release_order(*version, current) != std::strong_ordering::greater) return std::optional<Release>{};

  Release release;
  release.version = *version_text;
  release.notes = manifest->notes;
  release.date = manifest->pub_date;
  // Once platforms is present it alone counts: url, signature and size at the top level are
  // ignored, even if no entry fits.
  if (manifest->platforms) {
    const json::Object* platforms = manifest->platforms->as_object();
    if (platforms == nullptr) return std::unexpected(std::string("the release's \"platforms\" is not an object"));
    const std::string base = std::string(kUpdateTarget) + "-" + std::string(kUpdateArch);
    // The key with the bundle goes first, then the plain one: for target t, arch a and bundle b,
    // "t-a-b" is tried before "t-a".
    const json::Value* entry = manifest->platforms->find(base + "-" + std::string(bundle));
    if (entry == nullptr) entry = manifest->platforms->find(base);
    if (entry == nullptr) return std::unexpected("the release has no package for the platform " + base);
    auto package = json::read_value<PackageEntry>(*entry);
    if (!package) return std::unexpected("the release's package for " + base + " is malformed: " + package.error().message);
    release.url = std::move(package->url);
    release.signature = std::move(package->signature);
    release.size = package->size;
  } else {
    if (!manifest->url) return std::unexpected(std::string("the release names no package address (\"url\")"));
    if (!manifest->signature) return std::unexpected(std::string("the release names no package signature (\"signature\")"));
    release.url = *manifest->url;
    release.signature = *manifest->signature;
    release.size = manifest->size;
  }
  release.manifest = std::move(*tree);
  return release;
}

std::string update_user_agent(std::string_view version) { return "osmirapdf-desktop/" + std::string(version); }

std::expected<std::optional<Release>, std::string> check_for_release(const CheckPlan& plan,
                                                                     const CheckSettings& settings,
                                                                     HttpClient& http, NetworkActivityLog* network) {
  const auto log = logger(kUpdateLogTarget);
  const std::string address = fill_update_address(plan.endpoint, settings.version, settings.bundle);
  // Tested on the filled address, the same text that is sent, so neither a placeholder's value nor
  // the base address can lead to a plain connection.
  if (!is_https_address(address)) return std::unexpected("the update address is not an https address: " + address);
  auto current = parse_semver(settings.version);
  if (!current) return std::unexpected("the program's version is not a semantic version: " + current.error());

  HttpRequest request;
  request.url = address;
  request.headers = {{plan.header_name, plan.header_value},
                     {"Accept", "application/json"},
                     {"User-Agent", update_user_agent(settings.version)}};
  std::string body;
  // Tells a stop made here from one made by the connection; both leave an incomplete body.
  bool too_large = false;
  request.on_chunk = [&](std::string_view chunk) {
    // Tested before appending, so the body does not grow past the limit. One that fits it exactly
    // is accepted.
    if (body.size() + chunk.size() > kManifestLimit) {
      too_large = true;
      return false;
    }
    body.append(chunk);
    return true;
  };
  const auto answer = http.send(request);
  if (!answer && answer.error().kind == HttpErrorKind::client) {
    // Refused before anything was sent.
    return std::unexpected("the update request could not be made: " + answer.error().message);
  }

  // Every outcome from here on becomes one value, so that the single record below covers them all,
  // early returns included.
  const auto judged = [&]() -> std::expected<std::optional<Release>, std::string> {
    if (!answer) return std::unexpected("the update request failed: " + answer.error().message);
    // 204 is the endpoint's way to say there is nothing newer; it has no body to parse.
    if (answer->status == 204) {
      log->debug("update endpoint returned 204 No Content");
      return std::optional<Release>{};
    }
    if (answer->status < 200 || answer->status > 299) {
      log->debug("update endpoint did not respond with a successful status code");
      return std::unexpected(std::string("Could not fetch a valid release JSON from the remote"));
    }
    // Comes before the test for completeness, so an answer stopped at the limit is reported by its
    // real cause.
    if (too_large) return std::unexpected(std::string("the update response is too large"));
    if (!answer->complete) return std::unexpected(std::string("the update response was cut short"));
    auto release = read_release_manifest(body, *current, settings.bundle);
    if (!release) {
      log->debug("{}", release.error());
      return std::unexpected(std::move(release).error());
    }
    // The release keeps the header its check was sent with. The outer test covers errors, this one
    // the empty optional, which has nothing to attach it to.
    if (*release) release->value().headers = {{plan.header_name, plan.header_value}};
    return release;
  }();
  if (network != nullptr) {
    // The endpoint is logged with its placeholders, not as the filled address. "Nothing newer"
    // counts as ok.
    record_network_activity(*network, NetworkActivityKind::update_check, plan.endpoint,
                            judged ? NetworkOutcome::ok : NetworkOutcome::failed, 0);
  }
  return judged;
}

}  // namespace osmirapdf::desktop
