/*
 * Builds the application's configuration from constants and from values that the build must define
 * as macros. A missing macro or a constant of unexpected length stops compilation, while an
 * unparsable development server address aborts at run time. build_app_config puts the pieces
 * together, with the updater's settings nested as JSON under the plugins.
 */
#include "osmirapdf/desktop/system/app_config.hpp"

#include <glib.h>

#include <cstdio>
#include <cstdlib>


#ifndef OSMIRA_UPDATE_HOST
#error "the build names the update host"
#endif
#ifndef OSMIRA_UPDATE_PUBLIC_KEY
#error "the build names the update public key"
#endif
#ifndef OSMIRA_SITE_ADDRESS
#error "the build names the web site's address"
#endif
#ifndef OSMIRA_UPDATE_BUNDLE
#error "the build names the update package kind"
#endif

namespace osmirapdf::desktop {
namespace {

// These lengths pin the constants, so changing the identifier, the policy or the key to one of
// another size means updating the number here as well.
static_assert(kAppIdentifier.size() == 21 && kAppIdentifier.ends_with("desktop"));
static_assert(kContentSecurityPolicy.size() == 325);
static_assert(std::string_view(OSMIRA_UPDATE_PUBLIC_KEY).size() == 152);

ParsedUrl parse_development_server(std::string_view text) {
  GError* error = nullptr;
  // With a null result GLib has filled in error, which is why its message can be read and must
  // then be freed.
  GUri* uri = g_uri_parse(std::string(text).c_str(), G_URI_FLAGS_NONE, &error);
  if (uri == nullptr) {
    std::fprintf(stderr, "the development server address does not parse: %s\n", error->message);
    g_error_free(error);
    std::abort();
  }
  ParsedUrl parsed{.scheme = g_uri_get_scheme(uri),
                   .host = g_uri_get_host(uri) != nullptr ? g_uri_get_host(uri) : "",
                   .port = std::nullopt,
                   .path = g_uri_get_path(uri)};
  // GLib reports an absent port as -1. That and 0 both leave the field empty, while 8080 is stored
  // as 8080.
  if (const int port = g_uri_get_port(uri); port > 0) parsed.port = static_cast<std::uint16_t>(port);
  // The getters return memory owned by the URI, so the reference is dropped only after the fields
  // have been filled.
  g_uri_unref(uri);
  return parsed;
}

json::Value text(std::string_view value) { return json::Value(json::Text(value)); }

// Wraps a value in an object with one key; member("installMode", text("passive")) is an object
// whose only entry is installMode.
json::Value member(std::string_view key, json::Value value) {
  return json::Value(json::Object{json::Member{json::Text(key), std::move(value)}});
}

json::Value updater_settings() {
  json::Object updater;
  // The slash is supplied here, so a host "h" and a template "t" give "h/t".
  const std::string endpoint = std::string(update_host()) + "/" + std::string(kUpdatePathTemplate);
  updater.push_back({json::Text("endpoints"), json::Value(json::Array{text(endpoint)})});
  updater.push_back({json::Text("pubkey"), text(update_public_key())});
  updater.push_back({json::Text("requireSignedVersion"), json::Value(true)});
  updater.push_back({json::Text("windows"), member("installMode", text("passive"))});
  return member("updater", json::Value(std::move(updater)));
}

}  // namespace

std::string_view update_host() { return OSMIRA_UPDATE_HOST; }
std::string_view update_public_key() { return OSMIRA_UPDATE_PUBLIC_KEY; }
std::string_view update_bundle() { return OSMIRA_UPDATE_BUNDLE; }
std::string_view site_address() { return OSMIRA_SITE_ADDRESS; }

AppConfig build_app_config() {
  AppConfig config;
  config.product_name = kProductName;
  config.version = kAppVersion;
  config.identifier = kAppIdentifier;
  config.content_security_policy = kContentSecurityPolicy;
  config.capabilities = {"main"};
  config.pattern = "brownfield";
  config.development_server = parse_development_server(kDevelopmentServer);
  config.front_end_folder = "../dist";
  config.bundle = BundleSettings{
      .icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"},
      .licence_file = "../../../LICENSE-MIT",
      .external_programs = {"binaries/osmirapdf-desktop-engine"},
      .ios_minimum_system_version = "15.0"};
  config.plugins = updater_settings();
  return config;
}

}  // namespace osmirapdf::desktop
