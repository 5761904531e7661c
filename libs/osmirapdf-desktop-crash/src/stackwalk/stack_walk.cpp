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
    if (after == sorted_.begin()) return nullptr;
    const minidump::Module* below = *std::prev(after);
    return below->contains(address) ? below : nullptr;
  }

 private:
  std::vector<const minidump::Module*> sorted_;
};

std::optional<std::uint64_t> read_word(const minidump::MemoryRegion& stack, std::uint64_t address) {
  if (!stack.contains(address) || stack.bytes.size() - (address - stack.start) < 8) return std::nullopt;
  return minidump::layout::load64(stack.bytes, address - stack.start);
}

struct Caller {
  std::uint64_t return_address;
  std::uint64_t rsp;
  std::uint64_t rbp;
  const minidump::Module* module;
};

std::optional<Caller> by_frame_pointer(const minidump::MemoryRegion& stack, const ModuleIndex& index,
                                       std::uint64_t rsp, std::uint64_t rbp) {
  if (rbp < rsp || rbp > UINT64_MAX - 16) return std::nullopt;
  const auto saved_rbp = read_word(stack, rbp);
  const auto return_address = read_word(stack, rbp + 8);
  if (!saved_rbp || !return_address) return std::nullopt;
  const minidump::Module* module = index.find(*return_address);
  if (module == nullptr) return std::nullopt;
  return Caller{*return_address, rbp + 16, *saved_rbp, module};
}

std::optional<Caller> by_scan(const minidump::MemoryRegion& stack, const ModuleIndex& index,
                              std::uint64_t rsp, std::uint64_t rbp) {
  if (rsp < stack.start) return std::nullopt;
  for (std::uint64_t at = rsp; read_word(stack, at); at += 8) {
    const std::uint64_t word = *read_word(stack, at);
    if (const minidump::Module* module = index.find(word)) return Caller{word, at + 8, rbp, module};
  }
  return std::nullopt;
}

}  // namespace

std::vector<WalkedFrame> walk_stack(const minidump::Amd64Context& start,
                                    const minidump::MemoryRegion& stack,
                                    std::span<const minidump::Module> modules) {
  const ModuleIndex index(modules);
  std::vector<WalkedFrame> frames;
  frames.push_back({start.rip, index.find(start.rip)});
  std::uint64_t rsp = start.rsp;
  std::uint64_t rbp = start.rbp;
  const std::uint64_t stack_end = stack.start + stack.bytes.size();
  while (frames.size() < kMaxWalkedFrames) {
    auto caller = by_frame_pointer(stack, index, rsp, rbp);
    if (!caller || caller->rsp <= rsp) caller = by_scan(stack, index, rsp, rbp);
    if (!caller || caller->rsp <= rsp || caller->rsp > stack_end) break;
    frames.push_back({caller->return_address - 1, caller->module});
    rsp = caller->rsp;
    rbp = caller->rbp;
  }
  return frames;
}

}  // namespace osmirapdf::crash
