/*
 * Reads a PDF's interactive form into a FormModel and keeps the result with the reader for reuse.
 * A full read maps page widgets to their pages, walks the field tree from /Fields while passing
 * inherited entries down, merges records that share a full name, and lists as orphans the page
 * widgets the walk did not visit. kept_acroform stores that model with the object numbers it was
 * read from and the dictionaries behind its fields and widgets. On a later call it compares the
 * touched objects with those dictionaries, patches the model where the change is small, and
 * otherwise walks again.
 */
#include "osmirapdf/model/form_fields.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "osmirapdf/cos/kept_reading.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/stream_data.hpp"
#include "osmirapdf/model/annotations.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "osmirapdf/syntax/utf8.hpp"
#include "document/array_items.hpp"

namespace osmirapdf::model {
// Named so that nothing here meets the other readers of the library in one unit.
namespace form_read {
namespace {

using syntax::Dictionary;
using syntax::Object;
using syntax::ObjectId;

// What a field inherits from the nodes above it; the root holds only the form's
// /DA and /Q.
struct Inherited {
  // The full name so far, parts joined by dots; absent until a node with a string /T is met, which
  // differs from an empty name.
  std::optional<std::string> name;
  std::optional<syntax::Bytes> ft;
  std::optional<std::uint32_t> ff;
  // Null while no node on the path has given a value; a node lower down replaces it whole.
  syntax::SharedObject v;
  syntax::SharedObject dv;
  std::optional<std::string> da;
  std::optional<std::uint8_t> q;
  std::optional<std::uint32_t> max_len;
};

struct WorkItem {
  ObjectId id;
  Inherited attributes;
  // Number of nodes above this one. It starts at 0 for an entry of /Fields walked as itself, and
  // higher when the walk starts at a field found by climbing from a bare widget.
  std::uint64_t depth = 0;
  // The node whose /Kids led here. Absent for a start of the walk, whose /Parent is therefore not
  // checked.
  std::optional<ObjectId> expected_parent;
};

struct LoadedNode {
  ObjectId id;
  HeldDict dict;
};

ElementId field_id(ObjectId id) { return ElementId::of_object(IdKind::Field, id); }

ReadResult<HeldDict> load_dict(const cos::Reader& reader, ObjectId id) {
  return resolve_dict(reader, Object(id));
}

// Keeps the low 32 bits of an integer of either sign, so flags written as a negative number still
// work: -1 gives 0xFFFFFFFF and 4294967297 gives 1. A value that is not an integer gives nothing.
std::optional<std::uint32_t> low_bits(const Object& value) {
  const std::int64_t* integer = value.as_integer();
  if (integer == nullptr) return std::nullopt;
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(*integer));
}

// Both bounds are included. The caller must pick bounds that T can hold, because the cast itself
// checks nothing.
template <class T>
std::optional<T> integer_in(const Object& value, std::int64_t low, std::int64_t high) {
  const std::int64_t* integer = value.as_integer();
  if (integer == nullptr || *integer < low || *integer > high) return std::nullopt;
  return static_cast<T>(*integer);
}

std::string name_text(syntax::BytesView bytes) { return syntax::utf8_decode_lossy(bytes); }

// A value the entry resolves to, shared so that it outlives the node it came from;
// an explicit null counts as no entry.
ReadResult<syntax::SharedObject> owned_entry(const cos::Reader& reader, const Dictionary& dict,
                                             syntax::BytesView key) {
  const Object* entry = syntax::dict_get(dict, key);
  if (entry == nullptr) return std::nullopt;
  OSMIRA_TRY(auto owned, cos::resolve_owned(reader, *entry));
  if (!owned || !*owned || (**owned).is_null()) return std::nullopt;
  return std::move(*owned);
}

// Lays one node's entries over what it inherited. Call it once per node, from the top of the tree
// down, since names are appended and the other entries overwrite. An entry that is missing, or of
// a type not accepted here, leaves the inherited one in force.
std::expected<void, cos::ReadError> apply_attributes(const cos::Reader& reader, const Dictionary& dict,
                                                     Inherited& into) {
  OSMIRA_TRY(const auto partial, entry_value(reader, dict, "T"));
  if (partial) {
    if (const syntax::PdfString* text = (*partial)->as_string()) {
      std::string decoded = syntax::decode_text_string(text->bytes());
      // Name "a" with a /T of "b" gives "a.b". A node without /T adds neither text nor dot, while
      // an empty /T still adds the dot.
      if (into.name) {
        *into.name += '.';
        *into.name += decoded;
      } else {
        into.name = std::move(decoded);
      }
    }
  }
  OSMIRA_TRY(auto ft, entry_name(reader, dict, "FT"));
  if (ft) into.ft = std::move(*ft);
  OSMIRA_TRY(const auto ff, entry_value(reader, dict, "Ff"));
  if (ff) {
    // A node's /Ff replaces the inherited flags rather than joining them: 1 above and 2 here gives
    // 2, not 3.
    if (const auto bits = low_bits(**ff)) into.ff = bits;
  }
  OSMIRA_TRY(auto v, owned_entry(reader, dict, "V"));
  if (v) into.v = std::move(*v);
  OSMIRA_TRY(auto dv, owned_entry(reader, dict, "DV"));
  if (dv) into.dv = std::move(*dv);
  OSMIRA_TRY(auto da, entry_text(reader, dict, "DA"));
  if (da) into.da = std::move(*da);
  OSMIRA_TRY(const auto q, entry_value(reader, dict, "Q"));
  if (q) {
    // An alignment such as 3 is ignored, so the value from above stays.
    if (const auto quadding = integer_in<std::uint8_t>(**q, 0, 2)) into.q = quadding;
  }
  OSMIRA_TRY(const auto max_len, entry_value(reader, dict, "MaxLen"));
  if (max_len) {
    if (const auto length = integer_in<std::uint32_t>(**max_len, 0, 0xFFFFFFFF)) into.max_len = length;
  }
  return {};
}

// Picks the kind from the inherited type and flags, so it is right only after the attributes of
// the whole path are applied. Missing flags count as 0, and a missing or unknown type gives
// nothing.
std::optional<FieldKind> kind_of(const Inherited& attributes) {
  if (!attributes.ft) return std::nullopt;
  const std::uint32_t flags = attributes.ff.value_or(0);
  const syntax::BytesView ft = *attributes.ft;
  if (ft == "Tx") return FieldKind::Text;
  if (ft == "Btn") {
    // Tested before the radio flag, so a button with both flags set is a push button.
    if ((flags & kFieldPushbutton) != 0) return FieldKind::PushButton;
    return (flags & kFieldRadio) != 0 ? FieldKind::RadioButton : FieldKind::CheckBox;
  }
  if (ft == "Ch") return (flags & kFieldCombo) != 0 ? FieldKind::ComboBox : FieldKind::ListBox;
  if (ft == "Sig") return FieldKind::Signature;
  return std::nullopt;
}

// Tells which decoding errors of a text stream must end the form read. For the others the field
// simply has no value, so one damaged stream does not cost the whole form.
bool fails_text_read(const cos::ReadError& error) {
  using Kind = cos::ReadError::Kind;
  const Kind kind = error.kind();
  return error.always_reaches_caller() || kind == Kind::LimitExceeded || kind == Kind::ReferenceCycle;
}

// Gives nothing for an object that does not resolve or is not a string; callers choose whether
// that drops one item or the whole list.
ReadResult<std::string> resolved_text(const cos::Reader& reader, const Object& value) {
  OSMIRA_TRY(const auto resolved, resolve_lenient(reader, value));
  if (!resolved) return std::nullopt;
  const syntax::PdfString* text = (*resolved)->as_string();
  if (text == nullptr) return std::nullopt;
  return syntax::decode_text_string(text->bytes());
}

// Turns a raw value into the shape its field kind calls for. A value of another shape, such as a
// number in a text field, gives nothing rather than an error.
ReadResult<FieldValue> convert_value(const cos::Reader& reader, FieldKind kind, const syntax::SharedObject& value) {
  if (!value) return std::nullopt;
  switch (kind) {
    case FieldKind::Text: {
      if (const syntax::PdfString* text = value->as_string()) {
        return FieldValue(TextValue{syntax::decode_text_string(text->bytes())});
      }
      if (const syntax::Stream* stream = value->as_stream()) {
        auto data = cos::decode_stream(reader, *stream, std::nullopt);
        if (!data) {
          if (fails_text_read(data.error())) return std::unexpected(std::move(data.error()));
          return std::nullopt;
        }
        return FieldValue(TextValue{syntax::decode_text_string(*data)});
      }
      return std::nullopt;
    }
    case FieldKind::CheckBox:
    case FieldKind::RadioButton: {
      const syntax::Name* name = value->as_name();
      if (name == nullptr) return std::nullopt;
      // A button that is off has a value, an empty ButtonValue, which keeps it apart from a button
      // with no usable value at all.
      if (*name == "Off") return FieldValue(ButtonValue{});
      return FieldValue(ButtonValue{name_text(name->bytes())});
    }
    case FieldKind::ComboBox:
    case FieldKind::ListBox: {
      if (const syntax::PdfString* text = value->as_string()) {
        // One selected item may be written as a plain string, and it becomes a list of one.
        return FieldValue(ChoiceValue{{syntax::decode_text_string(text->bytes())}});
      }
      const syntax::Array* items = value->as_array();
      if (items == nullptr) return std::nullopt;
      ChoiceValue choice;
      for (const Object& item : *items) {
        OSMIRA_TRY(auto text, resolved_text(reader, item));
        // Items that are not text are skipped, so an array holding none of them yields an empty
        // choice, not an absent value.
        if (text) choice.items.push_back(std::move(*text));
      }
      return FieldValue(std::move(choice));
    }
    case FieldKind::PushButton:
    case FieldKind::Signature:
      return std::nullopt;
  }
  return std::nullopt;
}

// Reads the field's own /Opt, which is not passed down from the nodes above. Unusable elements are
// dropped, so a position in the result can differ from the position in the array.
std::expected<std::vector<FieldOption>, cos::ReadError> read_options(const cos::Reader& reader,
                                                                   const Dictionary& dict) {
  std::vector<FieldOption> options;
  OSMIRA_TRY(const auto list, entry_array(reader, dict, "Opt"));
  if (!list) return options;
  for (const Object& element : **list) {
    OSMIRA_TRY(const auto resolved, resolve_lenient(reader, element));
    if (!resolved) continue;
    if (const syntax::PdfString* text = (*resolved)->as_string()) {
      std::string decoded = syntax::decode_text_string(text->bytes());
      // A plain string serves as both the export text and the display text.
      options.push_back({decoded, decoded});
      continue;
    }
    const syntax::Array* pair = (*resolved)->as_array();
    // Elements past the second are ignored; a shorter array is no option.
    if (pair == nullptr || pair->size() < 2) continue;
    OSMIRA_TRY(auto export_text, resolved_text(reader, (*pair)[0]));
    OSMIRA_TRY(auto display_text, resolved_text(reader, (*pair)[1]));
    if (export_text && display_text) options.push_back({std::move(*export_text), std::move(*display_text)});
  }
  return options;
}

ReadResult<LockSpec> read_lock(const cos::Reader& reader, const Dictionary& dict) {
  OSMIRA_TRY(const auto lock, entry_dict(reader, dict, "Lock"));
  if (!lock) return std::nullopt;
  LockSpec spec;
  OSMIRA_TRY(const auto action, entry_name(reader, **lock, "Action"));
  if (action) spec.action = lock_action_from_pdf_name(*action);
  // The field list matters for these two actions alone. An action name that is not recognised
  // leaves the action empty, and /Fields is then not read.
  if (spec.action == LockAction::Include || spec.action == LockAction::Exclude) {
    OSMIRA_TRY(const auto names, entry_array(reader, **lock, "Fields"));
    if (names) {
      for (const Object& element : **names) {
        OSMIRA_TRY(auto text, resolved_text(reader, element));
        if (!text) {
          // The list is kept whole or not at all: a text, a number and a text give an empty list,
          // not the two texts.
          spec.fields.clear();
          break;
        }
        spec.fields.push_back(std::move(*text));
      }
    }
  }
  OSMIRA_TRY(const auto permission, entry_value(reader, **lock, "P"));
  // A number outside 1 to 3 leaves the permission empty.
  if (permission) spec.permission = integer_in<std::uint8_t>(**permission, 1, 3);
  return spec;
}

ReadResult<SeedValue> read_seed(const cos::Reader& reader, const Dictionary& dict) {
  OSMIRA_TRY(const auto seed, entry_dict(reader, dict, "SV"));
  if (!seed) return std::nullopt;
  SeedValue value;
  OSMIRA_TRY(const auto filter, entry_name(reader, **seed, "Filter"));
  if (filter) value.filter = name_text(*filter);
  OSMIRA_TRY(const auto sub_filters, entry_array(reader, **seed, "SubFilter"));
  if (sub_filters) {
    for (const Object& element : **sub_filters) {
      // Elements that do not resolve to a name are left out here, as non-text reasons are below,
      // without dropping the rest of the list.
      OSMIRA_TRY(const auto name, resolve_name(reader, &element));
      if (name) value.sub_filters.push_back(name_text(*name));
    }
  }
  OSMIRA_TRY(const auto reasons, entry_array(reader, **seed, "Reasons"));
  if (reasons) {
    for (const Object& element : **reasons) {
      OSMIRA_TRY(auto text, resolved_text(reader, element));
      if (text) value.reasons.push_back(std::move(*text));
    }
  }
  OSMIRA_TRY(const auto mdp, entry_dict(reader, **seed, "MDP"));
  if (mdp) {
    OSMIRA_TRY(const auto level, entry_value(reader, **mdp, "P"));
    if (level) value.mdp = integer_in<std::uint8_t>(**level, 0, 3);
  }
  OSMIRA_TRY(const auto ff, entry_value(reader, **seed, "Ff"));
  // A missing or non-integer /Ff counts as 0, so nothing is required. A value of 11, which is 1 +
  // 2 + 8, marks all three entries below; other bits are not recorded.
  const std::int64_t bits = ff && (*ff)->as_integer() ? *(*ff)->as_integer() : 0;
  if ((bits & 1) != 0) value.required.push_back(SeedEntry::Filter);
  if ((bits & 2) != 0) value.required.push_back(SeedEntry::SubFilter);
  if ((bits & 8) != 0) value.required.push_back(SeedEntry::Reasons);
  return value;
}

// A field record of the walk, before the merge: the kind absent for an untyped field.
struct WalkRecord {
  std::optional<FieldKind> kind;
  FieldRecord record;
};

// Joins two sources: the attributes carry what is inherited, while the tooltip, options, lock and
// seed are read from the field's own dictionary. It takes over the widgets the caller has
// gathered.
std::expected<WalkRecord, cos::ReadError> build_record(const cos::Reader& reader, ObjectId id,
                                                       const Dictionary& dict, const Inherited& attributes,
                                                       std::vector<WidgetRecord> widgets) {
  WalkRecord walked;
  walked.kind = kind_of(attributes);
  FieldRecord& record = walked.record;
  record.id = field_id(id);
  record.name = attributes.name.value_or(std::string());
  // Text only fills the slot for an untyped field. The empty kind beside the record marks it, and
  // the merge drops such records.
  record.kind = walked.kind.value_or(FieldKind::Text);
  record.flags = attributes.ff.value_or(0);
  record.da = attributes.da;
  record.quadding = attributes.q.value_or(0);
  record.max_len = attributes.max_len;
  record.widgets = std::move(widgets);
  // Without a kind there is no way to read the value, so an untyped record ends here with its
  // name, flags and widgets.
  if (!walked.kind) return walked;
  OSMIRA_TRY(record.value, convert_value(reader, *walked.kind, attributes.v));
  OSMIRA_TRY(record.default_value, convert_value(reader, *walked.kind, attributes.dv));
  OSMIRA_TRY(record.tooltip, entry_text(reader, dict, "TU"));
  OSMIRA_TRY(record.options, read_options(reader, dict));
  if (*walked.kind == FieldKind::Signature) {
    // convert_value gives nothing for a signature, so this flag is what tells a signed field from
    // an unsigned one. The dictionary may be inherited.
    record.is_signed = attributes.v && attributes.v->as_dictionary() != nullptr;
    OSMIRA_TRY(record.lock, read_lock(reader, dict));
    OSMIRA_TRY(record.seed, read_seed(reader, dict));
  }
  return walked;
}

// False when /Parent is missing or is not a reference, so such a kid counts as stray too.
bool parent_is(const Dictionary& dict, ObjectId parent) {
  const Object* entry = syntax::dict_get(dict, "Parent");
  const ObjectId* ref = entry != nullptr ? entry->as_reference() : nullptr;
  return ref != nullptr && *ref == parent;
}

// One field walk over a form dictionary: the records in walk order, the irregularities
// found, and every object number it visited.
class FieldWalk {
 public:
  // Keeps references to all three arguments, which must outlive the walk. The page map has to be
  // filled before run, because widgets look up their pages during it.
  FieldWalk(const cos::Reader& reader, const WidgetPages& pages, FormModel& model)
      : reader_(reader), pages_(pages), model_(model), max_depth_(reader.limits().max_tree_depth) {}

