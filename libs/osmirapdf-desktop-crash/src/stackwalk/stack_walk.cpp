/*
 * Rebuilds a thread's call chain from its registers and a copy of its stack, without unwind
 * tables. walk_stack first builds a ModuleIndex, then CodeBytes, which needs that index to tell
 * code from other memory, and hands both to the finders through Returns. Each round looks for one
 * caller, by scanning the stack or by following the saved frame pointer, and takes over its rsp
 * and rbp for the next. A word counts as a return address when it lies in a module and, if the
 * dump holds code, a call instruction ends right before it.
 */
#include "osmirapdf/crash/stack_walk.hpp"

#include <algorithm>
#include <iterator>
#include <optional>

#include "minidump/layout.hpp"

namespace osmirapdf::crash {
namespace {

// The modules by base address, for a binary search per stack word.
class ModuleIndex {
 public:
  // Keeps pointers into `modules`, so the span must outlive the index. Empty modules are dropped:
  // they hold no address, yet one sharing a base with a real module could be the one `find` looks
  // at and hide it.
  explicit ModuleIndex(std::span<const minidump::Module> modules) {
    sorted_.reserve(modules.size());
    for (const minidump::Module& module : modules) {
      if (module.size != 0) sorted_.push_back(&module);
    }
    std::ranges::stable_sort(sorted_, {}, &minidump::Module::base);
  }

  const minidump::Module* find(std::uint64_t address) const {
    // Modules of one process do not overlap: only the nearest one below can hold it.
    auto after = std::ranges::upper_bound(sorted_, address, {}, &minidump::Module::base);
    // Every module starts above the address, so there is no element before `after` to step back
    // to.
    if (after == sorted_.begin()) return nullptr;
    const minidump::Module* below = *std::prev(after);
    return below->contains(address) ? below : nullptr;
  }

 private:
  std::vector<const minidump::Module*> sorted_;
};

// The longest call form that ends_with_call knows takes 7 bytes, so 8 are enough to hold any of
// them.
constexpr std::uint64_t kCodeBefore = 8;

// The code the dump holds of its modules, for checking return addresses.
class CodeBytes {
 public:
  // Only regions that start inside a module count as code. Stacks are in the dump's memory as
  // well, and would otherwise make `known` true for a dump that has no code to check against.
  CodeBytes(std::span<const minidump::MemoryRegion> memory, const ModuleIndex& index) {
    for (const minidump::MemoryRegion& region : memory) {
      if (!region.bytes.empty() && index.find(region.start) != nullptr) regions_.push_back(&region);
    }
    std::ranges::sort(regions_, {}, &minidump::MemoryRegion::start);
  }

  // Whether the dump holds any: a dump without them is walked unchecked.
  [[nodiscard]] bool known() const { return !regions_.empty(); }

  // All eight bytes before the address must lie in one region: for 0x401008 these are 0x401000 to
  // 0x401007. If they are missing, the answer is false, as it is when they hold no call.
  [[nodiscard]] bool call_before(std::uint64_t address) const {
    if (address < kCodeBefore) return false;
    const std::uint64_t first = address - kCodeBefore;
    auto after = std::ranges::upper_bound(regions_, first, {}, &minidump::MemoryRegion::start);
    if (after == regions_.begin()) return false;
    const minidump::MemoryRegion& region = **std::prev(after);
    if (!region.contains(first) || region.bytes.size() - (first - region.start) < kCodeBefore) return false;
    return ends_with_call(region.bytes.substr(first - region.start, kCodeBefore));
  }

 private:
  std::vector<const minidump::MemoryRegion*> regions_;
};

std::optional<std::uint64_t> read_word(const minidump::MemoryRegion& stack, std::uint64_t address) {
  // The bounds test comes first, so the subtraction cannot wrap; a word cut off by the end of the
  // stack gives none.
  if (!stack.contains(address) || stack.bytes.size() - (address - stack.start) < 8) return std::nullopt;
  return minidump::layout::load64(stack.bytes, address - stack.start);
}

// The state of the calling function just after the call returns: rsp already lies past the return
// address.
struct Caller {
  std::uint64_t return_address;
  std::uint64_t rsp;
  std::uint64_t rbp;
  const minidump::Module* module;
};

struct Returns {
  const ModuleIndex& index;
  const CodeBytes& code;

