#include "crash/symbol_tables.hpp"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "osmirapdf/syntax/scope_guard.hpp"

namespace osmirapdf::protocol::crash_detail {
namespace {

struct Segment {
  std::uintptr_t begin = 0;  // in this process
  std::uintptr_t end = 0;
  std::uint64_t file_offset = 0;  // the bytes of the file it holds
  std::uint64_t file_size = 0;
};

// A module's symbols stay where they are until a panic looks one up: in the loaded
// image when the loader mapped them (the dynamic table), else mapped read-only from
// the file and never touched. A start then costs a few small reads per module instead
// of copying, filtering and sorting every table, and a process that never panics
// keeps no table in memory. A lookup scans the table and allocates nothing.
struct ModuleTable {
  std::uintptr_t bias = 0;
  std::vector<Segment> segments;
  std::span<const Elf64_Sym> symbols;
  std::string_view names;
  std::string copied;  // the tables, when neither the image nor a mapping can hold them
  bool own_image = false;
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

bool inside_file(const Elf64_Shdr& section, std::uint64_t file_size) {
  return section.sh_offset <= file_size && section.sh_size <= file_size - section.sh_offset;
}

// The file's bytes [first, last) where the loader mapped them, if it did.
const char* loaded_bytes(const ModuleTable& module, std::uint64_t first, std::uint64_t last) {
  for (const Segment& segment : module.segments) {
    if (first >= segment.file_offset && last <= segment.file_offset + segment.file_size) {
      return reinterpret_cast<const char*>(segment.begin + (first - segment.file_offset));
    }
  }
  return nullptr;
}

// `size` bytes of the file from `offset` (a page boundary past the first page),
// mapped behind an inaccessible page of no file: a crash dump's module list extends
// a module over the mappings of its file that follow it, and the page keeps this one
// from ever following the module's own.
const char* mapped_bytes(int fd, std::uint64_t offset, std::uint64_t size, std::uint64_t page) {
  void* reserved = ::mmap(nullptr, size + page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reserved == MAP_FAILED) return nullptr;
  char* at = static_cast<char*>(reserved) + page;
  if (::mmap(at, size, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, static_cast<off_t>(offset)) == MAP_FAILED) {
    ::munmap(reserved, size + page);
    return nullptr;
  }
  return at;
}

// The full symbol table when the file keeps one, else the dynamic one (the system's
// libraries are shipped without the first).
void map_symbols(ModuleTable& module, const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  const syntax::ScopeGuard close_file([fd] { ::close(fd); });
  struct stat file {};
  if (::fstat(fd, &file) != 0 || file.st_size <= 0) return;
  const auto file_size = static_cast<std::uint64_t>(file.st_size);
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
  // A mapping past the file's end would fault when read.
  if (!inside_file(*table, file_size) || !inside_file(strings, file_size)) return;
  const std::uint64_t first = std::min(table->sh_offset, strings.sh_offset);
  const std::uint64_t last = std::max(table->sh_offset + table->sh_size, strings.sh_offset + strings.sh_size);
  if (last <= first) return;
  const char* base = loaded_bytes(module, first, last);
  const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const std::uint64_t mapped_from = first / page * page;
  if (base == nullptr && mapped_from > 0) {
    base = mapped_bytes(fd, mapped_from, last - mapped_from, page);
    if (base != nullptr) base += first - mapped_from;
  }
  if (base == nullptr) {
    // A mapping from the file's start would read as a second image of the module in
    // a crash dump's list.
    module.copied.resize(last - first);
    if (!read_at(fd, module.copied.data(), module.copied.size(), static_cast<off_t>(first))) return;
    base = module.copied.data();
  }
  module.symbols = {reinterpret_cast<const Elf64_Sym*>(base + (table->sh_offset - first)),
                    table->sh_size / sizeof(Elf64_Sym)};
  module.names = {base + (strings.sh_offset - first), strings.sh_size};
}

struct LoadedModules {
  std::vector<ModuleTable> tables;
  std::vector<std::string> paths;
};

int note_module(dl_phdr_info* info, std::size_t, void* data) {
  auto& loaded = *static_cast<LoadedModules*>(data);
  ModuleTable& module = loaded.tables.emplace_back();
  module.own_image = is_own_image(*info);
  module.bias = info->dlpi_addr;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    const std::uintptr_t begin = module.bias + segment.p_vaddr;
    module.segments.push_back({begin, begin + segment.p_memsz, segment.p_offset, segment.p_filesz});
  }
  // The executable is listed without a name.
  const bool executable = info->dlpi_name == nullptr || *info->dlpi_name == '\0';
  loaded.paths.emplace_back(executable ? "/proc/self/exe" : info->dlpi_name);
  return 0;
}

std::vector<ModuleTable> read_tables() {
  LoadedModules loaded;
  ::dl_iterate_phdr(note_module, &loaded);
  // In place: a table may point into its module's own copy.
  for (std::size_t i = 0; i < loaded.tables.size(); ++i) {
    if (!loaded.paths[i].empty()) map_symbols(loaded.tables[i], loaded.paths[i].c_str());
  }
  return std::move(loaded.tables);
}

const std::vector<ModuleTable>& tables() {
  static const std::vector<ModuleTable> modules = read_tables();
  return modules;
}

bool names_function(const Elf64_Sym& symbol, std::size_t names_size) {
  const unsigned type = ELF64_ST_TYPE(symbol.st_info);
  return (type == STT_FUNC || type == STT_GNU_IFUNC) && symbol.st_shndx != SHN_UNDEF && symbol.st_value != 0 &&
         symbol.st_size != 0 && symbol.st_name < names_size;
}

}  // namespace

void load_symbol_tables() { (void)tables(); }

bool is_own_image(const dl_phdr_info& info) {
  const auto here = reinterpret_cast<std::uintptr_t>(&is_own_image);
  for (int i = 0; i < info.dlpi_phnum; ++i) {
    const auto& segment = info.dlpi_phdr[i];
    const std::uintptr_t begin = info.dlpi_addr + segment.p_vaddr;
    if (segment.p_type == PT_LOAD && here >= begin && here - begin < segment.p_memsz) return true;
  }
  return false;
}

std::optional<ResolvedSymbol> resolve_symbol(std::uintptr_t address) {
  for (const ModuleTable& module : tables()) {
    const bool inside = std::ranges::any_of(
        module.segments, [address](const Segment& segment) { return address >= segment.begin && address < segment.end; });
    if (!inside) continue;
    const std::uintptr_t in_file = address - module.bias;
    // The function starting last at or before the address; of aliases sharing that
    // start, the first listed stands for them all.
    const Elf64_Sym* best = nullptr;
    for (const Elf64_Sym& symbol : module.symbols) {
      if (symbol.st_value > in_file || (best != nullptr && symbol.st_value <= best->st_value)) continue;
      if (names_function(symbol, module.names.size())) best = &symbol;
    }
    if (best == nullptr || in_file - best->st_value >= best->st_size) return std::nullopt;
    const std::string_view rest = module.names.substr(best->st_name);
    return ResolvedSymbol{rest.substr(0, std::min(rest.find('\0'), rest.size())), best->st_value + module.bias,
                          module.own_image};
  }
  return std::nullopt;
}

std::optional<std::uintptr_t> own_image_start() {
  for (const ModuleTable& module : tables()) {
    if (!module.own_image) continue;
    const auto first = std::ranges::find(module.segments, std::uint64_t{0}, &Segment::file_offset);
    if (first == module.segments.end()) return std::nullopt;
    return first->begin;
  }
  return std::nullopt;
}

}  // namespace osmirapdf::protocol::crash_detail
