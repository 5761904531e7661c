/*
 * Parses a minidump held in memory into typed records without trusting its offsets or counts.
 * Dump::read checks the header, settles the byte order and loads the stream directory; the
 * accessors then find their stream by type, check its length and decode it through Fields, which
 * swaps bytes where needed. Offsets stored in records are resolved by Dump::at, the common bounds
 * check. Stacks, contexts, names and memory come back as views into the dump's bytes, so those
 * bytes must outlive the results. A broken stream is an error, while a broken detail of a thread,
 * module or exception is left empty.
 */
#include <fmt/format.h>

#include <limits>
#include <utility>

#include "minidump/layout.hpp"
#include "osmirapdf/crash/minidump.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::crash::minidump {
namespace {

using layout::Fields;

// The switch has no default; a value outside the listed ones falls through to "unknown".
std::string_view stream_name(StreamType type) {
  switch (type) {
    case StreamType::ThreadList: return "thread list";
    case StreamType::ModuleList: return "module list";
    case StreamType::MemoryList: return "memory list";
    case StreamType::Exception: return "exception";
    case StreamType::SystemInfo: return "system information";
    case StreamType::Memory64List: return "64-bit memory list";
    case StreamType::MiscInfo: return "miscellaneous information";
    case StreamType::BreakpadInfo: return "Breakpad information";
    case StreamType::LinuxProcStatus: return "Linux process status";
  }
  return "unknown";
}

// Returns the bare unexpected value, which converts to the result type of any accessor here
// whatever it holds on success.
std::unexpected<ReadError> malformed(StreamType type, std::string_view why) {
  return std::unexpected(ReadError{fmt::format("the {} stream is malformed: {}", stream_name(type), why)});
}

// A list stream: a 32-bit count, then that many fixed-size entries. Some writers
// pad the count to 8 bytes; a stream exactly that much longer is read that way.
struct ListStream {
  // The view and byte order of the whole stream; the offsets that entry() returns count from the
  // stream's start, not from the first entry.
  Fields fields;
  std::uint32_t count = 0;
  std::size_t first = 0;
  std::size_t entry_size = 0;

  std::size_t entry(std::uint32_t index) const { return first + index * entry_size; }
};

// Checks once that all entries fit, so callers may read every index below count and reserve memory
// for count without a bounds check of their own.
std::expected<ListStream, ReadError> list_stream(const Dump& dump, StreamType type,
                                                 std::size_t entry_size) {
  OSMIRA_TRY(const std::string_view stream, dump.stream(type));
  if (stream.size() < 4) return malformed(type, "it is too short");
  const Fields fields{stream, dump.swapped()};
  const std::uint32_t count = fields.u32(0);
  // Worked out in 64 bits, since a 32-bit count times the entry size could overflow 32 bits.
  const std::uint64_t needed = std::uint64_t{count} * entry_size;
  // Two threads of 48 bytes need 96: a stream of 104 bytes starts its entries at 8, one of 100
  // bytes at 4, and one of 99 is malformed. Other surplus bytes at the end are ignored.
  if (stream.size() == 8 + needed) return ListStream{fields, count, 8, entry_size};
  if (stream.size() - 4 < needed) return malformed(type, "its entries run past its end");
  return ListStream{fields, count, 4, entry_size};
}

// Lossy UTF-16LE (or BE in a swapped dump) to UTF-8: an unpaired surrogate becomes
// U+FFFD, as a path the dump names must still be shown.
std::string utf16_to_utf8(std::string_view bytes, bool swapped) {
  const Fields fields{bytes, swapped};
  std::string out;
  out.reserve(bytes.size() / 2);
  // An odd last byte is not a whole unit and is dropped.
  const std::size_t units = bytes.size() / 2;
  for (std::size_t i = 0; i < units; ++i) {
    const char32_t unit = fields.u16(i * 2);
    // A high surrogate needs a following unit to pair with, so one at the very end takes the
    // replacement path below.
    if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < units) {
      const char32_t low = fields.u16((i + 1) * 2);
      if (low >= 0xdc00 && low <= 0xdfff) {
        // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        // The extra step of i skips the low half; when the second unit is not a low surrogate, it
        // is decoded on its own in the next round.
        syntax::append_utf8(out, 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00));
        ++i;
        continue;
      }
    }
    syntax::append_utf8(out, unit >= 0xd800 && unit <= 0xdfff ? U'\uFFFD' : unit);
  }
  return out;
}

