/*
 * Reads the menu records from JSON text through the shared record reader.
 */
#include "osmirapdf/desktop/menus/menu_records.hpp"

#include "osmirapdf/json/read.hpp"

namespace osmirapdf::desktop {

json::ReadResult<MenusJson> read_menus(std::string_view text) { return json::read_text<MenusJson>(text); }

}  // namespace osmirapdf::desktop
