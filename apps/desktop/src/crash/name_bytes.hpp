#pragma once

// The narrow alphabets of names that may enter a crash report as they are.

#include <algorithm>
#include <string_view>

namespace osmirapdf::desktop {

// Whether every byte is an ASCII letter, an ASCII digit or one of `others`.
constexpr bool is_plain_name(std::string_view text, std::string_view others) {
  return std::ranges::all_of(text, [others](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           others.find(c) != std::string_view::npos;
  });
}

}  // namespace osmirapdf::desktop
