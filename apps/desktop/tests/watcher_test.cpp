/*
 * Exercises the file watcher from both ends of its queue: the commands that its helpers send, and
 * the loop that reads them and reports to the documents. The command tests hold the receiver
 * themselves and drain it, so no second thread takes part. The loop tests run the loop on another
 * thread, either with a backend that delivers no events, so that the test sends them, or over
 * inotify. Callbacks note lines under a mutex, and a test waits until enough lines have come. A
 * loop ends when the program's sender is gone, so the fixtures drop their Watcher first and only
 * then wait for the thread.
 */
#include "osmirapdf/desktop/watch/watcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "log_capture.hpp"
#include "osmirapdf/desktop/watch/watch_loop.hpp"
#include "osmirapdf/testing/corpus.hpp"

namespace osmirapdf::desktop {
namespace {

using namespace std::chrono_literals;

// The deadline is the present moment, so receive hands out what is already queued and does not
// wait for more. A result that holds no message ends the loop, whichever other alternative it is;
// an empty queue gives an empty vector.
std::vector<WatchMessage> drain(WatchReceiver& receiver) {
  std::vector<WatchMessage> messages;
  for (;;) {
    auto received = receiver.receive(std::chrono::steady_clock::now());
    auto* message = std::get_if<WatchMessage>(&received);
    if (message == nullptr) return messages;
    messages.push_back(std::move(*message));
  }
}

// std::get throws when the message is a backend event and not a command, so a wrong kind of
// message fails the test at once.
const WatchCommand& command_of(const WatchMessage& message) { return std::get<WatchCommand>(message); }

// A link resolves to its target, so the document's Pause and Resume both name doc.pdf. The second
// path does not exist and cannot be resolved; it goes out unchanged, dots included.
TEST(WatcherCommandsTest, PauseCarriesTheCanonicalPathOrThePathAsGiven) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "doc.pdf", "%PDF");
  std::filesystem::create_symlink(dir.path() / "doc.pdf", dir.path() / "link.pdf");
  auto queue = make_watch_queue();
  const Watcher watcher(queue.sender);
  {
    const PauseGuard linked = pause_watch(watcher, dir.path() / "link.pdf", "main", 1);
    const PauseGuard missing = pause_watch(watcher, "relative/../gone.pdf", "main", 2);
  }
  const auto messages = drain(queue.receiver);
  // Two Pause commands come from the making of the guards, two Resume commands from the end of
  // their scope.
  ASSERT_EQ(messages.size(), 4u);
  // The temporary folder may itself lie behind a link, so the expected path is made canonical too
  // and not just joined from its parts.
  const auto canonical = std::filesystem::canonical(dir.path() / "doc.pdf");
  EXPECT_EQ(command_of(messages[0]), WatchCommand(watch_command::Pause{canonical}));
  EXPECT_EQ(command_of(messages[1]), WatchCommand(watch_command::Pause{"relative/../gone.pdf"}));
  // Guards end in reverse order of their making.
  EXPECT_EQ(command_of(messages[2]), WatchCommand(watch_command::Resume{"main", 2, "relative/../gone.pdf", {}}));
  EXPECT_EQ(command_of(messages[3]), WatchCommand(watch_command::Resume{"main", 1, canonical, {}}));
}

// Three guard objects exist but only two pauses: a guard that was moved from owes nothing, and one
// that was released owes nothing more at its end.
TEST(WatcherCommandsTest, EveryGuardSendsExactlyOneResume) {
  auto queue = make_watch_queue();
  const Watcher watcher(queue.sender);
  // Each number differs from the others, so two swapped fields would show in the comparison.
  const FileStamp written{FileIdentity{1, 2}, FileTime{3, 4}, 5, 6};
  {
    PauseGuard failed_write = pause_watch(watcher, "/nowhere/a.pdf", "main", 1);
    // The duty to resume passes to `moved`. If `failed_write` kept it as well, document 1 would be
    // resumed twice.
    PauseGuard moved = std::move(failed_write);
    PauseGuard saved = pause_watch(watcher, "/nowhere/b.pdf", "main", 2);
    // This sends the Resume at once, with the stamp. The second release and the destructor then
    // add nothing, which is why the count below is 2.
    saved.release(written);
    saved.release();
  }
  const auto messages = drain(queue.receiver);
  std::vector<WatchCommand> resumes;
  for (const auto& message : messages) {
    if (std::holds_alternative<watch_command::Resume>(command_of(message))) resumes.push_back(command_of(message));
  }
  ASSERT_EQ(resumes.size(), 2u);
  // Document 2 comes first because it was released inside the scope. Document 1 follows when its
  // guard ends, and without a stamp, as nobody released it.
  EXPECT_EQ(resumes[0], WatchCommand(watch_command::Resume{"main", 2, "/nowhere/b.pdf", written}));
  EXPECT_EQ(resumes[1], WatchCommand(watch_command::Resume{"main", 1, "/nowhere/a.pdf", {}}));
}

