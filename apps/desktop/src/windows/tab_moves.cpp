#include "error/log.hpp"
#include "osmirapdf/desktop/windows/windows.hpp"

namespace osmirapdf::desktop {

std::expected<std::string, DesktopError> move_document_tab(const WindowContext& context, const TabMover& mover,
                                                           std::string_view source, protocol::DocId doc,
                                                           const MoveTo& to, json::Value view,
                                                           const Placement& placement) {
  WindowShell& shell = context.shell;
  std::string target;
  const bool made = std::holds_alternative<move_to::NewWindow>(to);
  if (made) {
    auto created = new_document_window(context, placement);
    if (!created) return std::unexpected(created.error());
    target = std::move(*created);
  } else {
    target = std::get<move_to::Window>(to).label;
    // A move onto its own window would close the document it moves.
    if (target == source || !shell.has_window(target)) return std::unexpected(desktop_error::UnknownWindow{});
  }
  auto moved = mover.move_document(doc, source, target);
  if (!moved) {
    if (made) (void)shell.request_close(target);
    return std::unexpected(std::move(moved).error());
  }
  if (mover.move_watch) mover.move_watch(doc, source, target);
  PendingTab tab{.document = std::move(*moved), .view = std::move(view)};
  if (context.windows.ready_or_queue(target, tab)) emit_tab_arrived(shell, target, tab);
  shell.bring_forward(target);
  return target;
}

void take_pending_tabs(WindowShell& shell, Windows& windows, std::string_view label) {
  for (const PendingTab& tab : windows.take_pending(label)) emit_tab_arrived(shell, label, tab);
}

void emit_tab_arrived(WindowShell& shell, std::string_view label, const PendingTab& tab) {
  constexpr std::string_view kFailed = "could not hand a window its moved tab: ";
  auto event = tab_arrived_event(tab);
  if (!event) {
    logger(kWindowsLogTarget)->warn("{}{}", kFailed, event.error().message);
    return;
  }
  if (auto sent = shell.emit_to(label, event->name, event->payload); !sent) {
    logger(kWindowsLogTarget)->warn("{}{}", kFailed, sent.error().message);
  }
}

}  // namespace osmirapdf::desktop