// A CodeView record: the GUID-based kind ("RSDS") or the older one ("NB10").
std::optional<CodeViewId> read_codeview(const Fields& cv) {
  const std::string_view record = cv.bytes;
  // The length is tested before the first field is read, because Fields does no bounds checks.
  // This kind holds its mark at 0, the GUID at 4 and the age at 20.
  if (record.size() >= 24 && cv.u32(0) == layout::kCodeViewPdb70) {
    // The GUID's first three fields are numbers in the dump's byte order, the rest
    // bytes; they are kept in the little-endian order of the format.
    std::array<std::uint8_t, 16> guid{};
    const std::uint32_t data1 = cv.u32(4);
    const std::uint16_t data2 = cv.u16(8);
    const std::uint16_t data3 = cv.u16(10);
    // Writes the lowest byte first: 0x11223344 is stored as 44 33 22 11 in either kind of dump,
    // and breakpad_debug_id relies on that order to put the number together again.
    for (int b = 0; b < 4; ++b) guid[b] = static_cast<std::uint8_t>(data1 >> (8 * b));
    for (int b = 0; b < 2; ++b) guid[4 + b] = static_cast<std::uint8_t>(data2 >> (8 * b));
    for (int b = 0; b < 2; ++b) guid[6 + b] = static_cast<std::uint8_t>(data3 >> (8 * b));
    for (int b = 0; b < 8; ++b) guid[8 + b] = static_cast<std::uint8_t>(record[12 + b]);
    return CodeViewId{guid, 0, cv.u32(20)};
  }
  // The older kind has no GUID; its signature at 8 and age at 12 identify the module instead.
  if (record.size() >= 16 && cv.u32(0) == layout::kCodeViewPdb20) {
    return CodeViewId{std::nullopt, cv.u32(8), cv.u32(12)};
  }
  return std::nullopt;
}

}  // namespace

// The single entry point: later accessors depend on the byte order and directory settled here.
// Streams themselves are not checked yet, so a dump with damaged streams still opens and fails
// when they are asked for.
std::expected<Dump, ReadError> Dump::read(std::string_view bytes) {
  if (bytes.size() < layout::kHeaderSize) {
    return std::unexpected(ReadError{"the header is shorter than 32 bytes"});
  }
  const std::uint32_t signature = layout::load32(bytes, 0);
  // A signature that matches only after swapping shows that the dump was written in the other byte
  // order, and every later field is then swapped.
  if (signature != kSignature && signature != __builtin_bswap32(kSignature)) {
    return std::unexpected(ReadError{"the header does not carry the minidump signature"});
  }
  const Fields header{bytes, signature != kSignature};
  // The low 16 bits alone hold the format's version; the high half is ignored.
  if ((header.u32(4) & 0xffff) != kVersion) {
    return std::unexpected(
        ReadError{fmt::format("the version {:#x} is not a minidump version", header.u32(4) & 0xffff)});
  }
  const std::uint64_t count = header.u32(8);
  const std::uint64_t rva = header.u32(12);
  // Testing the offset first keeps the subtraction from wrapping. A 68-byte dump with its
  // directory at 32 has room for (68 - 32) / 12 = 3 entries, so a count of 4 is refused, before
  // any memory is reserved for it.
  if (rva > bytes.size() || (bytes.size() - rva) / layout::kDirectoryEntrySize < count) {
    return std::unexpected(ReadError{"the stream directory lies outside the dump"});
  }
  std::vector<Entry> directory;
  directory.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::size_t at = rva + i * layout::kDirectoryEntrySize;
    // A directory entry holds the stream's type, its size and its offset, in that order.
    directory.push_back({header.u32(at), header.u32(at + 4), header.u32(at + 8)});
  }
  return Dump(bytes, header.swapped, header.u32(20), std::move(directory));
}