  // Uses a stack of its own instead of recursion, so a deep tree cannot exhaust the call stack.
  // Starts and kids are pushed in reverse to come off in document order: for A with kids A1 and
  // A2, followed by B, the order is A, A1, A2, B.
  std::expected<std::vector<WalkRecord>, cos::ReadError> run(const Dictionary& form, const Inherited& root) {
    OSMIRA_TRY(const syntax::Array entries, detail::array_items(reader_, syntax::dict_get(form, "Fields")));
    std::vector<WorkItem> seeds;
    OSMIRA_TRY_VOID(seed(detail::references_in_array(entries), root, seeds));
    std::vector<WorkItem> stack(std::make_move_iterator(seeds.rbegin()), std::make_move_iterator(seeds.rend()));
    std::vector<WalkRecord> records;
    while (!stack.empty()) {
      WorkItem item = std::move(stack.back());
      stack.pop_back();
      OSMIRA_TRY_VOID(process(std::move(item), stack, records));
    }
    return records;
  }

  // Meant to be read after run. It holds widgets as well as fields, and is empty if no form was
  // walked.
  const std::set<std::uint32_t>& visited() const { return visited_; }

 private:
  // Turns the entries of /Fields into starting points. An entry is normally walked as itself from
  // the form's defaults; a bare widget is replaced by its nearest parent when that parent has a
  // name or a type.
  std::expected<void, cos::ReadError> seed(const std::vector<ObjectId>& entries, const Inherited& root,
                                           std::vector<WorkItem>& seeds) {
    std::set<std::uint32_t> seen;
    std::set<std::uint32_t> queued;
    for (const ObjectId entry : entries) {
      // An object listed twice is handled at its first place.
      if (!seen.insert(entry.number).second) continue;
      OSMIRA_TRY(const auto dict, load_dict(reader_, entry));
      if (!dict || syntax::dict_contains(**dict, "T") || !is_widget_dict(**dict) ||
          syntax::dict_contains(**dict, "FT")) {
        seeds.push_back({entry, root, 0, std::nullopt});
        continue;
      }
      // A bare widget listed in /Fields stands for the field above it.
      std::vector<LoadedNode> ancestors;
      // Holds the entry and the parents climbed so far, so a loop of /Parent links ends the climb.
      std::set<std::uint32_t> climbed{entry.number};
      const Dictionary* current = &**dict;
      while (ancestors.size() < max_depth_) {
        const Object* parent = syntax::dict_get(*current, "Parent");
        const ObjectId* ref = parent != nullptr ? parent->as_reference() : nullptr;
        if (ref == nullptr || !climbed.insert(ref->number).second) break;
        OSMIRA_TRY(auto loaded, load_dict(reader_, *ref));
        if (!loaded) break;
        ancestors.push_back({*ref, std::move(*loaded)});
        current = &*ancestors.back().dict;
      }
      if (ancestors.empty() || (!syntax::dict_contains(*ancestors.front().dict, "T") &&
                                !syntax::dict_contains(*ancestors.front().dict, "FT"))) {
        seeds.push_back({entry, root, 0, std::nullopt});
        continue;
      }
      const ObjectId parent = ancestors.front().id;
      // Recorded before the check for a queued parent, so that two widgets listed for one field
      // are both remembered while the field itself starts once.
      listed_under_[parent.number].push_back(entry);
      if (!queued.insert(parent.number).second) continue;
      Inherited attributes = root;
      // Applies the ancestors from the topmost down but stops short of index 0, the field itself.
      // With three ancestors the order is 2, then 1; process applies the field's own entries, and
      // doing so here too would double its part of the name.
      for (std::size_t i = ancestors.size(); i-- > 1;) {
        OSMIRA_TRY_VOID(apply_attributes(reader_, *ancestors[i].dict, attributes));
      }
      seeds.push_back({parent, std::move(attributes), ancestors.size() - 1, std::nullopt});
    }
    return {};
  }

