/*
 * Checks the dump reader and the summary on dumps built in memory, without any process. Dumps are
 * either put together field by field in a chosen byte order or produced by the writer and then
 * given one more stream. The frames in the summary show which memory the stack walk used, because
 * each candidate stack holds a different return address.
 */
#include "osmirapdf/crash/minidump.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "minidump/layout.hpp"
#include "osmirapdf/crash/minidump_writer.hpp"
#include "osmirapdf/crash/summary.hpp"

namespace osmirapdf::crash::minidump {
namespace {

// Appends fixed-width integers in the chosen byte order. Each call returns the object, so a
// structure can be written as one chain; `text` is public so that finished bytes can be spliced in
// or patched.
class Bytes {
 public:
  explicit Bytes(bool big_endian = false) : big_endian_(big_endian) {}
  Bytes& u16(std::uint16_t value) { return put(value, 2); }
  Bytes& u32(std::uint32_t value) { return put(value, 4); }
  Bytes& u64(std::uint64_t value) { return put(value, 8); }
  Bytes& zeros(std::size_t count) {
    text.append(count, '\0');
    return *this;
  }
  std::string text;

 private:
  Bytes& put(std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
      // For u32(0x01020304) the shifts run 0, 8, 16, 24 and give 04 03 02 01; in big-endian order
      // they run 24 down to 0 and give 01 02 03 04.
      const int shift = 8 * (big_endian_ ? size - 1 - i : i);
      text.push_back(static_cast<char>(value >> shift));
    }
    return *this;
  }
  bool big_endian_;
};

// The dump with one more stream, its data and a new directory appended at the end.
std::string with_stream(const std::string& dump, StreamType type, const std::string& data) {
  // The header holds the stream count at offset 8 and the directory's offset at 12.
  const std::uint32_t count = layout::load32(dump, 8);
  const std::uint32_t directory = layout::load32(dump, 12);
  Bytes out;
  out.text = dump;
  const auto data_at = static_cast<std::uint32_t>(out.text.size());
  out.text += data;
  const auto directory_at = static_cast<std::uint32_t>(out.text.size());
  // The old entries are copied unchanged: everything is appended, so the offsets they hold still
  // point at their data.
  out.text += dump.substr(directory, count * layout::kDirectoryEntrySize);
  out.u32(std::to_underlying(type)).u32(static_cast<std::uint32_t>(data.size())).u32(data_at);
  Bytes header;
  header.u32(count + 1).u32(directory_at);
  out.text.replace(8, 8, header.text);
  return out.text;
}

TEST(MinidumpTest, DumpOfTheOtherByteOrderIsRead) {
  Bytes dump(true);
  // Four 4-byte fields and 16 zeros make a 32-byte header, so the directory starts at 32. Its
  // single 12-byte entry puts the stream data at 44.
  dump.u32(kSignature).u32(kVersion).u32(1).u32(32).zeros(16);
  dump.u32(std::to_underlying(StreamType::SystemInfo)).u32(layout::kSystemInfoSize).u32(44);
  // The fields written take 2 + 18 + 4 = 24 bytes; the rest of the stream is zeros.
  dump.u16(kProcessorAmd64).zeros(18).u32(kPlatformLinux).zeros(layout::kSystemInfoSize - 24);
  auto read = Dump::read(dump.text);
  ASSERT_TRUE(read.has_value()) << read.error().text;
  EXPECT_TRUE(read->swapped());
  auto system = read->system_info();
  ASSERT_TRUE(system.has_value());
  EXPECT_EQ(system->processor_architecture, kProcessorAmd64);
  EXPECT_EQ(system->platform_id, kPlatformLinux);
  EXPECT_EQ(summarize_dump(dump.text).error().text, "the dump has no thread list stream");
}

TEST(MinidumpTest, DebugIdentifiersInBreakpadForm) {
  std::array<std::uint8_t, 16> guid{};
  for (std::size_t i = 0; i < guid.size(); ++i) guid[i] = static_cast<std::uint8_t>(0xa0 + i);
  // The first three GUID fields are printed as little-endian numbers, so a0 a1 a2 a3 becomes
  // A3A2A1A0; the last eight bytes keep their order. The final number follows in lowercase hex
  // without padding. Lacking a GUID, the second value is used, padded to eight digits.
  EXPECT_EQ(breakpad_debug_id({guid, 0, 0x1a}), "A3A2A1A0A5A4A7A6A8A9AAABACADAEAF1a");
  EXPECT_EQ(breakpad_debug_id({std::nullopt, 0x0badf00d, 2}), "0BADF00D2");
}

TEST(MinidumpTest, SixtyFourBitMemoryListIsTriedFirst) {
  // The crashing thread's own stack misses its stack pointer; the 64-bit list holds it,
  // the 32-bit list holds a stack that leads elsewhere.
  Record record;
  RecordThread thread;
  thread.id = 1;
  thread.context.rip = 0x1010;
  thread.context.rsp = 0x9000;
  thread.stack_start = 0x100;
  thread.stack = std::string(8, '\0');
  record.threads = {thread};
  // These bytes read as the return address 0x1031. The walk looks up one byte before it, inside
  // the call, so the frame is 0x1030 - 0x1000 = 0x30. The first frame uses rip as it is: 0x10.
  record.memory = {{0x9000, std::string("\x31\x10\0\0\0\0\0\0", 8)}};
  record.modules = {{"/bin/app", 0x1000, 0x100, std::nullopt, "id"}};
  const std::string dump = *write_minidump(record);
  EXPECT_EQ(summarize_dump(dump)->frames, (std::vector<DumpFrame>{{"app", 0x10}, {"app", 0x30}}));

  Bytes memory64;
  // Region count, offset of the data, then start and size of the one region: 32 bytes, directly
  // followed by the region's contents.
  memory64.u64(1).u64(0).u64(0x9000).u64(8);  // the base offset is patched below
  Bytes region;
  region.u64(0x1051);
  std::string with64 = with_stream(dump, StreamType::Memory64List, memory64.text + region.text);
  const std::uint32_t directory = layout::load32(with64, 12);
  const std::uint32_t count = layout::load32(with64, 8);
  // The added stream is the last 12-byte directory entry, and its data offset sits 8 bytes into
  // it.
  const std::uint32_t list_at = layout::load32(with64, directory + (count - 1) * 12 + 8);
  Bytes base;
  // The region's bytes begin right after the 32-byte list. This offset counts from the start of
  // the dump, so it is known only once the stream has been placed.
  base.u64(list_at + 32);
  with64.replace(list_at + 8, 8, base.text);
  // 0x1051 less one gives 0x50, which only the 64-bit list can supply; 0x30 would mean that the
  // 32-bit list was used.
  EXPECT_EQ(summarize_dump(with64)->frames, (std::vector<DumpFrame>{{"app", 0x10}, {"app", 0x50}}));

  // A 64-bit list whose region lies outside the dump counts as absent.
  Bytes outside;
  outside.u64(1).u64(0xffff0000).u64(0x9000).u64(8);
  EXPECT_EQ(summarize_dump(with_stream(dump, StreamType::Memory64List, outside.text))->frames,
            (std::vector<DumpFrame>{{"app", 0x10}, {"app", 0x30}}));
}

}  // namespace
}  // namespace osmirapdf::crash::minidump
