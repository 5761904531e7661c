#include "osmirapdf/testing/oracle_cache.hpp"

#include "osmirapdf/testing/oracle_answers.hpp"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

namespace osmirapdf::testing {

namespace {

namespace fs = std::filesystem;

// FNV-1a over 64-bit words: the cache needs a stable name for what it has seen, not
// protection against made collisions (every entry holds its key and is checked).
std::uint64_t fingerprint(std::string_view bytes) {
  constexpr std::uint64_t kPrime = 0x100000001b3ULL;
  std::uint64_t hash = 0xcbf29ce484222325ULL ^ bytes.size();
  std::size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + at, 8);
    hash = (hash ^ word) * kPrime;
    hash ^= hash >> 29;
  }
  for (; at < bytes.size(); ++at) {
    hash = (hash ^ static_cast<unsigned char>(bytes[at])) * kPrime;
  }
  return hash;
}

std::string hex(std::uint64_t value) {
  static const char* digits = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) out[static_cast<std::size_t>(i)] = digits[value & 15];
  return out;
}

// What identifies a file's content cheaply enough to ask for every argument: its
// fingerprint, worked out once per process for each size and time of change.
std::optional<std::string> content_key(const std::string& argument) {
  std::error_code error;
  const fs::path path(argument);
  if (argument.empty() || !fs::is_regular_file(path, error)) return std::nullopt;
  const auto size = fs::file_size(path, error);
  const auto changed = fs::last_write_time(path, error).time_since_epoch().count();
  if (error) return std::nullopt;
  struct Seen {
    std::uintmax_t size;
    long long changed;
    std::string key;
  };
  // Test binaries run their tests on one thread.
  static std::map<std::string, Seen> seen;
  const auto found = seen.find(argument);
  if (found != seen.end() && found->second.size == size && found->second.changed == changed) {
    return found->second.key;
  }
  std::string key;
  try {
    key = std::to_string(size) + ":" + hex(fingerprint(read_file(path)));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  seen[argument] = {size, static_cast<long long>(changed), key};
  return key;
}

// The program that posix_spawnp would start for `name`.
std::optional<fs::path> program_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return fs::path(name);
  const char* search = std::getenv("PATH");
  std::string_view rest = search != nullptr ? search : "/usr/bin:/bin";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    const fs::path candidate = fs::path(dir.empty() ? "." : std::string(dir)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

// The command line and the contents it names: the text an entry is found by.
std::optional<std::string> key_of(const std::string& kind, const std::vector<std::string>& argv) {
  if (argv.empty()) return std::nullopt;
  const auto program = program_path(argv[0]);
  if (!program) return std::nullopt;
  // The tool by its program's size and time of change: an upgrade changes both, and
  // reading the program for every question would cost more than some answers.
  std::error_code error;
  const fs::path tool = fs::canonical(*program, error);
  const auto size = fs::file_size(tool, error);
  const auto changed = fs::last_write_time(tool, error).time_since_epoch().count();
  if (error) return std::nullopt;
  std::string key = kind + "\n" + tool.string() + " " + std::to_string(size) + " " +
                    std::to_string(changed) + "\n";
  for (const std::string& argument : argv) {
    key += argument;
    if (const auto content = content_key(argument)) key += "\t" + *content;
    key += "\n";
  }
  return key;
}

std::optional<fs::path> cache_folder() {
  const char* chosen = std::getenv("OSMIRA_ORACLE_CACHE");
  const fs::path folder = chosen != nullptr && *chosen != '\0' ? fs::path(chosen)
                                                               : fs::path(OSMIRA_ORACLE_CACHE_DIR);
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return std::nullopt;
  return folder;
}

// A fresh name beside `target` for writing what is then renamed onto it.
fs::path scratch_beside(const fs::path& target) {
  static unsigned serial = 0;
  return target.parent_path() / (target.filename().string() + ".tmp-" +
                                 std::to_string(::getpid()) + "-" + std::to_string(++serial));
}

// An entry: the key, a NUL, the exit code, a newline, then the output.
std::optional<CommandResult> read_entry(const fs::path& file, const std::string& key) {
  std::error_code error;
  if (!fs::is_regular_file(file, error)) return std::nullopt;
  std::string bytes;
  try {
    bytes = read_file(file);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const std::size_t end_of_key = bytes.find('\0');
  if (end_of_key == std::string::npos || std::string_view(bytes).substr(0, end_of_key) != key) {
    return std::nullopt;
  }
  const std::size_t end_of_code = bytes.find('\n', end_of_key);
  if (end_of_code == std::string::npos) return std::nullopt;
  CommandResult result;
  result.exit_code = std::atoi(bytes.c_str() + end_of_key + 1);
  // In place: an answer can be an image of megabytes.
  bytes.erase(0, end_of_code + 1);
  result.output = std::move(bytes);
  return result;
}

void write_entry(const fs::path& file, const std::string& key, const CommandResult& result) {
  const fs::path scratch = scratch_beside(file);
  std::string bytes = key;
  bytes.push_back('\0');
  bytes += std::to_string(result.exit_code) + "\n";
  bytes += result.output;
  std::error_code error;
  try {
    write_file(scratch, bytes);
  } catch (const std::exception&) {
    fs::remove(scratch, error);
    return;
  }
  fs::rename(scratch, file, error);
  if (error) fs::remove(scratch, error);
}

// The folder TempDir makes its folders in: it names every one anew, so an answer about
// a file there could never be found again by its path.
const std::string& own_prefix() {
  static const std::string own = (fs::temp_directory_path() / "osmira-test-").string();
  return own;
}

// `argv` with every file of a test's own folder replaced by a copy kept under its
// content's name, so that a test that writes the same bytes again, in this build or in
// the other, finds the answers about them. Empty when an argument still names the
// test's folder (an option holding a path, say) or a copy cannot be kept.
std::optional<std::vector<std::string>> with_kept_files(std::vector<std::string> argv) {
  for (std::string& argument : argv) {
    const std::size_t at = argument.find(own_prefix());
    if (at == std::string::npos) continue;
    if (at != 0) return std::nullopt;
    const fs::path path(argument);
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    fs::path kept;
    try {
      kept = kept_file(read_file(path), path.filename().string());
    } catch (const std::exception&) {
      return std::nullopt;
    }
    if (kept.empty()) return std::nullopt;
    argument = kept.string();
  }
  return argv;
}

// Whether the tool ran to its end: only such answers are worth keeping.
bool worth_keeping(const CommandResult& result) {
  return result.exit_code >= 0 && result.exit_code != 127;
}

// `argv` with the output folder's mark replaced by `folder`.
std::vector<std::string> writing_into(std::vector<std::string> argv, const fs::path& folder) {
  for (std::string& argument : argv) {
    const std::size_t at = argument.find(kOutputFolder);
    if (at != std::string::npos) argument.replace(at, kOutputFolder.size(), folder.string());
  }
  return argv;
}

// The tool's answer to `argv`, whose output folder, for a tool that writes files, is
// `out`: the answer kept in the repository where the question is about fixed files and
// one is kept, else the tool's, which a refresh records.
CommandResult answer_of(std::string_view kind, const std::vector<std::string>& argv, const fs::path& out) {
  const auto question = answers::fixed_question(kind, argv);
  if (question) {
    if (auto kept = answers::kept_answer(*question, out)) return std::move(kept->result);
  }
  CommandResult result = run_command(out.empty() ? argv : writing_into(argv, out));
  if (question && worth_keeping(result)) {
    answers::record_answer(*question, out, {result, answers::files_in(out)});
  }
  return result;
}

ToolFiles uncached_files(const std::vector<std::string>& argv) {
  // Without a cache the files go where the test's other files go.
  static const TempDir uncached;
  static unsigned serial = 0;
  const fs::path out = uncached.path() / std::to_string(++serial);
  fs::create_directories(out);
  return {out, run_command(writing_into(argv, out))};
}

}  // namespace

CommandResult cached_command(const std::vector<std::string>& asked) {
  const auto argv = with_kept_files(asked);
  if (!argv) return run_command(asked);
  const auto key = key_of("output", *argv);
  const auto folder = cache_folder();
  if (!key || !folder) return run_command(*argv);
  const fs::path entry = *folder / (hex(fingerprint(*key)) + ".out");
  if (auto known = read_entry(entry, *key)) return std::move(*known);
  CommandResult result = answer_of("output", *argv, {});
  if (worth_keeping(result)) write_entry(entry, *key, result);
  return result;
}

ToolFiles cached_files(const std::vector<std::string>& asked) {
  const auto argv = with_kept_files(asked);
  if (!argv) return uncached_files(asked);
  const auto key = key_of("files", *argv);
  const auto folder = cache_folder();
  if (!key || !folder) return uncached_files(*argv);
  // The answer and the tool's folder side by side, so that the folder holds only what
  // the tool wrote.
  const fs::path home = *folder / (hex(fingerprint(*key)) + ".files");
  const fs::path entry = home / "answer";
  if (auto known = read_entry(entry, *key)) return {home / "out", std::move(*known)};
  const fs::path scratch = scratch_beside(home);
  std::error_code error;
  fs::create_directories(scratch / "out", error);
  if (error) return uncached_files(*argv);
  CommandResult result = answer_of("files", *argv, scratch / "out");
  // Files not renamed into place stay where they were made, found by no later test.
  if (!worth_keeping(result)) return {scratch / "out", std::move(result)};
  write_entry(scratch / "answer", *key, result);
  fs::rename(scratch, home, error);
  if (!error) return {home / "out", std::move(result)};
  // Another test wrote the same files first: theirs are used, ours go.
  if (read_entry(entry, *key)) {
    fs::remove_all(scratch, error);
    return {home / "out", std::move(result)};
  }
  return {scratch / "out", std::move(result)};
}

MadeCopy qpdf_copy(const fs::path& source, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"qpdf"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // The copy keeps the source's file name, which messages and lists of known
  // exceptions go by.
  const std::string name = source.filename().string();
  argv.insert(argv.end(), {source.string(), std::string(kOutputFolder) + "/" + name});
  ToolFiles made = cached_files(argv);
  fs::path path = made.folder / name;
  std::error_code error;
  if (!fs::is_regular_file(path, error)) path.clear();
  return {std::move(path), std::move(made.result)};
}

fs::path kept_file(std::string_view bytes, const std::string& name) {
  const auto folder = cache_folder();
  if (!folder) return {};
  const fs::path home =
      *folder / (std::to_string(bytes.size()) + "-" + hex(fingerprint(bytes)) + ".file");
  const fs::path file = home / name;
  const auto holds_bytes = [&] {
    std::error_code error;
    if (!fs::is_regular_file(file, error) || fs::file_size(file, error) != bytes.size()) return false;
    return read_file(file) == bytes;
  };
  if (holds_bytes()) return file;
  const fs::path scratch = scratch_beside(home);
  std::error_code error;
  fs::create_directories(scratch, error);
  if (error) return {};
  write_file(scratch / name, bytes);
  fs::rename(scratch, home, error);
  if (error) {
    // The folder is there already: another test kept the same bytes under another
    // name, or a pruned cache left the folder without this file. The file goes in
    // beside the others, renamed into place whole.
    const fs::path written = scratch / name;
    if (!fs::exists(file, error)) fs::rename(written, file, error);
    fs::remove_all(scratch, error);
  }
  // Another file's bytes took the name.
  return holds_bytes() ? file : fs::path();
}

const std::string& python3() {
  static const std::string interpreter = [] {
    for (const char* candidate : {"/usr/bin/python3", "/usr/local/bin/python3"}) {
      if (::access(candidate, X_OK) == 0) return std::string(candidate);
    }
    return std::string("python3");
  }();
  return interpreter;
}

}  // namespace osmirapdf::testing