  // Handles one node: either it pushes its kids with the attributes gathered so far, or it is
  // terminal and yields one record with its widgets.
  std::expected<void, cos::ReadError> process(WorkItem item, std::vector<WorkItem>& stack,
                                              std::vector<WalkRecord>& records) {
    // The visited set ends loops in /Kids and skips nodes reached by a second path. The depth test
    // comes first, so a node dropped for depth is not marked as visited.
    if (item.depth >= max_depth_ || !visited_.insert(item.id.number).second) return {};
    OSMIRA_TRY(const auto dict, load_dict(reader_, item.id));
    if (!dict) return {};
    if (item.expected_parent && !parent_is(**dict, *item.expected_parent)) {
      // The mismatch is only noted: the kid is still read, with the attributes of the node that
      // lists it.
      model_.stray_kids.push_back(field_id(item.id));
    }
    // Has to come before the kids are pushed, since they take copies of these attributes.
    OSMIRA_TRY_VOID(apply_attributes(reader_, **dict, item.attributes));

    OSMIRA_TRY(const syntax::Array kid_entries, detail::array_items(reader_, syntax::dict_get(**dict, "Kids")));
    std::vector<LoadedNode> kids;
    bool terminal = true;
    for (const ObjectId kid : detail::references_in_array(kid_entries)) {
      OSMIRA_TRY(auto loaded, load_dict(reader_, kid));
      if (!loaded) continue;
      // One kid that is a field is enough to make the node an inner one. Bare widgets among its
      // kids are then walked as nodes of their own: under "a", a field "b" and a bare widget give
      // records named "a.b" and "a".
      if (is_field_node(**loaded)) terminal = false;
      kids.push_back({kid, std::move(*loaded)});
    }
    if (!terminal) {
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        stack.push_back({it->id, item.attributes, item.depth + 1, item.id});
      }
      return {};
    }

