#include "osmirapdf/desktop/session_records.hpp"

#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::desktop {

void write_json(json::Writer& writer, const Stamp& stamp) {
  writer.begin_object();
  writer.key("len");
  writer.number(stamp.len);
  writer.key("mtime");
  write_optional_number(writer, stamp.mtime);
  writer.end_object();
}

WriteResult write_json(json::Writer& writer, const TabRef& tab) {
  writer.begin_object();
  writer.key("path");
  OSMIRA_TRY_VOID(write_path(writer, tab.path));
  writer.key("stamp");
  write_json(writer, tab.stamp);
  if (tab.bookmark) {
    writer.key("bookmark");
    writer.string(*tab.bookmark);
  }
  writer.key("view");
  writer.value_sorted(tab.view);
  writer.end_object();
  return {};
}

WriteResult write_json(json::Writer& writer, const WindowRecord& window) {
  writer.begin_object();
  writer.key("label");
  writer.string(window.label);
  writer.key("tabs");
  writer.begin_array();
  for (const auto& tab : window.tabs) OSMIRA_TRY_VOID(write_json(writer, tab));
  writer.end_array();
  writer.key("active");
  write_optional_number(writer, window.active);
  writer.end_object();
  return {};
}

}  // namespace osmirapdf::desktop
