#include "osmirapdf/model/page_node.hpp"

namespace osmirapdf::model {

bool is_pages_node(const syntax::Dictionary& dict) {
  if (auto type = syntax::dict_get_name(dict, "Type")) {
    if (*type == "Pages") return true;
    if (*type == "Page") return false;
  }
  return syntax::dict_contains(dict, "Kids");
}

}  // namespace osmirapdf::model