    std::vector<WidgetRecord> widgets;
    for (const LoadedNode& kid : kids) {
      if (!parent_is(*kid.dict, item.id)) model_.stray_kids.push_back(field_id(kid.id));
      // Marks the widget as belonging to a field, which keeps it out of the orphan list.
      visited_.insert(kid.id.number);
      OSMIRA_TRY(WidgetRecord widget, read_widget(reader_, kid.id, *kid.dict, pages_));
      widgets.push_back(std::move(widget));
    }
    // A field and its single widget may share one dictionary. It counts as a widget only when no
    // kid loaded, so that a field with widget kids does not gain another.
    if (kids.empty() && is_widget_dict(**dict)) {
      OSMIRA_TRY(WidgetRecord widget, read_widget(reader_, item.id, **dict, pages_));
      widgets.push_back(std::move(widget));
    }
    // Adds widgets that /Fields lists directly for this field. Those already read as kids are in
    // the visited set and are skipped, so none is added twice.
    if (auto listed = listed_under_.extract(item.id.number)) {
      for (const ObjectId widget_id : listed.mapped()) {
        if (!visited_.insert(widget_id.number).second) continue;
        OSMIRA_TRY(const auto widget_dict, load_dict(reader_, widget_id));
        if (!widget_dict) continue;
        OSMIRA_TRY(WidgetRecord widget, read_widget(reader_, widget_id, **widget_dict, pages_));
        widgets.push_back(std::move(widget));
      }
    }

