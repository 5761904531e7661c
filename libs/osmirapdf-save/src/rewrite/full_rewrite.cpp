/*
 * Writes a complete new PDF into an empty sink, holding the objects the trailer still reaches. A
 * first pass walks the references and records the live numbers; from them the numbers of object
 * streams, encryption dictionary and cross-reference stream are fixed before the first byte,
 * because references and encryption depend on them. A second pass loads each value again and
 * either seals it at once or hands it to ObjectStreamPipeline. The finished object streams follow
 * the plain objects, then come the encryption dictionary and the cross-reference data. The hash
 * kept while writing feeds the document ID.
 */
#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/save/full_rewrite.hpp"
#include "osmirapdf/save/id.hpp"
#include "osmirapdf/save/object_stream.hpp"
#include "osmirapdf/save/seal.hpp"
#include "osmirapdf/save/xref.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/scope_guard.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::save {

using syntax::Bytes;
using syntax::BytesView;
using syntax::Dictionary;
using syntax::Object;
using syntax::ObjectId;

namespace {

// One past the largest 32-bit object number; `take` must stay below it for its cast to be exact.
constexpr std::uint64_t numbers_end = std::uint64_t{1} << 32;

SaveError numbers_exhausted() {
  return cos::ReadError::invalid_structure(
      "full rewrite", "object numbers exhausted (Limits::max_object_number)");
}

// The number's generation now: 0 for an object the store created, none for a deleted
// one or a number the base leaves free, else the base entry's.
std::optional<std::uint16_t> current_generation(const cos::ObjectStore& store,
                                                std::uint32_t number) {
  // The overlay is asked before the base. A slot that is neither created nor deleted falls
  // through, so an edited object keeps its base generation.
  if (const cos::OverlaySlot* slot = store.state().slot(number)) {
    if (slot->kind() == cos::OverlaySlot::Kind::Created) return 0;
    if (slot->kind() == cos::OverlaySlot::Kind::Deleted) return std::nullopt;
  }
  const auto& entries = store.reader().entries();
  const auto found = entries.find(number);
  if (found == entries.end()) return std::nullopt;
  if (const auto* in_use = std::get_if<cos::XrefInUse>(&found->second)) return in_use->generation;
  // Objects inside object streams have generation 0 by definition of the format.
  if (std::holds_alternative<cos::XrefCompressed>(found->second)) return 0;
  return std::nullopt;
}

// "major.minor" from the base header; 1.7 when it does not read as two numbers.
std::pair<unsigned, unsigned> header_version(const std::optional<std::string>& text) {
  constexpr std::pair<unsigned, unsigned> fallback{1, 7};
  if (!text) return fallback;
  const std::size_t dot = text->find('.');
  if (dot == std::string::npos) return fallback;
  // One half of the version, accepted from 0 to 255. "1.4" gives 1 and 4, while "1." has an empty
  // half and makes the whole version fall back to 1.7.
  const auto part = [](std::string_view digits) -> std::optional<unsigned> {
    if (digits.empty() || digits.front() == '-') return std::nullopt;
    const auto value = syntax::read_uint64(digits);
    if (!value || *value > 255) return std::nullopt;
    return static_cast<unsigned>(*value);
  };
  const auto major = part(std::string_view(*text).substr(0, dot));
  const auto minor = part(std::string_view(*text).substr(dot + 1));
  if (!major || !minor) return fallback;
  return {*major, *minor};
}

// Good for values below 2^63, since the number writer takes a signed integer.
Bytes decimal(std::uint64_t value) {
  return syntax::write_int64(static_cast<std::int64_t>(value));
}

// Object streams written and deflated by a few threads while the rewrite reads on.
// At most a few wait for a thread, so the values, texts and deflate states they hold
// stay few. The results, errors and exceptions included, are those of building them
// one after the other, in the order they went in. A stream reads only its members and
// the mapping, except where crypt filters are resolved through the document, whose
// store serves one thread: then each is built here.
class ObjectStreamPipeline {
 public:
  using Built = std::expected<BuiltObjectStream, SaveError>;

