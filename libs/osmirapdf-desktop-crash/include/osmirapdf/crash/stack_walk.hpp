#pragma once

// An x86-64 stack walk without symbol files. Each step follows the frame-pointer
// chain while it stays in the stack and returns into a module; otherwise it scans up
// the stack for the next word that points into a module. The walk ends when the stack
// pointer fails to grow, when it would leave the stack, or after 1,024 frames.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "osmirapdf/crash/minidump.hpp"

namespace osmirapdf::crash {

inline constexpr std::size_t kMaxWalkedFrames = 1024;

struct WalkedFrame {
  // The context's instruction pointer for the innermost frame; for a caller, its
  // return address minus one, an address within the call instruction.
  std::uint64_t instruction = 0;
  // The module the frame's instruction (for a caller, its return address) lies in,
  // pointing into the walk's module list; null when none holds it.
  const minidump::Module* module = nullptr;
};

// Innermost frame first. Work is bounded by the stack's size: every step moves the
// stack pointer up, and a scan never reads a word twice.
[[nodiscard]] std::vector<WalkedFrame> walk_stack(const minidump::Amd64Context& start,
                                                  const minidump::MemoryRegion& stack,
                                                  std::span<const minidump::Module> modules);

}  // namespace osmirapdf::crash
