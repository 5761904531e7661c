/*
 * Turns the planned menus into a GTK menu bar with an action group, keeps the items in step with
 * the focused window, and carries out what a click asks for. There are two ways to update:
 * build_menus makes a whole new bar, while apply_menu_state only changes the enabled and checked
 * state of existing items. Both plan from the same context under the mutex in NativeMenus, which
 * also holds the bar, the items and each window's command states. Requests from elsewhere are
 * queued to the main loop, so that they run in order and not inside a build.
 */
#include "native_menus.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

#include <spdlog/spdlog.h>

#include "error/log.hpp"
#include "osmirapdf/desktop/open/document_opener.hpp"
#include "osmirapdf/desktop/recent/recent_files.hpp"
#include "osmirapdf/desktop/windows/unsaved.hpp"
#include "osmirapdf/json/record_writer.hpp"
#include "launcher.hpp"
#include "menu_log.hpp"
#include "shell.hpp"

namespace osmirapdf::desktop {
namespace {

using os::adopt;
using os::add_ref;
using os::GObjectPtr;

std::shared_ptr<spdlog::logger> menu_log() { return logger(kMenuLogTarget); }

std::optional<std::string> focused_window(Shell& shell) {
  auto label = shell.registry().state<Windows>().last_focused_window();
  // The last focused window may have closed since; its label then counts as no focus at all.
  if (label && !shell.windows().has_window(*label)) label.reset();
  return label;
}

// Reads `menus.states`, so the caller must hold the menus' mutex, as build_menus and
// apply_menu_state do. A focused window that has stored no states yet leaves `focused_states` at
// its default.
MenuContext menu_context(Shell& shell, const NativeMenus& menus) {
  MenuContext context;
  context.focused = focused_window(shell);
  if (context.focused) {
    if (const auto found = menus.states.find(*context.focused); found != menus.states.end()) {
      context.focused_states = found->second;
    }
  }
  if (const auto* recent = shell.registry().try_state<RecentFiles>()) {
    for (RecentView& view : recent->list()) {
      // Entries without a handle are left out of the bar.
      if (view.has_handle) context.recent.push_back({std::move(view.id), std::move(view.name)});
    }
  }
  for (WindowListEntry& window : list_windows(shell.windows(), "")) {
    context.windows.push_back({std::move(window.label), std::move(window.title)});
  }
  return context;
}

// GTK reads "_" as the access-key mark: the text's own are doubled, the plan's "&"
// becomes the mark.
std::string gtk_label(std::string_view text, bool access_key) {
  // With the access key on, "&Save & a_b" becomes "_Save & a__b": the first "&" turns into the
  // mark, the second stays, and the underscore is doubled. With it off, each "&" stays as text.
  std::string out;
  bool marked = false;
  for (const char c : text) {
    if (c == '_') {
      out += "__";
    } else if (c == '&' && access_key && !marked) {
      out += '_';
      marked = true;
    } else {
      out += c;
    }
  }
  return out;
}

// Belongs to the signal connection, which frees it through free_activation. The id is a copy,
// since the plan it comes from ends with the build.
struct Activation {
  Shell* shell;
  std::string native_id;
};

void on_item_activate(GSimpleAction* action, GVariant*, gpointer data) {
  const auto* activation = static_cast<const Activation*>(data);
  // A check item's mark follows the click, as GTK's own would; the stored value does not.
  if (const os::GVariantPtr state(g_action_get_state(G_ACTION(action))); state != nullptr) {
    // The mark is flipped before the event is sent, so whatever the event leads to sees the new
    // state.
    g_simple_action_set_state(action, g_variant_new_boolean(!g_variant_get_boolean(state.get())));
  }
  activation->shell->menu_event(activation->native_id);
}

void free_activation(gpointer data, GClosure*) { delete static_cast<Activation*>(data); }

GtkWindow* active_window(Shell& shell) { return gtk_application_get_active_window(shell.gtk_application()); }

WebKitWebView* active_view(Shell& shell) {
  GtkWindow* window = active_window(shell);
  if (window == nullptr) return nullptr;
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
  // The window's child is checked first, because the editing commands work only on a web view.
  // Copy and select all do nothing for other windows.
  return child != nullptr && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
}

void run_predefined(Shell& shell, PredefinedName name) {
  switch (name) {
    case PredefinedName::about: {
      const std::string product(shell.config().product_name);
      const std::string version(shell.version());
      gtk_show_about_dialog(active_window(shell), "program-name", product.c_str(), "version", version.c_str(),
                            nullptr);
      return;
    }
    case PredefinedName::copy:
      if (WebKitWebView* view = active_view(shell)) webkit_web_view_execute_editing_command(view, "Copy");
      return;
    case PredefinedName::select_all:
      if (WebKitWebView* view = active_view(shell)) webkit_web_view_execute_editing_command(view, "SelectAll");
      return;
    case PredefinedName::minimize:
      if (GtkWindow* window = active_window(shell)) gtk_window_iconify(window);
      return;
    case PredefinedName::zoom:
      if (GtkWindow* window = active_window(shell)) {
        // Works as a toggle: a maximised window goes back to its former size.
        gtk_window_is_maximized(window) ? gtk_window_unmaximize(window) : gtk_window_maximize(window);
      }
      return;
    case PredefinedName::full_screen:
      if (GtkWindow* window = active_window(shell)) gtk_window_fullscreen(window);
      return;
    // add_predefined makes actions only for names in kPredefined, and those six have their cases
    // above.
    default:
      return;
  }
}

// The action names share one group with the numbered "item-N" names, so an entry here must not
// take that form.
struct PredefinedEntry {
  PredefinedName name;
  const char* action;
  const char* label;
};

// The standard items this desktop has; the others are left out of the bar.
constexpr std::array<PredefinedEntry, 6> kPredefined{{{PredefinedName::about, "about", "About Osmira PDF"},
                                                      {PredefinedName::copy, "copy", "Copy"},
                                                      {PredefinedName::select_all, "select-all", "Select all"},
                                                      {PredefinedName::minimize, "minimise", "Minimise"},
                                                      {PredefinedName::zoom, "zoom", "Zoom"},
                                                      {PredefinedName::full_screen, "full-screen", "Full screen"}}};

struct PredefinedActivation {
  Shell* shell;
  PredefinedName name;
};

// Builds one bar and its group; the map and the accelerators are installed only
// once the whole bar is made.
struct Builder {
  Shell& shell;
  GSimpleActionGroup* group;
  // Refers to the map in NativeMenus, so numbers outlast this build; `items` and `accelerators`
  // stay private to the builder until build_menus takes them over.
  std::map<std::string, unsigned, std::less<>>& action_numbers;
  std::map<std::string, NativeItem, std::less<>> items;
  std::vector<std::pair<std::string, std::string>> accelerators;  // detailed action, GTK form

