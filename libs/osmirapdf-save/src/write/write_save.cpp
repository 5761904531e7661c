/*
 * Writes a save into the caller's sink, either by handing over to a full rewrite or by appending
 * an incremental update to the base. write_save first works out which signature fields and
 * permission entries must be edited, then picks the path from the plan. For an update,
 * incremental_update writes the changed objects, then cross-reference data and a trailer that
 * points back to the base's. One HashingWriter runs through it, supplying both whole-file offsets
 * and the hash the document ID is made from. On the incremental path the sink is touched only
 * after the update is complete.
 */
#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include "osmirapdf/save/base_hash.hpp"
#include "osmirapdf/save/full_rewrite.hpp"
#include "osmirapdf/save/id.hpp"
#include "osmirapdf/save/object_stream.hpp"
#include "osmirapdf/save/seal.hpp"
#include "osmirapdf/save/write_save.hpp"
#include "osmirapdf/save/xref.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::save {

using records::SaveMode;

using syntax::Bytes;
using syntax::Dictionary;
using syntax::Object;

namespace {

// The largest offset or size that fits the signed integers used for numbers in the file.
constexpr std::uint64_t max_int64 = std::numeric_limits<std::int64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

SaveError update_numbers_exhausted() {
  return cos::ReadError::invalid_structure(
      "incremental update", "object numbers exhausted (Limits::max_object_number)");
}

// A holder of signature data while the edits are prepared.
struct Holder {
  Object value;
  bool changed = false;
};

// Keeps one working copy of each holder, so several edits to the same object add up instead of
// overwriting each other. The pointers it hands out stay valid while more holders load, because
// map nodes do not move.
class EditWorkspace {
 public:
  explicit EditWorkspace(const cos::ObjectStore& store) : store_(store) {}

  // The holder the path starts at; null when the document no longer has it.
  std::expected<Holder*, SaveError> holder(const model::IdHolder& at) {
    if (std::holds_alternative<model::TrailerHolder>(at)) {
      if (!trailer_) trailer_ = Holder{Object(store_.trailer()), false};
      return &*trailer_;
    }
    const std::uint32_t number = std::get<syntax::ObjectId>(at).number;
    if (const auto found = objects_.find(number); found != objects_.end()) return &found->second;
    cos::NestingGuard guard(store_.reader());
    OSMIRA_TRY(syntax::SharedObject value, store_.load_base_object(number));
    // A missing or null object is not remembered as a holder, so it can never turn into an edit.
    if (!value || value->is_null()) return nullptr;
    return &objects_.emplace(number, Holder{*value, false}).first->second;
  }

  // The dictionary the path reaches inside its holder, or null.
  std::expected<std::pair<Holder*, Dictionary*>, SaveError> reach(const ElementPath& path) {
    OSMIRA_TRY(Holder * held, holder(path.holder));
    if (held == nullptr) return std::pair<Holder*, Dictionary*>{nullptr, nullptr};
    Object* at = &held->value;
    // Each step must match the kind of value it meets: a name needs a dictionary, an index an
    // array long enough. A mismatch or absent entry returns the holder with a null dictionary, so
    // callers test the second member.
    for (const model::PathStep& step : path.steps) {
      Object* next = nullptr;
      if (const std::string* key = step.as_name()) {
        if (Dictionary* dict = at->as_dictionary()) next = syntax::dict_get(*dict, *key);
      } else if (syntax::Array* array = at->as_array()) {
        if (*step.as_index() < array->size()) next = &(*array)[*step.as_index()];
      }
      if (next == nullptr) return std::pair<Holder*, Dictionary*>{held, nullptr};
      at = next;
    }
    return std::pair<Holder*, Dictionary*>{held, at->as_dictionary()};
  }

