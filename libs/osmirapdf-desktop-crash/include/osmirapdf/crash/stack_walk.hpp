#pragma once

// An x86-64 stack walk without symbol files. Each step follows the frame-pointer
// chain while it stays in the stack and returns into a module; otherwise it scans up
// the stack for the next word that points into a module. The walk ends when the stack
// pointer fails to grow, when it would leave the stack, or after 1,024 frames.
//
// When the dump holds code of its modules (the bytes before the return addresses its
// stacks hold), a return address counts only where a call instruction ends at it, and
// each step first looks for one between the stack pointer and the frame pointer: a
// function without a frame of its own (a system call's wrapper, most of the system's
// libraries) leaves the frame pointer to its caller, whose own return address would
// be skipped by following the chain.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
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
                                                  std::span<const minidump::Module> modules,
                                                  std::span<const minidump::MemoryRegion> memory = {});

// Whether the bytes that end at a return address end with a call instruction: a
// direct call (E8 and four bytes) or an indirect one (FF /2 in any of its lengths).
[[nodiscard]] bool ends_with_call(std::string_view code);

}  // namespace osmirapdf::crash
