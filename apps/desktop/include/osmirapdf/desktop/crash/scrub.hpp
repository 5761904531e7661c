#pragma once

// What a crash report may say in words. Every text that goes into a report passes
// through `scrub`, which replaces paths, document file names, e-mail addresses and
// long numbers with fixed tokens, so that a report tells what failed without telling
// whose files were open; module names enter only when they fit a narrow alphabet.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace osmirapdf::desktop {

// The byte limits of report texts, each cut on a character boundary.
inline constexpr std::size_t kReportReasonLimit = 1024;
inline constexpr std::size_t kFrameFunctionLimit = 256;
inline constexpr std::size_t kNativeReasonLimit = 128;

// What a whole text becomes when a rule cannot finish on it within its limits.
inline constexpr std::string_view kScrubbedWhole = "<text>";
inline constexpr std::string_view kUnknownModule = "<unknown>";

struct ScrubRule {
  std::string_view pattern;  // PCRE2 syntax, matched with Unicode classes
  std::string_view replacement;
};

// Applied in this order, each over the output of the ones before: a path that ends
// in a document name is gone as a path before the file-name rule looks.
inline constexpr std::array<ScrubRule, 8> kScrubRules{{
    {R"((?i)file:[^"'<>\n]*)", "<path>"},                          // file URLs
    {R"(\\\\[^\s\\"'<>]+\\[^"'<>\n]*)", "<path>"},                 // network paths
    {R"((?i)\b[a-z]:[\\/][^"'<>\n]*)", "<path>"},                  // drive paths
    {R"(~[\\/][^"'<>\n]*)", "<path>"},                             // the home folder
    {R"([^\s"'<>]*[/\\][^/\\"'<>\n]+[/\\][^"'<>\n]*)", "<path>"},  // two separators
    {R"((?i)[^\s"'<>]+\.(pdf|fdf|xfdf)\b)", "<file>"},             // document names
    {R"([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,})", "<email>"},
    {R"(\b\d{6,}\b)", "<number>"},
}};

// The text with every rule applied; the very string passed in when no rule matched.
// Bytes that are not UTF-8 are first replaced by U+FFFD, so the result always is.
// A text that a rule cannot finish within its match limits becomes kScrubbedWhole.
[[nodiscard]] std::string scrub(std::string text);

// The longest start of the text of at most `limit` bytes that splits no character.
[[nodiscard]] std::string cut_text(std::string text, std::size_t limit);

// `scrub`, then cut to kFrameFunctionLimit: the function names of every frame.
[[nodiscard]] std::string scrub_cut(std::string text);

// The name unchanged when it is 1 to 64 ASCII letters, digits, '+', '-', '.' or
// '_'; kUnknownModule otherwise (a path, a space, an empty or a long name).
[[nodiscard]] std::string report_module_name(std::string_view name);

// Whether a front-end script may be named in a report: a file directly under
// "assets/" whose name is ASCII letters, digits, '.', '_' and '-' ending in ".js" or
// ".mjs", given relative to the front end's origin.
[[nodiscard]] bool is_report_script_file(std::string_view path);

}  // namespace osmirapdf::desktop
