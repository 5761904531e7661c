/*
 * Builds a report on a whole document: metadata, external content, unreferenced objects, hidden
 * layers and embedded files. scan_document lists the object numbers once, classifies each object
 * in a single pass, then follows references from the trailer and runs the narrower scans. The
 * steps share one ScanContext, which carries the reader, the budget and the growing report, while
 * PassState carries what one step learns for the later ones. Objects are looked up in the overlay
 * store before the cross-reference table, so edits take the place of what the file holds.
 */
#include "osmirapdf/model/document_scan.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <utility>
#include <variant>

#include "osmirapdf/cos/journal.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/stream_data.hpp"
#include "osmirapdf/cos/xref.hpp"
#include "osmirapdf/model/attachments.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::model {

namespace {

// Depth is compared with >, so levels 0 to 32 are examined and anything nested deeper counts as
// holding no rich media.
constexpr std::size_t kMaxRichMediaDepth = 32;

template <class T>
using ScanStep = std::expected<T, cos::ReadError>;

// An overlay slot decides alone: a deleted slot hides a number the table still lists, and a live
// slot makes a number count even if the table marks it free.
bool holds_object(const cos::Reader& reader, std::uint32_t number) {
  if (const cos::OverlaySlot* slot = reader.store.slot(number)) {
    if (slot->kind() == cos::OverlaySlot::Kind::Deleted) return false;
    return true;
  }
  const auto entry = reader.entries().find(number);
  return entry != reader.entries().end() && !std::holds_alternative<cos::XrefFree>(entry->second);
}

// The current object of a number whatever its generation; none for a load failure
// that lenient reading absorbs.
ScanStep<syntax::SharedObject> load_current(const cos::Reader& reader, std::uint32_t number) {
  if (const cos::OverlaySlot* slot = reader.store.slot(number)) {
    if (slot->kind() == cos::OverlaySlot::Kind::Deleted) return syntax::SharedObject{};
    return slot->value();
  }
  auto loaded = cos::load_object(reader, number, cos::GenerationCheck::Off, 0);
  if (!loaded) {
    // Only errors that must reach the caller end the scan; for the others the callers see an empty
    // object.
    if (loaded.error().always_reaches_caller()) return std::unexpected(std::move(loaded.error()));
    return syntax::SharedObject{};
  }
  return std::move(*loaded);
}

// Compares the value as written, so a null pointer, another type or a reference to a name gives
// false.
bool is_name(const syntax::Object* value, std::string_view name) {
  const syntax::Name* n = value != nullptr ? value->as_name() : nullptr;
  return n != nullptr && n->bytes() == name;
}

// scan_document sets the metadata number before object_pass runs, object_pass fills the hint
// streams, and find_unreferenced reads them afterwards.
struct PassState {
  std::optional<std::uint32_t> catalog_metadata_ref;
  std::vector<std::uint32_t> hint_streams;
};

// Visits each number once and may file it under several headings, since the checks are
// independent. Objects that are neither dictionaries nor streams are passed over.
ScanStep<void> object_pass(ScanContext& context, const std::vector<std::uint32_t>& numbers,
                           PassState& state) {
  const cos::Reader& reader = context.reader;
  ScanReport& report = context.report;
  for (std::uint32_t number : numbers) {
    if (!holds_object(reader, number)) continue;
    auto object = load_current(reader, number);
    if (!object) return std::unexpected(std::move(object.error()));
    if (!*object) continue;
    const syntax::Dictionary* dict = dict_of(**object);
    if (dict == nullptr) continue;
    const syntax::Stream* stream = (*object)->as_stream();

    // The first object with this key wins; later ones do not replace it.
    if (syntax::dict_contains(*dict, "Linearized") && !report.linearization) {
      report.linearization = number;
    }
    // These are only candidates. They are gathered even when no linearization dictionary has
    // turned up yet, because it may come later in the list, and find_unreferenced ignores them if
    // none does.
    if (stream != nullptr && syntax::dict_get_int(*dict, "S") &&
        !syntax::dict_contains(*dict, "Type")) {
      state.hint_streams.push_back(number);
    }
    auto type = entry_name(reader, *dict, "Type");
    if (!type) return std::unexpected(std::move(type.error()));
    // The catalog's own metadata is left out here because read_catalog_metadata reports it
    // separately. With no recorded number the optional differs from every number, so nothing is
    // left out.
    if (*type == "Metadata" && state.catalog_metadata_ref != number) {
      report.metadata_streams.push_back(number);
    }
    // A stream with one of these keys has its data or filters described for an outside file. The
    // rich media search runs only in the other branch, so a number is listed at most once.
    if (stream != nullptr && (syntax::dict_contains(*dict, "F") ||
                              syntax::dict_contains(*dict, "FFilter") ||
                              syntax::dict_contains(*dict, "FDecodeParms"))) {
      report.external_objects.push_back(number);
    } else {
      auto rich = has_rich_media(context, **object, 0);
      if (!rich) return std::unexpected(std::move(rich.error()));
      if (*rich) report.external_objects.push_back(number);
    }
    if (syntax::dict_contains(*dict, "PieceInfo")) report.piece_info.push_back(number);
    if (syntax::dict_contains(*dict, "Thumb") && *type == "Page") {
      report.thumbnails.push_back(number);
    }
  }
  return {};
}

// Reports nothing when the entry is absent or does not resolve to a stream. The object number
// stays empty for metadata that was not given as a reference.
ScanStep<void> read_catalog_metadata(ScanContext& context, const syntax::Dictionary& catalog,
                                     const PassState& state) {
  const syntax::Object* entry = syntax::dict_get(catalog, "Metadata");
  if (entry == nullptr) return {};
  auto resolved = cos::resolve_owned(context.reader, *entry);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved || !(**resolved)->is_stream()) return {};
  const syntax::Stream& stream = *(**resolved)->as_stream();
  CatalogMetadata metadata;
  metadata.object = state.catalog_metadata_ref;
  auto data = cos::decode_stream(context.reader, stream, state.catalog_metadata_ref);
  // The length is the decoded size when decoding works and the stored size otherwise. A stream of
  // 400 stored bytes that decodes to 1500 reports 1500; if its filter fails it reports 400 and no
  // namespaces.
  if (data) {
    metadata.length = data->size();
    metadata.namespaces = xmp_namespaces(*data);
  } else if (data.error().always_reaches_caller()) {
    return std::unexpected(std::move(data.error()));
  } else {
    metadata.length = stream.data().size();
  }
  context.report.catalog_metadata = std::move(metadata);
  return {};
}