    OSMIRA_TRY(WalkRecord walked, build_record(reader_, item.id, **dict, item.attributes, std::move(widgets)));
    // One widget on a known page is enough; a field without widgets is unplaced.
    const bool placed = std::any_of(walked.record.widgets.begin(), walked.record.widgets.end(),
                                    [](const WidgetRecord& w) { return w.page.has_value(); });
    if (!placed) model_.unplaced_fields.push_back(walked.record.id);
    if (!walked.kind) model_.untyped_fields.push_back(walked.record.id);
    records.push_back(std::move(walked));
    return {};
  }

  const cos::Reader& reader_;
  const WidgetPages& pages_;
  FormModel& model_;
  const std::uint64_t max_depth_;
  std::set<std::uint32_t> visited_;
  // Bare widgets of /Fields under the field they stand for.
  std::map<std::uint32_t, std::vector<ObjectId>> listed_under_;
};

// Folds typed records with the same full name into the first one met. That one keeps its own kind,
// value and flags, and the later ones add their ids and widgets. Fields without a name share the
// empty name and fold together as well.
void merge_by_name(std::vector<WalkRecord> records, std::vector<FieldRecord>& fields) {
  std::map<std::string, std::size_t, std::less<>> by_name;
  for (WalkRecord& walked : records) {
    if (!walked.kind) continue;
    FieldRecord& record = walked.record;
    // The size before the push is the index the new record will get. If the name is known, the
    // stored index leads to the first record instead.
    const auto [at, added] = by_name.try_emplace(record.name, fields.size());
    if (added) {
      fields.push_back(std::move(record));
      continue;
    }
    FieldRecord& first = fields[at->second];
    first.merged_ids.push_back(record.id);
    for (WidgetRecord& widget : record.widgets) first.widgets.push_back(std::move(widget));
  }
}

struct PageWidgets {
  ElementId page;
  std::vector<WidgetLink> widgets;
};

// Lists the widgets by page and fills the map from widget number to page. A page tree that cannot
// be read gives an empty list, so the fields are still read without pages, unless the error is one
// that must reach the caller.
std::expected<std::vector<PageWidgets>, cos::ReadError> list_page_widgets(const cos::Reader& reader,
                                                                          WidgetPages& map) {
  std::vector<PageWidgets> listed;
  auto tree = kept_page_index(reader);
  if (!tree) {
    if (tree.error().always_reaches_caller()) return std::unexpected(std::move(tree.error()));
    return listed;
  }
  for (const ElementId& page : (*tree)->ids) {
    OSMIRA_TRY(std::vector<WidgetLink> widgets, page_widgets(reader, page));
    if (widgets.empty()) continue;
    // A widget listed on two pages stays with the first.
    for (const WidgetLink& link : widgets) map.try_emplace(link.widget_number, page);
    listed.push_back({page, std::move(widgets)});
  }
  return listed;
}

// An object the form was read from whose edits need no new walk: the first terminal
// field of a record, a later terminal merged into one, or a widget.
struct FormPart {
  ObjectId id;
  syntax::SharedObject value;  // as the form was read from it
  std::optional<std::size_t> primary_of;  // the field whose value it holds
  // Positions in the model rather than pointers, so they still hold after the model is copied for
  // a patch.
  std::vector<std::pair<std::size_t, std::size_t>> widgets;  // (field, widget) positions
  bool merged = false;
  // The catalog, or the form dictionary as an object of its own: a fill that draws
  // with a new font rewrites the form's /DR, which the walk does not read.
  enum class Holder : std::uint8_t { None, Catalog, Form } holder = Holder::None;
};

struct KeptForm {
  std::shared_ptr<FormModel> form;
  // Compared by pointer in still_current. Holding it here keeps the old index alive, so a new one
  // cannot turn up at the same address.
  std::shared_ptr<const PageIndex> pages;
  cos::Footprint footprint;
  std::vector<FormPart> parts;  // ascending by number
};

// Whether the dictionaries hold the same entries in the same order but for the keys.
bool same_but(const Dictionary& before, const Dictionary& after, std::initializer_list<std::string_view> keys) {
  const auto kept = [keys](const syntax::DictEntry& entry) {
    for (const std::string_view key : keys)
      if (entry.key == key) return false;
    return true;
  };
  auto a = before.begin();
  auto b = after.begin();
  // Steps through both dictionaries at once, passing over the ignored keys. The same entries in
  // another order count as a difference, which at worst costs a new walk.
  for (;;) {
    while (a != before.end() && !kept(*a)) ++a;
    while (b != after.end() && !kept(*b)) ++b;
    // Equal only if both run out together; an entry left on one side is a difference.
    if (a == before.end() || b == after.end()) return a == before.end() && b == after.end();
    if (a->key != b->key || a->value != b->value) return false;
    ++a;
    ++b;
  }
}

// The entries a fill, a hide or a redraw changes. Nothing the walk reads of a field
// or a widget besides the value, the state, the flags and the appearance is among them.
bool only_fill_entries_differ(const Dictionary& before, const Dictionary& after) {
  return same_but(before, after, {"V", "I", "RV", "AS", "AP", "F"});
}

// The catalog changed in its form's /DR alone.
bool only_form_resources_differ_in_catalog(const Dictionary& before, const Dictionary& after) {
  if (!same_but(before, after, {"AcroForm"})) return false;
  const Object* old_form = syntax::dict_get(before, "AcroForm");
  const Object* new_form = syntax::dict_get(after, "AcroForm");
  if (old_form == nullptr || new_form == nullptr) return old_form == new_form;
  const Dictionary* old_dict = old_form->as_dictionary();
  const Dictionary* new_dict = new_form->as_dictionary();
  // When either form is not written inside the catalog, it must be the same object as before. The
  // contents of a referenced form are checked through its own part.
  if (old_dict == nullptr || new_dict == nullptr) return *old_form == *new_form;
  return same_but(*old_dict, *new_dict, {"DR"});
}

// Collects the objects whose edits can be patched into the model. An object left out here is not
// lost: a change to it simply leads to a new walk.
std::vector<FormPart> form_parts(const cos::Reader& reader, const FormModel& form) {
  std::map<std::uint32_t, FormPart> parts;
  const auto part_of = [&](const ElementId& id) -> FormPart* {
    const auto object = id.whole_object();
    if (!object) return nullptr;
    // Looking up a number creates its part, and number 0 marks one just created. A second id with
    // the same number but another generation gets no role.
    FormPart& part = parts[object->number];
    if (part.id.number != 0 && part.id != *object) return nullptr;
    part.id = *object;
    return &part;
  };
  for (std::size_t f = 0; f < form.fields.size(); ++f) {
    const FieldRecord& field = form.fields[f];
    if (FormPart* part = part_of(field.id)) part->primary_of = f;
    for (const ElementId& merged : field.merged_ids)
      if (FormPart* part = part_of(merged)) part->merged = true;
    for (std::size_t w = 0; w < field.widgets.size(); ++w)
      if (FormPart* part = part_of(field.widgets[w].id)) part->widgets.emplace_back(f, w);
  }
  // The catalog, and the form dictionary when it is an object of its own.
  const Object* root = syntax::dict_get(cos::current_trailer(reader), "Root");
  if (const ObjectId* catalog = root != nullptr ? root->as_reference() : nullptr) {
    FormPart& part = parts[catalog->number];
    part.id = *catalog;
    part.holder = FormPart::Holder::Catalog;
    if (auto read = cos::catalog(reader)) {
      const Object* entry = syntax::dict_get(**read, "AcroForm");
      if (const ObjectId* own = entry != nullptr ? entry->as_reference() : nullptr) {
        FormPart& form_part = parts[own->number];
        form_part.id = *own;
        form_part.holder = FormPart::Holder::Form;
      }
    }
  }
  std::vector<FormPart> listed;
  listed.reserve(parts.size());
  // The map runs in ascending order of number, which the binary search in still_current relies on.
  for (auto& [number, part] : parts) {
    // An object with two roles in one record, or in two, is left to a new walk.
    if (part.id.number == 0 || (part.primary_of && part.merged) || part.widgets.size() > 1) continue;
    // A catalog or form object that also plays a field or widget role is left out, since
    // reread_part treats a holder separately and would not refresh that role.
    if (part.holder != FormPart::Holder::None && (part.primary_of || part.merged || !part.widgets.empty())) continue;
    auto value = cos::resolve_reference(reader, part.id.number, part.id.generation);
    if (!value || (*value)->as_dictionary() == nullptr) continue;
    part.value = std::move(*value);
    listed.push_back(std::move(part));
  }
  return listed;
}

// Reads again what the edit of one part changed; false when only a new walk can tell.
std::expected<bool, cos::ReadError> reread_part(const cos::Reader& reader, FormPart& part, FormModel& form) {
  auto value = cos::resolve_reference(reader, part.id.number, part.id.generation);
  // An object that no longer reads is left to the new walk, which settles whether that is an
  // error.
  if (!value) return false;
  const Dictionary* after = (*value)->as_dictionary();
  if (after == nullptr) return false;
  // Holds a dictionary in any case: form_parts keeps no other kind, and the assignments below
  // store one just checked.
  const Dictionary& before = *part.value->as_dictionary();
  if (part.holder != FormPart::Holder::None) {
    const bool same = part.holder == FormPart::Holder::Catalog ? only_form_resources_differ_in_catalog(before, *after)
                                                               : same_but(before, *after, {"DR"});
    if (!same) return false;
    part.value = std::move(*value);
    return true;
  }
  if (!only_fill_entries_differ(before, *after)) return false;
  // A value taken away may let an inherited one through; a value given to a dictionary
  // without a name changes which field the page listing finds for it.
  const bool had_value = syntax::dict_contains(before, "V");
  const bool has_value = syntax::dict_contains(*after, "V");
  if (had_value && !has_value) return false;
  if (!had_value && has_value && !syntax::dict_contains(*after, "T")) return false;
  // Without a /V of its own the field keeps its inherited value, which this edit did not change. A
  // merged part has no value in the model, so only its stored dictionary is renewed.
  if (part.primary_of && has_value) {
    FieldRecord& field = form.fields[*part.primary_of];
    OSMIRA_TRY(const auto own, owned_entry(reader, *after, "V"));
    if (!own) return false;
    OSMIRA_TRY(field.value, convert_value(reader, field.kind, *own));
    if (field.kind == FieldKind::Signature) field.is_signed = (*own)->as_dictionary() != nullptr;
  }
  for (const auto& [f, w] : part.widgets) {
    WidgetRecord& widget = form.fields[f].widgets[w];
    // Read with an empty page map, so the page comes back unset and is copied from the old record.
    // That holds because still_current has found the page list unchanged.
    OSMIRA_TRY(WidgetRecord read, read_widget(reader, part.id, *after, WidgetPages{}));
    read.page = widget.page;
    widget = std::move(read);
  }
  // The next edit is compared with this state, not with the one from the full walk.
  part.value = std::move(*value);
  return true;
}

// Brings the kept form up to date if it can. False or an error may come after some parts were
// already patched, so the caller must then discard the kept form.
std::expected<bool, cos::ReadError> still_current(const cos::Reader& reader, KeptForm& kept) {
  const auto touched = cos::touched_since(reader, kept.footprint);
  if (!touched) return false;
  // The document changed, but in nothing this form was read from. Moving the revision forward
  // spares the next call from checking the same changes again.
  if (touched->empty()) {
    kept.footprint.revision = reader.store.revision();
    return true;
  }
  // The page list first, outside the recording: what it was read from is counted
  // already, and a new list means the widgets' pages may have moved.
  auto pages = kept_page_index(reader);
  if (!pages || *pages != kept.pages) return false;
  const cos::LoadRecording recording(reader);
  // Callers may still hold the model from an earlier call, and it must not change under them. The
  // patch goes to a copy unless the kept pointer is the sole owner.
  if (kept.form.use_count() > 1) kept.form = std::make_shared<FormModel>(*kept.form);
  for (const std::uint32_t number : *touched) {
    const auto part = std::ranges::lower_bound(kept.parts, number, {}, [](const FormPart& p) { return p.id.number; });
    // A touched object that is no part, such as an inner node of the field tree, can change many
    // fields at once, so a new walk is needed.
    if (part == kept.parts.end() || part->id.number != number) return false;
    OSMIRA_TRY(const bool reread, reread_part(reader, *part, *kept.form));
    if (!reread) return false;
  }
  // Adds objects read for the first time by the patch, such as a new appearance dictionary, so
  // that later edits to them are noticed too.
  kept.footprint.add(recording.footprint().numbers);
  kept.footprint.revision = reader.store.revision();
  return true;
}

}  // namespace
}  // namespace form_read

