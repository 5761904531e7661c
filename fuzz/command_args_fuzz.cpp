// Drives the command-argument readers over arbitrary bytes: the bytes parsed as an
// invoke's argument object, every argument record read from it under its key and
// from the whole object, and the bytes read as a menus description. Only the
// sanitizers judge: a refusal is an answer like any other.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_target.hpp"
#include "osmirapdf/desktop/args/command_args.hpp"
#include "osmirapdf/desktop/args/edit_request_json.hpp"
#include "osmirapdf/desktop/args/front_args.hpp"
#include "osmirapdf/desktop/commands/front_records.hpp"
#include "osmirapdf/desktop/menus/menu_records.hpp"
#include "osmirapdf/json/parse.hpp"

namespace command_args_fuzz {

namespace {

using namespace osmirapdf;
using namespace osmirapdf::desktop;

template <class T>
void read_both(const CommandArgs& args, const json::Value& whole, std::string_view key) {
  (void)read_arg<T>(args, key, "fuzz");
  (void)read_arg<std::optional<T>>(args, key, "fuzz");
  (void)json::read_value<T>(whole);
}

}  // namespace

OSMIRA_FUZZ_TARGET(command_args)(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)read_menus(text);
  auto whole = json::parse(text, {.key_order = json::KeyOrder::text});
  if (!whole) return 0;
  const CommandArgs args(*whole);
  read_both<protocol::EditRequest>(args, *whole, "request");
  read_both<MoveTo>(args, *whole, "to");
  read_both<std::vector<PartFile>>(args, *whole, "parts");
  read_both<std::vector<CommandState>>(args, *whole, "state");
  read_both<SeveralAnswer>(args, *whole, "answer");
  read_both<MenusJson>(args, *whole, "menus");
  return 0;
}

}  // namespace command_args_fuzz
