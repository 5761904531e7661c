#pragma once

// A minidump read over bytes in memory: the header, the stream directory and the
// streams the crash summary needs, in the public minidump layouts with the x86-64
// processor context. Nothing is copied but small records; every offset and size is
// checked against the bytes, so a hostile dump gives an error, never a wild read.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace osmirapdf::crash::minidump {

// Stream types of the minidump format and its Breakpad extensions.
enum class StreamType : std::uint32_t {
  ThreadList = 3,
  ModuleList = 4,
  MemoryList = 5,
  Exception = 6,
  SystemInfo = 7,
  Memory64List = 9,
  MiscInfo = 15,
  BreakpadInfo = 0x47670001,
  LinuxProcStatus = 0x47670004,
};

inline constexpr std::uint32_t kSignature = 0x504d444d;  // "MDMP"
inline constexpr std::uint16_t kVersion = 0xa793;
inline constexpr std::uint16_t kProcessorAmd64 = 9;
inline constexpr std::uint32_t kPlatformLinux = 0x8201;
inline constexpr std::uint32_t kMiscProcessIdValid = 1;
inline constexpr std::uint32_t kMiscProcessTimesValid = 2;
inline constexpr std::uint32_t kBreakpadRequestingThreadValid = 2;
inline constexpr std::uint32_t kBreakpadDumpThreadValid = 1;

// Why a dump or one of its streams could not be read.
struct ReadError {
  std::string text;
};

struct SystemInfo {
  std::uint16_t processor_architecture = 0;
  std::uint32_t platform_id = 0;
};

// The x86-64 registers, in the order of the format's context record, and the
// 512-byte floating-point save area as it stands.
struct Amd64Context {
  std::uint32_t context_flags = 0;
  std::uint32_t mx_csr = 0;
  std::uint16_t cs = 0, ds = 0, es = 0, fs = 0, gs = 0, ss = 0;
  std::uint32_t eflags = 0;
  std::uint64_t rax = 0, rcx = 0, rdx = 0, rbx = 0, rsp = 0, rbp = 0, rsi = 0, rdi = 0;
  std::uint64_t r8 = 0, r9 = 0, r10 = 0, r11 = 0, r12 = 0, r13 = 0, r14 = 0, r15 = 0;
  std::uint64_t rip = 0;
  std::array<std::uint8_t, 512> float_save{};
};

// Memory bytes of the process at `start`; `bytes` points into the dump.
struct MemoryRegion {
  std::uint64_t start = 0;
  std::string_view bytes;

  [[nodiscard]] bool contains(std::uint64_t address) const {
    return address >= start && address - start < bytes.size();
  }
};

struct Thread {
  std::uint32_t id = 0;
  MemoryRegion stack;
  std::string_view context_bytes;  // empty when the thread's context lies outside the dump
};

struct Exception {
  std::uint32_t thread_id = 0;
  std::uint32_t code = 0;   // the signal number on Linux
  std::uint32_t flags = 0;  // the signal's si_code on Linux
  std::uint64_t address = 0;
  std::string_view context_bytes;
};

struct CodeViewId {
  // A GUID-based identifier: the 16 bytes as the format stores them, and the age.
  std::optional<std::array<std::uint8_t, 16>> guid;
  // The older kind: a 32-bit signature.
  std::uint32_t signature = 0;
  std::uint32_t age = 0;
};

struct Module {
  std::uint64_t base = 0;
  std::uint64_t size = 0;
  // The path the dump names, as it stores it (UTF-16); decoded on demand, since
  // many modules of a hostile dump may name one huge string.
  std::string_view code_file_utf16;
  bool swapped = false;
  std::optional<std::string> version;
  std::optional<CodeViewId> debug;

  [[nodiscard]] bool contains(std::uint64_t address) const {
    return address >= base && address - base < size;
  }

  // The path as UTF-8, an unpaired surrogate read as U+FFFD.
  [[nodiscard]] std::string code_file() const;
};

struct MiscInfo {
  std::uint32_t flags = 0;
  std::uint32_t process_id = 0;
  std::uint32_t process_create_time = 0;  // seconds since 1970, valid with kMiscProcessTimesValid
};

struct BreakpadInfo {
  std::uint32_t validity = 0;
  std::uint32_t dump_thread_id = 0;
  std::uint32_t requesting_thread_id = 0;
};

// A dump whose header and directory have been checked. Views the bytes it was
// read from, which must outlive it and every record taken from it.
class Dump {
 public:
  [[nodiscard]] static std::expected<Dump, ReadError> read(std::string_view bytes);

  // The first stream of a type; an error when it is missing or lies outside the bytes.
  [[nodiscard]] std::expected<std::string_view, ReadError> stream(StreamType type) const;

  [[nodiscard]] std::expected<SystemInfo, ReadError> system_info() const;
  [[nodiscard]] std::expected<std::vector<Thread>, ReadError> threads() const;
  [[nodiscard]] std::expected<Exception, ReadError> exception() const;
  [[nodiscard]] std::expected<std::vector<Module>, ReadError> modules() const;
  [[nodiscard]] std::expected<std::vector<MemoryRegion>, ReadError> memory_list() const;
  [[nodiscard]] std::expected<std::vector<MemoryRegion>, ReadError> memory64_list() const;
  [[nodiscard]] std::expected<MiscInfo, ReadError> misc_info() const;
  [[nodiscard]] std::expected<BreakpadInfo, ReadError> breakpad_info() const;
  [[nodiscard]] std::expected<std::string_view, ReadError> linux_proc_status() const;

  // The bytes at `rva`, or an error when they do not lie wholly inside the dump.
  [[nodiscard]] std::expected<std::string_view, ReadError> at(std::uint64_t rva,
                                                              std::uint64_t size) const;

  // An x86-64 context record read for the dump's processor; none for another
  // processor or a record too short or marked for another processor.
  [[nodiscard]] std::optional<Amd64Context> context(const SystemInfo& system,
                                                    std::string_view context_bytes) const;

  // Whether the dump was written in the other byte order (its signature reads swapped).
  [[nodiscard]] bool swapped() const { return swapped_; }

  // When the dump was written, in seconds since 1970; 0 when its writer did not say.
  [[nodiscard]] std::uint32_t time_date_stamp() const { return time_date_stamp_; }

 private:
  struct Entry {
    std::uint32_t type;
    std::uint32_t size;
    std::uint32_t rva;
  };
  Dump(std::string_view bytes, bool swapped, std::uint32_t time_date_stamp, std::vector<Entry> directory)
      : bytes_(bytes), swapped_(swapped), time_date_stamp_(time_date_stamp), directory_(std::move(directory)) {}

  std::string_view bytes_;
  bool swapped_ = false;
  std::uint32_t time_date_stamp_ = 0;
  std::vector<Entry> directory_;
};

// The crash reason for an exception record on the dump's system: on Linux the
// signal's name, then " / " and the code's name where the code is known.
[[nodiscard]] std::string crash_reason(const SystemInfo& system, const Exception& exception);

// The Breakpad form of a module identifier: 32 upper-case hex digits of the GUID
// (its first three fields as numbers) and the age in lower-case hex; or 8 digits of
// the older signature and the age.
[[nodiscard]] std::string breakpad_debug_id(const CodeViewId& id);

}  // namespace osmirapdf::crash::minidump