// Takes the lower-case spelling, while the function below takes the capitalised names of the file
// format. Both match case exactly, so "All" gives nothing here.
std::optional<LockAction> lock_action_from_name(std::string_view name) {
  if (name == "all") return LockAction::All;
  if (name == "include") return LockAction::Include;
  if (name == "exclude") return LockAction::Exclude;
  return std::nullopt;
}

std::optional<LockAction> lock_action_from_pdf_name(std::string_view name) {
  if (name == "All") return LockAction::All;
  if (name == "Include") return LockAction::Include;
  if (name == "Exclude") return LockAction::Exclude;
  return std::nullopt;
}

// A /Subtype name decides alone, even against a /Rect. Only when no such name is found does a
// /Rect make the dictionary a widget.
bool is_widget_dict(const syntax::Dictionary& dict) {
  if (const auto subtype = syntax::dict_get_name(dict, "Subtype")) return *subtype == "Widget";
  return syntax::dict_contains(dict, "Rect");
}

// A /T makes a field even of a widget, as when both share one dictionary. Without it, whatever is
// not a widget counts as a field.
bool is_field_node(const syntax::Dictionary& dict) { return syntax::dict_contains(dict, "T") || !is_widget_dict(dict); }

// Used by the walk and by the patch of a kept form. A widget missing from the page map gets no
// page, which is not an error.
std::expected<WidgetRecord, cos::ReadError> read_widget(const cos::Reader& reader, syntax::ObjectId id,
                                                        const syntax::Dictionary& dict, const WidgetPages& pages) {
  using namespace form_read;
  WidgetRecord widget;
  widget.id = ElementId::of_object(IdKind::Annot, id);
  OSMIRA_TRY(widget.rect, entry_rect(reader, dict, "Rect"));
  OSMIRA_TRY(const auto flags, entry_value(reader, dict, "F"));
  // Flags that are not an integer count as 0.
  if (flags) widget.flags = low_bits(**flags).value_or(0);
  if (const auto page = pages.find(id.number); page != pages.end()) widget.page = page->second;
  OSMIRA_TRY(const auto appearance, entry_dict(reader, dict, "AP"));
  if (appearance) {
    OSMIRA_TRY(const auto normal, entry_dict(reader, **appearance, "N"));
    if (normal) {
      for (const syntax::DictEntry& entry : **normal) {
        // The first state other than "Off" names the on state: keys "Off" and "Yes" give "Yes". It
        // stays unset when "Off" is the only one.
        if (entry.key == "Off") continue;
        widget.on_state = name_text(entry.key.bytes());
        break;
      }
    }
  }
  OSMIRA_TRY(const auto state, entry_name(reader, dict, "AS"));
  if (state) widget.state = name_text(*state);
  return widget;
}