  // The module a return address lies in, when it may be one.
  [[nodiscard]] const minidump::Module* module_of(std::uint64_t address) const {
    const minidump::Module* module = index.find(address);
    if (module == nullptr || (code.known() && !code.call_before(address))) return nullptr;
    return module;
  }
};

// Relies on the usual layout, in which rbp points at the caller's saved rbp with the return
// address above it. With rbp 0x1020, the words at 0x1020 and 0x1028 are read and the caller's rsp
// becomes 0x1030.
std::optional<Caller> by_frame_pointer(const minidump::MemoryRegion& stack, const Returns& returns,
                                       std::uint64_t rsp, std::uint64_t rbp) {
  // A frame below rsp is already released, and the upper limit keeps rbp + 16 from wrapping.
  if (rbp < rsp || rbp > UINT64_MAX - 16) return std::nullopt;
  const auto saved_rbp = read_word(stack, rbp);
  const auto return_address = read_word(stack, rbp + 8);
  if (!saved_rbp || !return_address) return std::nullopt;
  const minidump::Module* module = returns.module_of(*return_address);
  if (module == nullptr) return std::nullopt;
  return Caller{*return_address, rbp + 16, *saved_rbp, module};
}

// The first word from `rsp` up to, not including, `end` that may be a return address.
std::optional<Caller> by_scan(const minidump::MemoryRegion& stack, const Returns& returns,
                              std::uint64_t rsp, std::uint64_t rbp, std::uint64_t end = UINT64_MAX) {
  if (rsp < stack.start) return std::nullopt;
  for (std::uint64_t at = rsp; at < end && read_word(stack, at); at += 8) {
    const std::uint64_t word = *read_word(stack, at);
    // A scan learns nothing about the frame pointer, so rbp is passed on unchanged.
    if (const minidump::Module* module = returns.module_of(word)) return Caller{word, at + 8, rbp, module};
  }
  return std::nullopt;
}

}  // namespace

// Judges by the last bytes alone, so other bytes may match by chance. FF 55 08 passes: ModRM 0x55
// has middle field 2 and mod 1, which needs 2 + 1 = 3 bytes, the length tried.
bool ends_with_call(std::string_view code) {
  const auto byte = [&](std::size_t back) { return static_cast<std::uint8_t>(code[code.size() - back]); };
  // E8 is the direct call: one opcode byte and a 32-bit displacement, 5 bytes in all.
  if (code.size() >= 5 && byte(5) == 0xe8) return true;
  // FF /2: the opcode, a ModRM byte whose middle field is 2, then what the ModRM asks
  // for (a SIB byte, an 8- or 32-bit displacement) up to the return address.
  for (std::size_t length = 2; length <= 7 && length <= code.size(); ++length) {
    if (byte(length) != 0xff) continue;
    const std::uint8_t modrm = byte(length - 1);
    if (((modrm >> 3) & 7) != 2) continue;
    const unsigned mod = modrm >> 6;
    const unsigned rm = modrm & 7;
    std::size_t needed = 2;
    if (mod != 3 && rm == 4) {
      ++needed;
      if (length < 3) continue;
      // With mod 0, a SIB base of 5 means no base register but a 32-bit displacement, giving the
      // longest form of 7 bytes.
      if (mod == 0 && (byte(length - 2) & 7) == 5) needed += 4;
    }
    // Mod 0 with rm 5 addresses relative to rip and carries a 32-bit displacement: FF 15 and four
    // bytes, 6 in all.
    if (mod == 0 && rm == 5) needed += 4;
    if (mod == 1) needed += 1;
    if (mod == 2) needed += 4;
    if (needed == length) return true;
  }
  return false;
}

std::vector<WalkedFrame> walk_stack(const minidump::Amd64Context& start,
                                    const minidump::MemoryRegion& stack,
                                    std::span<const minidump::Module> modules,
                                    std::span<const minidump::MemoryRegion> memory) {
  const ModuleIndex index(modules);
  const CodeBytes code(memory, index);
  const Returns returns{index, code};
  std::vector<WalkedFrame> frames;
  frames.push_back({start.rip, index.find(start.rip)});
  std::uint64_t rsp = start.rsp;
  std::uint64_t rbp = start.rbp;
  const std::uint64_t stack_end = stack.start + stack.bytes.size();
  while (frames.size() < kMaxWalkedFrames) {
    std::optional<Caller> caller;
    // A function that keeps no frame pointer leaves rbp pointing at an outer frame, and following
    // it at once would skip the callers between. The words below rbp are therefore scanned first,
    // but only when code can confirm them; otherwise stale pointers would pass as callers.
    if (code.known() && rbp > rsp) caller = by_scan(stack, returns, rsp, rbp, rbp);
    if (!caller || caller->rsp <= rsp) caller = by_frame_pointer(stack, returns, rsp, rbp);
    if (!caller || caller->rsp <= rsp) caller = by_scan(stack, returns, rsp, rbp);
    // Each step must move rsp upwards, which makes the walk end. rsp may equal stack_end when the
    // return address was the last word; the next round then finds nothing.
    if (!caller || caller->rsp <= rsp || caller->rsp > stack_end) break;
    // One byte back lies inside the call itself. The return address may already belong to the next
    // function when the call is the last instruction of its own.
    frames.push_back({caller->return_address - 1, caller->module});
    rsp = caller->rsp;
    rbp = caller->rbp;
  }
  return frames;
}

}  // namespace osmirapdf::crash