  std::string action_name(const std::string& native_id) {
    auto found = action_numbers.find(native_id);
    if (found == action_numbers.end()) {
      // The next number is the map's size, so entries must not be erased. With ids numbered 0, 1
      // and 2, removing one would leave size 2, and the next id would get 2 again, the name of
      // another item. A known id keeps its number from build to build.
      found = action_numbers.emplace(native_id, static_cast<unsigned>(action_numbers.size())).first;
    }
    return "item-" + std::to_string(found->second);
  }

  std::string add_action(const planned::Item& item) {
    const std::string name = action_name(item.native_id);
    // Whether an action has a state is fixed when it is made, so the planned check decides the
    // constructor. CheckState::none gives a plain item, any other value a check item.
    GSimpleAction* action = item.check == CheckState::none
                                ? g_simple_action_new(name.c_str(), nullptr)
                                : g_simple_action_new_stateful(name.c_str(), nullptr,
                                                               g_variant_new_boolean(item.check == CheckState::set));
    g_simple_action_set_enabled(action, item.enabled);
    g_signal_connect_data(action, "activate", G_CALLBACK(on_item_activate), new Activation{&shell, item.native_id},
                          free_activation, GConnectFlags(0));
    // The group takes its own reference, and `adopt` below keeps the one from the constructor, so
    // the action lives as long as either holder does. An id planned twice yields the same name:
    // the later action replaces the earlier in both the group and `items`.
    g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(action));
    items.insert_or_assign(item.native_id, NativeItem{.check_item = item.check != CheckState::none,
                                                      .action = adopt(action),
                                                      .enabled = item.enabled,
                                                      .check = item.check});
    const std::string detailed = std::string(kMenuGroupPrefix) + "." + name;
    if (item.accelerator) {
      // A shortcut with no GTK form is left out, and the item stays usable from the menu.
      if (auto form = gtk_accelerator(*item.accelerator)) accelerators.emplace_back(detailed, std::move(*form));
    }
    return detailed;
  }

