/*
 * Pairs plain value types with constexpr functions, json_enum and json_record, that state their
 * JSON form, so a type and its text are changed in one place. A json::Tag argument selects the
 * overload through argument-dependent lookup, which is why a mapping must sit in a namespace
 * associated with its type. The consent variant goes to crash.json inside CrashSettings, while the
 * enums, Location and Module become parts of a Report. Nothing here locks or does I/O; the holder
 * of the consent and the report functions do that.
 */
#pragma once

// The crash reporting records of the desktop program: the stored consent, the
// settings the front end shows, the crash question, and the pieces of a report
// with the names of its value sets.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/json/record.hpp"
#include "osmirapdf/json/writer.hpp"

namespace osmirapdf::desktop {

enum class ProcessKind : std::uint8_t { main, engine, webview };
// Only the crash report knows "dev"; the update channel does not.
enum class ReportChannel : std::uint8_t { stable, beta, nightly, dev };
// `linux` works as an enumerator only in a strict ISO mode such as -std=c++23: the GNU modes of
// GCC and Clang predefine it as a macro with the value 1 on Linux, and this line would no longer
// parse.
enum class Os : std::uint8_t { macos, windows, linux };
enum class Arch : std::uint8_t { x86_64, aarch64 };

// The processor this program was built for.
#if defined(__x86_64__)
inline constexpr Arch kBuildArch = Arch::x86_64;
#elif defined(__aarch64__)
// Any third processor ends the build at the #error below. Supporting one takes a branch here, a
// value in Arch and a row in its json_enum.
inline constexpr Arch kBuildArch = Arch::aarch64;
#else
#error "a processor the crash report has no name for"
#endif
// The "from_" prefix exists because a C++ identifier cannot begin with a digit; it is not part of
// the JSON text.
enum class UptimeBucket : std::uint8_t { under_1m, from_1m_to_10m, from_10m_to_1h, over_1h };
enum class ReportRenderer : std::uint8_t { pdfium };
enum class ReportKind : std::uint8_t { panic, signal, exit, error, rejection };
// A report carries these as a list without repeats, in the order first reported: seccomp,
// landlock, seccomp becomes seccomp, landlock.
enum class SandboxLayerName : std::uint8_t {
  off,
  no_new_privs,
  seccomp,
  landlock,
  memory_limit,
  seatbelt,
  job,
  low_integrity,
  restricted_token,
};

constexpr auto json_enum(json::Tag<ProcessKind>) {
  return json::plain_enum<ProcessKind>(
      {{"main", ProcessKind::main}, {"engine", ProcessKind::engine}, {"webview", ProcessKind::webview}});
}
constexpr auto json_enum(json::Tag<ReportChannel>) {
  return json::plain_enum<ReportChannel>({{"stable", ReportChannel::stable},
                                          {"beta", ReportChannel::beta},
                                          {"nightly", ReportChannel::nightly},
                                          {"dev", ReportChannel::dev}});
}
constexpr auto json_enum(json::Tag<Os>) {
  return json::plain_enum<Os>({{"macos", Os::macos}, {"windows", Os::windows}, {"linux", Os::linux}});
}
constexpr auto json_enum(json::Tag<Arch>) {
  return json::plain_enum<Arch>({{"x86_64", Arch::x86_64}, {"aarch64", Arch::aarch64}});
}
// The texts differ from the enumerators here: from_1m_to_10m is written as "1m_to_10m". Renaming
// an enumerator leaves the reports unchanged, changing a string does not.
constexpr auto json_enum(json::Tag<UptimeBucket>) {
  return json::plain_enum<UptimeBucket>({{"under_1m", UptimeBucket::under_1m},
                                         {"1m_to_10m", UptimeBucket::from_1m_to_10m},
                                         {"10m_to_1h", UptimeBucket::from_10m_to_1h},
                                         {"over_1h", UptimeBucket::over_1h}});
}
constexpr auto json_enum(json::Tag<ReportRenderer>) {
  return json::plain_enum<ReportRenderer>({{"pdfium", ReportRenderer::pdfium}});
}
constexpr auto json_enum(json::Tag<ReportKind>) {
  return json::plain_enum<ReportKind>({{"panic", ReportKind::panic},
                                       {"signal", ReportKind::signal},
                                       {"exit", ReportKind::exit},
                                       {"error", ReportKind::error},
                                       {"rejection", ReportKind::rejection}});
}
constexpr auto json_enum(json::Tag<SandboxLayerName>) {
  return json::plain_enum<SandboxLayerName>({{"off", SandboxLayerName::off},
                                             {"no_new_privs", SandboxLayerName::no_new_privs},
                                             {"seccomp", SandboxLayerName::seccomp},
                                             {"landlock", SandboxLayerName::landlock},
                                             {"memory_limit", SandboxLayerName::memory_limit},
                                             {"seatbelt", SandboxLayerName::seatbelt},
                                             {"job", SandboxLayerName::job},
                                             {"low_integrity", SandboxLayerName::low_integrity},
                                             {"restricted_token", SandboxLayerName::restricted_token}});
}

namespace consent {
struct NotAsked : json::UnitVariant {};
// Asked once; `send` is the answer.
struct Asked {
  bool send = false;
  friend bool operator==(const Asked&, const Asked&) = default;
};
struct Always : json::UnitVariant {};

// Marked as a variant because its one key shares the object with the "state" tag that ConsentState
// adds; NotAsked and Always have no fields and need no record.
constexpr auto json_record(json::Tag<Asked>) {
  return json::record<Asked>("ConsentState::Asked", {.variant = true}, json::required("send", &Asked::send));
}
}  // namespace consent

// Tagged by the key "state"; only "asked" carries `send`.
using ConsentState = std::variant<consent::NotAsked, consent::Asked, consent::Always>;

namespace consent {
// ConsentState is only an alias of std::variant, so lookup searches the namespaces of its
// alternatives, not the one holding the alias; hence this stands in `consent`. The names go by
// position and must keep the order of the variant: Asked with send true has index 1 and gives
// "state" "asked" beside "send" true.
constexpr auto json_enum(json::Tag<ConsentState>) {
  return json::internally_tagged<ConsentState>("ConsentState", "state", {"notAsked", "asked", "always"});
}
}  // namespace consent

// The crash settings file: a file without `consent` reads as not asked.
struct CrashSettings {
  ConsentState consent = consent::NotAsked{};
  friend bool operator==(const CrashSettings&, const CrashSettings&) = default;
};

constexpr auto json_record(json::Tag<CrashSettings>) {
  return json::record<CrashSettings>("Saved", {}, json::defaulted("consent", &CrashSettings::consent));
}

// The answer of crash_settings and the payload of "crash://settings".
struct CrashSettingsState {
  bool enabled = false;
  bool available = false;
  friend bool operator==(const CrashSettingsState&, const CrashSettingsState&) = default;
};

constexpr auto json_record(json::Tag<CrashSettingsState>) {
  return json::record<CrashSettingsState>("CrashSettingsState", {},
                                          json::required("enabled", &CrashSettingsState::enabled),
                                          json::required("available", &CrashSettingsState::available));
}

// One entry of the answer of crash_question.
struct CrashQuestion {
  std::string id;
  ProcessKind process = ProcessKind::main;
  // The whole report as one JSON string, not a nested object, so its line breaks and indentation
  // reach the front end unchanged.
  std::string report;
  friend bool operator==(const CrashQuestion&, const CrashQuestion&) = default;
};

constexpr auto json_record(json::Tag<CrashQuestion>) {
  return json::record<CrashQuestion>("CrashQuestion", {}, json::required("id", &CrashQuestion::id),
                                     json::required("process", &CrashQuestion::process),
                                     json::required("report", &CrashQuestion::report));
}

// Completion keeps a location in the report only when `file` passes is_own_source_path, so other
// paths do not leave the machine.
struct Location {
  std::string file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  friend bool operator==(const Location&, const Location&) = default;
};

constexpr auto json_record(json::Tag<Location>) {
  return json::record<Location>("Location", {}, json::required("file", &Location::file),
                                json::required("line", &Location::line),
                                json::required("column", &Location::column));
}

// An entry of Report::modules; the modules of a native crash are DumpModule records under Native
// instead.
struct Module {
  std::string name;
  std::optional<std::string> version;
  std::optional<std::string> debug_id;
  friend bool operator==(const Module&, const Module&) = default;
};

// An absent version or debug_id is written as null, unlike a json::omittable key such as the
// report's "native".
constexpr auto json_record(json::Tag<Module>) {
  return json::record<Module>("Module", {}, json::required("name", &Module::name),
                              json::optional("version", &Module::version),
                              json::optional("debug_id", &Module::debug_id));
}

}  // namespace osmirapdf::desktop