// Moving the receiver into an inner scope destroys it there, as the end of the watcher's thread
// would. The command that follows neither throws nor returns an error; the log line is its only
// trace.
TEST(WatcherCommandsTest, AfterTheThreadEndedACommandIsDroppedWithOneWarning) {
  LogCapture log(kWatcherLogTarget);
  auto queue = make_watch_queue();
  const Watcher watcher(queue.sender);
  { WatchReceiver ended = std::move(queue.receiver); }
  forget_window(watcher, "main");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"warning the file watcher has stopped"});
}

// Only the program's senders hold the queue open. The backend's event sender outlives both
// Watchers here and can still send, yet the queue closes once it has been emptied.
TEST(WatcherCommandsTest, TheQueueClosesWhenTheLastProgramSenderIsGoneAndIsDrainedFirst) {
  auto queue = make_watch_queue();
  const WatchEventSender backend = queue.receiver.event_sender();
  {
    // The sender is moved in, so `queue` keeps none that would hold the queue open after this
    // scope.
    const Watcher first(std::move(queue.sender));
    const Watcher second = first;
    unwatch_file(second, "main", 3);
  }
  EXPECT_TRUE(backend.send(watch_event::Failed{"late"}));
  // The two are the unwatch command and the late Failed event.
  EXPECT_EQ(drain(queue.receiver).size(), 2u);
  // No deadline is given, so the return comes from the closing and not from a time-out.
  EXPECT_TRUE(std::holds_alternative<WatchReceiver::Closed>(queue.receiver.receive(std::nullopt)));
}

// What the watcher told the documents, one line a call ("changed main 1").
class ToldDocuments {
 public:
  // The callbacks hold a plain `this`, so the object must outlive the thread that calls them.
  // Without an `answer`, a change gets the default ChangeAnswer.
  WatchCallbacks callbacks(std::function<ChangeAnswer(const WatchedDocument&)> answer = {}) {
    return WatchCallbacks{
        .changed =
            [this, answer](const WatchedDocument& document) {
              // The line is noted before the answer is made, so a test woken by it may run on
              // while the loop has yet to act on that answer.
              note("changed " + document.window + " " + std::to_string(document.doc));
              return answer ? answer(document) : ChangeAnswer{};
            },
        .unreadable =
            [this](const WatchedDocument& document) {
              note("unreadable " + document.window + " " + std::to_string(document.doc));
            }};
  }
  // The lines once there are `count` of them, or what came within the time.
  std::vector<std::string> wait_for(std::size_t count, std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex_);
    // More lines than `count` also end the wait, and a time-out is no failure here. Either way the
    // caller gets the whole list, and its comparison shows what was missing or too many.
    told_changed_.wait_for(lock, limit, [&] { return lines_.size() >= count; });
    return lines_;
  }
  // Does not wait: for checks that nothing further has come.
  std::vector<std::string> lines() {
    std::scoped_lock lock(mutex_);
    return lines_;
  }

 private:
  // Runs on the loop's thread. The lock is let go before the notify, so that a woken test finds
  // the mutex free.
  void note(std::string line) {
    {
      std::scoped_lock lock(mutex_);
      lines_.push_back(std::move(line));
    }
    told_changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable told_changed_;
  std::vector<std::string> lines_;
};

// Shared by the test and the backend on the loop's thread; the mutex guards `calls`.
struct FolderWatches {
  std::mutex mutex;
  std::condition_variable called;
  std::vector<std::string> calls;  // "watch DIR", "unwatch DIR"
  // The loop's thread reads this without the mutex, so set it before the first watch command is
  // sent.
  bool refuse = false;
};

