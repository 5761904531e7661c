/*
 * Turns crash dump files into summaries by running the engine program as a separate process and
 * feeding it the dump through a pipe. list_dumps finds the files, oldest first, and
 * spawn_dump_summary consumes them one by one. Two paths use this: poll_engine_dumps keeps
 * watching a folder and pushes summaries to DumpSummaryQueue, where a waiter takes the one for its
 * pid, and collect_leftover_reports goes through the main process's dumps once and returns facts.
 * The context's lock lets one summariser run at a time.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <system_error>

#include "osmirapdf/desktop/crash/crash_reports.hpp"
#include "osmirapdf/desktop/crash/native_crashes.hpp"
#include "osmirapdf/desktop/crash/report_parts.hpp"
#include "osmirapdf/desktop/crash/whole_documents.hpp"
#include "osmirapdf/desktop/system/monotonic_sleep.hpp"
#include "process/pipe_signal.hpp"

namespace osmirapdf::desktop {
namespace {

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// The dump's bytes, the file removed either way: a dump is consumed by its first
// attempt. A link is not followed, and a file above the cap is not read.
std::optional<std::string> take_dump(const std::filesystem::path& dump) {
  // O_NONBLOCK keeps the open from hanging on a named pipe that carries a dump's name; the fstat
  // below then turns away whatever is not a regular file.
  const int fd = ::open(dump.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  std::optional<std::string> bytes;
  if (fd >= 0) {
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<std::uintmax_t>(status.st_size) <= kMaxDumpFile) {
      bytes = read_limited(fd, kMaxDumpFile);
    }
    ::close(fd);
  }
  remove_quietly(dump);
  return bytes;
}

void write_all(int fd, const std::string& bytes) {
  // A write to a pipe whose reader has gone raises SIGPIPE, so held stays alive for the whole
  // loop. The child may quit before it has read everything; the write then fails and the loop
  // ends.
  const PipeSignalHeld held;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    done += static_cast<std::size_t>(wrote);
  }
}

// One run of the summariser over bytes already read, under the summary lock.
std::optional<std::string> run_summariser(const DumpSummaryContext& context, std::string bytes) {
  auto spawned = EngineLaunch(context.engine_program, {std::string(kSummarizeDumpSwitch)}).spawn(context.log);
  if (!spawned) return std::nullopt;
  ProcessHandle& child = *spawned->process;
  int input = std::exchange(spawned->input, -1);
  int output = std::exchange(spawned->output, -1);

  std::optional<std::thread> writer;
  std::optional<std::thread> reader;
  auto sent = std::make_shared<std::promise<std::optional<std::string>>>();
  std::future<std::optional<std::string>> answer = sent->get_future();
  try {
    // Writing and reading need threads of their own: with full pipes in both directions, sending
    // the whole dump first could block while the child waits for its output to be read.
    writer.emplace(context.start_thread([input, dump = std::move(bytes)]() mutable {
      write_all(input, dump);
      // End of file on its input is how the child can tell that the dump is complete.
      close_fd(input);
    }));
  } catch (const std::system_error&) {
    close_fd(input);
  }
  if (writer) {
    try {
      reader.emplace(context.start_thread([output, channel = std::move(sent)]() mutable {
        auto read = read_limited(output, kMaxSummaryOutput);
        close_fd(output);
        channel->set_value(std::move(read));
      }));
    } catch (const std::system_error&) {
    }
  }
  if (!reader) close_fd(output);

  std::optional<std::string> text;
  if (reader && answer.wait_for(context.timeout) == std::future_status::ready) text = answer.get();
  // Without an answer in time the child is killed before the joins, because its death ends the
  // pipe reads and writes the two threads may be blocked in.
  if (!text) child.kill();
  (void)child.wait_description();
  if (writer) writer->join();
  if (reader) reader->join();
  return text;
}

}  // namespace

std::optional<crash::DumpSummary> spawn_dump_summary(const DumpSummaryContext& context,
                                                     const std::filesystem::path& dump) {
  auto bytes = take_dump(dump);
  if (!bytes) return std::nullopt;
  std::optional<std::string> text;
  {
    const std::lock_guard one_at_a_time(*context.lock);
    text = run_summariser(context, std::move(*bytes));
  }
  if (!text) return std::nullopt;
  auto summary = parse_dump_summary(*text);
  if (!summary) return std::nullopt;
  return std::move(*summary);
}

std::vector<DumpEntry> list_dumps(const std::filesystem::path& folder) {
  std::vector<DumpEntry> dumps;
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return dumps;
  const int folder_fd = ::dirfd(listing);
  while (const dirent* entry = ::readdir(listing)) {
    if (auto dump = dump_file_entry(folder_fd, folder, entry->d_name)) dumps.push_back(std::move(*dump));
  }
  ::closedir(listing);
  // The path breaks ties, so dumps with equal times come out in a fixed order.
  std::ranges::sort(dumps, [](const DumpEntry& a, const DumpEntry& b) {
    return a.modified != b.modified ? a.modified < b.modified : a.path < b.path;
  });
  return dumps;
}

void DumpSummaryQueue::push(crash::DumpSummary summary) {
  {
    const std::lock_guard held(mutex_);
    // At capacity the oldest summary is dropped, so summaries that no one takes cannot pile up.
    if (entries_.size() >= kSummaryQueueCapacity) entries_.pop_front();
    entries_.push_back(std::move(summary));
  }
  // Waiters look for different pids, so all are woken; waking just one could pick a waiter this
  // summary is not for.
  arrived_.notify_all();
}

std::optional<crash::DumpSummary> DumpSummaryQueue::take(std::uint32_t pid, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::unique_lock held(mutex_);
  bool last_look = false;
  for (;;) {
    const auto found = std::ranges::find_if(entries_, [pid](const crash::DumpSummary& s) { return s.pid == pid; });
    if (found != entries_.end()) {
      crash::DumpSummary summary = std::move(*found);
      entries_.erase(found);
      return summary;
    }
    if (last_look) return std::nullopt;
    // A timeout still allows one more search, since a summary may have arrived while the lock was
    // being taken back.
    last_look = arrived_.wait_until(held, deadline) == std::cv_status::timeout;
  }
}

std::vector<crash::DumpSummary> DumpSummaryQueue::snapshot() const {
  const std::lock_guard held(mutex_);
  return {entries_.begin(), entries_.end()};
}

std::optional<Native> wait_for_dump_summary(DumpSummaryQueue& queue, std::uint32_t pid,
                                            std::chrono::milliseconds wait) {
  auto summary = queue.take(pid, wait);
  if (!summary) return std::nullopt;
  return report_from_summary(*summary);
}

void poll_engine_dumps(const std::filesystem::path& folder, const DumpSummaryContext& context,
                       DumpSummaryQueue& queue, const std::atomic<bool>& stop) {
  while (!stop.load()) {
    for (const DumpEntry& dump : list_dumps(folder)) {
      // Checked again between dumps, as a single summary may take as long as context.timeout.
      if (stop.load()) return;
      if (auto summary = spawn_dump_summary(context, dump.path)) queue.push(std::move(*summary));
    }
    monotonic_sleep(kDumpPollPeriod);
  }
}

std::vector<CrashFacts> collect_leftover_reports(const std::filesystem::path& base,
                                                 const DumpSummaryContext& context) {
  std::vector<DumpEntry> dumps = list_dumps(crash::crash_dump_dirs(base).main_dumps);
  // Newest first, so the limit keeps the latest crashes; older dumps are deleted unread. A dump
  // that gives no summary still uses up its place.
  std::ranges::reverse(dumps);
  std::vector<CrashFacts> reports;
  for (std::size_t index = 0; index < dumps.size(); ++index) {
    const DumpEntry& dump = dumps[index];
    if (index >= kLeftoverReports) {
      remove_quietly(dump.path);
    } else if (auto summary = spawn_dump_summary(context, dump.path)) {
      Native native = report_from_summary(*summary);
      name_own_frames(native);
      reports.push_back(main_dump_facts(std::move(native), summary->uptime_seconds));
    }
  }
  return reports;
}

}  // namespace osmirapdf::desktop
