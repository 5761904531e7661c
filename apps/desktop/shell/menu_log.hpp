#pragma once

// The automation build's record of the menu bar as GTK holds it, for the end-to-end
// tests: after each build and update, the bar and each item an update changed, one
// line per entry, submenus indented, appended to the file OSMIRA_TEST_MENU_LOG names.
// A user build, or a run not under automation, records nothing.

#include <fstream>
#include <string_view>

typedef struct _GtkApplication GtkApplication;
typedef struct _GMenuModel GMenuModel;
typedef struct _GActionGroup GActionGroup;

namespace osmirapdf::desktop {

#ifdef OSMIRA_DESKTOP_AUTOMATION
class MenuLog {
 public:
  MenuLog(bool automation, std::string_view heading);
  explicit operator bool() const { return out_.is_open(); }
  void line(std::string_view text);
  void bar(GtkApplication* app, GMenuModel* model, GActionGroup* group, int depth = 0);

 private:
  std::ofstream out_;
};
#else
struct MenuLog {
  MenuLog(bool, std::string_view) {}
  explicit operator bool() const { return false; }
  void line(std::string_view) {}
  void bar(GtkApplication*, GMenuModel*, GActionGroup*) {}
};
#endif

}  // namespace osmirapdf::desktop
