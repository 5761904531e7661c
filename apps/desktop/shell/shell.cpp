/*
 * Builds the shell's parts and connects them: the application's callbacks and the windows' events
 * become calls of the ShellHandlers, each given the shell itself. Control enters through run,
 * which starts the application's loop; the started callback then starts the web views, and the
 * set_up callback runs the setup handler. Window operations go through window_context, which joins
 * the shell's windows with the state kept in the registry.
 */
#include "shell.hpp"

#include <utility>

#include "osmirapdf/desktop/commands/prefs.hpp"
#include "placement.hpp"

#ifdef OSMIRA_DESKTOP_AUTOMATION
#include "event_log.hpp"
#include "test_dialogs.hpp"
#endif

namespace osmirapdf::desktop {
namespace {

#ifdef OSMIRA_DESKTOP_AUTOMATION
std::unique_ptr<EventLog> event_log_for(bool automation) {
  return automation ? EventLog::from_environment() : nullptr;
}
#endif

}  // namespace

// The parts are built in the order the class declares them, not the order written here, and they
// keep references or pointers to one another. The event log is declared before the windows because
// they are given its raw pointer. The callbacks capture this, so the shell cannot be moved.
Shell::Shell(const AppContext& context, ShellHandlers handlers, bool automation)
    : context_(context),
      handlers_(std::move(handlers)),
      automation_(automation),
#ifdef OSMIRA_DESKTOP_AUTOMATION
      event_log_(event_log_for(automation)),
#endif
      application_(context.config.identifier,
                   ApplicationHandlers{
                       .started = [this] { start_up(); },
                       .set_up = handlers_.setup ? std::function<std::expected<void, DesktopError>()>(
                                                       [this] { return handlers_.setup(*this); })
                                                 : nullptr,
                       .second_launch =
                           [this](std::vector<std::string> arguments, std::optional<std::filesystem::path> cwd) {
                             // The handlers other than setup are tested at the call, so an empty
                             // one is skipped.
                             if (handlers_.second_launch) {
                               handlers_.second_launch(*this, std::move(arguments), std::move(cwd));
                             }
                           },
                       .exit_requested =
                           [this] {
                             if (handlers_.run_event) handlers_.run_event(*this, RunEvent::exit_requested);
                           },
                       .shut_down =
                           [this] {
                             if (handlers_.run_event) handlers_.run_event(*this, RunEvent::exit);
                           }}),
      views_(context, commands_, main_, pool_, automation),
      windows_(main_, views_, placement_file(context.config.identifier),
               WindowHandlers{.event =
                                  [this](std::string_view label, const WindowEvent& event) {
                                    // Without a handler the answer is false, which lets a close go
                                    // ahead.
                                    return handlers_.window_event && handlers_.window_event(*this, label, event);
                                  },
                              .changed =
                                  [this] {
                                    if (handlers_.windows_changed) handlers_.windows_changed(*this);
                                  }},
#ifdef OSMIRA_DESKTOP_AUTOMATION
               event_log_.get()
#else
               nullptr
#endif
                   ),
      dialogs_(main_, windows_) {
  // The application is built before the windows exist, so they are joined to it here, once both
  // do.
  windows_.attach(application_.gtk());
}

// Defined here because the header only declares EventLog and TestDialogs, and unique_ptr needs the
// complete types to delete them.
Shell::~Shell() = default;

void Shell::start_up() {
  views_.start(windows_, [this](const SchemeRequest& request, std::shared_ptr<SchemeResponder> responder) {
    if (handlers_.tile_route) handlers_.tile_route(*this, request, std::move(responder));
  });
#ifdef OSMIRA_DESKTOP_AUTOMATION
  if (automation_) {
    // The script names windows by label while GTK deals in toplevels, hence the lookup passed in.
    // Without a script in the environment the pointer handed to the dialogs is null.
    test_dialogs_ =
        TestDialogs::from_environment([this](GtkWindow* window) { return windows_.label_of_toplevel(window); });
    dialogs_.script_answers(test_dialogs_.get());
  }
#endif
}

int Shell::run(int argc, char** argv) {
  const int status = application_.run(argc, argv);
  // Ended after the loop has returned, while the shell's parts still stand.
  main_.end();
  return status;
}

WindowContext Shell::window_context() {
  // The theme is a function, so each call reads the preference as it is then, not as it was when
  // the context was made. It captures this: a kept context must not outlive the shell.
  return WindowContext{.shell = windows_, .windows = registry_.state<Windows>(), .theme = [this] {
                         const Prefs* prefs = registry_.try_state<Prefs>();
                         return prefs != nullptr ? prefs->preferences().theme : Theme::system;
                       }};
}

std::expected<void, DesktopError> Shell::create_window(std::string_view label) {
  // The qualification is needed: inside the class the plain name would find this member instead of
  // the free function.
  return desktop::create_window(window_context(), label, std::nullopt);
}

void Shell::menu_event(std::string_view native_id) {
  if (handlers_.menu_event) handlers_.menu_event(*this, native_id);
}

}  // namespace osmirapdf::desktop