// The stack receives pointers into the dictionary, so the dictionary must stay alive until they
// have been popped.
void push_entries(std::vector<const syntax::Object*>& stack, const syntax::Dictionary& dict) {
  for (const auto& entry : dict) stack.push_back(&entry.value);
}

// Marks what can be reached from the trailer with an explicit stack instead of recursion, so deep
// nesting does not use up the call stack. The listed numbers that were not marked are then
// reported, apart from structural ones.
ScanStep<void> find_unreferenced(ScanContext& context, const std::vector<std::uint32_t>& numbers,
                                 const PassState& state) {
  const cos::Reader& reader = context.reader;
  std::set<std::uint32_t> structural;
  // The linearization dictionary and hint streams serve the file layout and need not be referenced
  // from the trailer, so they would otherwise show up as unreferenced. Without linearization the
  // candidates are treated like other streams.
  if (context.report.linearization) {
    structural.insert(*context.report.linearization);
    structural.insert(state.hint_streams.begin(), state.hint_streams.end());
  }

  std::set<std::uint32_t> reached;
  // Loaded objects stay alive here while their values sit on the stack.
  std::vector<syntax::SharedObject> keep;
  std::vector<const syntax::Object*> stack;
  const syntax::Dictionary& trailer = cos::current_trailer(reader);
  for (std::string_view key : {"Root", "Info", "Encrypt"}) {
    if (const syntax::Object* value = syntax::dict_get(trailer, key)) stack.push_back(value);
  }
  // Pushed in reverse so that they pop in order; the order does not change the set.
  std::reverse(stack.begin(), stack.end());
  while (!stack.empty()) {
    const syntax::Object* value = stack.back();
    stack.pop_back();
    if (const syntax::Array* array = value->as_array()) {
      for (const syntax::Object& element : *array) stack.push_back(&element);
    } else if (const syntax::Dictionary* dict = dict_of(*value)) {
      push_entries(stack, *dict);
    } else if (const syntax::ObjectId* id = value->as_reference()) {
      // The number is marked before loading, which ends cycles: if page 5 names parent 3 and 3
      // lists 5 among its kids, the second visit to 5 stops here. Generations play no part, as the
      // set holds numbers only.
      if (!reached.insert(id->number).second) continue;
      auto object = load_current(reader, id->number);
      if (!object) return std::unexpected(std::move(object.error()));
      if (!*object) continue;
      keep.push_back(*object);
      // The pointer is to the shared object, not to the slot in keep, so it stays valid when the
      // vector grows.
      stack.push_back(keep.back().get());
    }
  }

  for (std::uint32_t number : numbers) {
    if (reached.contains(number) || structural.contains(number)) continue;
    auto object = load_current(reader, number);
    if (!object) return std::unexpected(std::move(object.error()));
    if (*object && (*object)->is_stream()) {
      const syntax::Object* type = syntax::dict_get((*object)->as_stream()->dict(), "Type");
      // Cross-reference and object streams are part of the file structure, so being unreferenced
      // is normal for them. Type is read without following a reference.
      if (is_name(type, "XRef") || is_name(type, "ObjStm")) continue;
    }
    // A number whose object loads as none also arrives here and is listed.
    context.report.unreferenced.push_back(number);
  }
  return {};
}