  ObjectStreamPipeline(const MappingContext& mapping, std::size_t streams) : mapping_(mapping) {
    // The count includes the calling thread, which is why the loop starts at 1: 16 cores and 5
    // streams give 5, so 4 workers. hardware_concurrency may return 0, hence the lower bound of 1.
    const std::size_t threads = std::min<std::size_t>(
        {std::max(1u, std::thread::hardware_concurrency()), streams, std::size_t{8}});
    // With no workers, submit builds each stream on the calling thread.
    if (mapping.crypt_source != nullptr || threads < 2) return;
    for (std::size_t t = 1; t < threads; ++t) {
      try {
        workers_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;  // fewer threads do the same work
      }
    }
  }
  // The workers capture `this`, so the pipeline must stay at one address.
  ObjectStreamPipeline(const ObjectStreamPipeline&) = delete;
  ObjectStreamPipeline& operator=(const ObjectStreamPipeline&) = delete;
  // Also runs when full_rewrite returns early; after finish the workers are gone already and the
  // second stop does nothing more.
  ~ObjectStreamPipeline() { stop(); }

  void submit(std::uint32_t stream_number, std::vector<ObjectStreamMember> members) {
    // Here an exception leaves submit directly, so thrown_ stays empty.
    if (workers_.empty()) {
      built_.emplace_back(write_object_stream(stream_number, members, mapping_));
      return;
    }
    std::unique_lock lock(mutex_);
    // Holds the caller back while the queue is full: 4 workers allow 8 waiting jobs, besides those
    // being built.
    room_.wait(lock, [&] { return waiting_.size() < 2 * workers_.size(); });
    // The index is the slot added just below under the same lock, so results keep the order of
    // submission whichever worker finishes first.
    waiting_.push_back({built_.size(), stream_number, std::move(members)});
    built_.emplace_back();
    thrown_.emplace_back();
    work_.notify_one();
  }

  // Uses the pipeline up. Once stop has joined the workers, the results can be read without the
  // lock, and the earliest submission that threw decides which exception is rethrown.
  std::vector<Built> finish() && {
    stop();
    for (const std::exception_ptr& thrown : thrown_)
      if (thrown) std::rethrow_exception(thrown);
    std::vector<Built> done;
    done.reserve(built_.size());
    // Each slot holds a value here: stop lets the queue drain, and a slot left empty by an
    // exception has already caused the rethrow above.
    for (std::optional<Built>& built : built_) done.push_back(std::move(*built));
    return done;
  }

 private:
  struct Job {
    // Slot in built_ and thrown_ that receives the outcome.
    std::size_t index = 0;
    std::uint32_t stream_number = 0;
    std::vector<ObjectStreamMember> members;
  };

  // The lock is held except while a stream is being built.
  void work() {
    std::unique_lock lock(mutex_);
    while (true) {
      work_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
      // An empty queue after the wait means stopping_ is set. Jobs still waiting at that time are
      // taken first, so none is lost.
      if (waiting_.empty()) return;
      Job job = std::move(waiting_.front());
      waiting_.pop_front();
      room_.notify_one();
      // Building without the lock is what lets the workers run side by side; they share just the
      // mapping, which they do not change.
      lock.unlock();
      std::optional<Built> built;
      std::exception_ptr thrown;
      // An exception that left the thread's function would end the process, so it is kept for
      // finish to rethrow.
      try {
        built.emplace(write_object_stream(job.stream_number, job.members, mapping_));
      } catch (...) {
        thrown = std::current_exception();
      }
      // Lets go of the member values before waiting for the lock again, to keep memory low.
      job.members.clear();
      lock.lock();
      built_[job.index] = std::move(built);
      thrown_[job.index] = thrown;
    }
  }