  std::optional<std::string> add_predefined(PredefinedName name, const char*& label) {
    for (const PredefinedEntry& entry : kPredefined) {
      if (entry.name != name) continue;
      label = entry.label;
      // The same standard item may be planned in several menus; they share one action, made at its
      // first use. `label` is set each time, and only when the name is found.
      if (!g_action_map_lookup_action(G_ACTION_MAP(group), entry.action)) {
        const GObjectPtr<GSimpleAction> action = adopt(g_simple_action_new(entry.action, nullptr));
        g_signal_connect_data(
            action.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
              const auto* activation = static_cast<const PredefinedActivation*>(data);
              run_predefined(*activation->shell, activation->name);
            }),
            new PredefinedActivation{&shell, name},
            +[](gpointer data, GClosure*) { delete static_cast<PredefinedActivation*>(data); }, GConnectFlags(0));
        g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(action.get()));
      }
      return std::string(kMenuGroupPrefix) + "." + entry.action;
    }
    return std::nullopt;
  }

  // GTK draws a separator between sections: each planned separator starts one.
  void add_native_items(GMenu* parent, const std::vector<PlannedItem>& planned_items) {
    GObjectPtr<GMenu> section = adopt(g_menu_new());
    const auto close_section = [&] {
      // Empty sections are not added, so leading, doubled or trailing separators leave no trace:
      // separator, A, separator, separator, B gives two sections, one with A and one with B.
      if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0) {
        g_menu_append_section(parent, nullptr, G_MENU_MODEL(section.get()));
      }
      section = adopt(g_menu_new());
    };
    for (const PlannedItem& planned : planned_items) {
      if (const auto* item = std::get_if<planned::Item>(&planned.value)) {
        const std::string action = add_action(*item);
        g_menu_append(section.get(), gtk_label(item->text, false).c_str(), action.c_str());
      } else if (const auto* predefined = std::get_if<planned::Predefined>(&planned.value)) {
        const char* label = nullptr;
        if (const auto action = add_predefined(predefined->name, label)) {
          g_menu_append(section.get(), label, action->c_str());
        }
      } else if (std::holds_alternative<planned::Separator>(planned.value)) {
        close_section();
      } else if (const auto* submenu = std::get_if<planned::Submenu>(&planned.value)) {
        const GObjectPtr<GMenu> inner = adopt(g_menu_new());
        // The nested call keeps its own current section but adds to the same group, items and
        // accelerators.
        add_native_items(inner.get(), submenu->items);
        g_menu_append_submenu(section.get(), gtk_label(submenu->title, false).c_str(), G_MENU_MODEL(inner.get()));
      }
    }
    // The last run of items has no separator after it and would be lost without this.
    close_section();
  }
};


void log_bar(Shell& shell, MenuLog& log, const NativeMenus& menus) {
  // The bar and group are null until the first build, so an earlier apply logs no bar.
  if (log && menus.bar && menus.group) {
    log.bar(shell.gtk_application(), G_MENU_MODEL(menus.bar.get()), G_ACTION_GROUP(menus.group.get()));
  }
}

// Goes down into submenus and passes on only the plan's own items; standard items and separators
// have no state to update.
void visit_items(const std::vector<PlannedItem>& items, const std::function<void(const planned::Item&)>& visit) {
  for (const PlannedItem& planned : items) {
    if (const auto* item = std::get_if<planned::Item>(&planned.value)) visit(*item);
    if (const auto* submenu = std::get_if<planned::Submenu>(&planned.value)) visit_items(submenu->items, visit);
  }
}

// Queued behind whatever the loop holds already, also when asked on the main thread,
// so that a request made during a build or a menu event runs after it.
void queue_for_menus(Shell& shell, std::function<void()> task) {
  auto queued = shell.post_to_main([task = std::move(task)]() mutable {
    // GLib keeps only a raw pointer, so the function moves to the heap, and the destroy callback
    // frees it whether it ran or its source was removed. The extra source is needed because a post
    // may run at once on the main thread. Sources of equal priority run in the order they were
    // added.
    auto* owned = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        owned, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  });
  if (!queued) menu_log()->warn("could not reach the main thread for the menus: {}", queued.error().message);
}

