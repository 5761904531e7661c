#pragma once

// The shapes that warning payloads share, one template per shape, parameterised by
// the code. Texts in payloads are static (string literals or other texts that outlive
// every warning), so a `Warning` owns no memory.

#include <cstdint>
#include <optional>
#include <string_view>

#include "osmirapdf/cos/warning_code.hpp"

namespace osmirapdf::cos::warning {

template <WarningCode C>
struct Bare {
  static constexpr WarningCode code = C;
  friend bool operator==(const Bare&, const Bare&) = default;
};

// A finding that always names its object.
template <WarningCode C>
struct OfObject {
  static constexpr WarningCode code = C;
  std::uint32_t object = 0;
  friend bool operator==(const OfObject&, const OfObject&) = default;
};

// A finding that names its object when the raiser knows it.
template <WarningCode C>
struct MaybeObject {
  static constexpr WarningCode code = C;
  std::optional<std::uint32_t> object;
  friend bool operator==(const MaybeObject&, const MaybeObject&) = default;
};

template <WarningCode C>
struct MaybeObjectKey {
  static constexpr WarningCode code = C;
  std::optional<std::uint32_t> object;
  std::string_view key;
  friend bool operator==(const MaybeObjectKey&, const MaybeObjectKey&) = default;
};

// A content-stream finding: the offset is into the decoded stream; the object is
// known when the stream is an indirect object.
template <WarningCode C>
struct InContent {
  static constexpr WarningCode code = C;
  std::optional<std::uint32_t> object;
  std::uint64_t stream_offset = 0;
  friend bool operator==(const InContent&, const InContent&) = default;
};

template <WarningCode C>
struct OnPage {
  static constexpr WarningCode code = C;
  std::uint64_t page_index = 0;
  friend bool operator==(const OnPage&, const OnPage&) = default;
};

template <WarningCode C>
struct OnPageLimit {
  static constexpr WarningCode code = C;
  std::uint64_t page_index = 0;
  std::uint32_t limit = 0;
  friend bool operator==(const OnPageLimit&, const OnPageLimit&) = default;
};

template <WarningCode C>
struct OnPageReason {
  static constexpr WarningCode code = C;
  std::string_view reason;
  std::uint64_t page_index = 0;
  friend bool operator==(const OnPageReason&, const OnPageReason&) = default;
};

}  // namespace osmirapdf::cos::warning
