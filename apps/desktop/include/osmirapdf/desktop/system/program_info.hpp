#pragma once

// The program's own description: its name and its version as a semantic version
// (SemVer 2.0.0), ordered by that standard's precedence.

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace osmirapdf::desktop {

struct SemVer {
  // A pre-release identifier: a number, or text that is not only digits.
  using Identifier = std::variant<std::uint64_t, std::string>;

  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<Identifier> pre_release;
  // Kept, but no part of the order.
  std::vector<std::string> build;

  // Precedence: numbers, then a release above its pre-releases, then the
  // pre-release identifiers in turn (numbers below text, a shorter list first).
  friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
  friend bool operator==(const SemVer& a, const SemVer& b) { return (a <=> b) == 0; }
};

// The error names what is wrong and where.
std::expected<SemVer, std::string> parse_semver(std::string_view text);

struct ProgramInfo {
  std::string name;
  SemVer version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

inline constexpr std::string_view kProgramDescription =
    "Views, organises and edits PDF documents on Linux, with a sandboxed PDF engine.";
inline constexpr std::string_view kPackageName = "osmirapdf-desktop";
static_assert(kProgramDescription.size() == 79);

// From the built-in name and version text; a version that does not parse ends the
// program with the parse error.
ProgramInfo build_program_info(std::string_view name, std::string_view version);

// The label of the window a start opens when no session brings others back.
inline constexpr std::string_view kFirstWindow = "main";

}  // namespace osmirapdf::desktop