// The entry resolved, when it is a dictionary or a stream's dictionary; the object
// is kept alive in `holder`.
ScanStep<const syntax::Dictionary*> resolve_dict_entry(const cos::Reader& reader,
                                                       const syntax::Dictionary& dict,
                                                       std::string_view key,
                                                       syntax::SharedObject& holder) {
  const syntax::Object* value = syntax::dict_get(dict, key);
  if (value == nullptr) return nullptr;
  auto resolved = cos::resolve_owned(reader, *value);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return nullptr;
  // The returned pointer leads into this object, so the caller has to keep the holder for as long
  // as it uses the dictionary.
  holder = std::move(**resolved);
  return dict_of(*holder);
}

// Gives 0 for a number the table does not have and for entries of any kind but in use. Objects
// inside object streams have generation 0 by definition.
std::uint16_t generation_of(const cos::Reader& reader, std::uint32_t number) {
  const auto entry = reader.entries().find(number);
  if (entry == reader.entries().end()) return 0;
  const auto* in_use = std::get_if<cos::XrefInUse>(&entry->second);
  return in_use != nullptr ? in_use->generation : 0;
}

}  // namespace

// Follows OCProperties, D and OFF from the catalog and records the name of each group in the
// array. Only the default configuration is consulted, and a wrong type along the way means no
// hidden layers, not an error.
std::expected<void, cos::ReadError> scan_hidden_layers(ScanContext& context,
                                                       const syntax::Dictionary& catalog) {
  const cos::Reader& reader = context.reader;
  syntax::SharedObject properties_holder;
  auto properties = resolve_dict_entry(reader, catalog, "OCProperties", properties_holder);
  if (!properties) return std::unexpected(std::move(properties.error()));
  if (*properties == nullptr) return {};
  syntax::SharedObject config_holder;
  auto config = resolve_dict_entry(reader, **properties, "D", config_holder);
  if (!config) return std::unexpected(std::move(config.error()));
  if (*config == nullptr) return {};
  const syntax::Object* off_value = syntax::dict_get(**config, "OFF");
  if (off_value == nullptr) return {};
  auto off = cos::resolve_owned(reader, *off_value);
  if (!off) return std::unexpected(std::move(off.error()));
  if (!*off || !(**off)->is_array()) return {};

  for (const syntax::Object& element : *(**off)->as_array()) {
    auto group = cos::resolve_owned(reader, element);
    if (!group) return std::unexpected(std::move(group.error()));
    if (!*group) continue;
    const syntax::Dictionary* group_dict = dict_of(***group);
    if (group_dict == nullptr) continue;
    std::string name;
    if (const syntax::Object* name_value = syntax::dict_get(*group_dict, "Name")) {
      auto resolved = cos::resolve_owned(reader, *name_value);
      if (!resolved) return std::unexpected(std::move(resolved.error()));
      if (*resolved) {
        if (const syntax::PdfString* text = (**resolved)->as_string()) {
          name = syntax::decode_text_string(text->bytes());
        }
      }
    }
    // A group without a readable name adds an empty string, so it still counts as a hidden layer.
    // A group listed twice is added twice.
    context.report.hidden_layers.push_back(std::move(name));
  }
  return {};
}

