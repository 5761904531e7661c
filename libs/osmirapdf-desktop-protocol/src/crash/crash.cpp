#include "osmirapdf/protocol/crash.hpp"

#include <cxxabi.h>
#include <elf.h>
#include <execinfo.h>
#include <link.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "crash/symbol_tables.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::protocol {
namespace {

// Frames captured before the skipped ones are dropped: enough for the panic
// machinery on top and kPanicFrameLimit of the program below it.
constexpr int kCapturedFrames = 256;

struct SkipEntry {
  std::string_view text;
  bool prefix;  // else the whole name, or the name of an enclosing function
};

// The capture, the standard library and the C++ runtime's throwing and terminating
// entries (also as the sanitizers intercept them), then the program's own hooks.
constexpr std::array kSkipList = {
    SkipEntry{"backtrace", false},
    SkipEntry{"__interceptor_backtrace", false},
    SkipEntry{"___interceptor_backtrace", false},
    SkipEntry{"std::", true},
    SkipEntry{"<std::", true},
    SkipEntry{"__gnu_cxx::", true},
    SkipEntry{"<__gnu_cxx::", true},
    SkipEntry{"__cxxabiv1::", true},
    SkipEntry{"<__cxxabiv1::", true},
    SkipEntry{"__cxa_", true},
    SkipEntry{"__gxx_personality", true},
    SkipEntry{"_Unwind_", true},
    SkipEntry{"__interceptor___cxa_", true},
    SkipEntry{"___interceptor___cxa_", true},
    SkipEntry{"osmirapdf::protocol::summarize", false},
    SkipEntry{"osmirapdf::protocol::summary_of", false},
    SkipEntry{"osmirapdf::protocol::frames", false},
    SkipEntry{"osmirapdf::desktop::report_panics", false},
    SkipEntry{"osmirapdf::engine::report_panics", false},
    SkipEntry{"osmirapdf::engine::panic", false},
};

bool matches(const SkipEntry& entry, std::string_view function) {
  if (!function.starts_with(entry.text)) return false;
  if (entry.prefix) return true;
  const std::string_view rest = function.substr(entry.text.size());
  return rest.empty() || rest.starts_with("::") || rest.starts_with('<');
}

std::optional<std::string> demangled(std::string_view symbol) {
  const std::string raw(symbol);
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(raw.c_str(), nullptr, nullptr, &status),
                                                         &std::free);
  if (status != 0 || !text) return std::nullopt;
  return std::string(text.get());
}

void trim_back(std::string& text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
}

bool opens(char c) { return c == '(' || c == '<' || c == '[' || c == '{'; }
bool closes(char c) { return c == ')' || c == '>' || c == ']' || c == '}'; }

// The characters an operator's name may hold after "operator".
bool operator_char(char c) { return std::string_view("+-*/%^&|~!=<>,[]()").find(c) != std::string_view::npos; }

// Where the name proper begins: after the last space outside brackets that is not
// part of an operator's name ("operator new", "operator int", "operator<< <char>").
std::size_t name_start(std::string_view text) {
  std::size_t start = 0;
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i).starts_with("operator") && (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1])))) {
      i += std::string_view("operator").size();
      while (i < text.size() && operator_char(text[i])) ++i;
      // Conversion, allocation and templated operators keep the space of their name.
      while (i < text.size() && text[i] != '(' && text[i] != '<' && depth == 0 && text[i] != ':') ++i;
      if (i >= text.size()) break;
    }
    const char c = text[i];
    if (opens(c)) {
      ++depth;
    } else if (closes(c)) {
      depth = std::max(0, depth - 1);
    } else if (c == ' ' && depth == 0) {
      start = i + 1;
    }
  }
  return start;
}

}  // namespace

PanicInfo panic_of(std::exception_ptr exception) {
  if (!exception) return {};
  try {
    std::rethrow_exception(exception);
  } catch (const std::exception& error) {
    return {error.what(), std::nullopt};
  } catch (const std::string& text) {
    return {text, std::nullopt};
  } catch (const char* text) {
    if (text != nullptr) return {text, std::nullopt};
  } catch (...) {
  }
  return {};
}

std::string short_function_name(std::string_view symbol) {
  auto full = demangled(symbol);
  if (!full) return std::string(symbol);
  std::string text = std::move(*full);
  // Clone suffixes: " [clone .cold]", " [clone .isra.0]".
  for (std::size_t clone; (clone = text.rfind(" [clone ")) != std::string::npos && text.ends_with(']');) {
    text.resize(clone);
  }
  // Qualifiers after the parameters.
  for (bool cut = true; cut;) {
    trim_back(text);
    cut = false;
    for (const std::string_view qualifier : {"const", "volatile", "noexcept", "&&", "&"}) {
      if (text.ends_with(qualifier) && text.size() > qualifier.size() &&
          (qualifier.front() == '&' || text[text.size() - qualifier.size() - 1] == ' ' ||
           text[text.size() - qualifier.size() - 1] == ')')) {
        text.resize(text.size() - qualifier.size());
        cut = true;
        break;
      }
    }
  }
  // The parameters: the last bracketed group, when the text ends with it.
  if (text.ends_with(')')) {
    int depth = 0;
    for (std::size_t i = text.size(); i-- > 0;) {
      if (text[i] == ')') ++depth;
      if (text[i] == '(' && --depth == 0) {
        // "operator()" keeps its own brackets.
        text.resize(i);
        break;
      }
    }
  }
  trim_back(text);
  // The return type of a function template.
  return text.substr(name_start(text));
}

