#include "osmirapdf/desktop/windows/unsaved.hpp"

#include <memory>
#include <utility>
#include <vector>

#include "error/log.hpp"
#include "osmirapdf/desktop/commands/command_binding.hpp"

namespace osmirapdf::desktop {

void Unsaved::set_window_unsaved(std::string_view window, bool unsaved) {
  const std::lock_guard lock(mutex_);
  if (unsaved) {
    unsaved_windows_.emplace(window);
  } else if (const auto found = unsaved_windows_.find(window); found != unsaved_windows_.end()) {
    unsaved_windows_.erase(found);
  }
  if (const auto found = discarding_.find(window); found != discarding_.end()) discarding_.erase(found);
}

void Unsaved::set_unsaved_docs(std::string_view window, std::span<const protocol::DocId> docs) {
  std::set<protocol::DocId> ids(docs.begin(), docs.end());
  const std::lock_guard lock(mutex_);
  const auto found = unsaved_docs_.find(window);
  if (ids.empty()) {
    if (found != unsaved_docs_.end()) unsaved_docs_.erase(found);
  } else if (found != unsaved_docs_.end()) {
    found->second = std::move(ids);
  } else {
    unsaved_docs_.emplace(std::string(window), std::move(ids));
  }
}

void Unsaved::mark_discarding(std::string_view window) {
  const std::lock_guard lock(mutex_);
  discarding_.emplace(window);
}

void Unsaved::clear_discarding() {
  const std::lock_guard lock(mutex_);
  discarding_.clear();
}

std::optional<std::string> Unsaved::next_window_to_ask() {
  const std::lock_guard lock(mutex_);
  for (const std::string& window : unsaved_windows_) {
    if (!discarding_.contains(window)) return window;
  }
  discarding_.clear();
  return std::nullopt;
}

bool Unsaved::has_unsaved_doc(std::string_view window, protocol::DocId doc) const {
  const std::lock_guard lock(mutex_);
  const auto found = unsaved_docs_.find(window);
  return found != unsaved_docs_.end() && found->second.contains(doc);
}

bool Unsaved::is_unsaved(std::string_view window) const {
  const std::lock_guard lock(mutex_);
  return unsaved_windows_.contains(window);
}

bool confirm_quit_event(Unsaved& unsaved, WindowShell& shell) {
  const auto next = unsaved.next_window_to_ask();
  if (!next) return true;
  // A window gone meanwhile cannot be brought forward; the event's failure says so.
  if (shell.has_window(*next)) shell.bring_forward(*next);
  if (auto sent = shell.emit_to(*next, kConfirmQuitEvent, "null"); !sent) {
    logger(kUnsavedLogTarget)->warn("could not ask a window before quitting: {}", sent.error().message);
  }
  return false;
}

bool confirm_close_event(const Unsaved& unsaved, EventSink& events, std::string_view window) {
  if (!unsaved.is_unsaved(window)) return true;
  if (auto sent = events.emit_to(window, kConfirmCloseEvent, "null"); !sent) {
    logger(kUnsavedLogTarget)->warn("could not ask a window before closing it: {}", sent.error().message);
  }
  return false;
}

void register_unsaved_commands(CommandTable& table, const StateRegistry& registry, WindowShell& shell,
                               QuitActions actions) {
  const auto quit_actions = std::make_shared<const QuitActions>(std::move(actions));
  const auto null_answer = [] { return CommandAnswer(std::string("null")); };

  const auto set_unsaved = [null_answer](std::string_view window, Unsaved& unsaved, bool flag,
                                         const std::optional<std::vector<protocol::DocId>>& docs) {
    unsaved.set_window_unsaved(window, flag);
    unsaved.set_unsaved_docs(window, docs ? std::span<const protocol::DocId>(*docs)
                                          : std::span<const protocol::DocId>());
    return null_answer();
  };
  table.add("set_unsaved",
            bind_command(registry, set_unsaved, calling_window, injected<Unsaved>, arg<bool>("unsaved"),
                         arg<std::optional<std::vector<protocol::DocId>>>("docs")));

  const auto quit = [null_answer, &shell, quit_actions](std::string_view window, Unsaved& unsaved,
                                                        std::optional<bool> discard) {
    if (discard.value_or(false)) unsaved.mark_discarding(window);
    if (confirm_quit_event(unsaved, shell) && quit_actions->exit) quit_actions->exit();
    return null_answer();
  };
  table.add("quit",
            bind_command(registry, quit, calling_window, injected<Unsaved>, arg<std::optional<bool>>("discard")));

  const auto cancel_quit = [null_answer](Unsaved& unsaved) {
    unsaved.clear_discarding();
    return null_answer();
  };
  table.add("cancel_quit", bind_command(registry, cancel_quit, injected<Unsaved>));

  const auto restart_app = [quit_actions](Unsaved& unsaved) {
    if (!unsaved.next_window_to_ask() && quit_actions->restart) quit_actions->restart();
    return CommandAnswer(std::string("false"));
  };
  table.add("restart_app", bind_command(registry, restart_app, injected<Unsaved>));
}

}  // namespace osmirapdf::desktop