// Gathers attachments first, then looks through the remaining objects for file specifications, and
// finally turns the entries that embed a file into findings.
std::expected<std::vector<EmbeddedFileFinding>, cos::ReadError> scan_embedded_files(
    ScanContext& context) {
  const cos::Reader& reader = context.reader;
  AttachmentInventory inventory;
  if (auto collected = collect_attachments(reader, inventory); !collected) {
    return std::unexpected(std::move(collected.error()));
  }

  for (std::uint32_t number : collect_object_numbers(reader)) {
    // Objects the attachment collection has already inspected are not examined a second time.
    if (inventory.inspected.contains(number)) continue;
    auto object = load_current(reader, number);
    if (!object) return std::unexpected(std::move(object.error()));
    if (!*object) continue;
    const syntax::Dictionary* dict = dict_of(**object);
    if (dict == nullptr) continue;
    const syntax::ObjectId id{number, generation_of(reader, number)};
    auto af = read_associated_files(reader, inventory, *dict, ValuePosition{id, {}},
                                    ObjectHolder{number});
    if (!af) return std::unexpected(std::move(af.error()));
    // Catches a file specification that no holder led to. The check on by_number keeps an object
    // that already has an entry from getting a second one.
    if (syntax::dict_contains(*dict, "EF") && !inventory.by_number.contains(number)) {
      auto record = read_filespec(reader, ElementId::of_object(IdKind::Attachment, id), *dict);
      if (!record) return std::unexpected(std::move(record.error()));
      // The index is taken before the push: with three entries, 3 is stored and the new entry
      // lands at position 3. Swapping the two lines would make it point one past the entry.
      inventory.by_number[number] = inventory.entries.size();
      inventory.entries.push_back(AttachmentEntry{std::move(*record), *dict, id});
    }
  }

  // The map orders findings by object number. Those without an object number are kept apart and
  // follow in inventory order.
  std::map<std::uint32_t, EmbeddedFileFinding> by_object;
  std::vector<EmbeddedFileFinding> direct;
  for (const AttachmentEntry& entry : inventory.entries) {
    const syntax::Object* ef = syntax::dict_get(entry.filespec, "EF");
    if (ef == nullptr) continue;
    // A broken EF only means this entry embeds nothing; it does not end the scan.
    auto ef_value = cos::resolve(reader, *ef);
    if (!ef_value || dict_of(**ef_value) == nullptr) continue;
    auto file = embedded_file_stream(reader, entry.filespec);
    if (!file) return std::unexpected(std::move(file.error()));

    EmbeddedFileFinding finding;
    finding.size = entry.record.size;
    // The recorded size takes precedence. Only when there is none is the length of the stored
    // stream data used, without decoding it.
    if (!finding.size && *file && **file && (**file)->is_stream()) {
      finding.size = (**file)->as_stream()->data().size();
    }
    for (const AttachmentHolder& holder : entry.record.holders) {
      // A holder that is neither of the two kinds tested below counts as an associated file.
      FilePlace place = FilePlace::AssociatedFile;
      if (std::holds_alternative<EmbeddedFilesHolder>(holder)) place = FilePlace::NameTree;
      if (std::holds_alternative<FileAttachmentHolder>(holder)) {
        place = FilePlace::FileAttachmentAnnotation;
      }
      finding.places.push_back(place);
    }
    // unique removes only neighbouring duplicates, so the sort must come first. Two name tree
    // holders and one associated file leave two places.
    std::sort(finding.places.begin(), finding.places.end());
    finding.places.erase(std::unique(finding.places.begin(), finding.places.end()),
                         finding.places.end());
    finding.name = entry.record.name;
    finding.mime = entry.record.mime;
    if (const syntax::ObjectId* object = std::get_if<syntax::ObjectId>(&entry.location)) {
      finding.object = object->number;
      // If two entries share an object number, the later finding replaces the earlier one.
      by_object[object->number] = std::move(finding);
    } else {
      direct.push_back(std::move(finding));
    }
  }
  std::vector<EmbeddedFileFinding> findings;
  for (auto& [number, finding] : by_object) findings.push_back(std::move(finding));
  for (auto& finding : direct) findings.push_back(std::move(finding));
  return findings;
}

