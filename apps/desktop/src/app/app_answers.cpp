#include "osmirapdf/desktop/app_answers.hpp"

#include <fmt/format.h>

#include "osmirapdf/json/record_writer.hpp"

namespace osmirapdf::desktop {
namespace {

// Both answers are short: one allocation holds them.
constexpr std::size_t kAnswerRoom = 128;

json::Writer answer_writer() {
  std::string buffer;
  buffer.reserve(kAnswerRoom);
  return json::Writer(json::Layout::compact, std::move(buffer));
}

}  // namespace

std::string webview_version_text(std::uint32_t major, std::uint32_t minor, std::uint32_t micro) {
  return fmt::format("{}.{}.{}", major, minor, micro);
}

std::string app_info_json(const AppInfo& info) {
  json::Writer writer = answer_writer();
  json::write_record(writer, info);
  return std::move(writer).take();
}

std::string locate_answer_json(const LocateAnswer& answer) {
  json::Writer writer = answer_writer();
  if (!answer) {
    writer.null();
    return std::move(writer).take();
  }
  writer.begin_object();
  writer.key("kind");
  if (const auto* opened = std::get_if<locate::Opened>(&*answer)) {
    writer.string("opened");
    writer.key("document");
    write_json(writer, opened->document);
  } else {
    writer.string("different");
    writer.key("name");
    writer.string(std::get<locate::Different>(*answer).name);
  }
  writer.end_object();
  return std::move(writer).take();
}

}  // namespace osmirapdf::desktop
