#pragma once

// How the program writes a user's files (a saved document, a copy, a part written
// into a folder, a merged document) so that a crash or a full disk never leaves a
// half-written file and never damages the one that was there:
// - write_atomically puts the content into a new temporary file beside the target,
//   forces it to disk and renames it over the target, then forces the folder;
// - append_in_place adds an incremental save's bytes at the end of the file, after
//   checking that its length is still the one the program knows, and cuts a failed
//   append back to that length.
// Several writes may run at once: the temporary files' names keep them apart, and
// nothing here takes a lock.

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "osmirapdf/desktop/error/system_error.hpp"

namespace osmirapdf::desktop {

inline constexpr std::string_view kSaveWriteLogTarget = "osmirapdf_desktop_lib::save::write";

// The buffered writer a content producer writes into: 8,192 bytes between it and the
// file. A failed write leaves the file's content undefined past what was flushed;
// the callers below remove or cut back what it wrote.
class FileWriter {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  explicit FileWriter(int fd) : fd_(fd) {}
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  [[nodiscard]] std::expected<void, SystemError> write(std::string_view bytes);
  [[nodiscard]] std::expected<void, SystemError> write(std::span<const std::uint8_t> bytes) {
    return write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  // Hands the buffered bytes to the system.
  [[nodiscard]] std::expected<void, SystemError> flush();

 private:
  // Writes the bytes out whole and, every few megabytes, has the system start
  // writing the file back, so that the closing fsync does not wait for all of it.
  [[nodiscard]] std::expected<void, SystemError> hand_over(std::span<const char> bytes);

  int fd_;
  std::array<char, kBufferSize> buffer_{};
  std::size_t used_ = 0;
  std::uint64_t unsynced_ = 0;  // bytes handed over since writeback last began
};

// Writes the whole content into the writer; its failure is the write's.
using ContentProducer = std::function<std::expected<void, SystemError>(FileWriter&)>;
// Runs once the content is on disk, before it takes the target's place: an error
// abandons the write (the save path refuses when another application changed the
// target meanwhile). An empty check passes.
using FinalCheck = std::function<std::expected<void, SystemError>()>;

// The first `len` bytes of a file the caller keeps open, read by position, so that
// the descriptor's offset and its other readers are left alone. A file that has
// become shorter fails the write.
struct OpenFileBytes {
  int fd = -1;
  std::uint64_t len = 0;
};

// What goes in before the producer's content: a whole file by its path, or the
// bytes of an open one.
using WriteSource = std::variant<std::filesystem::path, OpenFileBytes>;

struct AtomicWrite {
  // Permission bits for the new file; else 0666 less the file-creation mask.
  std::optional<mode_t> mode;
  std::optional<WriteSource> source;
  // The last step refuses to take the place of a file: a target that appeared
  // meanwhile fails the write with "already exists" and stays as it is.
  bool no_replace = false;
};

// The temporary file of a target named `name`: "." + name + "." + pid + "-" +
// counter + ".osmira-save", in the target's folder.
std::string temporary_file_name(std::string_view name, pid_t pid, std::uint32_t counter);

// How many further counter values a write tries when the temporary file's name is
// taken (a crashed run's leftover under a reused process id).
inline constexpr int kTemporaryNameRetries = 100;

// The content written as above. A target without a folder or a file name is "invalid
// input", with nothing touched. After any failure past the temporary file's creation
// the temporary file is gone and the target untouched. A failed sync of the folder
// after the rename is only logged: the write is done.
[[nodiscard]] std::expected<void, SystemError> write_atomically(const std::filesystem::path& target,
                                                               const AtomicWrite& how,
                                                               const ContentProducer& produce,
                                                               const FinalCheck& check = {});

// Replaces an existing file, keeping its permission bits (links followed to read
// them). A file no one may write (none of 0222) is "permission denied", unwritten.
[[nodiscard]] std::expected<void, SystemError> replace_keeping_mode(const std::filesystem::path& target,
                                                                   const ContentProducer& produce,
                                                                   const FinalCheck& check = {});

// Adds the producer's bytes at `expected_len`, the length the file must still have
// (else "another app changed the file while it saved", the file unchanged), and
// forces them to disk. A failed append is cut back to `expected_len`; when even that
// fails, an error line is logged. Either way the append's error is answered.
[[nodiscard]] std::expected<void, SystemError> append_in_place(const std::filesystem::path& target,
                                                              std::uint64_t expected_len,
                                                              const ContentProducer& produce);

// Forces the folder holding `path` to disk; nothing for a path without a folder. A
// failure is logged as a warning.
void sync_parent_folder(const std::filesystem::path& path);

// "a failed save could not cut the file back: " and the error's text, at Error.
void save_write_event(const SystemError& error);

}  // namespace osmirapdf::desktop