  // Moves the values out, so the workspace is spent afterwards. Holders that were loaded but not
  // changed are left out, which keeps untouched objects from being written again.
  SignatureEdits finish() && {
    SignatureEdits edits;
    if (trailer_ && trailer_->changed) edits.trailer = std::move(*trailer_->value.as_dictionary());
    for (auto& [number, held] : objects_)
      if (held.changed) edits.objects.emplace(number, std::move(held.value));
    return edits;
  }

 private:
  const cos::ObjectStore& store_;
  std::optional<Holder> trailer_;
  std::map<std::uint32_t, Holder> objects_;
};

// Gives the generation an object is written with again. Only an in-use entry carries one here; an
// object in an object stream has generation 0 by definition, and an unknown number gets 0 too.
std::uint16_t base_generation(const cos::Reader& reader, std::uint32_t number) {
  const auto found = reader.entries().find(number);
  if (found == reader.entries().end()) return 0;
  const auto* in_use = std::get_if<cos::XrefInUse>(&found->second);
  return in_use != nullptr ? in_use->generation : 0;
}

bool store_has_changes(const cos::ObjectStore& store) {
  return store.state().slot_count() != 0 || store.state().trailer_override() != nullptr;
}

// The base must not be empty: back() and length - 1 both need at least one byte. The caller tests
// the length first.
std::expected<char, cos::ReadError> last_base_byte(const cos::SharedSource& shared) {
  const cos::ByteSource& source = shared.source();
  if (const auto whole = source.whole_contents()) return whole->back();
  OSMIRA_TRY(const cos::SourceBytes read, cos::read_range(shared, source.length() - 1, 1, true));
  // The offset may wrap if the read starts too late, but the next test looks at the start first
  // and rejects that case.
  const std::uint64_t at = source.length() - 1 - read.start();
  if (read.start() > source.length() - 1 || at >= read.bytes().size())
    return std::unexpected(cos::ReadError::source("the base file ended early"));
  return read.bytes()[static_cast<std::size_t>(at)];
}

Bytes decimal_text(std::uint64_t value) {
  // Without the cap a value above the signed maximum would be written as a negative number.
  return syntax::write_int64(static_cast<std::int64_t>(std::min(value, max_int64)));
}

// Copies the starting trailer's entries without those of an old cross-reference section.
void copy_trailer_entries(const Dictionary& from, Dictionary& to, bool keep_size) {
  for (const syntax::DictEntry& entry : from) {
    const syntax::BytesView key = entry.key.bytes();
    if (key == "Size" && keep_size) {
      // With keep_size, Size keeps the place it has in the starting trailer and the caller later
      // overwrites its value. A Size the target already holds is not added a second time.
      if (!syntax::dict_contains(to, key)) to.push_back(entry);
      continue;
    }
    if (is_dropped_trailer_key(key)) continue;
    to.push_back(entry);
  }
}

// The base's object streams that hold a member the update frees, each with its other
// members the update leaves where they are. A reader that loads such a stream for one
// of those finds the freed number in it with no entry to file it under.
std::map<std::uint32_t, std::vector<std::uint32_t>> streams_losing_members(
    const cos::Reader& reader, const XrefEntries& written, const std::set<std::uint32_t>& numbers) {
  // If stream 20 holds 5, 6 and 7 and the update frees 5 and writes 6 again, the result is 20 with
  // only 7 kept. A stream whose members are all freed or rewritten stays in the map with an empty
  // list.
  std::map<std::uint32_t, std::vector<std::uint32_t>> streams;
  for (const auto& [number, entry] : written) {
    if (entry.kind != XrefEntry::Kind::Free) continue;
    const cos::XrefEntry* base = reader.entry(number);
    const auto* member = base != nullptr ? std::get_if<cos::XrefCompressed>(base) : nullptr;
    // The lookup alone creates the empty list. A container the update itself writes or frees is
    // passed over, as it already gets its own new entry.
    if (member != nullptr && !numbers.contains(member->container)) streams[member->container];
  }
  if (streams.empty()) return streams;
  for (const auto& [number, entry] : reader.entries()) {
    const auto* member = std::get_if<cos::XrefCompressed>(&entry);
    if (member == nullptr || numbers.contains(number)) continue;
    if (const auto found = streams.find(member->container); found != streams.end())
      found->second.push_back(number);
  }
  return streams;
}

// Describes each object stream that loses a member anew: its other members packed into
// a stream of the same number when the update is a cross-reference stream, else written
// on their own; a stream left with no member is freed. A stream whose members cannot
// all be read is left as it was.
std::expected<void, SaveError> rewrite_losing_streams(
    const cos::ObjectStore& store, HashingWriter& writer, XrefEntries& entries,
    const std::set<std::uint32_t>& numbers, const MappingContext& plain, EncryptionContext* encryption) {
  const cos::Reader& reader = store.reader();
  // The map is built once before the loop starts, so the entries added inside it do not change
  // which streams are visited.
  for (const auto& [container, kept] : streams_losing_members(reader, entries, numbers)) {
    const std::uint16_t generation = base_generation(reader, container);
    if (kept.empty()) {
      // A freed number's generation goes up by one for its next use, 0 to 1 for example, and stops
      // at 65535, the highest a cross-reference entry allows.
      entries[container] = XrefEntry::free(generation == 65535 ? 65535 : static_cast<std::uint16_t>(generation + 1), 0);
      continue;
    }
    std::vector<ObjectStreamMember> members;
    members.reserve(kept.size());
    bool readable = true;
    cos::NestingGuard guard(reader);
    for (const std::uint32_t number : kept) {
      auto value = store.load_base_object(number);
      if (!value) {
        // Errors of this kind must reach the caller and end the save; any other unreadable member
        // only makes this one stream keep its base entry. Nothing has been written for the stream
        // yet at this point.
        if (value.error().always_reaches_caller()) return std::unexpected(SaveError(std::move(value.error())));
        readable = false;
        break;
      }
      members.push_back({number, *value ? std::move(*value) : std::make_shared<const Object>()});
    }
    if (!readable) continue;
    // A classic table cannot list compressed objects, and a stream object may not sit inside an
    // object stream, so either case sends the members out on their own.
    const bool packed = reader.xref().newest_stream && members.size() <= 65536 &&
                        std::none_of(members.begin(), members.end(),
                                     [](const ObjectStreamMember& m) { return m.value->is_stream(); });
    if (!packed) {
      for (const ObjectStreamMember& member : members) {
        // The position is taken before the object is written, because the entry must hold the
        // offset where the object starts. The members get generation 0, as they had in the stream.
        // With all of them listed on their own, the old container can keep its base entry.
        entries[member.number] = XrefEntry::in_use(0, writer.position());
        OSMIRA_TRY_VOID(seal_object(writer, member.number, 0, *member.value, plain, encryption, store));
      }
      continue;
    }
    OSMIRA_TRY(BuiltObjectStream built, write_object_stream(container, members, plain));
    // These entries replace the members' old places in the base, since the new stream may order
    // them differently. The container keeps its number and generation but gets a new offset.
    for (const auto& [number, entry] : built.entries) entries[number] = entry;
    entries[container] = XrefEntry::in_use(generation, writer.position());
    OSMIRA_TRY_VOID(seal_object(writer, container, generation, Object(std::move(built.stream)), plain, encryption, store));
  }
  return {};
}

// Borrows everything for the length of one call. A null encryption means the objects are written
// unencrypted.
struct UpdateInput {
  const cos::ObjectStore& store;
  const SignatureEdits& edits;
  EncryptionContext* encryption;
  const SaveOptions& options;
};

// The section that follows the base, and what it freed.
struct Update {
  Bytes bytes;
  bool freed = false;
  bool freed_past_undo = false;
  std::optional<SignaturePlaceholders> signature;
};

// The section that follows the base: changed objects, cross-reference data, trailer.
std::expected<Update, SaveError> incremental_update(const UpdateInput& in) {
  const cos::ObjectStore& store = in.store;
  const cos::Reader& reader = store.reader();
  const std::uint64_t base_length = reader.source()->source().length();
  OSMIRA_TRY(BaseHash hashed, base_hash(reader.source()));

  Bytes update;
  // Starting from the base's hash state makes the ID depend on the whole file, and starting at the
  // base's length makes position() an offset in the whole file: after a base of 10000 bytes the
  // first write is at 10000.
  HashingWriter writer(update, std::move(hashed.state), base_length);
  if (base_length > 0) {
    OSMIRA_TRY(const char last, last_base_byte(*reader.source()));
    // Keeps the first new object from running on from the base's last line. The added byte goes
    // through the writer, so it counts in both offsets and hash.
    if (last != '\n' && last != '\r') writer.write("\n");
  }

  // A set, so a number with both a slot and an edit is written once, and objects go out in
  // ascending order.
  std::set<std::uint32_t> numbers;
  for (const std::uint32_t number : store.state().slot_numbers()) numbers.insert(number);
  for (const auto& [number, value] : in.edits.objects) numbers.insert(number);

  const MappingContext plain{ReferenceMapping::identity(), reader.limits().max_nesting_depth,
                             nullptr};
  XrefEntries entries;
  bool freed = false;
  bool freed_past_undo = false;
  std::optional<SignaturePlaceholders> signature;
  for (const std::uint32_t number : numbers) {
    const Object* value = nullptr;
    // A signature edit wins over the session's slot for the same number. A number with neither an
    // edit nor a value in its slot is left null and is freed below.
    if (const auto edit = in.edits.objects.find(number); edit != in.edits.objects.end()) {
      value = &edit->second;
    } else if (const cos::OverlaySlot* slot = store.state().slot(number);
               slot != nullptr && slot->kind() != cos::OverlaySlot::Kind::Deleted) {
      value = slot->value().get();
    }
    const std::uint16_t generation = base_generation(reader, number);
    if (value == nullptr) {
      entries[number] =
          XrefEntry::free(generation == 65535 ? 65535 : static_cast<std::uint16_t>(generation + 1), 0);
      freed = true;
      // Raised when a freed object already had a generation above 0 in the base, and reported to
      // the caller through the save's output.
      freed_past_undo = freed_past_undo || generation != 0;
      continue;
    }
    entries[number] = XrefEntry::in_use(generation, writer.position());
    // The signature's value object is written by its own function, which reports where its
    // placeholders landed so that they can be filled in after the save.
    if (in.options.signature_value == number) {
      OSMIRA_TRY(signature, seal_signature_value(writer, number, generation, *value, plain, in.encryption, store));
      continue;
    }
    OSMIRA_TRY_VOID(seal_object(writer, number, generation, *value, plain, in.encryption, store));
  }
  // Runs after the loop because it needs the complete list of freed numbers. Without a freed
  // number no stream can lose a member.
  if (freed) OSMIRA_TRY_VOID(rewrite_losing_streams(store, writer, entries, numbers, plain, in.encryption));
  // A number the session handed out and took back never reached a file. Listed as free,
  // it stays one that an undo of a step before this save can fill again once the saved
  // file is the base; left out, the base would know nothing of it.
  bool unused = false;
  if (const auto next = store.state().next_number()) {
    const std::uint64_t end = std::min<std::uint64_t>(*next, std::numeric_limits<std::uint32_t>::max());
    // With a base size of 50 and a next number of 53, and 51 written by this update, 50 and 52 are
    // listed as free with generation 0.
    for (std::uint64_t number = store.base_size(); number < end; ++number) {
      const auto n = static_cast<std::uint32_t>(number);
      if (numbers.contains(n) || reader.entry(n) != nullptr) continue;
      entries[n] = XrefEntry::free(0, 0);
      unused = true;
    }
  }

  // The size is one more than the highest object number, so it takes the largest claim of each
  // source. Base size 50, next number 53 and a trailer Size of 48 give 53; writing object 60
  // raises that to 61.
  std::uint64_t size = std::max<std::uint64_t>(store.base_size(),
                                               store.state().next_number().value_or(0));
  if (reader.highest_number()) size = std::max<std::uint64_t>(size, std::uint64_t{*reader.highest_number()} + 1);
  if (const auto trailer_size = syntax::dict_get_int(reader.trailer(), "Size");
      trailer_size && *trailer_size > 0)
    size = std::max(size, static_cast<std::uint64_t>(*trailer_size));
  size = std::max<std::uint64_t>(size, numbers.empty() ? 1 : std::uint64_t{*numbers.rbegin()} + 1);

  const Dictionary& start = in.edits.trailer ? *in.edits.trailer : store.trailer();
  OSMIRA_TRY(const auto first_id, kept_first_id(store, start, in.encryption));
  // Reads startxref without a test: write_save has already turned away a base that has none.
  const std::int64_t prev = static_cast<std::int64_t>(std::min(*reader.startxref(), max_int64));

  // The update uses the same form of cross-reference data as the base's newest section.
  if (reader.xref().newest_stream) {
    if (size >= std::numeric_limits<std::uint32_t>::max() || size > reader.limits().max_object_number)
      return std::unexpected(update_numbers_exhausted());
    // The cross-reference stream is an object itself and takes the first number past the size.
    // With a size of 53 it becomes object 53 and Size is written as 54, which is why the limit is
    // checked before the number is taken.
    const auto own = static_cast<std::uint32_t>(size);
    const std::uint64_t offset = writer.position();
    // Entered before the rows are built, so that the stream lists itself.
    entries[own] = XrefEntry::in_use(0, offset);
    if (freed || unused) link_free_entries(entries, reader.free_head());
    XrefStreamData data = xref_stream_data(entries);
    // The ID sits in this stream's own dictionary and cannot be part of the hash it comes from.
    // Only the rows are hashed, and the finished object is written past the hash.
    writer.hash_only(data.rows);
    syntax::dict_set_object(data.dict, "Size", Object(static_cast<std::int64_t>(size + 1)));
    copy_trailer_entries(start, data.dict, false);
    // ID and Prev are set after the copying, so the values of this update stand rather than those
    // of the starting trailer.
    syntax::dict_set_object(data.dict, "ID", document_id(first_id, writer.hash()));
    syntax::dict_set_object(data.dict, "Prev", Object(prev));
    writer.write_unhashed(write_xref_stream_object(own, std::move(data.dict), data.rows));
    writer.write_unhashed("startxref\n" + decimal_text(offset) + "\n%%EOF\n");
  } else {
    if (size > max_int64) return std::unexpected(update_numbers_exhausted());
    // A table is linked whether or not anything was freed, while the stream form above does so
    // only when it has free entries to add.
    link_free_entries(entries, reader.free_head());
    const std::uint64_t offset = writer.position();
    OSMIRA_TRY(const Bytes table, write_xref_section(entries, in.options.xref_eol_space));
    // The table is hashed before the ID is made; the trailer, which holds the ID, is written
    // unhashed.
    writer.write(table);
    Dictionary trailer;
    // Reserves the first place for Size when the starting trailer has none. Its real value is set
    // after the copying.
    if (!syntax::dict_contains(start, "Size")) trailer.push_back({syntax::new_name("Size"), Object()});
    copy_trailer_entries(start, trailer, true);
    syntax::dict_set_object(trailer, "Size", Object(static_cast<std::int64_t>(size)));
    syntax::dict_set_object(trailer, "ID", document_id(first_id, writer.hash()));
    syntax::dict_set_object(trailer, "Prev", Object(prev));
    Bytes closing = "trailer\n";
    syntax::object_cos_write(Object(std::move(trailer)), closing);
    closing += "\nstartxref\n" + decimal_text(offset) + "\n%%EOF\n";
    writer.write_unhashed(closing);
  }
  return Update{std::move(update), freed, freed_past_undo, signature};
}

std::shared_ptr<const EncryptionContext> shared_context(std::optional<EncryptionContext> context) {
  if (!context) return nullptr;
  return std::make_shared<const EncryptionContext>(std::move(*context));
}

}  // namespace

