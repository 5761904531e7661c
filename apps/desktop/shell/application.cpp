#include "application.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "osmirapdf/desktop/toolkit/graphics.hpp"

namespace osmirapdf::desktop {

using os::adopt;

Application::Application(std::string_view identifier, ApplicationHandlers handlers)
    : handlers_(std::move(handlers)), identifier_(identifier) {
  const std::string& name = identifier_;
  app_ = adopt(gtk_application_new(name.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE));
  g_signal_connect(app_.get(), "startup", G_CALLBACK(+[](GApplication*, gpointer self) {
                     auto& application = *static_cast<Application*>(self);
                     if (application.handlers_.started) application.handlers_.started();
                   }),
                   this);
  g_signal_connect(app_.get(), "command-line",
                   G_CALLBACK(+[](GApplication*, GApplicationCommandLine* line, gpointer self) {
                     int argc = 0;
                     const os::GStrvPtr argv(g_application_command_line_get_arguments(line, &argc));
                     std::optional<std::filesystem::path> cwd;
                     if (const gchar* folder = g_application_command_line_get_cwd(line)) cwd = folder;
                     static_cast<Application*>(self)->on_command_line(
                         std::vector<std::string>(argv.get(), argv.get() + argc), std::move(cwd));
                     return 0;
                   }),
                   this);
  g_signal_connect(app_.get(), "shutdown", G_CALLBACK(+[](GApplication*, gpointer self) {
                     auto& application = *static_cast<Application*>(self);
                     if (application.set_up_ && !application.setup_failure_ && application.handlers_.shut_down) {
                       application.handlers_.shut_down();
                     }
                   }),
                   this);
}

void Application::on_command_line(std::vector<std::string> arguments, std::optional<std::filesystem::path> cwd) {
  if (!set_up_) {
    set_up(std::move(arguments), std::move(cwd));
  } else if (handlers_.second_launch) {
    handlers_.second_launch(std::move(arguments), std::move(cwd));
  }
}

void Application::set_up(std::vector<std::string> arguments, std::optional<std::filesystem::path> cwd) {
  set_up_ = true;
  arguments_ = std::move(arguments);
  current_dir_ = std::move(cwd);
  if (!handlers_.set_up) return;
  // The application lives while it has windows; set-up must not end it early.
  g_application_hold(G_APPLICATION(app_.get()));
  if (auto done = handlers_.set_up(); !done) {
    setup_failure_ = done.error();
    exit_code_ = 1;
    g_application_quit(G_APPLICATION(app_.get()));
  } else if (instance_) {
    // Only now: a launch taken earlier would be mistaken for the first.
    instance_->listen(
        [this](Launch launch) { on_command_line(std::move(launch.arguments), std::move(launch.current_dir)); });
  }
  g_application_release(G_APPLICATION(app_.get()));
}

int Application::run(int argc, char** argv) {
  // Every program that runs holds the lock, over the session bus or without one, so
  // a launch that finds it held hands its command line over before GTK starts: with
  // no bus GTK would run it as a first launch.
  // The executable hands a later launch over before it loads this library; a program
  // that started in between is still found here.
  auto claim = InstanceClaim::claim(identifier_);
  if (claim.running) return hand_over_this_launch(*claim.running, argc, argv);
  instance_ = std::move(claim.lock);
  const int status = g_application_run(G_APPLICATION(app_.get()), argc, argv);
  return status != 0 ? status : exit_code_;
}

std::optional<std::filesystem::path> Application::executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

std::optional<std::filesystem::path> Application::resource_dir() {
  const auto program = executable();
  if (!program) return std::nullopt;
  return program->parent_path().parent_path() / "lib" / program->filename();
}

void Application::request_exit(int code) {
  exit_code_ = code;
  if (handlers_.exit_requested) handlers_.exit_requested();
  g_application_quit(G_APPLICATION(app_.get()));
}

void Application::restart(const std::filesystem::path& program) {
  std::vector<char*> argv;
  for (std::string& argument : arguments_) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // The restarted image keeps this process id: left in place, the re-run mark would
  // make it take itself for its own graphics re-run, neither counting its start nor
  // fixing its switches.
  ::unsetenv(std::string(kGraphicsRerunVariable).c_str());
  ::execv(program.c_str(), argv.data());
  std::fprintf(stderr, "could not restart: %s\n", std::strerror(errno));
  std::_Exit(1);
}

}  // namespace osmirapdf::desktop
