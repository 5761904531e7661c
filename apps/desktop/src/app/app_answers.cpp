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

std::string locate_reply_json(const LocateAnswer& answer) {
  json::Writer writer = reply_writer();
  if (!answer) {
    writer.null();
    return std::move(writer).take();
  }
  writer.begin_object();
  writer.key("kind");
  if (const auto* opened = std::get_if<locate::Opened>(&*answer)) {
    writer.string("opened");
    writer.key("document");
    json::write_record(writer, opened->document);
  } else {
    writer.string("different");
    writer.key("name");
    writer.string(std::get<locate::Different>(*answer).name);
  }
  writer.end_object();
  return std::move(writer).take();
}

}  // namespace osmirapdf::desktop