// Notes the folder calls, then passes them to the real backend when there is one.
class NotingBackend final : public FileChangeBackend {
 public:
  // A null `real` is allowed: folders are then accepted, and no events come but those the test
  // sends.
  NotingBackend(std::shared_ptr<FolderWatches> watches, std::unique_ptr<FileChangeBackend> real)
      : watches_(std::move(watches)), real_(std::move(real)) {}
  std::expected<void, std::string> watch_folder(const std::filesystem::path& folder) override {
    // Starts out as success, which is the answer when there is neither a refusal nor a real
    // backend.
    std::expected<void, std::string> watched;
    if (watches_->refuse) {
      watched = std::unexpected(std::string("the OS's file watch limit was reached"));
    } else if (real_) {
      watched = real_->watch_folder(folder);
    }
    // Noted last, since wait_for_folder_watch wakes on it: by then the real watch is in place.
    // Refused calls are noted too.
    note("watch " + folder.filename().string());
    return watched;
  }
  void unwatch_folder(const std::filesystem::path& folder) override {
    if (real_) real_->unwatch_folder(folder);
    note("unwatch " + folder.filename().string());
  }

 private:
  void note(std::string call) {
    {
      std::scoped_lock lock(watches_->mutex);
      watches_->calls.push_back(std::move(call));
    }
    watches_->called.notify_all();
  }
  std::shared_ptr<FolderWatches> watches_;
  std::unique_ptr<FileChangeBackend> real_;
};

constexpr std::chrono::milliseconds kQuickSettle{20};

// The loop on a thread of the test: over no backend (the test sends the events) with
// a short delay, or over inotify with the program's own.
class LoopUnderTest {
 public:
  // Event senders come from the receiver, so they must be taken before the receiver moves into the
  // thread.
  explicit LoopUnderTest(WatchCallbacks callbacks, bool inotify = false) : callbacks_(std::move(callbacks)) {
    auto queue = make_watch_queue();
    events_.emplace(queue.receiver.event_sender());
    watcher_.emplace(std::move(queue.sender));
    std::unique_ptr<FileChangeBackend> real;
    if (inotify) {
      auto made = make_inotify_backend(queue.receiver.event_sender());
      // A failed inotify set-up is recorded as a test failure, and the loop then runs with no real
      // backend.
      EXPECT_TRUE(made);
      if (made) real = std::move(*made);
    }
    auto backend = std::make_unique<NotingBackend>(watches, std::move(real));
    const auto delay = inotify ? kWatchSettleDelay : kQuickSettle;
    // The closure is mutable because it moves the receiver and the backend on into the loop. It
    // also uses `this`, so the object has to stay in place until the thread is joined.
    thread_ = std::thread([this, receiver = std::move(queue.receiver), backend = std::move(backend), delay]() mutable {
      run_watch_loop(std::move(receiver), std::move(backend), callbacks_, delay);
    });
  }
  // Once the folder is watched, the file's first stamp has been taken.
  void wait_for_folder_watch() {
    std::unique_lock lock(watches->mutex);
    // Gives up quietly after ten seconds; the test's own expectations then fail.
    watches->called.wait_for(lock, 10s, [&] { return !watches->calls.empty(); });
  }
  ~LoopUnderTest() { stop(); }
  const Watcher& watcher() const { return *watcher_; }
  void touched(const std::filesystem::path& path) { (void)events_->send(watch_event::Changed{{path}, false}); }
  // Drops the program's sender; the loop ends.
  void stop() {
    // The reset must come before the join, which would otherwise wait for a loop that still has a
    // sender. `events_` may stay, as it does not hold the queue open. A second call finds nothing
    // to join.
    watcher_.reset();
    if (thread_.joinable()) thread_.join();
  }
  std::vector<std::string> folder_calls() {
    std::scoped_lock lock(watches->mutex);
    return watches->calls;
  }

  std::shared_ptr<FolderWatches> watches = std::make_shared<FolderWatches>();

 private:
  WatchCallbacks callbacks_;
  std::optional<WatchEventSender> events_;
  std::optional<Watcher> watcher_;
  std::thread thread_;
};

