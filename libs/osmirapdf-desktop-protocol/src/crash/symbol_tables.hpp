#pragma once

// The function symbols of the executables loaded in this process, their tables mapped
// from the files once and kept: a panic resolves its frames without opening a file,
// which a sandboxed process could not do by then.
//
// The program's own image is the loaded object that holds this code: the executable,
// or the shared library a small executable loaded the program's code from.

#include <link.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace osmirapdf::protocol::crash_detail {

struct ResolvedSymbol {
  std::string_view name;  // the raw symbol text, as the file holds it
  std::uintptr_t start = 0;  // the function's first instruction in this process
  bool own_image = false;  // the function lies in the program's own image
};

// Maps the tables on the first call.
void load_symbol_tables();

// The function holding `address`; none when no loaded table knows it.
std::optional<ResolvedSymbol> resolve_symbol(std::uintptr_t address);

// Where the program's own image has its file's first byte in this process: the base
// a crash dump gives its module.
std::optional<std::uintptr_t> own_image_start();

// Whether the loaded object is the program's own image.
bool is_own_image(const dl_phdr_info& info);

}  // namespace osmirapdf::protocol::crash_detail
