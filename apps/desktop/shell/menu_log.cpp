/*
 * Writes the menu model out as text by walking it recursively, reading labels and shortcuts from
 * the model and the application, and enabled and checked states from the action group. With no
 * file open, writes are dropped.
 */
#include "menu_log.hpp"

#ifdef OSMIRA_DESKTOP_AUTOMATION

#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "native_menus.hpp"
#include "osmirapdf/os/glib_ptr.hpp"

namespace osmirapdf::desktop {

MenuLog::MenuLog(bool automation, std::string_view heading) {
  const char* path = automation ? std::getenv("OSMIRA_TEST_MENU_LOG") : nullptr;
  if (path != nullptr) out_.open(path, std::ios::app);
  if (out_) out_ << heading << '\n';
}

void MenuLog::line(std::string_view text) { out_ << text << '\n'; }

void MenuLog::bar(GtkApplication* app, GMenuModel* model, GActionGroup* group, int depth) {
  for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
    if (const auto section = os::adopt(g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION))) {
      // A section's entries stay at their parent's depth; the "--" line marks the border, and the
      // first section has none.
      if (i > 0) line(std::string(depth * 2, ' ') + "--");
      bar(app, section.get(), group, depth);
      continue;
    }
    gchar* label = nullptr;
    gchar* action = nullptr;
    g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label);
    g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_ACTION, "s", &action);
    // The attribute calls return allocated strings, so the owners take them before anything else
    // can return.
    const os::GCharPtr held_label(label);
    const os::GCharPtr held_action(action);
    std::string text = std::string(depth * 2, ' ') + (label != nullptr ? label : "");
    if (action != nullptr) {
      const os::GStrvPtr accels(gtk_application_get_accels_for_action(app, action));
      if (accels && accels.get()[0] != nullptr) text += std::string(" [") + accels.get()[0] + "]";
      // Cuts the group prefix and its dot, as the group knows actions by bare name:
      // "<prefix>.item-3" becomes "item-3".
      const std::string_view name = std::string_view(action).substr(kMenuGroupPrefix.size() + 1);
      const std::string local(name);
      text += g_action_group_get_action_enabled(group, local.c_str()) ? " enabled" : " disabled";
      // A plain item has no state, so neither " on" nor " off" is written.
      if (const os::GVariantPtr state(g_action_group_get_action_state(group, local.c_str())); state != nullptr) {
        text += g_variant_get_boolean(state.get()) ? " on" : " off";
      }
    }
    line(text);
    if (const auto submenu = os::adopt(g_menu_model_get_item_link(model, i, G_MENU_LINK_SUBMENU))) {
      bar(app, submenu.get(), group, depth + 1);
    }
  }
}

}  // namespace osmirapdf::desktop

#endif
