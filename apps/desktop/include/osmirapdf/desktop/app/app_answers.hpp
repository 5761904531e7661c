#pragma once

// Two answers written for the front end: the program's information (app_info) and
// what session_locate found of a remembered document.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "osmirapdf/desktop/client/engine_answers.hpp"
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

namespace locate {
// The document's file was back in place and is open again.
struct Opened {
  OpenedDocument document;
  friend bool operator==(const Opened&, const Opened&) = default;
};
// The file found is not the remembered one; `name` is shown in the question.
struct Different {
  std::string name;
  friend bool operator==(const Different&, const Different&) = default;
};
}  // namespace locate

// None when there is nothing to report.
using LocateAnswer = std::optional<std::variant<locate::Opened, locate::Different>>;

// The compact texts of the two answers.
std::string app_info_json(const AppInfo& info);
std::string locate_reply_json(const LocateAnswer& answer);

}  // namespace osmirapdf::desktop
