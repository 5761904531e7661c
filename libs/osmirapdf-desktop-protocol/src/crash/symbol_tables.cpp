#include "crash/symbol_tables.hpp"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "osmirapdf/syntax/scope_guard.hpp"

namespace osmirapdf::protocol::crash_detail {
namespace {

struct Symbol {
  std::uintptr_t start = 0;  // as the file places it
  std::uintptr_t size = 0;
  std::uint32_t name = 0;  // offset into the module's names
};

struct Segment {
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;
};

struct ModuleTable {
  std::string path;
  std::uintptr_t bias = 0;
  std::vector<Segment> segments;  // in this process
  std::vector<Symbol> symbols;    // by start
  std::string names;
  bool own_executable = false;
};

bool read_at(int fd, void* into, std::size_t size, off_t offset) {
  auto* bytes = static_cast<char*>(into);
  while (size > 0) {
    const ssize_t got = ::pread(fd, bytes, size, offset);
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

// The full symbol table when the file keeps one, else the dynamic one (the system's
// libraries are shipped without the first).
void read_symbols(ModuleTable& module) {
  const int fd = ::open(module.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  const syntax::ScopeGuard close_file([fd] { ::close(fd); });
  Elf64_Ehdr header{};
  if (!read_at(fd, &header, sizeof header, 0)) return;
  if (std::string_view(reinterpret_cast<const char*>(header.e_ident), 4) != std::string_view(ELFMAG, SELFMAG) ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0) {
    return;
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (!read_at(fd, sections.data(), sections.size() * sizeof(Elf64_Shdr), static_cast<off_t>(header.e_shoff))) return;
  const auto table_of = [&](std::uint32_t type) -> const Elf64_Shdr* {
    const auto found = std::ranges::find(sections, type, &Elf64_Shdr::sh_type);
    return found == sections.end() ? nullptr : &*found;
  };
  const Elf64_Shdr* table = table_of(SHT_SYMTAB);
  if (table == nullptr) table = table_of(SHT_DYNSYM);
  if (table == nullptr || table->sh_link >= sections.size() || table->sh_entsize != sizeof(Elf64_Sym)) return;
  const Elf64_Shdr& strings = sections[table->sh_link];
  std::vector<Elf64_Sym> raw(table->sh_size / sizeof(Elf64_Sym));
  module.names.resize(strings.sh_size);
  if (!read_at(fd, raw.data(), raw.size() * sizeof(Elf64_Sym), static_cast<off_t>(table->sh_offset)) ||
      !read_at(fd, module.names.data(), module.names.size(), static_cast<off_t>(strings.sh_offset))) {
    module.names.clear();
    return;
  }
  for (const Elf64_Sym& symbol : raw) {
    const unsigned type = ELF64_ST_TYPE(symbol.st_info);
    if ((type != STT_FUNC && type != STT_GNU_IFUNC) || symbol.st_shndx == SHN_UNDEF || symbol.st_value == 0 ||
        symbol.st_size == 0 || symbol.st_name >= module.names.size()) {
      continue;
    }
    module.symbols.push_back({symbol.st_value, symbol.st_size, symbol.st_name});
  }
  // Aliases share a start: the first listed stands for them all.
  std::ranges::stable_sort(module.symbols, {}, &Symbol::start);
  const auto [first, last] = std::ranges::unique(module.symbols, {}, &Symbol::start);
  module.symbols.erase(first, last);
}

int note_module(dl_phdr_info* info, std::size_t, void* data) {
  auto& modules = *static_cast<std::vector<ModuleTable>*>(data);
  ModuleTable module;
  // The first object is the program itself, listed without a name.
  module.own_executable = modules.empty();
  module.path = module.own_executable ? std::string("/proc/self/exe") : std::string(info->dlpi_name);
  module.bias = info->dlpi_addr;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    const std::uintptr_t begin = module.bias + segment.p_vaddr;
    module.segments.push_back({begin, begin + segment.p_memsz});
  }
  modules.push_back(std::move(module));
  return 0;
}

std::vector<ModuleTable> read_tables() {
  std::vector<ModuleTable> modules;
  ::dl_iterate_phdr(note_module, &modules);
  for (auto& module : modules) {
    if (!module.path.empty()) read_symbols(module);
  }
  return modules;
}

const std::vector<ModuleTable>& tables() {
  static const std::vector<ModuleTable> modules = read_tables();
  return modules;
}

}  // namespace

void load_symbol_tables() { (void)tables(); }

std::optional<ResolvedSymbol> resolve_symbol(std::uintptr_t address) {
  for (const ModuleTable& module : tables()) {
    const bool inside = std::ranges::any_of(
        module.segments, [address](const Segment& segment) { return address >= segment.begin && address < segment.end; });
    if (!inside) continue;
    const std::uintptr_t in_file = address - module.bias;
    auto after = std::ranges::upper_bound(module.symbols, in_file, {}, &Symbol::start);
    if (after == module.symbols.begin()) return std::nullopt;
    const Symbol& symbol = *std::prev(after);
    if (in_file - symbol.start >= symbol.size) return std::nullopt;
    return ResolvedSymbol{std::string_view(module.names.c_str() + symbol.name), symbol.start + module.bias,
                          module.own_executable};
  }
  return std::nullopt;
}

}  // namespace osmirapdf::protocol::crash_detail
