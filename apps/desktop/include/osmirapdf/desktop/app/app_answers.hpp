#pragma once

// The program's information (app_info) as written for the front end.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "osmirapdf/desktop/crash/crash_records.hpp"
#include "osmirapdf/json/record.hpp"
#include "osmirapdf/json/writer.hpp"

namespace osmirapdf::desktop {

// The processor this program was built for, under the name the crash report uses.
inline constexpr std::string_view kBuildArchName = kBuildArch == Arch::x86_64 ? "x86_64" : "aarch64";

struct AppInfo {
  std::string version;
  std::string os = "linux";
  std::string arch = std::string(kBuildArchName);
  // The web view library's version as "major.minor.micro"; none when unknown.
  std::optional<std::string> webview_version;
  friend bool operator==(const AppInfo&, const AppInfo&) = default;
};

constexpr auto json_record(json::Tag<AppInfo>) {
  return json::record<AppInfo>("AppInfo", {}, json::required("version", &AppInfo::version),
                               json::required("os", &AppInfo::os), json::required("arch", &AppInfo::arch),
                               json::optional("webviewVersion", &AppInfo::webview_version));
}

// "major.minor.micro".
std::string webview_version_text(std::uint32_t major, std::uint32_t minor, std::uint32_t micro);

// The compact text of the answer.
std::string app_info_json(const AppInfo& info);

}  // namespace osmirapdf::desktop
