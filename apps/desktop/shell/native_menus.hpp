#pragma once

// The native menu bar over GTK: one GMenu bar for the application, and its items'
// actions in one action group that every window carries under the prefix "menu".
// The group is never the application's own action map, which GTK exports on the
// session bus for any process of the user to trigger. The bar shows the focused
// window's last report; a rebuild replaces the bar and the group whole.

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/desktop/menus/menu_plan.hpp"
#include "osmirapdf/os/glib_ptr.hpp"

typedef struct _GSimpleAction GSimpleAction;
typedef struct _GMenu GMenu;
typedef struct _GSimpleActionGroup GSimpleActionGroup;

namespace osmirapdf::desktop {

class Shell;

inline constexpr std::string_view kMenuLogTarget = "osmirapdf_desktop_lib::menu";
// The prefix the windows know the menu group by.
inline constexpr std::string_view kMenuGroupPrefix = "menu";
inline constexpr std::string_view kLicencesFile = "THIRD_PARTY_NOTICES.txt";

struct NativeItem {
  bool check_item = false;
  os::GObjectPtr<GSimpleAction> action;
  // What the item was last given.
  bool enabled = false;
  CheckState check = CheckState::none;
};

// Process-wide. Read and written under `mutex`, on the main thread only; planning
// takes the recent list's and the window registry's locks after it.
struct NativeMenus {
  MenusJson description;
  std::mutex mutex;
  // Each window's last report, by label.
  std::map<std::string, std::vector<CommandState>, std::less<>> states;
  // The items of the installed bar, by native id.
  std::map<std::string, NativeItem, std::less<>> items;
  // The detailed action names the installed bar gave accelerators.
  std::vector<std::string> accelerated;
  // Each native id's action number, kept across builds: a menu GTK still shows from a
  // replaced bar resolves its rows by name in the new group, so a name must go on
  // meaning the same item, or nothing once that item is gone.
  std::map<std::string, unsigned, std::less<>> action_numbers;
  // The installed bar and its group.
  os::GObjectPtr<GMenu> bar;
  os::GObjectPtr<GSimpleActionGroup> group;
};

// Main thread only.
void build_menus(Shell& shell);
void apply_menu_state(Shell& shell);
void on_menu_event(Shell& shell, std::string_view native_id);
bool show_licences(Shell& shell);

// From any thread: each queues its work on the main thread's loop.
void request_menu_rebuild(Shell& shell);
void request_menu_apply(Shell& shell);
void store_menu_state(Shell& shell, std::string_view window, std::vector<CommandState> states);
void forget_menu_state(Shell& shell, std::string_view window);

}  // namespace osmirapdf::desktop
