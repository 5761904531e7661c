#pragma once

// The payloads of the warnings the file reader raises (osmirapdf-cos), whose codes
// are listed in warnings/reader.def.

#include <cstdint>
#include <optional>
#include <string_view>

#include "osmirapdf/cos/warnings/forms.hpp"

namespace osmirapdf::cos::warning {

using MissingHeader = Bare<WarningCode::MissingHeader>;
using XrefRepaired = Bare<WarningCode::XrefRepaired>;

struct XrefstmIgnored {
  static constexpr WarningCode code = WarningCode::XrefstmIgnored;
  std::uint64_t offset = 0;  // file offset of the /XRefStm section
  friend bool operator==(const XrefstmIgnored&, const XrefstmIgnored&) = default;
};

using StreamLengthRecovered = OfObject<WarningCode::StreamLengthRecovered>;
using DictionaryKeySkipped = MaybeObject<WarningCode::DictionaryKeySkipped>;

struct StaleGeneration {
  static constexpr WarningCode code = WarningCode::StaleGeneration;
  std::uint32_t object = 0;
  std::uint16_t generation = 0;  // the generation asked for
  friend bool operator==(const StaleGeneration&, const StaleGeneration&) = default;
};

using FlateTruncated = MaybeObject<WarningCode::FlateTruncated>;
using FilterCharactersSkipped = MaybeObject<WarningCode::FilterCharactersSkipped>;
using ObjstmIndexMismatch = OfObject<WarningCode::ObjstmIndexMismatch>;
using ObjectNumberOutOfRange = OfObject<WarningCode::ObjectNumberOutOfRange>;
using AesPaddingInvalid = OfObject<WarningCode::AesPaddingInvalid>;
using PermsMismatch = Bare<WarningCode::PermsMismatch>;
using WarningsTruncated = Bare<WarningCode::WarningsTruncated>;

}  // namespace osmirapdf::cos::warning