// Lists live numbers without duplicates, those of the table first and then those only the overlay
// supplies, so the result is not sorted as a whole. With 1 and 2 in use, 4 free, and live slots
// for 2, 4 and 7, the table gives 1 and 2 and the overlay adds 4 and 7.
std::vector<std::uint32_t> collect_object_numbers(const cos::Reader& reader) {
  std::vector<std::uint32_t> numbers;
  std::set<std::uint32_t> listed;
  for (const auto& [number, entry] : reader.entries()) {
    // A free entry is not put in listed, so the second loop can still pick the number up if the
    // overlay has given it an object.
    if (std::holds_alternative<cos::XrefFree>(entry)) continue;
    const cos::OverlaySlot* slot = reader.store.slot(number);
    if (slot != nullptr && slot->kind() == cos::OverlaySlot::Kind::Deleted) continue;
    numbers.push_back(number);
    listed.insert(number);
  }
  for (std::uint32_t number : reader.store.slot_numbers()) {
    const cos::OverlaySlot* slot = reader.store.slot(number);
    if (slot->kind() == cos::OverlaySlot::Kind::Deleted || listed.contains(number)) continue;
    numbers.push_back(number);
  }
  return numbers;
}

// Searches one object depth first and stops at the first hit or error. References are not followed
// into nested values; object_pass calls this for the other objects on their own turn.
std::expected<bool, cos::ReadError> has_rich_media(ScanContext& context,
                                                   const syntax::Object& value,
                                                   std::size_t depth) {
  if (depth > kMaxRichMediaDepth) return false;
  if (const syntax::Array* array = value.as_array()) {
    for (const syntax::Object& element : *array) {
      auto found = has_rich_media(context, element, depth + 1);
      // One test covers both early exits: an error and a true result are handed up unchanged.
      if (!found || *found) return found;
    }
    return false;
  }
  const syntax::Dictionary* dict = dict_of(value);
  if (dict == nullptr) return false;
  static constexpr std::array<std::string_view, 5> kMediaKeys = {
      "OnInstantiate", "Scripts", "RichMediaContent", "Renditions", "DestOutputProfileRef"};
  for (std::string_view key : kMediaKeys) {
    // The presence of one of these keys is enough; its value is not looked at.
    if (syntax::dict_contains(*dict, key)) return true;
  }
  const bool ref = syntax::dict_contains(*dict, "Ref");
  const bool opi = syntax::dict_contains(*dict, "OPI");
  const bool movie = syntax::dict_contains(*dict, "Movie");
  // Subtype is read only when one of the three keys is there, since these keys matter only
  // together with certain subtypes.
  if (ref || opi || movie) {
    auto subtype = entry_name(context.reader, *dict, "Subtype");
    if (!subtype) return std::unexpected(std::move(subtype.error()));
    // Ref counts for a form but not for an image, while OPI counts for both. An image with only
    // Ref goes on to the search of its nested values.
    if (*subtype == "Form" && (ref || opi)) return true;
    if (*subtype == "Image" && opi) return true;
    if (*subtype == "Movie") {
      auto outside = movie_reaches_outside(context.reader, *dict, context.budget);
      // A movie that stays inside the document does not settle the answer; its nested values are
      // still searched.
      if (!outside || *outside) return outside;
    }
  }
  for (const auto& entry : *dict) {
    const syntax::Object& nested = entry.value;
    // Scalars and references are skipped here, so only values written directly inside this
    // dictionary are entered.
    if (!nested.is_array() && !nested.is_dictionary()) continue;
    auto found = has_rich_media(context, nested, depth + 1);
    if (!found || *found) return found;
  }
  return false;
}

