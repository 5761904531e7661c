// Arbitrary bytes as every text a crash report is made from: scrubbed, cut, parsed
// as a front-end stack line and as a whole stack, and read as a stored report. Every
// answer keeps within its cap, and UTF-8 in gives UTF-8 out.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz_support.hpp"
#include "fuzz_target.hpp"
#include "osmirapdf/desktop/crash/report_parts.hpp"
#include "osmirapdf/desktop/crash/scrub.hpp"
#include "osmirapdf/desktop/crash/whole_documents.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace report_text_fuzz {

namespace {

using osmirapdf::fuzz::check;
using osmirapdf::syntax::is_valid_utf8;

void check_frame(const osmirapdf::desktop::ScriptFrame& frame, bool utf8_in) {
  check(frame.file == osmirapdf::desktop::kExternalScript || osmirapdf::desktop::is_report_script_file(frame.file));
  if (frame.function) {
    check(frame.function->size() <= osmirapdf::desktop::kFrameFunctionLimit);
    check(!utf8_in || is_valid_utf8(*frame.function));
  }
}

}  // namespace

OSMIRA_FUZZ_TARGET(report_text)(const std::uint8_t* data, std::size_t size) {
  namespace d = osmirapdf::desktop;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool utf8_in = is_valid_utf8(text);

  const std::string scrubbed = d::scrub(std::string(text));
  check(is_valid_utf8(scrubbed));
  const std::string cut = d::scrub_cut(std::string(text));
  check(cut.size() <= d::kFrameFunctionLimit && is_valid_utf8(cut));
  check(d::report_module_name(text).size() <= 64);

  if (const auto frame = d::parse_stack_line(text)) check_frame(*frame, utf8_in);
  // The first byte picks the flag, the rest is the name and the stack.
  const auto facts = d::classify_ui_error(text.substr(0, text.find('\n')), text, !text.empty() && text[0] & 1);
  check(facts.frames.size() <= d::kMaxReportFrames);
  for (const auto& frame : facts.frames) check_frame(std::get<d::ScriptFrame>(frame), utf8_in);

  if (const auto report = d::parse_crash_report(text)) (void)d::crash_report_json(*report);
  return 0;
}

}  // namespace report_text_fuzz