std::expected<std::string_view, ReadError> Dump::at(std::uint64_t rva, std::uint64_t size) const {
  // Compares by subtraction, as rva + size could wrap for large 64-bit values. An empty record
  // exactly at the end of the dump is accepted.
  if (rva > bytes_.size() || bytes_.size() - rva < size) {
    return std::unexpected(ReadError{"a record lies outside the dump"});
  }
  return bytes_.substr(rva, size);
}

// The first entry of the type decides: later duplicates are ignored, even when the first one lies
// outside the dump and gives an error.
std::expected<std::string_view, ReadError> Dump::stream(StreamType type) const {
  for (const Entry& entry : directory_) {
    if (entry.type != std::to_underlying(type)) continue;
    auto bytes = at(entry.rva, entry.size);
    if (!bytes) {
      return std::unexpected(ReadError{fmt::format("the {} stream lies outside the dump", stream_name(type))});
    }
    return bytes;
  }
  return std::unexpected(ReadError{fmt::format("the dump has no {} stream", stream_name(type))});
}

std::expected<SystemInfo, ReadError> Dump::system_info() const {
  OSMIRA_TRY(const std::string_view stream, this->stream(StreamType::SystemInfo));
  if (stream.size() < layout::kSystemInfoSize) return malformed(StreamType::SystemInfo, "it is too short");
  const Fields fields{stream, swapped_};
  // The processor architecture is at 0 and the platform id at 20; the first decides whether
  // context() can decode registers.
  return SystemInfo{fields.u16(0), fields.u32(20)};
}

std::expected<std::vector<Thread>, ReadError> Dump::threads() const {
  OSMIRA_TRY(const ListStream list, list_stream(*this, StreamType::ThreadList, layout::kThreadSize));
  const Fields& fields = list.fields;
  const std::uint32_t count = list.count;
  std::vector<Thread> threads;
  threads.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = list.entry(i);
    Thread thread;
    thread.id = fields.u32(at);
    // A stack or context that lies outside the dump leaves that part of the thread
    // empty; the thread itself still counts.
    thread.stack.start = fields.u64(at + 24);
    // A size is stored just before its offset, hence the reversed order of the two reads: the
    // stack's at 32 and 36, the context's at 40 and 44.
    thread.stack.bytes = this->at(fields.u32(at + 36), fields.u32(at + 32)).value_or(std::string_view());
    thread.context_bytes = this->at(fields.u32(at + 44), fields.u32(at + 40)).value_or(std::string_view());
    threads.push_back(thread);
  }
  return threads;
}

std::expected<Exception, ReadError> Dump::exception() const {
  OSMIRA_TRY(const std::string_view stream, this->stream(StreamType::Exception));
  if (stream.size() < layout::kExceptionStreamSize) return malformed(StreamType::Exception, "it is too short");
  const Fields fields{stream, swapped_};
  Exception exception;
  exception.thread_id = fields.u32(0);
  exception.code = fields.u32(8);
  exception.flags = fields.u32(12);
  exception.address = fields.u64(24);
  // The context's size and offset end the record, at 160 and 164. Outside the dump, the context is
  // empty and the rest of the exception is still returned.
  exception.context_bytes = at(fields.u32(164), fields.u32(160)).value_or(std::string_view());
  return exception;
}

