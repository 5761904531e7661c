#pragma once

// The summary of a panic, made inside the failing process on the panicking thread
// before anything else is done with the panic: a bounded message, the source
// location, and the short native stack. Both programs use it, each naming its own
// executable. It holds no user data beyond the panic's own message, which the report
// builder scrubs later.
//
// Frames are resolved from the symbol tables of the loaded executables, mapped once by
// `warm_frames`: a sandboxed process calls it before the sandbox refuses files, and
// a panic then reads nothing from disk.

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/protocol/events.hpp"

namespace osmirapdf::protocol {

inline constexpr std::size_t kPanicMessageLimit = 1024;
inline constexpr std::size_t kPanicFrameLimit = 64;
inline constexpr std::string_view kNoPanicMessage = "a panic with no message";
inline constexpr std::string_view kUnknownModule = "<unknown>";

// What the hook knows of a panic: its payload, when the payload is text, and where it
// was raised, when that is known.
struct PanicInfo {
  std::optional<std::string> message;
  std::optional<SourceLocation> location;
};

// The panic of an exception: its what(), a thrown string, or no message.
[[nodiscard]] PanicInfo panic_of(std::exception_ptr exception);

// The hook's entry: the summary of the panic with this thread's frames.
[[nodiscard]] PanicSummary summarize(const PanicInfo& panic, std::string_view module);
// The message cut to kPanicMessageLimit on a character boundary (lossy UTF-8), the
// file's '\' turned into '/', and the frames of the current thread.
[[nodiscard]] PanicSummary summary_of(const std::optional<std::string>& payload,
                                      const std::optional<SourceLocation>& location, std::string_view module);
// The current thread's stack, innermost first: frames without a symbol left out,
// the leading frames of the capture, the standard library and the panic machinery
// skipped, at most kPanicFrameLimit. A frame inside the program's own image carries
// `module`; any other kUnknownModule.
[[nodiscard]] std::vector<NativeFrame> frames(std::string_view module);

// Loads the unwinder and maps the symbol tables of every loaded executable. Safe to
// call more than once; only the first call maps.
void warm_frames();

// The program's own image is the loaded object that holds this code: its executable,
// or the shared library the executable loaded the program's code from.
//
// The short name of the function of the program's own image that lies `offset` bytes
// past the image's start, as a crash dump of this very process counts its frames;
// none when its tables know no function there.
[[nodiscard]] std::optional<std::string> own_function_at(std::uint64_t offset);

// The GNU build id the program's own image carries, as raw bytes; empty when it has
// none.
[[nodiscard]] std::string own_build_id();

// The file name of the program's own image; empty when it cannot be told.
[[nodiscard]] std::string own_image_name();

// The demangler's short form of a symbol: no parameters, no qualifiers after them,
// no return type and no clone suffix. A name that does not demangle stays as it is.
[[nodiscard]] std::string short_function_name(std::string_view symbol);

// Whether a frame's function opens the stack of a panic and is left out when it
// leads.
[[nodiscard]] bool skipped_frame(std::string_view function);

}  // namespace osmirapdf::protocol
