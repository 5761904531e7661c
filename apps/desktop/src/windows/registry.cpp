/*
 * Holds what the program knows about its windows beyond the shell: label numbers, focus order,
 * system theme, and tabs waiting for a window that isn't ready. One mutex guards it all, and
 * getters return copies, so callers on several threads never hold a reference into it. A tab for
 * an unready window is queued by ready_or_queue until take_pending marks the window ready and
 * hands the queue over.
 */
#include <algorithm>
#include <charconv>

#include "osmirapdf/desktop/windows/windows.hpp"

namespace osmirapdf::desktop {

// After the prefix, "7" and "+7" both give 7. An empty rest, "7a" and 4294967296, which doesn't
// fit 32 bits, give nothing.
std::optional<std::uint32_t> doc_number(std::string_view label) {
  if (!label.starts_with(kDocLabelPrefix)) return std::nullopt;
  std::string_view rest = label.substr(kDocLabelPrefix.size());
  // std::from_chars doesn't accept a leading plus, so it is removed here.
  if (rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::uint32_t number = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
  if (error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  return number;
}

bool window_order_less(std::string_view a, std::string_view b) {
  // std::optional orders none before every number.
  return doc_number(a) < doc_number(b);
}

std::string Windows::next_label() {
  std::uint32_t number = 0;
  {
    std::scoped_lock lock(mutex_);
    number = ++label_counter_;
  }
  return std::string(kDocLabelPrefix) + std::to_string(number);
}

// Only ever raises. With the counter at 5, a 3 changes nothing, while a 9 makes the next label's
// number 10.
void Windows::raise_label_counter(std::uint32_t number) {
  std::scoped_lock lock(mutex_);
  label_counter_ = std::max(label_counter_, number);
}

void Windows::window_focused(std::string_view label) {
  std::scoped_lock lock(mutex_);
  // Erased before it is put in front, so a label is listed once at most.
  std::erase(focus_order_, label);
  focus_order_.insert(focus_order_.begin(), std::string(label));
}

std::optional<std::string> Windows::last_focused_window() const {
  std::scoped_lock lock(mutex_);
  if (focus_order_.empty()) return std::nullopt;
  return focus_order_.front();
}

std::vector<std::string> Windows::focus_order() const {
  std::scoped_lock lock(mutex_);
  return focus_order_;
}

// Tabs still waiting for the window are dropped with it.
void Windows::forget_window(std::string_view label) {
  std::scoped_lock lock(mutex_);
  std::erase(focus_order_, label);
  std::erase(ready_windows_, label);
  if (auto found = pending_tabs_.find(label); found != pending_tabs_.end()) pending_tabs_.erase(found);
}

std::optional<Appearance> Windows::system_theme() const {
  std::scoped_lock lock(mutex_);
  return system_theme_;
}

void Windows::set_system_theme(Appearance appearance) {
  std::scoped_lock lock(mutex_);
  system_theme_ = appearance;
}

// True means the caller can deliver the tab itself; false means it was queued. The test and the
// queueing share one lock, or take_pending could run in between and leave the tab in a queue
// already collected.
bool Windows::ready_or_queue(std::string_view label, PendingTab tab) {
  std::scoped_lock lock(mutex_);
  if (std::ranges::find(ready_windows_, label) != ready_windows_.end()) return true;
  auto found = pending_tabs_.find(label);
  if (found == pending_tabs_.end()) found = pending_tabs_.emplace(std::string(label), std::vector<PendingTab>{}).first;
  found->second.push_back(std::move(tab));
  return false;
}

std::vector<PendingTab> Windows::take_pending(std::string_view label) {
  std::scoped_lock lock(mutex_);
  // Marked ready even when nothing waits, so that later tabs skip the queue.
  if (std::ranges::find(ready_windows_, label) == ready_windows_.end()) ready_windows_.emplace_back(label);
  auto found = pending_tabs_.find(label);
  if (found == pending_tabs_.end()) return {};
  std::vector<PendingTab> taken = std::move(found->second);
  pending_tabs_.erase(found);
  return taken;
}

}  // namespace osmirapdf::desktop
