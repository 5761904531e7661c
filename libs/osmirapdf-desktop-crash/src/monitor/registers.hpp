/*
 * Two overloads of context_of fill the same Amd64Context, and the argument types pick which one
 * runs. Both copy the general registers, flags, segment selectors and mxcsr one by one, then the
 * whole floating-point block as raw bytes. They only convert: the caller has already fetched the
 * registers, and nothing here reads a process or can fail.
 */
#pragma once

// The x86-64 registers of a thread as the minidump records them, from the two forms
// the monitor gets them in: a signal's machine context, and ptrace's register sets.

#include <sys/ucontext.h>
#include <sys/user.h>

#include <cstring>

#include "osmirapdf/crash/minidump.hpp"

namespace osmirapdf::crash {

// ds, es and ss are not set in this overload, so they keep the values a fresh Amd64Context starts
// with.
inline minidump::Amd64Context context_of(const mcontext_t& machine, const _libc_fpstate& float_state) {
  const auto* g = machine.gregs;
  const auto reg = [&](int index) { return static_cast<std::uint64_t>(g[index]); };
  minidump::Amd64Context out;
  out.rax = reg(REG_RAX), out.rcx = reg(REG_RCX), out.rdx = reg(REG_RDX), out.rbx = reg(REG_RBX);
  out.rsp = reg(REG_RSP), out.rbp = reg(REG_RBP), out.rsi = reg(REG_RSI), out.rdi = reg(REG_RDI);
  out.r8 = reg(REG_R8), out.r9 = reg(REG_R9), out.r10 = reg(REG_R10), out.r11 = reg(REG_R11);
  out.r12 = reg(REG_R12), out.r13 = reg(REG_R13), out.r14 = reg(REG_R14), out.r15 = reg(REG_R15);
  out.rip = reg(REG_RIP);
  out.eflags = static_cast<std::uint32_t>(reg(REG_EFL));
  // REG_CSGSFS packs cs, gs and fs in its low three 16-bit words.
  const auto segments = reg(REG_CSGSFS);
  // Each cast keeps 16 bits, so the shifts alone choose the selector and the top word of the slot
  // is dropped.
  out.cs = static_cast<std::uint16_t>(segments);
  out.gs = static_cast<std::uint16_t>(segments >> 16);
  out.fs = static_cast<std::uint16_t>(segments >> 32);
  out.mx_csr = float_state.mxcsr;
  // The copy below takes the block as it lies in memory, so both sides must have the same size; a
  // mismatch stops the build instead of overrunning float_save or leaving its tail unset.
  static_assert(sizeof float_state == minidump::Amd64Context{}.float_save.size());
  std::memcpy(out.float_save.data(), &float_state, sizeof float_state);
  return out;
}

// Here every selector has a field of its own, so ds, es and ss are filled too.
inline minidump::Amd64Context context_of(const user_regs_struct& regs, const user_fpregs_struct& float_state) {
  minidump::Amd64Context out;
  out.rax = regs.rax, out.rcx = regs.rcx, out.rdx = regs.rdx, out.rbx = regs.rbx;
  out.rsp = regs.rsp, out.rbp = regs.rbp, out.rsi = regs.rsi, out.rdi = regs.rdi;
  out.r8 = regs.r8, out.r9 = regs.r9, out.r10 = regs.r10, out.r11 = regs.r11;
  out.r12 = regs.r12, out.r13 = regs.r13, out.r14 = regs.r14, out.r15 = regs.r15;
  out.rip = regs.rip;
  out.eflags = static_cast<std::uint32_t>(regs.eflags);
  out.cs = static_cast<std::uint16_t>(regs.cs), out.ds = static_cast<std::uint16_t>(regs.ds);
  out.es = static_cast<std::uint16_t>(regs.es), out.fs = static_cast<std::uint16_t>(regs.fs);
  out.gs = static_cast<std::uint16_t>(regs.gs), out.ss = static_cast<std::uint16_t>(regs.ss);
  out.mx_csr = float_state.mxcsr;
  static_assert(sizeof float_state == minidump::Amd64Context{}.float_save.size());
  std::memcpy(out.float_save.data(), &float_state, sizeof float_state);
  return out;
}

}  // namespace osmirapdf::crash
