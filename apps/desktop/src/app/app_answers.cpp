#include "osmirapdf/desktop/app/app_answers.hpp"

#include <fmt/format.h>

#include "osmirapdf/desktop/store/json_text.hpp"
#include "osmirapdf/json/record_writer.hpp"

namespace osmirapdf::desktop {

std::string webview_version_text(std::uint32_t major, std::uint32_t minor, std::uint32_t micro) {
  return fmt::format("{}.{}.{}", major, minor, micro);
}

std::string app_info_json(const AppInfo& info) {
  json::Writer writer = reply_writer();
  json::write_record(writer, info);
  return std::move(writer).take();
}

}  // namespace osmirapdf::desktop