// The repeated registration of document 2 must not lead to a second line for it. The folder is
// watched once for both windows and let go only when the last document in it is unregistered.
TEST(WatchLoopTest, BothWindowsHearOfAChangeAndForgettingOneKeepsTheOther) {
  testing::TempDir dir;
  const auto file = dir.path() / "doc.pdf";
  testing::write_file(file, "first");
  ToldDocuments told;
  LoopUnderTest loop(told.callbacks());
  watch_file(loop.watcher(), file, "main", 1);
  watch_file(loop.watcher(), file, "other", 2);
  watch_file(loop.watcher(), file, "other", 2);
  // Were the file rewritten before its first stamp, the new text would count as the known state
  // and no change would be reported.
  loop.wait_for_folder_watch();

  testing::write_file(file, "second, longer");
  loop.touched(file);
  EXPECT_EQ(told.wait_for(2), (std::vector<std::string>{"changed main 1", "changed other 2"}));

  forget_window(loop.watcher(), "other");
  testing::write_file(file, "third, longer still");
  loop.touched(dir.path());  // an event for the folder as a whole
  EXPECT_EQ(told.wait_for(3), (std::vector<std::string>{"changed main 1", "changed other 2", "changed main 1"}));

  unwatch_file(loop.watcher(), "main", 1);
  // Queued commands are handled before the loop sees the queue closed, so the unwatch is done once
  // this returns. Reading the folder calls sooner would race the loop.
  loop.stop();
  const std::string folder = dir.path().filename().string();
  EXPECT_EQ(loop.folder_calls(), (std::vector<std::string>{"watch " + folder, "unwatch " + folder}));
}

TEST(WatchLoopTest, APausedFileIsNotLookedAtAndResumeAdoptsTheWrittenState) {
  testing::TempDir dir;
  const auto file = dir.path() / "doc.pdf";
  testing::write_file(file, "before the save");
  ToldDocuments told;
  LoopUnderTest loop(told.callbacks());
  watch_file(loop.watcher(), file, "main", 1);
  watch_file(loop.watcher(), file, "other", 2);
  {
    PauseGuard guard = pause_watch(loop.watcher(), file, "main", 1);
    loop.wait_for_folder_watch();
    testing::write_file(file, "after the save, longer");
    // Five rounds of 40 ms leave a loop with a 20 ms delay ample time to look at the file, were it
    // not paused.
    for (int i = 0; i < 5; ++i) {
      loop.touched(file);
      std::this_thread::sleep_for(kQuickSettle * 2);
    }
    EXPECT_TRUE(told.lines().empty());
    const StampResult written = take_file_stamp(file);
    ASSERT_TRUE(written);
    // The stamp is that of the saved file. It becomes the known state for document 1 only, so
    // document 2 still sees a difference.
    guard.release(*written);
  }
  // Only the other document is told; the saver's look after the Resume finds the
  // adopted state.
  EXPECT_EQ(told.wait_for(1), std::vector<std::string>{"changed other 2"});
  std::this_thread::sleep_for(kQuickSettle * 6);
  EXPECT_EQ(told.lines(), std::vector<std::string>{"changed other 2"});
}

// The answer replaces id 1 by 1 + 10 = 11, so the second change must be reported for 11.
TEST(WatchLoopTest, AReloadedDocumentsIdReplacesItsRegistration) {
  testing::TempDir dir;
  const auto file = dir.path() / "doc.pdf";
  testing::write_file(file, "one");
  ToldDocuments told;
  LoopUnderTest loop(told.callbacks([](const WatchedDocument& document) {
    return ChangeAnswer{ChangeAnswer::Kind::replace, document.doc + 10};
  }));
  watch_file(loop.watcher(), file, "main", 1);
  loop.wait_for_folder_watch();
  testing::write_file(file, "two!");
  loop.touched(file);
  // Waiting here keeps the two writes apart; close together they could end in a single report.
  ASSERT_EQ(told.wait_for(1).size(), 1u);
  testing::write_file(file, "three");
  loop.touched(file);
  EXPECT_EQ(told.wait_for(2), (std::vector<std::string>{"changed main 1", "changed main 11"}));
}

// Both documents lie in one folder, and the second file does not exist. The log must still hold
// the folder's warning alone, once.
TEST(WatchLoopTest, AFolderThatCannotBeWatchedIsWarnedAbout) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "doc.pdf", "x");
  LogCapture log(kWatcherLogTarget);
  ToldDocuments told;
  LoopUnderTest loop(told.callbacks());
  loop.watches->refuse = true;
  watch_file(loop.watcher(), dir.path() / "doc.pdf", "main", 1);
  watch_file(loop.watcher(), dir.path() / "unreadable.pdf", "main", 2);
  loop.stop();
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "warning could not watch an open document's folder: the OS's file watch limit was reached"});
}

