// Opens arbitrary bytes leniently as a document and looks for added items on every
// page. Besides the sanitizers, it traps when an item breaks what the search promises:
// items in the order of their /Contents entries, each with a valid identifier, an
// opacity from 0 to 1 and a form name of valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/ops/added/placed_items.hpp"
#include "osmirapdf/syntax/utf8.hpp"

#include "fuzz_support.hpp"
#include "fuzz_target.hpp"

namespace placed_items_fuzz {

using namespace osmirapdf;
using fuzz::check;

OSMIRA_FUZZ_TARGET(placed_items)(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  auto reader = cos::open_reader(cos::share_source(std::make_shared<cos::MemoryByteSource>(bytes)),
                                 fuzz::fuzz_open_options());
  if (!reader) return 0;
  const cos::ObjectStore store(std::move(*reader));
  auto tree = model::read_page_tree(store.reader());
  if (!tree) return 0;
  for (const model::PageEntry& page : tree->pages) {
    auto items = ops::find_placed_items(store, page);
    if (!items) continue;
    std::uint64_t after = 0;
    bool first = true;
    for (const ops::PlacedItem& item : *items) {
      check(first || item.position > after);
      first = false;
      after = item.position;
      check(ops::is_content_id(item.record.id));
      check(item.opacity >= 0 && item.opacity <= 1);
      check(syntax::is_valid_utf8(item.form_name));
    }
  }
  return 0;
}

}  // namespace placed_items_fuzz