// Has one overload for each kind of decoded menu action; std::visit picks the one that matches.
struct EventRunner {
  Shell& shell;

  void operator()(const menu_action::Command& command) const {
    // A focused window receives the command as JSON and acts on it itself. The cases below serve
    // only when no window has the focus, and commands other than those three are then dropped.
    if (const auto focused = focused_window(shell)) {
      const std::string payload = json::compact_text(MenuCommand{command.id, command.arg});
      if (auto sent = shell.windows().emit_to(*focused, "menu://command", payload); !sent) {
        menu_log()->warn("could not send a menu command: {}", sent.error().message);
      }
      return;
    }
    if (command.id == "window.new" || command.id == "file.open") {
      if (auto made = new_document_window(shell.window_context(), std::nullopt); !made) {
        menu_log()->warn("could not open a window from the menu: {}", app_error_text(made.error()));
      }
    } else if (command.id == "app.quit") {
      // The exit is requested only when the question about unsaved work allows it.
      if (confirm_quit_event(shell.registry().state<Unsaved>(), shell.windows())) shell.application().request_exit(0);
    }
  }
  void operator()(const menu_action::Recent& recent) const {
    const auto* list = shell.registry().try_state<RecentFiles>();
    // The path is looked up at the click, since the list may have changed after the bar was built.
    const auto path = list != nullptr ? list->reopen_path(recent.id) : std::nullopt;
    auto window = window_for_documents(shell.window_context());
    if (!path) {
      menu_log()->warn("Open recent: the entry is gone");
    } else if (!window) {
      menu_log()->warn("Open recent: no window: {}", app_error_text(window.error()));
    } else {
      open_in_window(shell.registry(), shell.window_context(), *window, {*path});
    }
  }
  void operator()(const menu_action::Window& window) const {
    // The bar may be older than the click, and its window already closed.
    if (!shell.windows().has_window(window.label)) return;
    // Un-minimises it and gives it the focus.
    shell.windows().bring_forward(window.label);
  }
  void operator()(const menu_action::Link& link) const {
    if (auto opened = open_with_desktop(link.url); !opened) {
      menu_log()->warn("could not open a Help link: {}", opened.error());
    }
  }
  void operator()(const menu_action::Licences&) const { (void)show_licences(shell); }
  void operator()(const menu_action::Ignore&) const {}
};

}  // namespace

void build_menus(Shell& shell) {
  auto* menus = shell.registry().try_state<NativeMenus>();
  if (menus == nullptr) return;
  // Held to the end, so that no other holder sees the new items beside the old bar, or half the
  // accelerators.
  std::scoped_lock lock(menus->mutex);
  const auto plan = plan_menus(menus->description, menu_context(shell, *menus));
  const GObjectPtr<GMenu> bar = adopt(g_menu_new());
  const GObjectPtr<GSimpleActionGroup> group = adopt(g_simple_action_group_new());
  // Collects into its own containers; up to the accelerators below, the bar in use is untouched.
  Builder builder{
      .shell = shell, .group = group.get(), .action_numbers = menus->action_numbers, .items = {}, .accelerators = {}};
  for (const PlannedMenu& menu : plan) {
    const GObjectPtr<GMenu> submenu = adopt(g_menu_new());
    builder.add_native_items(submenu.get(), menu.items);
    // Only the titles on the bar itself get an access key; the titles of nested submenus pass
    // false.
    g_menu_append_submenu(bar.get(), gtk_label(menu.title, true).c_str(), G_MENU_MODEL(submenu.get()));
  }
  GtkApplication* app = shell.gtk_application();
  static const char* const kNone[] = {nullptr};
  // The application keeps shortcuts by action name, apart from any menu. Those of the last bar are
  // cleared first, or an item that is gone or has lost its shortcut would keep the old one.
  for (const std::string& name : menus->accelerated) gtk_application_set_accels_for_action(app, name.c_str(), kNone);
  menus->accelerated.clear();
  for (const auto& [name, form] : builder.accelerators) {
    const char* const accels[] = {form.c_str(), nullptr};
    gtk_application_set_accels_for_action(app, name.c_str(), accels);
    menus->accelerated.push_back(name);
  }
  shell.windows().install_menus(kMenuGroupPrefix, G_MENU_MODEL(bar.get()), G_ACTION_GROUP(group.get()));
  menus->items = std::move(builder.items);
  // The local owners drop their references on return, so the stored ones have to be new.
  menus->bar = add_ref(bar.get());
  menus->group = add_ref(group.get());
  MenuLog log(shell.automation(), "build");
  log_bar(shell, log, *menus);
}

