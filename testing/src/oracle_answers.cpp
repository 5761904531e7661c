/*
 * Keeps what external tools answered about fixed inputs, so that a test can take the answer from a
 * file instead of running the tool. fixed_question turns a command into a key made of the tool's
 * version, the arguments and the digests of the input files; kept_answer looks the key up, and
 * record_answer writes the entry when recording is on. Paths of this machine are swapped for marks
 * on writing and put back on reading. check_kept_answers goes the other way: it rebuilds questions
 * from the entries, runs the tools again on several threads and compares.
 */
#include "osmirapdf/testing/oracle_answers.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sched.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <initializer_list>
#include <array>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace osmirapdf::testing::answers {

namespace {

namespace fs = std::filesystem;

// The tools whose answers are kept: each reads its inputs and answers the same of the
// same bytes. Scripts run by an interpreter are left out: their answers also depend on
// the modules they import, which the interpreter's version does not tell.
constexpr std::array<std::string_view, 10> kKeptTools = {
    "qpdf", "pdfinfo", "pdftotext", "pdffonts", "pdftoppm", "pdfdetach", "pdfimages", "mutool",
    "exiftool", "xmllint"};

// Past this size, compressed, an answer costs the repository more than asking again
// costs a run: the pages drawn and the traces of whole documents.
constexpr std::size_t kDefaultLimit = 64 * 1024;

// Opens every key, and so takes part in the hash that names an entry's file. Changing it gives all
// questions new file names and makes replay refuse the entries already kept.
constexpr std::string_view kFormat = "osmira-oracle-answer 1\n";
constexpr std::string_view kOutMark = "@osmira-out@";

// The closing @ keeps the mark of argument 1 from being found inside the mark of argument 10.
std::string arg_mark(std::size_t index) { return "@osmira-arg-" + std::to_string(index) + "@"; }

std::string hex(const unsigned char* bytes, std::size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // The high four bits come first: 0xAF gives "af".
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}

std::string sha256(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  return hex(digest, size);
}

// The memos below are read by the checker's threads as well as by a test's one.
std::mutex& memo_lock() {
  static std::mutex lock;
  return lock;
}

// A file's SHA-256, worked out once per process for each size and time of change.
std::optional<std::string> file_sha256(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  const auto changed = fs::last_write_time(path, error).time_since_epoch().count();
  // Without a size and a time of change there is nothing to recognise the file by, so no digest is
  // given.
  if (error) return std::nullopt;
  struct Seen {
    std::uintmax_t size;
    long long changed;
    std::string digest;
  };
  static std::map<std::string, Seen> seen;
  {
    const std::scoped_lock locked(memo_lock());
    const auto found = seen.find(path.string());
    if (found != seen.end() && found->second.size == size && found->second.changed == changed) {
      return found->second.digest;
    }
  }
  // The lock is released while the file is read, so threads can hash different files at once. Two
  // threads that miss on the same file both do the work, and the later one overwrites the entry.
  std::string digest;
  try {
    digest = sha256(read_file(path));
  } catch (const std::exception&) {
    // An unreadable file has no digest, which makes fixed_question give up on the question.
    return std::nullopt;
  }
  const std::scoped_lock locked(memo_lock());
  seen[path.string()] = {size, static_cast<long long>(changed), digest};
  return digest;
}

std::optional<fs::path> canonical_folder(const char* folder) {
  if (folder == nullptr || *folder == '\0') return std::nullopt;
  std::error_code error;
  // Resolves symbolic links, since inside compares paths component by component and would not
  // recognise another spelling of the same folder.
  fs::path canonical = fs::canonical(folder, error);
  if (error) return std::nullopt;
  return canonical;
}

// Read from the environment on each call, unlike the source folder, which the build fixes and
// which is resolved once.
std::optional<fs::path> corpus_folder() { return canonical_folder(std::getenv("OSMIRA_CORPUS_DIR")); }

std::optional<fs::path> source_folder() {
  static const std::optional<fs::path> folder = canonical_folder(OSMIRA_SOURCE_DIR);
  return folder;
}

// `path` relative to `folder`, when it lies inside it.
std::optional<std::string> inside(const fs::path& path, const std::optional<fs::path>& folder) {
  if (!folder) return std::nullopt;
  // Compares whole components, so "/a/bc" does not lie inside "/a/b". The folder itself does not
  // count as inside either: the path must go on after it, as "/a/b/c.pdf" does, which gives
  // "c.pdf".
  const auto [end, at] = std::mismatch(folder->begin(), folder->end(), path.begin(), path.end());
  if (end != folder->end() || at == path.end()) return std::nullopt;
  return path.lexically_relative(*folder).string();
}

// Where a fixed file lies: "corpus/NAME" or "source/PATH"; absent for any other file.
std::optional<std::string> origin_of(const fs::path& file) {
  std::error_code error;
  // A link is judged by the file it leads to, not by the folder the link stands in.
  const fs::path canonical = fs::canonical(file, error);
  if (error) return std::nullopt;
  // The answer cache, and the build folders, may lie inside the source tree: what a
  // test made and kept there is not a fixed file.
  for (const char* made : std::initializer_list<const char*>{std::getenv("OSMIRA_ORACLE_CACHE"), OSMIRA_ORACLE_CACHE_DIR}) {
    if (inside(canonical, canonical_folder(made))) return std::nullopt;
  }
  // Tried before the build folders are ruled out, so a corpus that lies inside a build folder
  // still counts as fixed, while other files there do not.
  if (const auto name = inside(canonical, corpus_folder())) return "corpus/" + *name;
  for (const char* made : std::initializer_list<const char*>{std::getenv("OSMIRA_BUILD_DIR"), OSMIRA_BINARY_DIR}) {
    if (inside(canonical, canonical_folder(made))) return std::nullopt;
  }
  if (const auto name = inside(canonical, source_folder())) return "source/" + *name;
  return std::nullopt;
}

// The reverse of origin_of: "corpus/a.pdf" becomes a.pdf in this machine's corpus folder. Whether
// the file exists is left to the caller, and a folder that is not set gives nothing.
std::optional<fs::path> located(std::string_view origin) {
  const auto pick = [&](std::string_view prefix, const std::optional<fs::path>& folder) -> std::optional<fs::path> {
    if (!origin.starts_with(prefix) || !folder) return std::nullopt;
    return *folder / std::string(origin.substr(prefix.size()));
  };
  if (auto path = pick("corpus/", corpus_folder())) return path;
  return pick("source/", source_folder());
}

// Texts that name this checkout, this run or this machine's folders: an argument or
// an answer holding one is not the same question or answer elsewhere.
std::vector<std::string> local_texts() {
  // The start of the name TempDir gives its folders; the two must stay the same for scratch paths
  // to be recognised.
  std::vector<std::string> texts{(fs::temp_directory_path() / "osmira-test-").string()};
  for (const auto& folder : {corpus_folder(), source_folder()}) {
    if (folder) texts.push_back(folder->string());
  }
  // The folders as the environment spells them, beside their resolved forms above, because a tool
  // prints a path as it was given. An empty text is left out, as it would be found in every
  // string.
  for (const char* named : {std::getenv("OSMIRA_CORPUS_DIR"), std::getenv("OSMIRA_ORACLE_CACHE")}) {
    if (named != nullptr && *named != '\0') texts.emplace_back(named);
  }
  texts.emplace_back(OSMIRA_ORACLE_CACHE_DIR);
  return texts;
}

bool names_local_folder(std::string_view text) {
  // Collected once per process, so a later change to these environment variables is not seen here.
  static const std::vector<std::string> texts = local_texts();
  return std::any_of(texts.begin(), texts.end(), [&](const std::string& local) {
    return text.find(local) != std::string_view::npos;
  });
}

std::optional<fs::path> program_path(const std::string& name) {
  // A name with a slash is taken as a path and not searched for, as a shell does.
  if (name.find('/') != std::string::npos) return fs::path(name);
  const char* search = std::getenv("PATH");
  std::string_view rest = search != nullptr ? search : "/usr/bin:/bin";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    // An empty part of PATH stands for the current directory: ":/usr/bin" tries "." first.
    const fs::path candidate = fs::path(dir.empty() ? "." : std::string(dir)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

void write_atomically(const fs::path& file, std::string_view bytes) {
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  // The scratch file lies in the target's folder, so the rename stays within one file system and
  // replaces the target in a single step: a reader finds the old content or the whole new one.
  // Process and thread in the name keep writers apart.
  const fs::path scratch = file.string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                           std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()));
  try {
    write_file(scratch, bytes);
  } catch (const std::exception&) {
    fs::remove(scratch, error);
    // A failed write leaves the target as it was and is not reported; the answer is merely asked
    // for again another time.
    return;
  }
  fs::rename(scratch, file, error);
  if (error) fs::remove(scratch, error);
}

// The installed version of the program: its Debian package's, which a rebuild with a
// distribution's patch changes too; a program no package owns goes by its own bytes.
std::string installed_version(const fs::path& program) {
  const auto owner = run_command({"dpkg-query", "--search", program.string()});
  const std::string line = first_line(owner.output);
  // Looks for a colon with a blank after it, because a package name can hold a colon itself:
  // "libc6:amd64: /path" gives "libc6:amd64".
  const std::size_t colon = line.find(": ");
  // A comma means that several packages share the path, so none of them gives the version and the
  // digest below does.
  if (owner.exit_code == 0 && colon != std::string::npos && line.find(',') == std::string::npos) {
    std::string package = line.substr(0, colon);
    const auto version = run_command({"dpkg-query", "--show", "--showformat=${Version}", package});
    if (version.exit_code == 0 && !version.output.empty()) return first_line(version.output);
  }
  const auto digest = file_sha256(program);
  // The prefix keeps a digest from being mistaken for a package version.
  return "sha256:" + (digest ? digest->substr(0, 16) : std::string("unknown"));
}

// The version of the program `name` runs, asked once per process for each program and
// time of change.
std::optional<std::string> tool_version(const std::string& name) {
  const auto program = program_path(name);
  if (!program) return std::nullopt;
  std::error_code error;
  const fs::path canonical = fs::canonical(*program, error);
  const auto changed = fs::last_write_time(canonical, error).time_since_epoch().count();
  if (error) return std::nullopt;
  // The time of change is part of the name, so a program replaced during the run is asked about
  // again.
  const std::string seen_as = canonical.string() + " " + std::to_string(changed);
  static std::map<std::string, std::string> versions;
  {
    // Held for the lookup alone: installed_version below may call file_sha256, which takes the
    // same lock, and a thread that locks this mutex twice would hang.
    const std::scoped_lock locked(memo_lock());
    if (const auto found = versions.find(seen_as); found != versions.end()) return found->second;
  }
  // Asking the package database costs a tenth of a second: the answer is also kept
  // in the answer cache's folder, for the test processes after this one.
  const char* cache = std::getenv("OSMIRA_ORACLE_CACHE");
  // The file's name hashes path, time of change and size together, so a changed program finds no
  // memo and old memos need no clearing.
  const fs::path memo = fs::path(cache != nullptr && *cache != '\0' ? cache : OSMIRA_ORACLE_CACHE_DIR) /
                        "tool-versions" / sha256(seen_as + " " + std::to_string(fs::file_size(canonical, error)));
  std::string version;
  if (fs::is_regular_file(memo, error)) {
    try {
      version = first_line(read_file(memo));
    } catch (const std::exception&) {
      version.clear();
    }
  }
  // An empty or unreadable memo counts as no memo, and is written anew.
  if (version.empty()) {
    version = installed_version(canonical);
    write_atomically(memo, version + "\n");
  }
  const std::scoped_lock locked(memo_lock());
  versions[seen_as] = version;
  return version;
}

bool kept_tool(std::string_view name) {
  return std::find(kKeptTools.begin(), kKeptTools.end(), name) != kKeptTools.end();
}

// The entry's file in a folder of entries.
fs::path entry_path(const fs::path& folder, const Question& question) {
  // The first 32 hex digits are 128 bits of the hash. The name alone is not taken as proof:
  // kept_answer also compares the whole key.
  return folder / question.tool / (sha256(question.key).substr(0, 32) + ".gz");
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // An empty text would match at every position and the loop would not end.
  if (from.empty()) return text;
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    // Goes on after the inserted text, so a replacement that contains the searched text is not
    // replaced again.
    at += to.size();
  }
  return text;
}