// A module is listed even when its name, version or debug record cannot be read, since its base
// and size still tell which addresses it covers.
std::expected<std::vector<Module>, ReadError> Dump::modules() const {
  OSMIRA_TRY(const ListStream list, list_stream(*this, StreamType::ModuleList, layout::kModuleSize));
  const Fields& fields = list.fields;
  const std::uint32_t count = list.count;
  std::vector<Module> modules;
  modules.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = list.entry(i);
    Module module;
    module.base = fields.u64(at);
    // Kept with the module because code_file() decodes the name later, without access to the dump.
    module.swapped = swapped_;
    module.size = fields.u32(at + 8);
    // The name: a 32-bit byte length, then that many bytes of UTF-16.
    if (auto length = this->at(fields.u32(at + 20), 4)) {
      const std::uint32_t name_bytes = Fields{*length, swapped_}.u32(0);
      // Widened to 64 bits before 4 is added, so an offset near the 32-bit limit cannot wrap round
      // to the start of the dump.
      if (auto name = this->at(std::uint64_t{fields.u32(at + 20)} + 4, name_bytes)) {
        module.code_file_utf16 = *name;
      }
    }
    const std::size_t info = at + 24;
    // Without this signature and structure version, the version stays unset rather than being read
    // from unrelated bytes.
    if (fields.u32(info) == layout::kFixedFileInfoSignature &&
        fields.u32(info + 4) == layout::kFixedFileInfoVersion) {
      const std::uint32_t high = fields.u32(info + 8);
      const std::uint32_t low = fields.u32(info + 12);
      module.version = fmt::format("{}.{}.{}.{}", high >> 16, high & 0xffff, low >> 16, low & 0xffff);
    }
    if (auto record = this->at(fields.u32(at + 80), fields.u32(at + 76))) {
      module.debug = read_codeview(Fields{*record, swapped_});
    }
    modules.push_back(std::move(module));
  }
  return modules;
}

// Unlike a thread's stack, a region outside the dump fails the whole list.
std::expected<std::vector<MemoryRegion>, ReadError> Dump::memory_list() const {
  OSMIRA_TRY(const ListStream list, list_stream(*this, StreamType::MemoryList, layout::kMemoryDescriptorSize));
  const Fields& fields = list.fields;
  const std::uint32_t count = list.count;
  std::vector<MemoryRegion> regions;
  regions.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = list.entry(i);
    auto bytes = this->at(fields.u32(at + 12), fields.u32(at + 8));
    if (!bytes) return malformed(StreamType::MemoryList, "a region lies outside the dump");
    regions.push_back({fields.u64(at), *bytes});
  }
  return regions;
}

std::expected<std::vector<MemoryRegion>, ReadError> Dump::memory64_list() const {
  OSMIRA_TRY(const std::string_view stream, this->stream(StreamType::Memory64List));
  if (stream.size() < 16) return malformed(StreamType::Memory64List, "it is too short");
  const Fields fields{stream, swapped_};
  const std::uint64_t count = fields.u64(0);
  // Divides rather than multiplies, because count is a full 64-bit number from the dump and count
  // * 16 could overflow. It also bounds the memory reserved below.
  if ((stream.size() - 16) / layout::kMemory64DescriptorSize < count) {
    return malformed(StreamType::Memory64List, "its entries run past its end");
  }
  // The regions' bytes follow one another from the base offset.
  std::uint64_t rva = fields.u64(8);
  std::vector<MemoryRegion> regions;
  regions.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::size_t at = 16 + i * layout::kMemory64DescriptorSize;
    const std::uint64_t size = fields.u64(at + 8);
    auto bytes = this->at(rva, size);
    // Later regions are located by adding up the sizes before them, so one bad size would misplace
    // all that follow.
    if (!bytes) return malformed(StreamType::Memory64List, "a region lies outside the dump");
    regions.push_back({fields.u64(at), *bytes});
    // Cannot overflow, as at() has just shown that rva + size lies within the dump. From a base of
    // 1000, sizes 16 and 32 put the regions at 1000 and 1016.
    rva += size;
  }
  return regions;
}

std::expected<MiscInfo, ReadError> Dump::misc_info() const {
  OSMIRA_TRY(const std::string_view stream, this->stream(StreamType::MiscInfo));
  if (stream.size() < layout::kMiscInfoSize) return malformed(StreamType::MiscInfo, "it is too short");
  const Fields fields{stream, swapped_};
  // The first value holds the flags that say which of the others the writer filled in; they are
  // not tested here, so the caller has to.
  return MiscInfo{fields.u32(4), fields.u32(8), fields.u32(12)};
}

std::expected<BreakpadInfo, ReadError> Dump::breakpad_info() const {
  OSMIRA_TRY(const std::string_view stream, this->stream(StreamType::BreakpadInfo));
  if (stream.size() < layout::kBreakpadInfoSize) return malformed(StreamType::BreakpadInfo, "it is too short");
  const Fields fields{stream, swapped_};
  return BreakpadInfo{fields.u32(0), fields.u32(4), fields.u32(8)};
}

