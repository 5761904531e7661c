#pragma once

// A minidump written from a record held in memory: what a crash monitor gathers of a
// crashed process, in the streams and layouts that the reader reads back.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "osmirapdf/crash/minidump.hpp"

namespace osmirapdf::crash::minidump {

struct RecordThread {
  std::uint32_t id = 0;
  Amd64Context context;
  std::uint64_t stack_start = 0;  // the address of the first byte of `stack`
  std::string stack;
};

struct RecordException {
  std::uint32_t thread_id = 0;
  std::uint32_t signal = 0;
  std::int32_t code = 0;  // the signal's si_code
  std::uint64_t address = 0;
  Amd64Context context;
};

struct RecordModule {
  std::string path;
  std::uint64_t base = 0;
  std::uint32_t size = 0;
  std::optional<std::array<std::uint16_t, 4>> version;
  std::string build_id;  // the ELF build id's bytes; its first 16 make the GUID
};

struct RecordMemory {
  std::uint64_t start = 0;
  std::string bytes;
};

struct Record {
  std::uint32_t process_id = 0;
  std::vector<RecordThread> threads;
  std::optional<RecordException> exception;
  std::vector<RecordModule> modules;
  std::vector<RecordMemory> memory;  // besides the threads' stacks, which are listed too
  std::optional<std::uint32_t> requesting_thread;
  std::optional<std::string> proc_status;  // the text of /proc/PID/status
  // Seconds since 1970: when the dump was taken, and when the process started.
  std::uint32_t dump_time = 0;
  std::optional<std::uint32_t> process_start;
};

// Streams: system information (Linux, x86-64), thread list, exception (when there is
// one), module list, memory list, miscellaneous information, Breakpad information,
// Linux process status (when there is one). The header carries the dump's time and
// the miscellaneous record the process's start, when the record knows it. Fails only when the dump would not fit
// the format's 32-bit offsets.
[[nodiscard]] std::expected<std::string, ReadError> write_minidump(const Record& record);

}  // namespace osmirapdf::crash::minidump
