#pragma once

// Sizes and field offsets of the minidump records, shared by the reader and the
// writer so that both speak exactly one layout. Every record is packed and little
// endian.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace osmirapdf::crash::minidump::layout {

inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kDirectoryEntrySize = 12;
inline constexpr std::size_t kThreadSize = 48;
inline constexpr std::size_t kModuleSize = 108;
inline constexpr std::size_t kMemoryDescriptorSize = 16;
inline constexpr std::size_t kMemory64DescriptorSize = 16;
inline constexpr std::size_t kExceptionStreamSize = 168;
inline constexpr std::size_t kSystemInfoSize = 56;
inline constexpr std::size_t kMiscInfoSize = 24;
inline constexpr std::size_t kBreakpadInfoSize = 12;
inline constexpr std::size_t kFixedFileInfoSize = 52;
inline constexpr std::size_t kAmd64ContextSize = 1232;

// Field offsets of the x86-64 context record.
inline constexpr std::size_t kContextFlags = 48;
inline constexpr std::size_t kContextMxCsr = 52;
inline constexpr std::size_t kContextSegments = 56;  // cs, ds, es, fs, gs, ss
inline constexpr std::size_t kContextEflags = 68;
inline constexpr std::size_t kContextRax = 120;  // rax ... r15 in the record's order
inline constexpr std::size_t kContextRip = 248;
inline constexpr std::size_t kContextFloatSave = 256;

inline constexpr std::uint32_t kContextAmd64 = 0x00100000;
inline constexpr std::uint32_t kContextCpuMask = 0xffffff00;
// Control, integer, segment and floating-point registers.
inline constexpr std::uint32_t kContextAmd64Full = kContextAmd64 | 0x1 | 0x2 | 0x4 | 0x8;

inline constexpr std::uint32_t kFixedFileInfoSignature = 0xfeef04bd;
inline constexpr std::uint32_t kFixedFileInfoVersion = 0x00010000;
inline constexpr std::uint32_t kCodeViewPdb70 = 0x53445352;  // "RSDS"
inline constexpr std::uint32_t kCodeViewPdb20 = 0x3031424e;  // "NB10"

// Little-endian loads from a view the caller has checked to be long enough.
inline std::uint16_t load16(std::string_view bytes, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline std::uint32_t load32(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(load16(bytes, at)) |
         static_cast<std::uint32_t>(load16(bytes, at + 2)) << 16;
}
inline std::uint64_t load64(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint64_t>(load32(bytes, at)) |
         static_cast<std::uint64_t>(load32(bytes, at + 4)) << 32;
}

// The fields of one record, in the dump's byte order. `bytes` has been checked to
// hold the record whole before any field is read.
struct Fields {
  std::string_view bytes;
  bool swapped = false;

  std::uint16_t u16(std::size_t at) const {
    const std::uint16_t value = load16(bytes, at);
    return swapped ? static_cast<std::uint16_t>(value >> 8 | value << 8) : value;
  }
  std::uint32_t u32(std::size_t at) const {
    const std::uint32_t value = load32(bytes, at);
    return swapped ? __builtin_bswap32(value) : value;
  }
  std::uint64_t u64(std::size_t at) const {
    const std::uint64_t value = load64(bytes, at);
    return swapped ? __builtin_bswap64(value) : value;
  }
};

}  // namespace osmirapdf::crash::minidump::layout
