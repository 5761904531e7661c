#pragma once

// The settings the program's shell starts from, all built in: the program's identity
// and the security policy of its front-end pages.

#include <string_view>

namespace osmirapdf::desktop {

struct AppConfig {
  std::string_view product_name;
  std::string_view version;
  // Reverse-domain, with "desktop" as its last label; names the configuration and
  // data folders and the single-instance bus name.
  std::string_view identifier;
  // Sent as a header with every HTML page of the front end.
  std::string_view content_security_policy;
};

inline constexpr std::string_view kProductName = "Osmira PDF";
inline constexpr std::string_view kAppVersion = "0.1.0-nightly.20261205.129";
inline constexpr std::string_view kAppIdentifier = "com.osmirapdf.desktop";
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' blob: data: "
    "osmira: http://osmira.localhost; connect-src 'self' ipc: http://ipc.localhost osmira: "
    "http://osmira.localhost; worker-src 'self' blob:; font-src 'self'; object-src 'none'; frame-src "
    "'none'; base-uri 'none'; form-action 'none'";

// The built-in configuration.
AppConfig build_context();

}  // namespace osmirapdf::desktop
