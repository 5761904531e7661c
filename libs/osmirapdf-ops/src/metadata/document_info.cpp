// The executors that write the shared metadata keys by their names: setInfo's six
// texts, setMetadata's patch and removeMetadata's keys, each turned into metadata
// entries and written to Info and XMP in one call.

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/metadata/authors.hpp"
#include "osmirapdf/ops/metadata/entries.hpp"
#include "osmirapdf/ops/metadata/execute.hpp"
#include "osmirapdf/ops/metadata/xmp_edit.hpp"

namespace osmirapdf::ops {

namespace {

using model::MetadataEntry;
using model::MetadataKey;
using model::MetadataValue;

// One entry for a patch that is not kept: a removal, or the value `make` builds.
template <class T, class Make>
void add_patch_entry(std::vector<MetadataEntry>& entries, MetadataKey key, const syntax::Patch<T>& patch,
                     Make make) {
  if (patch.is_keep()) return;
  if (patch.is_clear()) {
    entries.push_back({key, std::nullopt});
    return;
  }
  entries.push_back({key, make(patch.value())});
}

MetadataValue plain_text(const std::string& text) { return MetadataValue{text}; }
MetadataValue cleaned_text(const std::string& text) { return MetadataValue{clean_xml_text(text)}; }
MetadataValue date_value(const syntax::PdfDate& date) { return MetadataValue{date}; }

}  // namespace

ExecuteResult execute(EditContext& context, const SetInfo& args) {
  const InfoPatch& patch = args.patch;
  std::vector<MetadataEntry> entries;
  add_patch_entry(entries, MetadataKey::Title, patch.title, plain_text);
  // Info's Author is one text; XMP's dc:creator holds it as the list's one item,
  // never split at its semicolons.
  add_patch_entry(entries, MetadataKey::Author, patch.author,
                  [](const std::string& text) { return MetadataValue{MetadataValue::List{{text}}}; });
  add_patch_entry(entries, MetadataKey::Subject, patch.subject, plain_text);
  add_patch_entry(entries, MetadataKey::Keywords, patch.keywords, plain_text);
  add_patch_entry(entries, MetadataKey::Creator, patch.creator, plain_text);
  add_patch_entry(entries, MetadataKey::Producer, patch.producer, plain_text);
  if (args.at) entries.push_back({MetadataKey::ModDate, MetadataValue{*args.at}});
  return write_metadata_entries(context.document.store(), entries, EntryWriteOptions::set_info());
}

ExecuteResult execute(EditContext& context, const SetMetadata& args) {
  const MetadataPatch& patch = args.patch;
  std::vector<MetadataEntry> entries;
  add_patch_entry(entries, MetadataKey::Title, patch.title, cleaned_text);
  if (!patch.authors.is_keep()) {
    std::vector<std::string> authors;
    if (patch.authors.is_set()) authors = written_authors(patch.authors.value());
    // A list that no author survives removes the authors, as null does.
    if (authors.empty())
      entries.push_back({MetadataKey::Author, std::nullopt});
    else
      entries.push_back({MetadataKey::Author, MetadataValue{MetadataValue::List{std::move(authors)}}});
  }
  add_patch_entry(entries, MetadataKey::Subject, patch.subject, cleaned_text);
  add_patch_entry(entries, MetadataKey::Keywords, patch.keywords, cleaned_text);
  add_patch_entry(entries, MetadataKey::Creator, patch.creator, cleaned_text);
  add_patch_entry(entries, MetadataKey::Producer, patch.producer, cleaned_text);
  add_patch_entry(entries, MetadataKey::CreationDate, patch.created, date_value);
  add_patch_entry(entries, MetadataKey::ModDate, patch.modified, date_value);
  if (args.at) {
    // A patch that names the modification date keeps its own choice.
    if (patch.modified.is_keep()) entries.push_back({MetadataKey::ModDate, MetadataValue{*args.at}});
    entries.push_back({MetadataKey::MetadataDate, MetadataValue{*args.at}});
  }
  return write_metadata_entries(context.document.store(), entries,
                                EntryWriteOptions::set_metadata(args.replace_malformed));
}

ExecuteResult execute(EditContext& context, const RemoveMetadata& args) {
  std::vector<MetadataEntry> entries;
  for (const MetadataKey key : args.keys)
    if (std::ranges::find(entries, key, &MetadataEntry::key) == entries.end()) entries.push_back({key, std::nullopt});
  return write_metadata_entries(context.document.store(), entries,
                                EntryWriteOptions::remove_metadata(args.replace_malformed));
}

}  // namespace osmirapdf::ops