// The question's paths and marks, longest path first, so that no path is marked
// inside a longer one.
std::vector<std::pair<std::string, std::string>> marks(const Question& question, const fs::path& out) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::size_t i = 0; i < question.argv.size(); ++i) {
    // An argument with no origin is no file and keeps its own text. The origins must be as long as
    // argv, since both are read by the same index.
    if (!question.origins[i].empty()) pairs.emplace_back(question.argv[i], arg_mark(i));
  }
  if (!out.empty()) pairs.emplace_back(out.string(), std::string(kOutMark));
  // With "/c/a.pdf" and "/c/a.pdf.bak", marking the shorter first would leave a mark followed by
  // ".bak" where the longer path stood.
  std::sort(pairs.begin(), pairs.end(),
            [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  return pairs;
}

std::string marked(std::string text, const std::vector<std::pair<std::string, std::string>>& pairs) {
  for (const auto& [path, mark] : pairs) text = replace_all(std::move(text), path, mark);
  return text;
}

std::string restored(std::string text, const std::vector<std::pair<std::string, std::string>>& pairs) {
  // Undoes marked, though the paths may be other ones than at recording: a mark stands for the
  // argument's position, not for its old path.
  for (const auto& [path, mark] : pairs) text = replace_all(std::move(text), mark, path);
  return text;
}

std::string gzip(std::string_view bytes) {
  z_stream stream{};
  // 31 is the largest window, 15, plus 16 for a gzip wrapper. zlib leaves the time in that header
  // at zero, so equal content packs to equal bytes.
  if (deflateInit2(&stream, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // deflateBound gives the most the result can take, so one call with Z_FINISH is enough.
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  // A success is not empty, as it has at least the gzip header, so the empty string can stand for
  // failure in record_answer.
  return status == Z_STREAM_END ? out : std::string();
}

std::optional<std::string> gunzip(std::string_view bytes) {
  z_stream stream{};
  if (inflateInit2(&stream, 31) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char block[1 << 16];
  int status = Z_OK;
  // Runs until the status is no longer Z_OK. Cut-off input ends with a buffer error, not with the
  // end of the stream, and the part read so far is thrown away below.
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(block);
    stream.avail_out = sizeof block;
    status = inflate(&stream, Z_NO_FLUSH);
    // The block may be only partly filled, so what is left free at its end is taken off.
    out.append(block, sizeof block - stream.avail_out);
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

// An entry's parts after its key.
struct Stored {
  std::vector<std::string> origins;  // per argument
  Answer answer;                     // as kept: paths still marked
};

// Reads "WORD SIZE REST\n" followed by SIZE bytes at `at`.
bool read_sized(std::string_view bytes, std::size_t& at, std::string_view word, std::string& rest,
                std::string& body) {
  // Sizes are counted in bytes, so a body may hold line ends. "wrote 5 a.txt\nhello" gives the
  // rest "a.txt" and the body "hello", with at moved past the o; on failure at does not move.
  const std::size_t end = bytes.find('\n', at);
  if (end == std::string_view::npos) return false;
  const std::string_view line = bytes.substr(at, end - at);
  if (!line.starts_with(word) || line.size() <= word.size() || line[word.size()] != ' ') return false;
  const std::string_view after = line.substr(word.size() + 1);
  const std::size_t space = after.find(' ');
  const std::string size_text(after.substr(0, space));
  char* parsed_end = nullptr;
  const unsigned long long size = std::strtoull(size_text.c_str(), &parsed_end, 10);
  // Accepts digits to the end of the field and no more bytes than are left after the line, so a
  // damaged size cannot reach past the entry.
  if (size_text.empty() || *parsed_end != '\0' || size > bytes.size() - end - 1) return false;
  rest = space == std::string_view::npos ? std::string() : std::string(after.substr(space + 1));
  body = std::string(bytes.substr(end + 1, size));
  at = end + 1 + size;
  return true;
}

// Reads the parts in the order record_answer writes them: "from" lines, the exit code, the output,
// then the written files. Here at must be the position just after the key.
std::optional<Stored> parse_stored(std::string_view bytes, std::size_t at, std::size_t arguments) {
  Stored stored;
  stored.origins.assign(arguments, "");
  while (bytes.substr(at).starts_with("from ")) {
    const std::size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string line(bytes.substr(at + 5, end - at - 5));
    const std::size_t space = line.find(' ');
    const std::size_t index = std::strtoul(line.c_str(), nullptr, 10);
    // The index comes from the file and is checked before it is used on the vector.
    if (space == std::string::npos || index >= arguments) return std::nullopt;
    // Split at the first blank only, so "from 1 corpus/a b.pdf" keeps its whole path.
    stored.origins[index] = line.substr(space + 1);
    at = end + 1;
  }
  const std::size_t end = bytes.find('\n', at);
  if (end == std::string_view::npos || !bytes.substr(at).starts_with("exit ")) return std::nullopt;
  stored.answer.result.exit_code = std::atoi(std::string(bytes.substr(at + 5, end - at - 5)).c_str());
  at = end + 1;
  std::string rest;
  if (!read_sized(bytes, at, "output", rest, stored.answer.result.output)) return std::nullopt;
  // The entry must be used up exactly; leftover bytes that are no "wrote" part make it invalid as
  // a whole.
  while (at < bytes.size()) {
    std::string name, body;
    if (!read_sized(bytes, at, "wrote", name, body) || name.empty()) return std::nullopt;
    stored.answer.files.emplace_back(std::move(name), std::move(body));
  }
  return stored;
}

// A missing file, an unreadable one and one that does not unpack all give the same absent result.
std::optional<std::string> read_entry(const fs::path& file) {
  std::error_code error;
  if (!fs::is_regular_file(file, error)) return std::nullopt;
  try {
    return gunzip(read_file(file));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A line of the run's report (OSMIRA_ORACLE_REPORT), which scripts/test sums up at its end.
void report(const std::string& line) {
  const char* file = std::getenv("OSMIRA_ORACLE_REPORT");
  if (file == nullptr || *file == '\0') return;
  const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  // A report that cannot be opened is dropped without failing the test.
  if (fd < 0) return;
  const std::string text = line + "\n";
  // One write per line: appends of a line this short from several tests do not mix.
  [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
  ::close(fd);
}

// Reads the VERSION file that record_answer leaves beside a tool's entries. It lets kept_answer
// tell a changed tool from a question not kept under the same version.
std::optional<std::string> kept_version(const fs::path& folder, const std::string& tool) {
  std::error_code error;
  const fs::path file = folder / tool / "VERSION";
  if (!fs::is_regular_file(file, error)) return std::nullopt;
  try {
    return first_line(read_file(file));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The question an entry's key describes, with `out` for the output folder; absent
// when its files are not where the entry says or not the same bytes, or its tool's
// version differs here.
struct Replayed {
  Question question;
  std::vector<std::string> asked;  // with the output folder in place of its mark
};

std::optional<Replayed> replay(std::string_view bytes, const fs::path& out, std::string& why) {
  // The comma sets the reason and returns nothing in one statement. check_kept_answers compares
  // this very text to tell a broken entry from a skipped one, so both places must change together.
  if (!bytes.starts_with(kFormat)) return why = "not an entry", std::nullopt;
  std::size_t at = kFormat.size();
  const auto line = [&]() -> std::string_view {
    const std::size_t end = bytes.find('\n', at);
    // Without a line end the empty view matches no expected word, so the reading stops as "not an
    // entry".
    if (end == std::string_view::npos) return {};
    const std::string_view text = bytes.substr(at, end - at);
    at = end + 1;
    return text;
  };
  Replayed replayed;
  Question& question = replayed.question;
  const std::string_view kind = line();
  const std::string_view tool = line();
  if (!kind.starts_with("kind ") || !tool.starts_with("tool ")) return why = "not an entry", std::nullopt;
  question.kind = std::string(kind.substr(5));
  const std::string tool_text(tool.substr(5));
  const std::size_t space = tool_text.find(' ');
  question.tool = tool_text.substr(0, space);
  const std::string version = space == std::string::npos ? "" : tool_text.substr(space + 1);
  // The tool's bare name takes place 0, so that arguments are numbered from 1 as in
  // fixed_question.
  question.argv.push_back(question.tool);
  std::vector<std::pair<std::string, std::string>> files;  // name, digest, by argument
  std::vector<std::size_t> file_indexes;
  while (at < bytes.size()) {
    std::string name, body;
    const std::size_t before = at;
    if (read_sized(bytes, at, "arg", name, body)) {
      question.argv.push_back(body);
      continue;
    }
    at = before;
    const std::string_view text = line();
    if (text == "asked") break;
    if (!text.starts_with("file ")) return why = "not an entry", std::nullopt;
    const std::string rest(text.substr(5));
    // Split at the last blank, because a file's name may hold blanks and its digest does not.
    const std::size_t last = rest.rfind(' ');
    if (last == std::string::npos) return why = "not an entry", std::nullopt;
    // The index is noted before an empty place is added to argv; the path goes in there once the
    // origin is known.
    file_indexes.push_back(question.argv.size());
    files.emplace_back(rest.substr(0, last), rest.substr(last + 1));
    question.argv.emplace_back();
  }
  // Ends after the "asked" line, so it is the same text that fixed_question built, and
  // parse_stored can start right behind it.
  question.key = std::string(bytes.substr(0, at));
  const auto stored = parse_stored(bytes, at, question.argv.size());
  if (!stored) return why = "not an entry", std::nullopt;
  question.origins = stored->origins;
  for (std::size_t i = 0; i < file_indexes.size(); ++i) {
    const std::size_t index = file_indexes[i];
    const auto path = located(question.origins[index]);
    // The name is compared as well as the digest, since the key holds both.
    if (!path || path->filename() != files[i].first) return why = "its input is not here", std::nullopt;
    if (file_sha256(*path) != files[i].second) return why = "its input changed", std::nullopt;
    question.argv[index] = path->string();
  }
  const auto here = tool_version(question.tool);
  if (!here || *here != version) return why = "its tool's version differs", std::nullopt;
  question.version = version;
  // The question keeps its arguments as the key has them; the copy that is run gets the real
  // output folder.
  replayed.asked = question.argv;
  for (std::string& argument : replayed.asked) {
    argument = replace_all(std::move(argument), kOutputFolder, out.string());
  }
  return replayed;
}

std::size_t available_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the cores this process may use, not those of the machine, which differ when its
  // affinity is limited. If that cannot be read, one worker is used.
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

}  // namespace

fs::path kept_folder() {
  const char* chosen = std::getenv("OSMIRA_ORACLE_ANSWERS");
  // Where answers are read from. Recording writes to the folder named in OSMIRA_ORACLE_RECORD,
  // which can be another one.
  if (chosen != nullptr && *chosen != '\0') return chosen;
  return fs::path(OSMIRA_SOURCE_DIR) / "testing" / "oracle-answers";
}

// Gives nothing when the answer could differ elsewhere or the tool is not a kept one: an input
// that is no fixed file, an argument naming a local folder, or a program not found.
std::optional<Question> fixed_question(std::string_view kind, const std::vector<std::string>& argv) {
  if (argv.empty()) return std::nullopt;
  Question question;
  question.kind = std::string(kind);
  question.tool = fs::path(argv[0]).filename().string();
  if (!kept_tool(question.tool)) return std::nullopt;
  const auto version = tool_version(argv[0]);
  if (!version) return std::nullopt;
  question.version = *version;
  question.argv = argv;
  question.origins.assign(argv.size(), "");
  question.key = std::string(kFormat) + "kind " + question.kind + "\ntool " + question.tool +
                 " " + question.version + "\n";
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& argument = argv[i];
    std::error_code error;
    if (!argument.empty() && fs::is_regular_file(argument, error)) {
      const auto origin = origin_of(argument);
      const auto digest = origin ? file_sha256(argument) : std::nullopt;
      if (!digest) return std::nullopt;
      question.origins[i] = *origin;
      // An input goes in by name and digest, not by folder, so the same file in another checkout
      // gives the same key. Its origin is kept outside the key.
      question.key += "file " + fs::path(argument).filename().string() + " " + *digest + "\n";
      continue;
    }
    if (names_local_folder(argument)) return std::nullopt;
    // The length comes first and no line end follows the text: "-raw" becomes "arg 4\n-raw". An
    // argument that holds line ends thus cannot pass for further lines of the key.
    question.key += "arg " + std::to_string(argument.size()) + "\n" + argument;
  }
  question.key += "asked\n";
  return question;
}

std::optional<Answer> kept_answer(const Question& question, const fs::path& out) {
  // A refresh asks every question again, to keep what the tools say now.
  const char* record = std::getenv("OSMIRA_ORACLE_RECORD");
  if (record != nullptr && *record != '\0') return std::nullopt;
  const fs::path folder = kept_folder();
  const auto bytes = read_entry(entry_path(folder, question));
  // Comparing the whole key rules out an entry that merely shares the shortened hash.
  if (!bytes || !bytes->starts_with(question.key)) {
    const auto kept = kept_version(folder, question.tool);
    if (kept && *kept != question.version) {
      // Reported only when the kept version differs; a question that was simply not kept stays
      // silent.
      report("asked-again\t" + question.tool + "\t" + *kept + "\t" + question.version);
    }
    return std::nullopt;
  }
  auto stored = parse_stored(*bytes, question.key.size(), question.argv.size());
  if (!stored) return std::nullopt;
  const auto pairs = marks(question, out);
  Answer answer = std::move(stored->answer);
  answer.result.output = restored(std::move(answer.result.output), pairs);
  for (auto& [name, body] : answer.files) {
    body = restored(std::move(body), pairs);
    // Puts the written files where the tool would have left them, so the caller can read the
    // folder as after a real run.
    if (!out.empty()) {
      std::error_code error;
      fs::create_directories((out / name).parent_path(), error);
      try {
        write_file(out / name, body);
      } catch (const std::exception&) {
        // The caller gets no answer, though files restored before this one stay in the folder.
        return std::nullopt;
      }
    }
  }
  report("kept\t" + question.tool);
  return answer;
}

WrittenFiles files_in(const fs::path& out) {
  WrittenFiles files;
  std::error_code error;
  if (out.empty() || !fs::is_directory(out, error)) return files;
  for (const auto& item : fs::recursive_directory_iterator(out, error)) {
    if (!item.is_regular_file()) continue;
    try {
      files.emplace_back(item.path().lexically_relative(out).string(), read_file(item.path()));
    } catch (const std::exception&) {
      // One unreadable file empties the whole list, so a partial set is not passed on as complete.
      return {};
    }
  }
  // A directory is walked in no set order; sorting makes two lists comparable.
  std::sort(files.begin(), files.end());
  return files;
}

void record_answer(const Question& question, const fs::path& out, const Answer& answer) {
  const char* record = std::getenv("OSMIRA_ORACLE_RECORD");
  if (record == nullptr || *record == '\0') return;
  const char* limit_text = std::getenv("OSMIRA_ORACLE_RECORD_LIMIT");
  const std::size_t limit = limit_text != nullptr && *limit_text != '\0' ? std::strtoull(limit_text, nullptr, 10)
                                                                         : kDefaultLimit;
  // The tools' answers compress by a tenth at best: a larger one is not compressed to
  // find out, which for the traces of whole documents took longer than the tool.
  std::size_t size = answer.result.output.size();
  for (const auto& file : answer.files) size += file.second.size();
  // With the default limit of 64 KiB, more than 2 MiB of raw output and files is given up before
  // any compression.
  if (size > 32 * limit) return;
  const auto pairs = marks(question, out);
  std::string bytes = question.key;
  for (std::size_t i = 0; i < question.origins.size(); ++i) {
    if (!question.origins[i].empty()) bytes += "from " + std::to_string(i) + " " + question.origins[i] + "\n";
  }
  bytes += "exit " + std::to_string(answer.result.exit_code) + "\n";
  const std::string output = marked(answer.result.output, pairs);
  // A local path that is still there after marking belongs to no argument and could not be
  // restored elsewhere, so the answer is not kept.
  if (names_local_folder(output)) return;
  // The size is that of the marked text, which is what follows and what read_sized will count.
  bytes += "output " + std::to_string(output.size()) + "\n" + output;
  for (const auto& [name, body] : answer.files) {
    const std::string kept = marked(body, pairs);
    if (names_local_folder(kept)) return;
    bytes += "wrote " + std::to_string(kept.size()) + " " + name + "\n" + kept;
  }
  const std::string packed = gzip(bytes);
  if (packed.empty() || packed.size() > limit) return;
  write_atomically(entry_path(record, question), packed);
  // One file per tool, overwritten by each record, so it tells the version recorded last.
  write_atomically(fs::path(record) / question.tool / "VERSION", question.version + "\n");
}

CheckReport check_kept_answers(const fs::path& folder, bool every_entry, std::string_view seed) {
  CheckReport report;
  std::vector<fs::path> entries;
  std::error_code error;
  for (const auto& item : fs::recursive_directory_iterator(folder, error)) {
    if (item.is_regular_file() && item.path().extension() == ".gz") entries.push_back(item.path());
  }
  std::sort(entries.begin(), entries.end());
  report.kept = entries.size();
  if (!every_entry && !entries.empty()) {
    // One in fifty, a different fifty each day, the same all that day.
    std::vector<std::pair<std::string, fs::path>> ranked;
    for (const fs::path& entry : entries) {
      // Ranks by a hash of seed and name, which scatters the choice over all tools yet gives the
      // same one for the same seed and entries.
      ranked.emplace_back(sha256(std::string(seed) + "\n" + entry.filename().string()), entry);
    }
    std::sort(ranked.begin(), ranked.end());
    // Rounds up: 1 to 50 entries give one, 51 give two.
    const std::size_t wanted = (entries.size() + 49) / 50;
    entries.clear();
    for (std::size_t i = 0; i < wanted; ++i) entries.push_back(ranked[i].second);
  }
  std::mutex lock;
  std::atomic<std::size_t> next = 0;
  const auto work = [&] {
    // Taking the old value and adding one is a single atomic step, so no two workers get the same
    // entry.
    for (std::size_t i = next++; i < entries.size(); i = next++) {
      const fs::path& entry = entries[i];
      const TempDir scratch;
      const fs::path out = scratch.path() / "out";
      fs::create_directories(out);
      std::string why;
      const auto bytes = read_entry(entry);
      const auto replayed = bytes ? replay(*bytes, out, why) : std::nullopt;
      if (!replayed) {
        const std::scoped_lock locked(lock);
        // A broken entry is a disagreement; one whose inputs or tool differ here says nothing
        // about the answer and is only counted as skipped.
        if (!bytes || why == "not an entry") {
          report.disagreements.push_back({entry, "cannot be read"});
        } else {
          ++report.skipped;
        }
        continue;
      }
      const Question& question = replayed->question;
      // replay has already parsed these same bytes from the same position, so there is a value
      // here.
      const auto stored = parse_stored(*bytes, question.key.size(), question.argv.size());
      const auto pairs = marks(question, out);
      // Runs without the lock, which is what lets the workers' tools run side by side.
      const CommandResult fresh = run_command(replayed->asked);
      std::string what;
      if (fresh.exit_code != stored->answer.result.exit_code) {
        what = "exit code " + std::to_string(fresh.exit_code) + ", kept " +
               std::to_string(stored->answer.result.exit_code);
      } else if (fresh.output != restored(stored->answer.result.output, pairs)) {
        what = "output differs";
      } else {
        WrittenFiles kept = stored->answer.files;
        for (auto& [name, body] : kept) body = restored(std::move(body), pairs);
        // Sorted like the list from files_in, because the comparison goes by position.
        std::sort(kept.begin(), kept.end());
        if (files_in(out) != kept) what = "written files differ";
      }
      // The report is shared by all workers, so it is changed under the lock.
      const std::scoped_lock locked(lock);
      ++report.checked;
      if (!what.empty()) {
        std::string asked;
        for (const std::string& argument : replayed->asked) asked += " " + argument;
        report.disagreements.push_back({entry, what + ":" + asked});
      }
    }
  };
  std::vector<std::jthread> workers;
  const std::size_t count = std::min(available_cores(), std::max<std::size_t>(entries.size(), 1));
  for (std::size_t i = 0; i < count; ++i) workers.emplace_back(work);
  // Destroying the threads joins them. This must happen before the return, as the workers write to
  // the report and use the local variables by reference.
  workers.clear();
  return report;
}

}  // namespace osmirapdf::testing::answers
