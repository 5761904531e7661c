#pragma once

// The function symbols of the executables loaded in this process, their tables mapped
// from the files once and kept: a panic resolves its frames without opening a file,
// which a sandboxed process could not do by then.

#include <cstdint>
#include <optional>
#include <string_view>

namespace osmirapdf::protocol::crash_detail {

struct ResolvedSymbol {
  std::string_view name;  // the raw symbol text, as the file holds it
  std::uintptr_t start = 0;  // the function's first instruction in this process
  bool own_executable = false;  // the function lies in the program's own executable
};

// Maps the tables on the first call.
void load_symbol_tables();

// The function holding `address`; none when no loaded table knows it.
std::optional<ResolvedSymbol> resolve_symbol(std::uintptr_t address);

// Where the program's own executable has its file's first byte in this process: the
// base a crash dump gives its module.
std::optional<std::uintptr_t> own_image_start();

}  // namespace osmirapdf::protocol::crash_detail