// Compares the plan with what was last set and touches only the differences. Labels and the set of
// items stay as built; changes to those need build_menus.
void apply_menu_state(Shell& shell) {
  auto* menus = shell.registry().try_state<NativeMenus>();
  if (menus == nullptr) return;
  std::scoped_lock lock(menus->mutex);
  const auto plan = plan_menus(menus->description, menu_context(shell, *menus));
  MenuLog log(shell.automation(), "apply");
  for (const PlannedMenu& menu : plan) {
    visit_items(menu.items, [menus, &log](const planned::Item& item) {
      const auto found = menus->items.find(item.native_id);
      // An item planned since the last build has no action yet; the next rebuild makes it.
      if (found == menus->items.end()) return;
      NativeItem& native = found->second;
      if (item.enabled != native.enabled) {
        g_simple_action_set_enabled(native.action.get(), item.enabled);
        native.enabled = item.enabled;
        log.line("set " + item.native_id + (item.enabled ? " enabled" : " disabled"));
      }
      // The comparison is with the check last applied from a plan, not with the action's own
      // state, which a click may have flipped since.
      if (item.check == native.check) return;
      // A plain action has no mark to set; the new value is then only recorded.
      if (item.check != CheckState::none && native.check_item) {
        g_simple_action_set_state(native.action.get(), g_variant_new_boolean(item.check == CheckState::set));
        log.line("set " + item.native_id + (item.check == CheckState::set ? " on" : " off"));
      }
      native.check = item.check;
    });
  }
  log_bar(shell, log, *menus);
}

void on_menu_event(Shell& shell, std::string_view native_id) {
  std::visit(EventRunner{shell}, decode_menu_id(native_id));
}

bool show_licences(Shell& shell) {
  const auto folder = shell.resource_dir();
  if (!folder) {
    menu_log()->warn("no resource folder for the licences: the shell has none");
    return false;
  }
  const std::filesystem::path file = *folder / kLicencesFile;
  std::error_code error;
  // The overload with an error code does not throw; a missing or unreadable file simply gives
  // false.
  if (!std::filesystem::is_regular_file(file, error)) {
    menu_log()->warn("this build bundles no {}: release builds do", kLicencesFile);
    return false;
  }
  const std::string raw = file.string();
  const os::GCharPtr text(g_utf8_make_valid(raw.c_str(), static_cast<gssize>(raw.size())));
  if (auto opened = open_with_desktop(text.get()); !opened) {
    menu_log()->warn("could not open the licences: {}", opened.error());
    return false;
  }
  return true;
}

void request_menu_rebuild(Shell& shell) {
  // The queued task holds the shell by reference, so the shell must still exist when the loop gets
  // to it.
  queue_for_menus(shell, [&shell] { build_menus(shell); });
}

void request_menu_apply(Shell& shell) {
  queue_for_menus(shell, [&shell] { apply_menu_state(shell); });
}

void store_menu_state(Shell& shell, std::string_view window, std::vector<CommandState> states) {
  // The states are stored in a first task and applied in a second, queued after it, so the apply
  // sees them. Label and states are moved into the task because it outlives this call.
  queue_for_menus(shell, [&shell, label = std::string(window), states = std::move(states)]() mutable {
    if (auto* menus = shell.registry().try_state<NativeMenus>()) {
      std::scoped_lock lock(menus->mutex);
      menus->states.insert_or_assign(std::move(label), std::move(states));
    }
  });
  request_menu_apply(shell);
}

void forget_menu_state(Shell& shell, std::string_view window) {
  // Queued like the store, so that a forget asked for after a store also runs after it and the old
  // states do not come back. A window with no stored states is passed over.
  queue_for_menus(shell, [&shell, label = std::string(window)] {
    if (auto* menus = shell.registry().try_state<NativeMenus>()) {
      std::scoped_lock lock(menus->mutex);
      if (const auto found = menus->states.find(label); found != menus->states.end()) menus->states.erase(found);
    }
  });
}

}  // namespace osmirapdf::desktop
