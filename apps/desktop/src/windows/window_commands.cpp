#include "osmirapdf/desktop/windows/window_commands.hpp"

#include "osmirapdf/desktop/client/engine_client.hpp"
#include "osmirapdf/desktop/client/engine_requests.hpp"
#include "osmirapdf/desktop/commands/command_binding.hpp"
#include "osmirapdf/desktop/store/json_text.hpp"
#include "osmirapdf/desktop/watch/watcher.hpp"

namespace osmirapdf::desktop {
namespace {

using Answer = std::expected<std::string, DesktopError>;

std::string label_text(std::string_view label) {
  json::Writer writer(json::Layout::compact);
  writer.string(label);
  return std::move(writer).take();
}

std::string null_answer() { return "null"; }

}  // namespace

TabMover engine_tab_mover(const StateRegistry& registry) {
  return TabMover{
      .move_document = [&registry](protocol::DocId doc, std::string_view source,
                                   std::string_view target) -> std::expected<OpenedDocument, DesktopError> {
        EngineClient* engines = registry.try_state<EngineClient>();
        if (engines == nullptr) return std::unexpected(desktop_error::Internal{missing_state_text("EngineClient")});
        return move_document(*engines, doc, source, target);
      },
      .move_watch =
          [&registry](protocol::DocId doc, std::string_view source, std::string_view target) {
            const Watcher* watcher = registry.try_state<Watcher>();
            const EngineClient* engines = registry.try_state<EngineClient>();
            if (watcher == nullptr || engines == nullptr) return;
            move_watch(*watcher, doc, source, target, engines->opened().path_of(doc));
          },
  };
}

void register_window_commands(CommandTable& table, const StateRegistry& registry, const WindowContext& context,
                              TabDrag& drag, TabMover mover) {
  using View = std::optional<json::Value>;
  table.add("new_window", bind_command(registry, [context]() -> Answer {
              auto label = new_document_window(context, std::nullopt);
              if (!label) return std::unexpected(std::move(label).error());
              return label_text(*label);
            }));
  table.add("close_window", bind_command(
                                registry,
                                [context](std::string_view window) -> Answer {
                                  if (auto asked = context.shell.request_close(window); !asked) {
                                    return std::unexpected(desktop_error::Shell{asked.error()});
                                  }
                                  return null_answer();
                                },
                                calling_window));
  table.add("window_list", bind_command(
                               registry,
                               [context](std::string_view window) -> Answer {
                                 return json::compact_text(list_windows(context.shell, window));
                               },
                               calling_window));
  table.add("set_window_title",
            bind_command(
                registry,
                [context](std::string_view window, const std::optional<std::string>& name) -> Answer {
                  if (auto set = set_window_title(context.shell, window, name); !set) {
                    return std::unexpected(set.error());
                  }
                  return null_answer();
                },
                calling_window, arg<std::optional<std::string>>("name")));
  table.add("move_tab",
            bind_command(
                registry,
                [context, mover](std::string_view window, protocol::DocId doc, const MoveTo& to, View view) -> Answer {
                  auto target = move_document_tab(context, mover, window, doc, to,
                                                  std::move(view).value_or(json::Value()), std::nullopt);
                  if (!target) return std::unexpected(std::move(target).error());
                  return label_text(*target);
                },
                calling_window, arg<protocol::DocId>("doc"), arg<MoveTo>("to"), arg<View>("view")));
  table.add("take_pending_tabs", bind_command(
                                     registry,
                                     [context](std::string_view window) -> Answer {
                                       take_pending_tabs(context.shell, context.windows, window);
                                       return null_answer();
                                     },
                                     calling_window));
  table.add("tab_drag_start", bind_command(
                                  registry,
                                  [context, &drag](std::string_view window, protocol::DocId doc) -> Answer {
                                    start_tab_drag(context.shell, context.windows, drag, window, doc);
                                    return null_answer();
                                  },
                                  calling_window, arg<protocol::DocId>("doc")));
  table.add("tab_drag_cancel", bind_command(
                                   registry,
                                   [&drag](std::string_view window, protocol::DocId doc) -> Answer {
                                     drag.finish(window, doc);
                                     return null_answer();
                                   },
                                   calling_window, arg<protocol::DocId>("doc")));
  table.add("tab_drag_end",
            bind_command(
                registry,
                [context, &drag, mover](std::string_view window, protocol::DocId doc, View view,
                                        bool outside) -> Answer {
                  auto target = drop_dragged_tab(context, mover, drag, window, doc,
                                                 std::move(view).value_or(json::Value()), outside);
                  if (!target) return std::unexpected(std::move(target).error());
                  return *target ? label_text(**target) : null_answer();
                },
                calling_window, arg<protocol::DocId>("doc"), arg<View>("view"), arg<bool>("outside")));
}

}  // namespace osmirapdf::desktop