// The set-up's watcher: the detached thread over inotify.
class RealWatcher {
 public:
  RealWatcher() {
    auto callbacks = told->callbacks();
    // The thread keeps its callbacks until it ends, and with them a copy of `alive_`.
    callbacks.unreadable = [inner = std::move(callbacks.unreadable), alive = alive_](const WatchedDocument& document) {
      inner(document);
    };
    auto started = start_file_watcher(std::move(callbacks));
    EXPECT_TRUE(started);
    if (started) watcher.emplace(std::move(*started));
  }
  // The detached thread must be done with `told` (and with OpenSSL) before the test
  // ends: closing the queue ends it, and its copy of `alive_` goes with it.
  ~RealWatcher() {
    watcher.reset();
    // Waits at most 500 times 10 ms, about five seconds. A count of 1 means that only this
    // object's own copy is left, so the thread has dropped its callbacks.
    for (int waited = 0; alive_.use_count() > 1 && waited < 500; ++waited) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(alive_.use_count(), 1) << "the watcher thread did not end";
  }
  // A copy would hold `alive_` too, and the count could not fall to 1 while both lived.
  RealWatcher(const RealWatcher&) = delete;
  RealWatcher& operator=(const RealWatcher&) = delete;

  std::shared_ptr<ToldDocuments> told = std::make_shared<ToldDocuments>();
  std::optional<Watcher> watcher;

 private:
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// ASSERT_EQ leaves only this helper: after a failed script the calling test goes on, with the
// failure recorded.
void shell(const std::string& script) { ASSERT_EQ(testing::run_command({"sh", "-c", script}).exit_code, 0) << script; }

TEST(WatchLoopInotifyTest, TenQuickAppendsLeadToOneChangeReport) {
  testing::TempDir dir;
  const auto file = dir.path() / "doc.pdf";
  testing::write_file(file, "%PDF-1.7\n");
  RealWatcher real;
  ASSERT_TRUE(real.watcher);
  watch_file(*real.watcher, file, "main", 1);
  // The appends go on for most of a second, so a watch that takes a while to be in
  // place still sees the later ones.
  std::this_thread::sleep_for(100ms);
  shell("for i in 1 2 3 4 5 6 7 8 9 10; do printf 'more\\n' >> '" + file.string() + "'; sleep 0.09; done");
  EXPECT_EQ(real.told->wait_for(1), std::vector<std::string>{"changed main 1"});
  // Gives a wrong second report time to arrive before the lines are compared again.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(real.told->lines(), std::vector<std::string>{"changed main 1"});
}

TEST(WatchLoopInotifyTest, ARemovedFileIsUnreadableUntilItComesBack) {
  testing::TempDir dir;
  const auto file = dir.path() / "doc.pdf";
  const auto kept = dir.path() / "kept";
  testing::write_file(file, "%PDF-1.7 accepted\n");
  // `cp -p` keeps the file's times, so the copy put back later has the same content and the same
  // modification time as the accepted file.
  shell("cp -p '" + file.string() + "' '" + kept.string() + "'");
  ToldDocuments told;
  LoopUnderTest loop(told.callbacks(), true);
  watch_file(loop.watcher(), file, "main", 1);
  loop.wait_for_folder_watch();
  shell("rm '" + file.string() + "'");
  EXPECT_EQ(told.wait_for(1), std::vector<std::string>{"unreadable main 1"});
  shell("cp -p '" + kept.string() + "' '" + file.string() + "' && touch -r '" + kept.string() + "' '" + file.string() +
        "'");
  // The return is reported although neither content nor modification time differs from the
  // accepted state.
  EXPECT_EQ(told.wait_for(2), (std::vector<std::string>{"unreadable main 1", "changed main 1"}));
}

TEST(WatchLoopInotifyTest, AFileMovedOverTheDocumentIsAChange) {
  testing::TempDir dir;
  const auto file = dir.path() / "doc.pdf";
  testing::write_file(file, "%PDF-1.7 old\n");
  testing::write_file(dir.path() / "new", "%PDF-1.7 new content\n");
  ToldDocuments told;
  LoopUnderTest loop(told.callbacks(), true);
  watch_file(loop.watcher(), file, "main", 1);
  loop.wait_for_folder_watch();
  // A rename within one folder: the document's name now leads to another file, and the old one was
  // never written to.
  shell("mv '" + (dir.path() / "new").string() + "' '" + file.string() + "'");
  EXPECT_EQ(told.wait_for(1), std::vector<std::string>{"changed main 1"});
}

}  // namespace
}  // namespace osmirapdf::desktop