// Does a full read without looking at the kept form. The page widgets are listed first, because
// the walk needs their pages and the orphan list is drawn from them afterwards.
std::expected<FormModel, cos::ReadError> read_acroform(const cos::Reader& reader) {
  using namespace form_read;
  FormModel model;
  WidgetPages pages;
  OSMIRA_TRY(const std::vector<PageWidgets> listed, list_page_widgets(reader, pages));

  OSMIRA_TRY(const auto root, cos::catalog(reader));
  OSMIRA_TRY(const auto form, entry_dict(reader, *root, "AcroForm"));
  // Made even when there is no form, so that its empty visited set turns the widgets found on
  // pages into orphans.
  FieldWalk walk(reader, pages, model);
  if (form) {
    OSMIRA_TRY(const auto need_appearances, entry_value(reader, **form, "NeedAppearances"));
    model.need_appearances = need_appearances && (*need_appearances)->as_bool() && *(*need_appearances)->as_bool();
    // Presence alone counts; the entry's value is not read.
    model.has_xfa = syntax::dict_contains(**form, "XFA");
    Inherited attributes;
    OSMIRA_TRY(attributes.da, entry_text(reader, **form, "DA"));
    OSMIRA_TRY(const auto q, entry_value(reader, **form, "Q"));
    if (q) attributes.q = integer_in<std::uint8_t>(**q, 0, 2);
    OSMIRA_TRY(std::vector<WalkRecord> records, walk.run(**form, attributes));
    merge_by_name(std::move(records), model.fields);
  }

  for (const PageWidgets& page : listed) {
    for (const WidgetLink& link : page.widgets) {
      // Compared by object number alone, as the walk records it.
      if (walk.visited().contains(link.widget_number)) continue;
      OrphanWidget orphan;
      const ObjectId widget{link.widget_number, link.widget_generation};
      const ObjectId field{link.field_number, link.field_generation};
      // Set only when the page listing named another object as the field; a widget that is its own
      // field leaves it empty.
      if (field != widget) orphan.field = field_id(field);
      orphan.widget = ElementId::of_object(IdKind::Annot, widget);
      orphan.page = page.page;
      model.orphan_widgets.push_back(std::move(orphan));
    }
  }
  return model;
}