std::expected<SignatureEdits, SaveError> signature_invalidation_edits(
    const cos::ObjectStore& store, const SignatureAnalysis& analysis,
    const std::vector<SignatureSummary>& would_invalidate) {
  // Returns before any object is loaded when no signature is affected.
  if (would_invalidate.empty()) return SignatureEdits{};
  std::vector<const SignatureEntry*> selected;
  for (const SignatureEntry& entry : analysis.signatures)
    if (std::find(would_invalidate.begin(), would_invalidate.end(), entry.info.summary()) !=
        would_invalidate.end())
      selected.push_back(&entry);

  EditWorkspace work(store);
  // Removing V leaves the field in the document without a signature value. A signature with no
  // known field is passed over, and a field that has no V is not marked as changed.
  for (const SignatureEntry* entry : selected) {
    if (!entry->field) continue;
    OSMIRA_TRY(const auto reached, work.reach(*entry->field));
    if (reached.second != nullptr && syntax::dict_remove(*reached.second, "V"))
      reached.first->changed = true;
  }
  if (analysis.perms) {
    OSMIRA_TRY(const auto perms, work.reach(analysis.perms->perms));
    if (perms.second != nullptr) {
      // Remembered so that a Perms dictionary that was empty from the start is left alone; only
      // one emptied here is taken out of the catalog.
      const bool had_entries = !perms.second->empty();
      for (const char* key : {"DocMDP", "UR3", "UR"}) {
        const Object* value = syntax::dict_get(*perms.second, key);
        if (value == nullptr) continue;
        // An entry goes only if it equals the value of a selected signature, so permissions that
        // rest on other signatures stay.
        const bool points_at_selected =
            std::any_of(selected.begin(), selected.end(),
                        [&](const SignatureEntry* entry) { return entry->value == *value; });
        if (!points_at_selected) continue;
        syntax::dict_remove(*perms.second, key);
        perms.first->changed = true;
      }
      if (had_entries && perms.second->empty()) {
        // When Perms lies directly in the catalog, both paths reach the same working copy and this
        // removal destroys the dictionary perms points to, so perms.second must not be used after
        // it. When Perms is an object of its own, it is still written, now empty.
        OSMIRA_TRY(const auto catalog, work.reach(analysis.perms->catalog));
        if (catalog.second != nullptr && syntax::dict_remove(*catalog.second, "Perms"))
          catalog.first->changed = true;
      }
    }
  }
  return std::move(work).finish();
}

