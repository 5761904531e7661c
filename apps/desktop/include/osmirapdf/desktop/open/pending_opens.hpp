#pragma once

// Files waiting to be opened: the start-up queue, which collects what second launches
// ask for while set-up runs, and the opens queued for each window until its front end
// is ready for them (it says so by taking them). Each part has its own lock.

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace osmirapdf::desktop {

class PendingOpens {
 public:
  // Appends the paths to the start-up queue while set-up has not taken it (true), or
  // leaves them to the caller (false).
  bool offer(const std::vector<std::filesystem::path>& paths);
  // The start-up queue's list, leaving none: later offers are refused.
  std::vector<std::filesystem::path> take();

  // The paths back, to be opened now, once the window's front end is ready; until
  // then they wait for it and none come back.
  std::vector<std::filesystem::path> queue_or_pass(std::string_view label, std::vector<std::filesystem::path> paths);
  // The window's front end is ready from now on: what waited for it.
  std::vector<std::filesystem::path> take_for_window(std::string_view label);
  // With "windows" for `openIn`: whether the window takes a batch's first document,
  // which it does once at most, and only while nothing waits for it.
  bool claim_for_first_document(std::string_view label);
  void forget_window(std::string_view label);

 private:
  std::mutex startup_mutex_;
  std::optional<std::vector<std::filesystem::path>> startup_{std::in_place};
  struct WindowOpens {
    std::vector<std::filesystem::path> queue;
    bool ready = false;
    bool claimed = false;
  };
  std::mutex windows_mutex_;
  std::map<std::string, WindowOpens, std::less<>> windows_;
};

// The PDF files that command-line arguments (the program name first) name, in order
// and without repeats (by `same_path`): relative names are taken from `current_dir`
// (none: kept as they are), "file:" addresses of this machine become paths, an
// argument beginning with "-" counts only when it names an existing regular file,
// and only names with the extension "pdf" (any case) are kept.
std::vector<std::filesystem::path> os_open_arguments(const std::vector<std::string>& arguments,
                                                     const std::optional<std::filesystem::path>& current_dir);

// The path a "file:" address names on this machine (escapes decoded): none for one
// that does not parse or names another host (neither empty nor "localhost").
std::optional<std::filesystem::path> local_file_path(const std::string& address);

// Whether the path's last component is an ordinary name whose extension is "pdf" in
// any case (".pdf" alone has none).
bool has_pdf_extension(const std::filesystem::path& path);

}  // namespace osmirapdf::desktop
