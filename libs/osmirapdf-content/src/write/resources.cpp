/*
 * Puts a value into one category of the page's resources and returns the name it can be used by.
 * An equal value already in that category is reused; otherwise a counter after the prefix finds a
 * name that neither the content streams nor the named categories hold. The names from the content
 * are gathered once and cached in the edit, as that means decoding and scanning its streams.
 */
#include "osmirapdf/content/write/resources.hpp"

#include <array>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "osmirapdf/content/operator_scan.hpp"
#include "osmirapdf/content/load.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "page_write.hpp"

namespace osmirapdf::content {

namespace {

// The categories whose keys are taken, in the order they are read.
constexpr std::array<syntax::BytesView, 7> kNamedCategories{
    "ExtGState", "ColorSpace", "Pattern", "Shading", "XObject", "Font", "Properties"};

// The operations themselves are discarded: reading them to the end is what makes the scanner fill
// names. A failed read returns its error, so an incomplete set is never cached.
std::expected<std::set<syntax::Bytes>, cos::ReadError> content_names(const PageEdit& edit) {
  OSMIRA_TRY(const std::vector<syntax::Bytes> streams,
             decode_contents_streams(edit.contents, edit.store.reader(), edit.limits));
  std::set<syntax::Bytes> names;
  for (const syntax::Bytes& stream : streams) {
    OperatorScanner scanner(stream, edit.limits, &names);
    for (;;) {
      ScanItem item = scanner.read_next_op();
      if (std::holds_alternative<lex::End>(item)) break;
      if (auto* failed = std::get_if<lex::Failed>(&item)) {
        return std::unexpected(std::move(failed->error));
      }
    }
  }
  return names;
}

}  // namespace

std::expected<syntax::Name, cos::ReadError> add_page_resource(PageEdit& edit,
                                                              syntax::BytesView category,
                                                              syntax::BytesView prefix,
                                                              syntax::Object value) {
  const cos::Reader& reader = edit.store.reader();
  syntax::Dictionary working;
  // working is a copy, so a category reached by reference isn't changed; the page gets a direct
  // dictionary instead. A missing category or one of another kind starts empty.
  if (const syntax::Object* entry = syntax::dict_get(edit.resources, category)) {
    OSMIRA_TRY(const detail::CategoryDict current, detail::resolve_category(reader, *entry));
    if (current.dict != nullptr) working = *current.dict;
  }
  for (const syntax::DictEntry& resource : working) {
    if (resource.value == value) return resource.key;
  }

  if (!edit.names_in_use) {
    OSMIRA_TRY(edit.names_in_use, content_names(edit));
  }
  // Copied so that the resource keys added below don't enter the cache, which holds only names
  // from content and names given out here.
  std::set<syntax::Bytes> taken = *edit.names_in_use;
  for (const syntax::BytesView named : kNamedCategories) {
    const syntax::Object* entry = syntax::dict_get(edit.resources, named);
    if (entry == nullptr) continue;
    OSMIRA_TRY(const detail::CategoryDict current, detail::resolve_category(reader, *entry));
    if (current.dict == nullptr) continue;
    for (const syntax::DictEntry& resource : *current.dict) taken.insert(resource.key.to_bytes());
  }
  // With t names taken, one of the first t + 1 counters is free.
  syntax::Bytes name;
  // With prefix "F" and F1 and F3 taken, the result is F2.
  for (std::uint64_t counter = 1;; ++counter) {
    name = syntax::Bytes(prefix) + std::to_string(counter);
    if (!taken.contains(name)) break;
  }

  working.push_back({syntax::Name(name), std::move(value)});
  // The content that will use the name may not be written yet, so the cache has to remember it for
  // later calls.
  edit.names_in_use->insert(name);
  syntax::dict_set_object(edit.resources, category, syntax::Object(std::move(working)));
  OSMIRA_TRY_VOID(detail::write_page_resources(edit));
  return syntax::Name(std::move(name));
}

}  // namespace osmirapdf::content