bool skipped_frame(std::string_view function) {
  return std::ranges::any_of(kSkipList, [function](const SkipEntry& entry) { return matches(entry, function); });
}

std::vector<NativeFrame> frames(std::string_view module) {
  std::array<void*, kCapturedFrames> addresses{};
  const int captured = ::backtrace(addresses.data(), kCapturedFrames);
  std::vector<NativeFrame> kept;
  for (int i = 0; i < captured && kept.size() < kPanicFrameLimit; ++i) {
    const auto address = reinterpret_cast<std::uintptr_t>(addresses[static_cast<std::size_t>(i)]);
    // A return address may lie just past its call's function, when the call ends it.
    const auto symbol = crash_detail::resolve_symbol(i == 0 ? address : address - 1);
    if (!symbol || address < symbol->start) continue;
    std::string function = short_function_name(symbol->name);
    if (kept.empty() && skipped_frame(function)) continue;
    kept.push_back(NativeFrame{.module = std::string(symbol->own_image ? module : kUnknownModule),
                               .offset = address - symbol->start,
                               .function = std::move(function)});
  }
  return kept;
}

std::optional<std::string> own_function_at(std::uint64_t offset) {
  const auto start = crash_detail::own_image_start();
  if (!start || offset > UINTPTR_MAX - *start) return std::nullopt;
  const std::uintptr_t address = *start + offset;
  const auto symbol = crash_detail::resolve_symbol(address);
  if (!symbol || !symbol->own_image || address < symbol->start) return std::nullopt;
  return short_function_name(symbol->name);
}

std::string own_build_id() {
  std::string found;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) -> int {
        if (!crash_detail::is_own_image(*info)) return 0;
        auto& id = *static_cast<std::string*>(data);
        const auto padded = [](std::size_t size) { return (size + 3) & ~std::size_t{3}; };
        for (int i = 0; i < info->dlpi_phnum && id.empty(); ++i) {
          const auto& segment = info->dlpi_phdr[i];
          if (segment.p_type != PT_NOTE) continue;
          const auto* notes = reinterpret_cast<const char*>(info->dlpi_addr + segment.p_vaddr);
          for (std::size_t at = 0; segment.p_memsz - at >= sizeof(Elf64_Nhdr);) {
            Elf64_Nhdr note;
            std::memcpy(&note, notes + at, sizeof note);
            const std::size_t name = at + sizeof note;
            const std::size_t desc = name + padded(note.n_namesz);
            if (desc > segment.p_memsz || segment.p_memsz - desc < note.n_descsz) break;
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
                std::string_view(notes + name, 4) == std::string_view("GNU\0", 4)) {
              id.assign(notes + desc, note.n_descsz);
              break;
            }
            at = desc + padded(note.n_descsz);
          }
        }
        return 1;
      },
      &found);
  return found;
}

std::string own_image_name() {
  std::string found;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) -> int {
        if (!crash_detail::is_own_image(*info)) return 0;
        auto& name = *static_cast<std::string*>(data);
        // The executable is listed without a name.
        if (info->dlpi_name != nullptr && *info->dlpi_name != '\0') {
          name = std::filesystem::path(info->dlpi_name).filename().string();
        } else {
          std::error_code error;
          name = std::filesystem::read_symlink("/proc/self/exe", error).filename().string();
        }
        return 1;
      },
      &found);
  return found;
}

void warm_frames() {
  // The first capture loads the unwinder's library.
  std::array<void*, 4> addresses{};
  (void)::backtrace(addresses.data(), static_cast<int>(addresses.size()));
  crash_detail::load_symbol_tables();
}

PanicSummary summary_of(const std::optional<std::string>& payload, const std::optional<SourceLocation>& location,
                        std::string_view module) {
  PanicSummary summary;
  // The event carries UTF-8 only; a message that is not is shown as best it can be.
  summary.message = payload ? std::string(syntax::utf8_truncate(syntax::utf8_decode_lossy(*payload), kPanicMessageLimit))
                            : std::string(kNoPanicMessage);
  if (location) {
    SourceLocation where = *location;
    where.file = syntax::utf8_decode_lossy(where.file);
    std::ranges::replace(where.file, '\\', '/');
    summary.location = std::move(where);
  }
  summary.frames = frames(module);
  return summary;
}

PanicSummary summarize(const PanicInfo& panic, std::string_view module) {
  return summary_of(panic.message, panic.location, module);
}

}  // namespace osmirapdf::protocol