// Returns the kept form if it is current or can be patched, and otherwise reads it anew. The
// result shares ownership with the reader, so a caller's copy stays as it was when later edits are
// patched in.
std::expected<std::shared_ptr<const FormModel>, cos::ReadError> kept_acroform(const cos::Reader& reader) {
  using namespace form_read;
  KeptForm& kept = reader.kept.get<KeptForm>();
  if (kept.form) {
    // An error here is not passed on; it counts as not current, and the full read below reports
    // whatever still fails.
    const auto current = still_current(reader, kept);
    if (current && *current) {
      // Nothing is walked on this path, so the reads the form rests on are passed on in place of
      // real ones.
      cos::note_kept_reads(reader, kept.footprint);
      return kept.form;
    }
    // A patch that failed part way left the kept form half read; the walk tells.
    kept = KeptForm{};
  }
  // Must start before the read, so that the objects it loads end up in the footprint. If the read
  // fails nothing is kept, and the next call tries again.
  const cos::LoadRecording recording(reader);
  OSMIRA_TRY(FormModel form, read_acroform(reader));
  auto shared = std::make_shared<FormModel>(std::move(form));
  // A form read beside a page tree that does not read is not kept: there is no page
  // list to hold it against.
  auto pages = kept_page_index(reader);
  if (!pages) return shared;
  KeptForm made;
  made.form = std::move(shared);
  made.pages = std::move(*pages);
  made.parts = form_parts(reader, *made.form);
  // Taken after form_parts, so the objects that step loads are counted too.
  made.footprint = recording.footprint();
  kept = std::move(made);
  return kept.form;
}

}  // namespace osmirapdf::model
