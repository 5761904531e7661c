/*
 * Carries messages from many senders to one receiver through a deque guarded by a mutex and a
 * condition variable, and wraps the watch commands in plain functions. Counted senders keep the
 * channel open, while event senders hold a weak reference and don't count, so a backend owned by
 * the receiving thread can't keep that thread running. Once the receiver is destroyed, sends
 * return false.
 */
#include "osmirapdf/desktop/watch/watcher.hpp"

#include <spdlog/spdlog.h>

#include "error/log.hpp"

namespace osmirapdf::desktop {
namespace {

bool push(detail::WatchChannel& channel, WatchMessage message) {
  {
    std::scoped_lock lock(channel.mutex);
    if (!channel.receiving) return false;
    channel.messages.push_back(std::move(message));
  }
  // Notified after the lock is released, so the woken receiver doesn't block on the mutex straight
  // away.
  channel.ready.notify_one();
  return true;
}

}  // namespace

WatchSender::WatchSender(std::shared_ptr<detail::WatchChannel> channel) : channel_(std::move(channel)) {
  std::scoped_lock lock(channel_->mutex);
  ++channel_->senders;
}

WatchSender::WatchSender(const WatchSender& other) : channel_(other.channel_) {
  if (!channel_) return;
  std::scoped_lock lock(channel_->mutex);
  ++channel_->senders;
}

WatchSender& WatchSender::operator=(const WatchSender& other) {
  // The temporary raises the count before the old channel is dropped. Between two senders of one
  // channel it goes from 2 to 3 and back to 2.
  if (this != &other) *this = WatchSender(other);
  return *this;
}

WatchSender& WatchSender::operator=(WatchSender&& other) noexcept {
  if (this != &other) {
    drop();
    // The count stays as it is: the other sender is left empty, and its drop then does nothing.
    channel_ = std::move(other.channel_);
  }
  return *this;
}

WatchSender::~WatchSender() { drop(); }

void WatchSender::drop() noexcept {
  if (!channel_) return;
  bool last = false;
  {
    std::scoped_lock lock(channel_->mutex);
    last = --channel_->senders == 0;
  }
  // A receiver waiting without a deadline would sleep on if the last sender left without waking
  // it.
  if (last) channel_->ready.notify_all();
  channel_.reset();
}

bool WatchSender::send(WatchMessage message) const { return channel_ && push(*channel_, std::move(message)); }

bool WatchEventSender::send(WatchMessage message) const {
  const auto channel = channel_.lock();
  return channel && push(*channel, std::move(message));
}

WatchReceiver::~WatchReceiver() {
  if (!channel_) return;
  // Declared outside the lock's scope, so the unread messages are destroyed after the mutex is
  // released.
  std::deque<WatchMessage> left;
  {
    std::scoped_lock lock(channel_->mutex);
    channel_->receiving = false;
    left.swap(channel_->messages);
  }
}

// A waiting message wins over both a passed deadline and a closed channel, so what was queued
// before the last sender left is still delivered.
WatchReceiver::Received WatchReceiver::receive(std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::unique_lock lock(channel_->mutex);
  const auto has_news = [this] { return !channel_->messages.empty() || channel_->senders == 0; };
  if (deadline) {
    if (!channel_->ready.wait_until(lock, *deadline, has_news)) return TimedOut{};
  } else {
    channel_->ready.wait(lock, has_news);
  }
  if (channel_->messages.empty()) return Closed{};
  WatchMessage message = std::move(channel_->messages.front());
  channel_->messages.pop_front();
  return message;
}

WatchQueue make_watch_queue() {
  auto channel = std::make_shared<detail::WatchChannel>();
  return WatchQueue{WatchSender(channel), WatchReceiver(channel)};
}

// A path that can't be resolved, such as that of a missing file, is returned as given.
std::filesystem::path watch_path(const std::filesystem::path& path) {
  std::error_code error;
  auto canonical = std::filesystem::canonical(path, error);
  return error ? path : canonical;
}

void send_watch_command(const Watcher& watcher, WatchCommand command) {
  if (!watcher.sender().send(std::move(command))) logger(kWatcherLogTarget)->warn("{}", kWatcherStopped);
}

void watch_file(const Watcher& watcher, const std::filesystem::path& path, std::string_view window,
                protocol::DocId doc) {
  send_watch_command(watcher, watch_command::Watch{path, std::string(window), doc});
}

void unwatch_file(const Watcher& watcher, std::string_view window, protocol::DocId doc) {
  send_watch_command(watcher, watch_command::Unwatch{std::string(window), doc});
}

void forget_window(const Watcher& watcher, std::string_view window) {
  send_watch_command(watcher, watch_command::ForgetWindow{std::string(window)});
}

void move_watch(const Watcher& watcher, protocol::DocId doc, std::string_view old_window, std::string_view new_window,
                const std::optional<std::filesystem::path>& path) {
  // The order matters when both windows are the same: an Unwatch sent second would remove the new
  // registration. Without a path the document just stops being watched.
  unwatch_file(watcher, old_window, doc);
  if (path) watch_file(watcher, *path, new_window, doc);
}

void PauseGuard::release(std::optional<FileStamp> stamp) {
  // Only the first call sends a Resume, so one guard never ends two pauses.
  if (std::exchange(released_, true)) return;
  send_watch_command(watcher_, watch_command::Resume{window_, doc_, path_, std::move(stamp)});
}

PauseGuard pause_watch(const Watcher& watcher, const std::filesystem::path& path, std::string_view window,
                       protocol::DocId doc) {
  // Resolved once and kept in the guard. The loop looks up Pause and Resume by the exact path
  // sent, and resolving again after a write might give another one.
  std::filesystem::path canonical = watch_path(path);
  send_watch_command(watcher, watch_command::Pause{canonical});
  return PauseGuard(watcher, std::move(canonical), std::string(window), doc);
}

}  // namespace osmirapdf::desktop