// Hands out the text as it stands in the dump, with no check of its form.
std::expected<std::string_view, ReadError> Dump::linux_proc_status() const {
  return stream(StreamType::LinuxProcStatus);
}

std::string Module::code_file() const { return utf16_to_utf8(code_file_utf16, swapped); }

// Gives no value, rather than an error, when the record is not an x86-64 context or is too short.
// The length test covers every fixed offset read below.
std::optional<Amd64Context> Dump::context(const SystemInfo& system,
                                          std::string_view context_bytes) const {
  if (system.processor_architecture != kProcessorAmd64) return std::nullopt;
  if (context_bytes.size() < layout::kAmd64ContextSize) return std::nullopt;
  const Fields fields{context_bytes, swapped_};
  Amd64Context context;
  context.context_flags = fields.u32(layout::kContextFlags);
  // The low byte of the flags says which register groups are present and is masked off: 0x0010000f
  // passes as 0x00100000.
  if ((context.context_flags & layout::kContextCpuMask) != layout::kContextAmd64) return std::nullopt;
  context.mx_csr = fields.u32(layout::kContextMxCsr);
  // The order must match the record, as each register's offset comes from its position: ss, the
  // sixth, is read at 56 + 2 * 5 = 66.
  std::uint16_t* segments[] = {&context.cs, &context.ds, &context.es, &context.fs, &context.gs, &context.ss};
  for (std::size_t i = 0; i < std::size(segments); ++i) {
    *segments[i] = fields.u16(layout::kContextSegments + 2 * i);
  }
  context.eflags = fields.u32(layout::kContextEflags);
  // Also in the record's order, which puts rcx and rdx before rbx. The seventeenth, rip, falls at
  // 120 + 8 * 16 = 248, its offset in the layout.
  std::uint64_t* registers[] = {&context.rax, &context.rcx, &context.rdx, &context.rbx,
                                &context.rsp, &context.rbp, &context.rsi, &context.rdi,
                                &context.r8,  &context.r9,  &context.r10, &context.r11,
                                &context.r12, &context.r13, &context.r14, &context.r15,
                                &context.rip};
  for (std::size_t i = 0; i < std::size(registers); ++i) {
    *registers[i] = fields.u64(layout::kContextRax + 8 * i);
  }
  // Copied as raw bytes, so in a swapped dump the numbers inside keep the dump's byte order.
  for (std::size_t i = 0; i < context.float_save.size(); ++i) {
    context.float_save[i] = static_cast<std::uint8_t>(context_bytes[layout::kContextFloatSave + i]);
  }
  return context;
}

// Builds the identifier by which symbol files are found, so digit case and padding matter: the
// identifying part is upper case and zero-padded, the age lower case without padding. Signature
// 0x3F2A with age 1 gives "00003F2A1".
std::string breakpad_debug_id(const CodeViewId& id) {
  if (!id.guid) return fmt::format("{:08X}{:x}", id.signature, id.age);
  const auto& g = *id.guid;
  // Rebuilds the number from its little-endian bytes: 44 33 22 11 becomes 11223344. The top byte
  // is made unsigned before its shift, as it could otherwise reach an int's sign bit.
  const std::uint32_t data1 = static_cast<std::uint32_t>(g[0] | g[1] << 8 | g[2] << 16) |
                              static_cast<std::uint32_t>(g[3]) << 24;
  const unsigned data2 = g[4] | g[5] << 8;
  const unsigned data3 = g[6] | g[7] << 8;
  std::string text = fmt::format("{:08X}{:04X}{:04X}", data1, data2, data3);
  // The last eight bytes are not numbers and are written in stored order, which completes 32
  // digits before the age.
  for (std::size_t i = 8; i < g.size(); ++i) fmt::format_to(std::back_inserter(text), "{:02X}", g[i]);
  fmt::format_to(std::back_inserter(text), "{:x}", id.age);
  return text;
}

}  // namespace osmirapdf::crash::minidump
