/*
 * Turns a crash record into the bytes of a minidump, built up in one string. Room for the header
 * is left first, then the blobs are appended and their locations kept, then the streams that point
 * at those blobs, then the directory that points at the streams. The header goes in last, over the
 * room at the front, because the stream count and the directory's offset are known only then.
 */
#include <limits>
#include <utility>

#include "minidump/layout.hpp"
#include "osmirapdf/crash/minidump_writer.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::crash::minidump {
namespace {

// Offsets count from the first byte of the dump. The default, zero size at offset zero, stands for
// "no data", as for a module's miscellaneous record.
struct Location {
  std::uint32_t size = 0;
  std::uint32_t rva = 0;
};

// Little-endian appends to the dump; every offset handed out is checked to fit the
// format's 32 bits when the dump is finished.
class DumpBytes {
 public:
  std::uint64_t size() const { return bytes_.size(); }
  void u8(std::uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
  // Shifts make the byte order the same on any host: 0x1234 is appended as 0x34, 0x12.
  void u16(std::uint16_t value) {
    u8(static_cast<std::uint8_t>(value));
    u8(static_cast<std::uint8_t>(value >> 8));
  }
  void u32(std::uint32_t value) {
    u16(static_cast<std::uint16_t>(value));
    u16(static_cast<std::uint16_t>(value >> 16));
  }
  void u64(std::uint64_t value) {
    u32(static_cast<std::uint32_t>(value));
    u32(static_cast<std::uint32_t>(value >> 32));
  }
  void zeros(std::size_t count) { bytes_.append(count, '\0'); }
  void raw(std::string_view data) { bytes_.append(data); }
  // At size 13 and `to` 8 this adds 8 - 5 = 3 zeros. The outer remainder makes an aligned size add
  // none instead of 8.
  void align(std::size_t to) { zeros((to - bytes_.size() % to) % to); }

  // Starts a blob at an 8-byte boundary; `end` gives its location.
  std::uint64_t begin() {
    align(8);
    return bytes_.size();
  }
  // Everything appended since `start` counts towards the size, so one blob must be ended before
  // the next begins.
  Location end(std::uint64_t start) {
    return {narrow(bytes_.size() - start), narrow(start)};
  }
  Location blob(std::string_view data) {
    const auto start = begin();
    raw(data);
    return end(start);
  }

  bool overflowed() const { return overflowed_; }
  std::string take() { return std::move(bytes_); }

 private:
  // A value that does not fit is cut and the flag stays set, so 0x100000000 comes back as 0.
  // Locations mean nothing until overflowed() has been checked.
  std::uint32_t narrow(std::uint64_t value) {
    if (value > std::numeric_limits<std::uint32_t>::max()) overflowed_ = true;
    return static_cast<std::uint32_t>(value);
  }
  std::string bytes_;
  bool overflowed_ = false;
};

void location(DumpBytes& out, Location where) {
  out.u32(where.size);
  out.u32(where.rva);
}

// Fields are appended in the order of the format's context structure, and zeros fill the gaps up
// to the next known offset. Adding or reordering a write shifts every register after it.
Location write_context(DumpBytes& out, const Amd64Context& context) {
  const auto start = out.begin();
  out.zeros(layout::kContextFlags);
  // Flags of zero would tell a reader that no registers are present, so the full set is claimed
  // instead.
  out.u32(context.context_flags != 0 ? context.context_flags : layout::kContextAmd64Full);
  out.u32(context.mx_csr);
  for (std::uint16_t segment : {context.cs, context.ds, context.es, context.fs, context.gs, context.ss}) {
    out.u16(segment);
  }
  out.u32(context.eflags);
  out.zeros(layout::kContextRax - (layout::kContextEflags + 4));  // debug registers
  // This is the processor's numbering, with rcx and rdx before rbx. The 17 values take 136 bytes
  // and the float area follows with no gap.
  for (std::uint64_t value : {context.rax, context.rcx, context.rdx, context.rbx, context.rsp,
                              context.rbp, context.rsi, context.rdi, context.r8, context.r9,
                              context.r10, context.r11, context.r12, context.r13, context.r14,
                              context.r15, context.rip}) {
    out.u64(value);
  }
  for (std::uint8_t byte : context.float_save) out.u8(byte);
  out.zeros(layout::kAmd64ContextSize - (layout::kContextFloatSave + context.float_save.size()));
  return out.end(start);
}

// A length-prefixed UTF-16LE string with its terminating zero unit.
std::uint32_t write_string(DumpBytes& out, std::string_view utf8) {
  std::u16string units;
  for (char32_t code_point : syntax::utf8_to_code_points(utf8)) {
    // Code points beyond 16 bits become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which
    // gives 0xD83D and 0xDE00.
    if (code_point >= 0x10000) {
      units.push_back(static_cast<char16_t>(0xd800 + ((code_point - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xdc00 + ((code_point - 0x10000) & 0x3ff)));
    } else {
      units.push_back(static_cast<char16_t>(code_point));
    }
  }
  const auto start = out.begin();
  // The length is in bytes and leaves out the terminator: three units give 6, though 8 bytes
  // follow.
  out.u32(static_cast<std::uint32_t>(units.size() * 2));
  for (char16_t unit : units) out.u16(unit);
  out.u16(0);
  return out.end(start).rva;
}

Location write_codeview(DumpBytes& out, const RecordModule& module) {
  const auto start = out.begin();
  out.u32(layout::kCodeViewPdb70);
  // The identifier field is exactly 16 bytes: a 20-byte build id loses its last 4, a shorter one
  // is padded with zeros.
  std::string guid = module.build_id.substr(0, 16);
  guid.resize(16, '\0');
  out.raw(guid);
  out.u32(0);  // age
  out.raw(module.path);
  out.u8(0);
  return out.end(start);
}

struct Stream {
  StreamType type;
  Location where;
};

}  // namespace

// The location vectors run parallel to the record's lists, so index i must mean the same thread,
// region or module in both passes. It fails only when a size or offset passes 32 bits.
std::expected<std::string, ReadError> write_minidump(const Record& record) {
  DumpBytes out;
  out.zeros(layout::kHeaderSize);
  std::vector<Stream> streams;

  // The data the stream records point at, first.
  std::vector<Location> stacks, contexts;
  for (const RecordThread& thread : record.threads) {
    stacks.push_back(out.blob(thread.stack));
    contexts.push_back(write_context(out, thread.context));
  }
  std::vector<Location> memory;
  for (const RecordMemory& region : record.memory) memory.push_back(out.blob(region.bytes));
  Location exception_context;
  if (record.exception) exception_context = write_context(out, record.exception->context);
  std::vector<std::uint32_t> names;
  std::vector<Location> codeviews;
  for (const RecordModule& module : record.modules) {
    names.push_back(write_string(out, module.path));
    codeviews.push_back(write_codeview(out, module));
  }
  const std::uint32_t no_service_pack = write_string(out, "");

  // System information: x86-64 under Linux.
  auto start = out.begin();
  out.u16(kProcessorAmd64);
  out.zeros(6);  // level, revision, processors, product type
  out.zeros(12);  // major, minor and build version
  out.u32(kPlatformLinux);
  out.u32(no_service_pack);
  // 28 is what has been written so far: 2 + 6 + 12 + 4 + 4.
  out.zeros(layout::kSystemInfoSize - 28);
  streams.push_back({StreamType::SystemInfo, out.end(start)});

  start = out.begin();
  out.u32(static_cast<std::uint32_t>(record.threads.size()));
  for (std::size_t i = 0; i < record.threads.size(); ++i) {
    out.u32(record.threads[i].id);
    out.zeros(12 + 8);  // suspend count, priority class, priority, environment block
    out.u64(record.threads[i].stack_start);
    location(out, stacks[i]);
    location(out, contexts[i]);
  }
  streams.push_back({StreamType::ThreadList, out.end(start)});

  if (record.exception) {
    const RecordException& exception = *record.exception;
    start = out.begin();
    out.u32(exception.thread_id);
    out.u32(0);
    // The signal takes the exception code's place and the signal's code that of the flags. A
    // negative code keeps its bit pattern: -6 becomes 0xFFFFFFFA.
    out.u32(exception.signal);
    out.u32(static_cast<std::uint32_t>(exception.code));
    out.u64(0);  // no nested record
    out.u64(exception.address);
    out.zeros(4 + 4 + 15 * 8);  // no parameters
    location(out, exception_context);
    streams.push_back({StreamType::Exception, out.end(start)});
  }

  start = out.begin();
  out.u32(static_cast<std::uint32_t>(record.modules.size()));
  for (std::size_t i = 0; i < record.modules.size(); ++i) {
    const RecordModule& module = record.modules[i];
    out.u64(module.base);
    out.u32(module.size);
    out.u32(0);  // checksum
    out.u32(0);  // time stamp
    out.u32(names[i]);
    if (module.version) {
      const auto& v = *module.version;
      const std::uint32_t high = static_cast<std::uint32_t>(v[0]) << 16 | v[1];
      const std::uint32_t low = static_cast<std::uint32_t>(v[2]) << 16 | v[3];
      for (std::uint32_t value : {layout::kFixedFileInfoSignature, layout::kFixedFileInfoVersion,
                                  high, low, high, low}) {
        out.u32(value);
      }
      out.zeros(layout::kFixedFileInfoSize - 24);
    } else {
      // Without a version the block keeps its size but has no signature, so the next fields stay
      // in place.
      out.zeros(layout::kFixedFileInfoSize);
    }
    location(out, codeviews[i]);
    location(out, {});  // no miscellaneous record
    out.zeros(16);
  }
  streams.push_back({StreamType::ModuleList, out.end(start)});

  start = out.begin();
  // Thread stacks are listed as memory too, reusing the locations of the bytes already written: 2
  // threads and 3 regions make 5 entries.
  out.u32(static_cast<std::uint32_t>(record.threads.size() + record.memory.size()));
  for (std::size_t i = 0; i < record.threads.size(); ++i) {
    out.u64(record.threads[i].stack_start);
    location(out, stacks[i]);
  }
  for (std::size_t i = 0; i < record.memory.size(); ++i) {
    out.u64(record.memory[i].start);
    location(out, memory[i]);
  }
  streams.push_back({StreamType::MemoryList, out.end(start)});

  start = out.begin();
  out.u32(layout::kMiscInfoSize);
  // The flag tells a missing start time from a real zero, since both are written as 0 below.
  out.u32(kMiscProcessIdValid | (record.process_start ? kMiscProcessTimesValid : 0));
  out.u32(record.process_id);
  out.u32(record.process_start.value_or(0));
  out.zeros(layout::kMiscInfoSize - 16);
  streams.push_back({StreamType::MiscInfo, out.end(start)});

  start = out.begin();
  out.u32(record.requesting_thread ? kBreakpadRequestingThreadValid : 0);
  out.u32(0);
  out.u32(record.requesting_thread.value_or(0));
  streams.push_back({StreamType::BreakpadInfo, out.end(start)});

  if (record.proc_status) {
    streams.push_back({StreamType::LinuxProcStatus, out.blob(*record.proc_status)});
  }

  const auto directory = out.begin();
  for (const Stream& stream : streams) {
    out.u32(std::to_underlying(stream.type));
    location(out, stream.where);
  }
  const Location directory_at = out.end(directory);
  // The check comes after the directory's end() so that its own offset is covered too.
  if (out.overflowed()) return std::unexpected(ReadError{"the dump would not fit 4 GiB"});
  std::string bytes = out.take();
  DumpBytes header;
  header.u32(kSignature);
  header.u32(kVersion);
  header.u32(static_cast<std::uint32_t>(streams.size()));
  header.u32(directory_at.rva);
  header.u32(0);  // checksum
  header.u32(record.dump_time);
  header.zeros(layout::kHeaderSize - 24);  // flags
  // The header is exactly as long as the room it replaces, so no recorded offset moves.
  bytes.replace(0, layout::kHeaderSize, header.take());
  return bytes;
}

}  // namespace osmirapdf::crash::minidump