// The offset is relative to the view passed in, so xmp_namespaces has to add its own position
// back.
std::optional<std::size_t> find_xmlns(syntax::BytesView bytes) {
  const std::size_t at = bytes.find("xmlns");
  if (at == syntax::BytesView::npos) return std::nullopt;
  return at;
}

// Collects namespace values by scanning text, without parsing XML, so a damaged packet still gives
// the names found before the damage. In xmlns:a="urn:x" the equals sign is at 7 and the quotes at
// 8 and 14, which yields the five bytes urn:x and resumes at 15.
std::vector<std::string> xmp_namespaces(syntax::BytesView packet) {
  std::vector<std::string> names;
  std::size_t position = 0;
  while (position < packet.size()) {
    auto found = find_xmlns(packet.substr(position));
    if (!found) break;
    // 5 is the length of "xmlns"; the prefix that may follow is skipped by searching for the
    // equals sign.
    const std::size_t after = position + *found + 5;
    if (after >= packet.size()) break;
    const std::size_t equals = packet.find('=', after);
    // Without a further equals sign no later declaration can be complete either, so the scan ends.
    if (equals == syntax::BytesView::npos) break;
    std::size_t i = equals + 1;
    while (i < packet.size() && std::string_view(" \t\n\f\r").find(packet[i]) != std::string_view::npos) ++i;
    if (i >= packet.size()) break;
    const char quote = packet[i];
    if (quote != '"' && quote != '\'') {
      // Resuming just behind this xmlns, not behind the equals sign, keeps a declaration that lies
      // between the two from being skipped.
      position = after;
      continue;
    }
    const std::size_t close = packet.find(quote, i + 1);
    if (close == syntax::BytesView::npos) break;
    std::string name = syntax::utf8_decode_lossy(packet.substr(i + 1, close - i - 1));
    // Names keep the order of first appearance; empty and repeated ones are dropped.
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(std::move(name));
    }
    position = close + 1;
  }
  return names;
}

// Runs the steps in sequence, and the first error abandons the whole report. object_pass must come
// before find_unreferenced, which needs the linearization number and the hint streams it records.
ScanResult scan_document(const cos::Reader& reader) {
  auto catalog = cos::catalog(reader);
  if (!catalog) return std::unexpected(std::move(catalog.error()));
  ScanContext context{reader, FileWalkBudget{}, ScanReport{}, {}};
  PassState state;
  if (const syntax::Object* metadata = syntax::dict_get(**catalog, "Metadata")) {
    // Must be set before object_pass, or the catalog's metadata would also be listed among the
    // other metadata streams. Metadata written directly in the catalog has no number to record.
    if (const syntax::ObjectId* id = metadata->as_reference()) state.catalog_metadata_ref = id->number;
  }
  const std::vector<std::uint32_t> numbers = collect_object_numbers(reader);
  if (auto pass = object_pass(context, numbers, state); !pass) {
    return std::unexpected(std::move(pass.error()));
  }
  if (auto xmp = read_catalog_metadata(context, **catalog, state); !xmp) {
    return std::unexpected(std::move(xmp.error()));
  }
  if (auto orphans = find_unreferenced(context, numbers, state); !orphans) {
    return std::unexpected(std::move(orphans.error()));
  }
  if (auto actions = scan_document_actions(context, **catalog); !actions) {
    return std::unexpected(std::move(actions.error()));
  }
  if (auto pages = scan_pages(context); !pages) return std::unexpected(std::move(pages.error()));
  if (auto fields = scan_fields(context, **catalog); !fields) {
    return std::unexpected(std::move(fields.error()));
  }
  if (auto outlines = scan_outlines(context, **catalog); !outlines) {
    return std::unexpected(std::move(outlines.error()));
  }
  if (auto layers = scan_hidden_layers(context, **catalog); !layers) {
    return std::unexpected(std::move(layers.error()));
  }
  // This step returns its findings instead of writing them to the report, so they are moved in
  // only once it has succeeded.
  auto embedded = scan_embedded_files(context);
  if (!embedded) return std::unexpected(std::move(embedded.error()));
  context.report.embedded_files = std::move(*embedded);
  return std::move(context.report);
}

}  // namespace osmirapdf::model
