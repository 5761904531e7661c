/*
 * Parses and orders semantic versions and builds the program's own description from one.
 * parse_semver cuts the text from the right, build metadata first and then pre-release, and what
 * remains must be three numbers. Parse failures travel as text up to build_program_info, which
 * prints them and aborts.
 */
#include "osmirapdf/desktop/system/program_info.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "osmirapdf/syntax/ascii.hpp"

namespace osmirapdf::desktop {
namespace {

using syntax::is_digit;

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Digits only, no leading zero unless the number is zero, within 64 bits.
std::expected<std::uint64_t, std::string> numeric(std::string_view text, std::string_view what) {
  if (text.empty()) return std::unexpected(fmt::format("the {} is empty", what));
  for (const char c : text) {
    if (!is_digit(c)) return std::unexpected(fmt::format("the {} \"{}\" is not a number", what, text));
  }
  if (text.size() > 1 && text.front() == '0') {
    return std::unexpected(fmt::format("the {} \"{}\" has a leading zero", what, text));
  }
  std::uint64_t value = 0;
  // Only digits get this far, so failure means overflow: 18446744073709551615 is accepted and
  // 18446744073709551616 is not.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::unexpected(fmt::format("the {} \"{}\" is too large", what, text));
  }
  return value;
}

// Keeps empty parts so that callers can reject them: "1..2" gives "1", "" and "2", and an empty
// text gives one empty part. The parts are views into the input and must not outlive it.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? text.npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

std::expected<void, std::string> check_identifier(std::string_view identifier, std::string_view what) {
  if (identifier.empty()) return std::unexpected(fmt::format("the {} has an empty identifier", what));
  for (const char c : identifier) {
    if (!is_identifier_char(c)) {
      return std::unexpected(fmt::format("the {} identifier \"{}\" holds a character other than [0-9A-Za-z-]", what,
                                         identifier));
    }
  }
  return {};
}

// Two numbers compare by value, so 9 comes before 10, and a number comes before any text.
std::strong_ordering compare_identifiers(const SemVer::Identifier& a, const SemVer::Identifier& b) {
  const auto* an = std::get_if<std::uint64_t>(&a);
  const auto* bn = std::get_if<std::uint64_t>(&b);
  if (an != nullptr && bn != nullptr) return *an <=> *bn;
  if (an != nullptr) return std::strong_ordering::less;
  if (bn != nullptr) return std::strong_ordering::greater;
  // ASCII order, byte by byte.
  return std::get<std::string>(a).compare(std::get<std::string>(b)) <=> 0;
}

}  // namespace

// Build metadata takes no part: "1.0.0+a" and "1.0.0+b" order as equal.
std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
  if (auto order = a.major <=> b.major; order != 0) return order;
  if (auto order = a.minor <=> b.minor; order != 0) return order;
  if (auto order = a.patch <=> b.patch; order != 0) return order;
  if (a.pre_release.empty() || b.pre_release.empty()) {
    // A version without a pre-release is the later one. For "1.0.0-rc" against "1.0.0" this
    // compares false with true, which is less. Two plain releases give equal.
    return a.pre_release.empty() <=> b.pre_release.empty();
  }
  const std::size_t common = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (auto order = compare_identifiers(a.pre_release[i], b.pre_release[i]); order != 0) return order;
  }
  // When the shared identifiers are all equal, the longer list is later: "1.0.0-rc" comes before
  // "1.0.0-rc.1".
  return a.pre_release.size() <=> b.pre_release.size();
}

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  SemVer version;
  std::string_view rest = text;
  std::string_view build;
  // The plus must be cut before looking for a hyphen, since metadata may contain hyphens:
  // "1.2.3+a-b" has no pre-release. A second plus stays in the metadata and fails the character
  // check.
  if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    build = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
    for (const std::string_view identifier : split_dots(build)) {
      if (auto checked = check_identifier(identifier, "build metadata"); !checked) {
        return std::unexpected(checked.error());
      }
      version.build.emplace_back(identifier);
    }
  }
  std::string_view pre;
  // Only the first hyphen separates; later ones belong to the identifier, so "1.0.0-a-b" has the
  // single identifier "a-b".
  const std::size_t hyphen = rest.find('-');
  if (hyphen != std::string_view::npos) {
    pre = rest.substr(hyphen + 1);
    rest = rest.substr(0, hyphen);
    for (const std::string_view identifier : split_dots(pre)) {
      if (auto checked = check_identifier(identifier, "pre-release"); !checked) return std::unexpected(checked.error());
      // An all-digit identifier is stored as a number so that it compares by value. It then falls
      // under the leading-zero rule: "1.0.0-01" is refused, while "1.0.0-01a" is kept as text.
      const bool digits = identifier.find_first_not_of("0123456789") == std::string_view::npos;
      if (!digits) {
        version.pre_release.emplace_back(std::string(identifier));
        continue;
      }
      auto number = numeric(identifier, "pre-release number");
      if (!number) return std::unexpected(number.error());
      version.pre_release.emplace_back(*number);
    }
  }
  const auto core = split_dots(rest);
  if (core.size() != 3) {
    return std::unexpected(fmt::format("\"{}\" is not three dot-separated numbers before its pre-release", text));
  }
  constexpr std::string_view kNames[] = {"major version", "minor version", "patch version"};
  // Must stay in the same order as kNames, because one index picks both the field and the name
  // used in its error.
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    auto number = numeric(core[i], kNames[i]);
    if (!number) return std::unexpected(number.error());
    *fields[i] = *number;
  }
  return version;
}

ProgramInfo build_program_info(std::string_view name, std::string_view version) {
  // The text copy lives only while it is parsed.
  auto parsed = parse_semver(std::string(version));
  // The version is expected to be valid, so a bad one ends the program instead of reaching the
  // caller.
  if (!parsed) {
    std::fprintf(stderr, "the program's version does not parse: %s\n", parsed.error().c_str());
    std::abort();
  }
  return ProgramInfo{.name = std::string(name),
                     .version = std::move(*parsed),
                     .authors = "",
                     .description = kProgramDescription,
                     .package_name = kPackageName};
}

}  // namespace osmirapdf::desktop
