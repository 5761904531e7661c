#pragma once

// The settings the program's shell starts from, all built in: identity, the
// application's windows and security, where the front end comes from, packaging and
// the updater's settings. Built once at start-up and never changed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/json/value.hpp"

namespace osmirapdf::desktop {

// A URL as GLib parsed it.
struct ParsedUrl {
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;
  std::string path;
};

struct AssetProtocol {
  bool enabled = false;
  std::vector<std::string> allowed_paths;
};

struct BundleSettings {
  std::vector<std::string_view> icons;
  std::string_view licence_file;
  std::vector<std::string_view> external_programs;
  std::string_view ios_minimum_system_version;
};

struct AppConfig {
  std::string_view product_name;
  std::string_view version;
  // Reverse-domain, with "desktop" as its last label; names the configuration and
  // data folders and the single-instance bus name.
  std::string_view identifier;

  // The program opens every window itself; the shell creates none.
  std::vector<std::string> windows;
  // Sent as a header with every HTML page of the front end, with the embedded
  // scripts' hashes added to "script-src".
  std::string_view content_security_policy;
  std::optional<std::string_view> development_content_security_policy;
  bool freeze_prototype = true;
  bool disable_policy_amendment = false;
  AssetProtocol asset_protocol;
  // The page calls the shell directly, with no isolating frame between them.
  std::string_view pattern;
  std::vector<std::string_view> capabilities;

  // Never loaded: the program has no development mode, so that no other process on
  // that port can take the front end's place and its commands.
  ParsedUrl development_server;
  std::string_view front_end_folder;

  BundleSettings bundle;
  // One member, "updater", with its four settings in the order of their names.
  json::Value plugins;
};

inline constexpr std::string_view kProductName = "Osmira PDF";
inline constexpr std::string_view kAppVersion = "0.1.0-nightly.20261205.129";
inline constexpr std::string_view kAppIdentifier = "com.osmirapdf.desktop";
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' blob: data: "
    "osmira: http://osmira.localhost; connect-src 'self' ipc: http://ipc.localhost osmira: "
    "http://osmira.localhost; worker-src 'self' blob:; font-src 'self'; object-src 'none'; frame-src "
    "'none'; base-uri 'none'; form-action 'none'";
inline constexpr std::string_view kDevelopmentServer = "http://localhost:1420/";
inline constexpr std::string_view kUpdatePathTemplate = "beta/{{target}}/{{arch}}/{{current_version}}";

// The update host ("https://" and a host, no path) and the minisign public key (the
// Base64 text of its two-line file), as the build set them.
std::string_view update_host();
std::string_view update_public_key();
// The maker's web site ("https://" and a host, no path), home of the privacy page,
// the release notes and the download page.
std::string_view site_address();
// The package kind the build was made as ("appimage", "deb", "rpm" or "unknown").
std::string_view update_bundle();

// The built-in configuration. A development server address that does not parse ends
// the program with the parse error.
AppConfig build_app_config();

}  // namespace osmirapdf::desktop