  // Lets the threads build what waits, and joins them.
  void stop() {
    {
      // The flag is set under the mutex, or a worker that has just tested it and is about to sleep
      // could miss the wake-up and never be joined.
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    // Destroying a jthread joins it, so this returns after the last job is done.
    workers_.clear();
  }

  // Held by reference: the mapping has to outlive the pipeline and its workers.
  const MappingContext& mapping_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable room_;
  std::deque<Job> waiting_;
  // One slot per submission, in order; an empty one is still being built or ended in an exception.
  std::deque<std::optional<Built>> built_;
  std::deque<std::exception_ptr> thrown_;
  bool stopping_ = false;
  std::vector<std::jthread> workers_;  // last, so they are joined before the rest goes
};

// The value a live number is written with: the signature edit's, else the stored one.
// What the repair could not read back (an object cut off at the end of a truncated
// file) is null to every reader of the document, and so in its copy.
std::expected<syntax::SharedObject, SaveError> live_value(
    const cos::ObjectStore& store, const std::map<std::uint32_t, Object>& edits, std::uint32_t number) {
  // Edits are looked up first, and both passes of the rewrite come through here, so they see the
  // same edited value.
  if (const auto edit = edits.find(number); edit != edits.end())
    return std::make_shared<const Object>(edit->second);
  const cos::Reader& reader = store.reader();
  cos::NestingGuard guard(reader);
  auto loaded = store.load_base_object(number);
  // Just a syntax error in a repaired file is forgiven. Any other failure stops the save rather
  // than silently replacing an object with null.
  if (!loaded && !(reader.repaired() && loaded.error().kind() == cos::ReadError::Kind::Syntax))
    return std::unexpected(std::move(loaded).error());
  if (loaded && *loaded) return std::move(*loaded);
  return std::make_shared<const Object>();
}

// Every object the trailer reaches at the generation its number has now, found
// depth first; each value is let go once its references are taken.
std::expected<LiveNumbers, SaveError> reach_live_numbers(const cos::ObjectStore& store,
                                                         const std::map<std::uint32_t, Object>& edits,
                                                         const Dictionary& trailer,
                                                         std::uint64_t depth_limit) {
  std::vector<ObjectId> worklist;
  for (const syntax::DictEntry& entry : trailer) {
    const BytesView key = entry.key.bytes();
    // The skipped keys are written afresh, so objects reached solely through them, such as the old
    // encryption dictionary, are not copied.
    if (is_dropped_trailer_key(key) || key == "ID" || key == "Encrypt") continue;
    OSMIRA_TRY_VOID(collect_references(entry.value, depth_limit, worklist));
  }
  std::unordered_set<std::uint32_t> reached;
  std::vector<LiveNumbers::Entry> found;
  while (!worklist.empty()) {
    const ObjectId id = worklist.back();
    worklist.pop_back();
    // The worklist may hold a number many times, and objects may refer to each other in circles;
    // this test ends both.
    if (reached.contains(id.number)) continue;
    // A deleted or free number has no generation and differs from any id. With object 5 now at
    // generation 1, a reference to 5 0 is left out and later maps to null.
    if (current_generation(store, id.number) != id.generation) continue;  // dangling
    OSMIRA_TRY(const syntax::SharedObject value, live_value(store, edits, id.number));
    OSMIRA_TRY_VOID(collect_references(*value, depth_limit, worklist));
    reached.insert(id.number);
    // The stream flag is kept so that numbering and packing can be settled without loading the
    // value again.
    found.push_back({id.number, id.generation, value->is_stream()});
  }
  return LiveNumbers(std::move(found));
}

}  // namespace

bool is_dropped_trailer_key(std::string_view key) {
  // Keys that describe the old cross-reference section or the stream that held it, not the
  // document.
  static constexpr std::array<std::string_view, 13> dropped = {
      "Size", "Prev", "Type", "W", "Index", "Filter", "DecodeParms",
      "Length", "XRefStm", "F", "FFilter", "FDecodeParms", "DL"};
  return std::find(dropped.begin(), dropped.end(), key) != dropped.end();
}

// Walks the value with its own stack instead of recursion, so deep nesting cannot exhaust the call
// stack. References are appended as found, repeats included, and are not followed. With a limit of
// 1, a flat array passes, but an array inside it sits at depth 1 and fails.
std::expected<void, cos::ReadError> collect_references(const Object& value,
                                                       std::uint64_t depth_limit,
                                                       std::vector<ObjectId>& out) {
  std::vector<std::pair<const Object*, std::uint64_t>> stack{{&value, 0}};
  while (!stack.empty()) {
    const auto [item, depth] = stack.back();
    stack.pop_back();
    const bool nests = item->is_array() || item->is_dictionary() || item->is_stream();
    if (nests && depth >= depth_limit)
      return std::unexpected(cos::ReadError::limit_exceeded(syntax::LimitKind::MaxNestingDepth));
    if (const syntax::Array* array = item->as_array()) {
      for (const Object& element : *array) stack.emplace_back(&element, depth + 1);
    } else if (const Dictionary* dict = item->as_dictionary()) {
      for (const syntax::DictEntry& entry : *dict) stack.emplace_back(&entry.value, depth + 1);
    } else if (const syntax::Stream* stream = item->as_stream()) {
      // The length is written directly, so a separate length object stays unreached.
      for (const syntax::DictEntry& entry : stream->dict())
        if (entry.key != BytesView("Length")) stack.emplace_back(&entry.value, depth + 1);
    } else if (const ObjectId* ref = item->as_reference()) {
      out.push_back(*ref);
    }
  }
  return {};
}

std::expected<FullRewriteOutput, SaveError> full_rewrite(FullRewriteRequest request,
                                                         Bytes& sink) {
  // Positions in the writer become file offsets, and a failure clears the sink, so earlier content
  // would give wrong offsets or be lost.
  if (!sink.empty())
    return std::unexpected(SaveError(SinkError{SinkError::NotEmpty{sink.size()}}));
  const cos::ObjectStore& store = request.document;
  const cos::Reader& reader = store.reader();
  const cos::Limits& limits = reader.limits();
  const SaveOptions& options = request.options;
  const std::uint64_t depth_limit = limits.max_nesting_depth;

  std::optional<EncryptionContext> encryption = std::move(request.encryption);
  if (!encryption) {
    // The result may still be empty, in which case the output is written in the clear.
    OSMIRA_TRY(encryption, write_encrypt_dict(store, options, nullptr));
  }
  // Crypt filters refer to the base's encryption, so they go when the output is unencrypted or
  // newly encrypted, and stay when the existing encryption is carried on.
  const bool strip_crypt = reader.security() && (!encryption || encryption->is_new);

  const Dictionary& old_trailer =
      request.edited_trailer ? *request.edited_trailer : store.trailer();

  OSMIRA_TRY(const LiveNumbers live,
             reach_live_numbers(store, request.signature_edits, old_trailer, depth_limit));

  // Numbering, and in keep-numbers mode the free entries of vanished base objects.
  XrefEntries entries;
  std::uint64_t highest = 0;
  if (options.renumber_objects) {
    // Renumbered objects take 1 to n without gaps, so the count is also the highest number.
    highest = live.size();
  } else {
    // LiveNumbers is sorted by number, so the last entry has the highest.
    if (!live.empty()) highest = live.back().number;
    for (const auto& [number, entry] : reader.entries()) {
      if (live.find(number) != nullptr) continue;
      if (const auto* in_use = std::get_if<cos::XrefInUse>(&entry)) {
        // Freeing a number raises its generation, so that old references to it cannot match a
        // later object: 0 becomes 1, and 65535 stays as the largest the format allows.
        const std::uint16_t generation =
            in_use->generation == 65535 ? 65535 : static_cast<std::uint16_t>(in_use->generation + 1);
        entries.emplace(number, XrefEntry::free(generation, 0));
      } else if (std::holds_alternative<cos::XrefCompressed>(entry)) {
        entries.emplace(number, XrefEntry::free(1, 0));
      } else {
        continue;
      }
      // Freed numbers count as taken, which keeps the new streams and dictionaries from landing on
      // them. Entries the base already leaves free are skipped above and do not raise the limit.
      highest = std::max<std::uint64_t>(highest, number);
    }
  }
  const auto output_id = [&](const LiveNumbers::Entry& object) {
    return options.renumber_objects ? ObjectId{static_cast<std::uint32_t>(live.rank(object) + 1), 0}
                                    : ObjectId{object.number, object.generation};
  };
  // A signature value's placeholders are patched in the written file, so it stays out
  // of the compressed object streams.
  const auto packs = [&](const LiveNumbers::Entry& object) {
    // The format allows neither streams nor objects with a nonzero generation inside an object
    // stream. The test serves both the count and the write loop, and must answer the same each
    // time or the reserved stream numbers will not fit.
    return !options.classic_xref && !object.stream && output_id(object).generation == 0 &&
           options.signature_value != object.number;
  };

  const auto eligible = static_cast<std::size_t>(std::ranges::count_if(live, packs));
  // Rounds up: with a chunk of 100, 250 eligible objects would need 3 streams, and none eligible
  // gives 0.
  const std::size_t stream_count = (eligible + object_stream_chunk - 1) / object_stream_chunk;

  std::uint64_t next = highest + 1;
  // Hands out the numbers after the highest one in use, and nothing once the 32-bit range or the
  // reader's limit is passed.
  const auto take = [&]() -> std::optional<std::uint32_t> {
    if (next >= numbers_end || next > limits.max_object_number) return std::nullopt;
    return static_cast<std::uint32_t>(next++);
  };
  // Reserved before writing, because each packed object's entry names the stream that holds it.
  std::vector<std::uint32_t> stream_numbers;
  for (std::size_t i = 0; i < stream_count; ++i) {
    const auto number = take();
    if (!number) return std::unexpected(numbers_exhausted());
    stream_numbers.push_back(*number);
  }
  std::uint32_t encrypt_number = 0;
  if (encryption) {
    const auto number = take();
    if (!number) return std::unexpected(numbers_exhausted());
    encrypt_number = *number;
    // Only the output's own Encrypt object stays in the clear: a renumbered object
    // that lands on the base's old number must still be encrypted.
    encryption->handler.encrypt_is_ref = true;
    encryption->handler.encrypt_ref_number = encrypt_number;
  }
  std::uint32_t xref_number = 0;
  // Taken last, so the next number is the /Size. Ten renumbered objects, one object stream and
  // encryption use 11 for the stream, 12 for the dictionary and 13 here, giving a size of 14.
  if (!options.classic_xref) {
    const auto number = take();
    if (!number) return std::unexpected(numbers_exhausted());
    xref_number = *number;
  }
  if (next >= numbers_end) return std::unexpected(numbers_exhausted());
  const std::uint64_t size = next;

  OSMIRA_TRY(const auto first_id,
             kept_first_id(store, old_trailer, encryption ? &*encryption : nullptr));

  // Points into `live`, turns references into output numbers and makes dead ones null. The
  // document is passed along just when crypt filters have to be resolved, which also keeps the
  // pipeline on this thread.
  const MappingContext live_mapping{
      ReferenceMapping::live(live, options.renumber_objects),
      depth_limit, strip_crypt ? &store : nullptr};
  // For objects whose references are already output numbers: the built object streams and the
  // encryption dictionary. Mapping them a second time would send references to the wrong objects.
  const MappingContext identity_mapping{ReferenceMapping::identity(), depth_limit, nullptr};

  Dictionary trailer_entries;
  for (const syntax::DictEntry& entry : old_trailer) {
    const BytesView key = entry.key.bytes();
    if (is_dropped_trailer_key(key) || key == "ID" || key == "Encrypt") continue;
    // A repeated trailer key keeps its first value, as in map_value.
    if (syntax::dict_contains(trailer_entries, key)) continue;
    OSMIRA_TRY(Object mapped, map_value(entry.value, live_mapping, depth_limit));
    trailer_entries.push_back(syntax::DictEntry{entry.key, std::move(mapped)});
  }
  if (encryption) syntax::dict_set_ref(trailer_entries, "Encrypt", encrypt_number, 0);

  // From here on bytes go out; a failure leaves the sink as it was handed over.
  syntax::ScopeGuard discard([&sink] { sink.clear(); });
  HashingWriter writer(sink);
  auto [major, minor] = header_version(reader.header_version());
  // Object streams and cross-reference streams came with PDF 1.5, so a 1.4 header is raised to
  // 1.5, while 1.7 and 2.0 stay as they are.
  if (!options.classic_xref && (major == 0 || (major == 1 && minor < 5))) {
    major = 1;
    minor = 5;
  }
  // The second line is a comment with bytes above 127, the customary sign to other tools that the
  // file is binary.
  writer.write("%PDF-" + decimal(major) + "." + decimal(minor) + "\n\x25\xE2\xE3\xCF\xD3\n");

  // Each value is read again as it is written, and let go: only the object streams,
  // which follow every other object, are held until then, deflated.
  EncryptionContext* output_encryption = encryption ? &*encryption : nullptr;
  std::optional<SignaturePlaceholders> signature;
  ObjectStreamPipeline pipeline(live_mapping, stream_numbers.size());
  std::vector<ObjectStreamMember> filling;
  std::size_t streams_begun = 0;
  for (const LiveNumbers::Entry& object : live) {
    OSMIRA_TRY(syntax::SharedObject value, live_value(store, request.signature_edits, object.number));
    // The offsets, packing and numbers rest on the flag from the first pass, so a value that
    // changed its kind in between cannot be written.
    if (value->is_stream() != object.stream)
      return std::unexpected(cos::ReadError::invalid_structure("full rewrite", "object changed while written"));
    const ObjectId id = output_id(object);
    if (!packs(object)) {
      // The position is noted before the object is written, since the entry must point at its
      // first byte.
      entries[id.number] = XrefEntry::in_use(id.generation, writer.position());
      if (options.signature_value == object.number) {
        OSMIRA_TRY(signature, seal_signature_value(writer, id.number, id.generation, *value, live_mapping,
                                                   output_encryption, store));
        continue;
      }
      OSMIRA_TRY_VOID(seal_object(writer, id.number, id.generation, *value, live_mapping,
                                  output_encryption, store));
      continue;
    }
    filling.push_back({id.number, std::move(value)});
    if (filling.size() == object_stream_chunk) {
      // Chunks are submitted in the order their numbers were reserved, so result i belongs to
      // stream_numbers[i].
      pipeline.submit(stream_numbers.at(streams_begun++), std::move(filling));
      // Gives the moved-from vector a known empty state before it is filled again.
      filling = {};
    }
  }
  if (!filling.empty()) pipeline.submit(stream_numbers.at(streams_begun++), std::move(filling));

  // Waits for the last stream; an exception from a worker comes out here, and the guard then
  // clears the sink.
  std::vector<ObjectStreamPipeline::Built> streams = std::move(pipeline).finish();
  for (std::size_t i = 0; i < streams.size(); ++i) {
    // A stream that failed to build reports its error at its turn, so the first failure in order
    // is the one returned.
    OSMIRA_TRY(BuiltObjectStream built, std::move(streams[i]));
    for (const auto& [number, entry] : built.entries) entries[number] = entry;
    entries[stream_numbers[i]] = XrefEntry::in_use(0, writer.position());
    // The members were not encrypted one by one; the object stream is encrypted as a whole here.
    OSMIRA_TRY_VOID(seal_object(writer, stream_numbers[i], 0, Object(std::move(built.stream)),
                                identity_mapping, output_encryption, store));
  }
  if (encryption) {
    entries[encrypt_number] = XrefEntry::in_use(0, writer.position());
    // No encryption is passed: a reader needs this dictionary in plain form before it can decrypt
    // anything else.
    OSMIRA_TRY_VOID(seal_object(writer, encrypt_number, 0, Object(encryption->encrypt_dict),
                                identity_mapping, nullptr, store));
  }
  // Called when the in-use objects have their entries; the cross-reference stream adds its own
  // further down.
  link_free_entries(entries, 0);

  if (options.classic_xref) {
    const std::uint64_t xref_offset = writer.position();
    OSMIRA_TRY(const Bytes table,
               write_xref_section(entries, options.xref_eol_space));
    writer.write(table);
    Dictionary trailer;
    syntax::dict_set_object(trailer, "Size", Object(size));
    for (syntax::DictEntry& entry : trailer_entries) trailer.push_back(std::move(entry));
    // The hash is taken before the trailer is written, because the trailer contains the ID; the
    // rest goes out unhashed for the same reason.
    syntax::dict_set_object(trailer, "ID", document_id(first_id, writer.hash()));
    Bytes closing = "trailer\n";
    syntax::object_cos_write(Object(std::move(trailer)), closing);
    closing += "\nstartxref\n" + decimal(xref_offset) + "\n%%EOF\n";
    writer.write_unhashed(closing);
  } else {
    const std::uint64_t xref_offset = writer.position();
    // The cross-reference stream lists itself, so its entry has to exist before the rows are made.
    entries[xref_number] = XrefEntry::in_use(0, xref_offset);
    XrefStreamData data = xref_stream_data(entries);
    // The rows go into the hash ahead of being written, so the ID depends on them although the
    // object around them contains the ID.
    writer.hash_only(data.rows);
    syntax::dict_set_object(data.dict, "Size", Object(size));
    for (syntax::DictEntry& entry : trailer_entries) data.dict.push_back(std::move(entry));
    syntax::dict_set_object(data.dict, "ID", document_id(first_id, writer.hash()));
    writer.write_unhashed(write_xref_stream_object(xref_number, std::move(data.dict), data.rows));
    writer.write_unhashed("startxref\n" + decimal(xref_offset) + "\n%%EOF\n");
  }
  discard.disarm();

  FullRewriteOutput output;
  if (options.renumber_objects) {
    // Maps old numbers to new ones; left unset when the numbers were kept, so a caller can tell
    // the two modes apart.
    output.renumbering.emplace();
    for (const LiveNumbers::Entry& object : live)
      output.renumbering->emplace(object.number, output_id(object).number);
  }
  if (encryption && encryption->generated_owner_password)
    output.generated_owner_password = *encryption->generated_owner_password;
  output.len = writer.position();
  // True just when the base had security and the output has none; replaced encryption does not
  // count as removed.
  output.encryption_removed = strip_crypt && !encryption;
  output.encrypted = encryption.has_value();
  output.signature = signature;
  return output;
}

}  // namespace osmirapdf::save
