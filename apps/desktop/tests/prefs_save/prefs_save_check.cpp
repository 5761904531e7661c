// Runs set_preferences once into the folder given, for a system-call trace of its save.

#include <cstdio>
#include <expected>

#include "osmirapdf/desktop/commands/prefs.hpp"

namespace {

// Accepts both kinds of event and drops them, so the save needs no window.
class NoWindows final : public osmirapdf::desktop::EventSink {
 public:
  std::expected<void, osmirapdf::desktop::ShellError> emit_to(std::string_view, std::string_view,
                                                              std::string_view) override {
    return {};
  }
  std::expected<void, osmirapdf::desktop::ShellError> emit_all(std::string_view, std::string_view) override {
    return {};
  }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace osmirapdf::desktop;
  if (argc != 2) {
    std::fputs("usage: prefs-save-check FOLDER\n", stderr);
    return 2;
  }
  Prefs prefs = Prefs::load(argv[1]);
  NoWindows windows;
  Preferences dark;
  dark.theme = Theme::dark;
  // The hooks are left empty. The exit code does not depend on the result of this call, so the
  // trace has to show whether the save went through.
  set_preferences(prefs, dark, windows, {});
  return 0;
}