std::expected<SaveOutput, SaveError> write_save(const SaveSubject& subject, Bytes& sink,
                                                const SaveOptions& options,
                                                const SaveAnalysis& analysis,
                                                const SavePlan& plan) {
  const cos::ObjectStore& store = subject.store;
  const cos::Reader& reader = store.reader();
  OSMIRA_TRY(SignatureEdits edits,
             signature_invalidation_edits(store, analysis.signature_analysis, plan.would_invalidate));

  if (plan.full_rewrite) {
    OSMIRA_TRY(auto encryption, write_encrypt_dict(store, options, subject.new_security));
    SaveOptions copied = options;
    // The context goes to the rewrite; the copy left here is what the output was
    // written with, for the reading of the saved file.
    std::optional<EncryptionContext> kept;
    // The copy must be made before the context is moved into the rewrite. The generated owner
    // password is left out here and filled in from the rewrite's result below.
    if (encryption) {
      kept.emplace();
      kept->handler = encryption->handler;
      kept->encrypt_dict = encryption->encrypt_dict;
      kept->is_new = encryption->is_new;
    }
    OSMIRA_TRY(FullRewriteOutput written,
               full_rewrite(FullRewriteRequest{store, std::move(edits.objects),
                                               std::move(edits.trailer), std::move(encryption),
                                               std::move(copied)},
                            sink));
    SaveOutput output;
    output.mode = SaveMode::FullRewrite;
    output.renumbering = std::move(written.renumbering);
    output.generated_owner_password = std::move(written.generated_owner_password);
    output.len = written.len;
    output.encryption_removed = written.encryption_removed;
    output.encrypted = written.encrypted;
    output.signature = written.signature;
    if (kept) {
      kept->generated_owner_password = output.generated_owner_password;
      output.encryption = shared_context(std::move(kept));
    }
    return output;
  }

  // Signature edits count as changes even when the session itself changed nothing.
  const bool changes = store_has_changes(store) || !edits.empty();
  const std::uint64_t base_length = reader.source()->source().length();
  // The sink must be empty, or hold exactly as many bytes as the base when the caller has put the
  // base there itself. For a base of 10000 bytes with skip_base_copy, 0 and 10000 are accepted and
  // anything else is refused.
  if (!sink.empty() && !(options.skip_base_copy && sink.size() == base_length))
    return std::unexpected(SaveError(SinkError{SinkError::NotEmpty{sink.size()}}));
  // An update appended to the base keeps the base's encryption: a pending change of
  // it, either way, can only be carried out by a rewrite.
  if ((reader.security() && options.remove_encryption) ||
      subject.protection != ProtectionChange::None) {
    return std::unexpected(SaveError(SaveError::RequiresRewrite{
        {static_cast<std::uint8_t>(RewriteReason::EncryptionChange)}}));
  }

  SaveOutput output;
  output.mode = SaveMode::Incremental;
  output.encrypted = reader.security().has_value();
  // Nothing to append, so the output is the base byte for byte. When the base copy is skipped as
  // well, the sink is not touched.
  if (!changes) {
    if (!options.skip_base_copy) {
      Bytes copy;
      // Gathers into a local buffer first, so that a read failing midway leaves no partial file in
      // the sink.
      OSMIRA_TRY_VOID(read_base_bytes(*reader.source(),
                                      [&copy](syntax::BytesView bytes) { copy.append(bytes); }));
      sink.append(copy);
      output.len = copy.size();
    }
    return output;
  }
  // A repaired base has no usable startxref for the update's Prev to point at. The test comes
  // after the unchanged case, so such a file can still be copied as it is.
  if (!reader.startxref()) return std::unexpected(SaveError(cos::ReadError::repaired_base()));

  OSMIRA_TRY(auto encryption, write_encrypt_dict(store, options, nullptr));
  OSMIRA_TRY(auto update,
             incremental_update({store, edits, encryption ? &*encryption : nullptr, options}));
  // Stays empty when the base copy is skipped, and then the append and the length below cover the
  // update alone.
  Bytes base;
  if (!options.skip_base_copy) {
    OSMIRA_TRY_VOID(read_base_bytes(*reader.source(),
                                    [&base](syntax::BytesView bytes) { base.append(bytes); }));
  }
  try {
    // Getting all the room first means that running out of memory happens here, before any byte is
    // added to the sink.
    sink.reserve(sink.size() + base.size() + update.bytes.size());
    sink.append(base);
    sink.append(update.bytes);
  } catch (const std::bad_alloc&) {
    return std::unexpected(SaveError(SinkError{SinkError::Failed{"out of memory"}}));
  }
  // Counts what this call appended, not what the sink held before. A base of 10000 and an update
  // of 700 give 10700, or 700 when the base copy is skipped.
  output.len = saturating_add(base.size(), update.bytes.size());
  output.objects_freed = update.freed;
  output.freed_past_undo = update.freed_past_undo;
  output.signature = update.signature;
  output.encryption = shared_context(std::move(encryption));
  return output;
}

}  // namespace osmirapdf::save
