#pragma once

// The parsed base file of one open document: the merged cross-reference data, the
// trailer, the security state, the caches of loaded objects and object streams, and
// the warnings recorded while reading it. Used from the document's worker thread
// only: the caches, the warning sink and the nesting guard are single-threaded
// interior-mutable state, so readers take the Reader by const reference.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/derived_caches.hpp"
#include "osmirapdf/cos/limits.hpp"
#include "osmirapdf/cos/object_stream.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/security.hpp"
#include "osmirapdf/cos/warning_sink.hpp"
#include "osmirapdf/cos/xref.hpp"
#include "osmirapdf/cos/xref_index.hpp"
#include "osmirapdf/cos/store_state.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/syntax/parser.hpp"
#include "osmirapdf/syntax/secret_bytes.hpp"

namespace osmirapdf::cos {

// The merged cross-reference result: built from the section chain by the opener or by
// the repair scan, and held by the reader it builds.
struct XrefChain {
  syntax::Dictionary trailer;
  // File offsets of the sections read, newest first (empty after repair).
  std::vector<std::uint64_t> section_offsets;
  // Per section, in the same order: the numbers it lists as in use or compressed, and
  // the non-zero numbers it lists as free, ascending, within max_object_number.
  struct SectionNumbers {
    std::vector<std::uint32_t> used;
    std::vector<std::uint32_t> freed;
    friend bool operator==(const SectionNumbers&, const SectionNumbers&) = default;
  };
  std::vector<SectionNumbers> section_numbers;
  // /XRefStm offsets of hybrid files whose cross-reference stream failed to read.
  std::vector<std::uint64_t> ignored_xrefstm;
  std::optional<std::uint32_t> free_head;
  XrefEntries entries;
  std::uint64_t section_count = 0;
  // Numbers above max_object_number that sections listed; dropped.
  std::set<std::uint32_t> out_of_range;
  // The data came from the repair scan, not from the sections startxref led to.
  bool repaired = false;
  // After repair: the objects found whose /Type is /Page, ascending by number, for a
  // file whose page tree was lost with the damage.
  std::vector<syntax::ObjectId> found_pages;
  bool key_skipped = false;
  bool filter_chars_skipped = false;
  bool any_stream = false;
  bool newest_stream = false;
};

// What new_reader is told about the file besides its cross-reference data.
struct OpeningContext {
  std::optional<std::string> header_version;
  std::shared_ptr<SharedSource> source;
  Limits limits;
  bool strict = false;
};

// The objects loaded from the base file, by the slot of their entry in the reader's
// index. The array grows as objects come, never past the count of entries. The
// objects held are bounded by an estimate of their bytes: past the budget the least
// recently used are dropped and read again when next asked for. An object some
// reader still holds (a page, the catalog, a node of the page list) is pinned: dropping
// it would free nothing and a second load would hold it twice.
class ObjectCache {
 public:
  static constexpr std::size_t kDefaultBudget = std::size_t{16} << 20;

  ObjectCache() = default;
  explicit ObjectCache(std::size_t slots, std::size_t budget = kDefaultBudget)
      : slots_(slots), budget_(budget), limit_(budget) {}

  // Counts as a use: the object becomes the most recently used.
  const syntax::SharedObject* find(std::size_t slot);
  void insert_or_assign(std::size_t slot, syntax::SharedObject object);
  void erase(std::size_t slot);
  void clear();
  // The count of objects held.
  std::size_t size() const { return held_; }
  // The estimated bytes of the objects held.
  std::size_t bytes() const { return bytes_; }

 private:
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};
  struct Entry {
    syntax::SharedObject object;
    std::uint32_t bytes = 0;
    // Neighbours towards the most and the least recently used.
    std::uint32_t newer = kNone;
    std::uint32_t older = kNone;
  };
  void unlink(std::uint32_t slot);
  void link_newest(std::uint32_t slot);
  void shed();

  std::size_t slots_ = 0;
  std::size_t budget_ = kDefaultBudget;
  // Where shedding starts: the budget, or above it while pinned objects fill it.
  std::size_t limit_ = kDefaultBudget;
  std::size_t held_ = 0;
  std::size_t bytes_ = 0;
  std::uint32_t newest_ = kNone;
  std::uint32_t oldest_ = kNone;
  std::vector<Entry> objects_;
};

// The estimated bytes an object occupies with everything it owns.
std::size_t object_footprint(const syntax::Object& object);

// The readings a reader keeps for the libraries above. A copy of the reader starts
// without them: its store changes apart from the original's.
class KeptReadings {
 public:
  KeptReadings() = default;
  KeptReadings(const KeptReadings&) {}
  KeptReadings& operator=(const KeptReadings& other) {
    if (this != &other) caches_.clear();
    return *this;
  }
  KeptReadings(KeptReadings&&) noexcept = default;
  KeptReadings& operator=(KeptReadings&&) noexcept = default;
  ~KeptReadings() = default;

  template <class T>
  T& get() {
    return caches_.get<T>();
  }
  void clear() { caches_.clear(); }

 private:
  DerivedCaches caches_;
};

// Whether a load by number checks the generation asked for against the one the number
// has: a reference checks it (a mismatch reads as null), a walk over every number
// does not.
enum class GenerationCheck : bool { Off, On };

class Reader {
 public:
  // The base file's facts, fixed once new_reader has built the reader. The chain's
  // entries have moved into the index: xref().entries is empty.
  const XrefChain& xref() const { return chain_; }
  // The merged entries by ascending number.
  const XrefIndex& entries() const { return index_; }
  // The same entries, for lookups by number and slot.
  const XrefIndex& index() const { return index_; }
  // The entry of a number; null when no section lists it.
  const XrefEntry* entry(std::uint32_t number) const { return index_.entry(number); }
  const syntax::Dictionary& trailer() const { return chain_.trailer; }
  // The offset the file's startxref named; absent after repair.
  std::optional<std::uint64_t> startxref() const { return startxref_; }
  // The digits and dots after "%PDF-".
  const std::optional<std::string>& header_version() const { return context_.header_version; }
  // The largest object number in entries; absent when there are none.
  std::optional<std::uint32_t> highest_number() const {
    if (index_.empty()) return std::nullopt;
    return index_.rbegin()->first;
  }
  std::uint32_t free_head() const { return chain_.free_head.value_or(0); }
  bool repaired() const { return chain_.repaired; }
  const std::shared_ptr<SharedSource>& source() const { return context_.source; }
  const Limits& limits() const { return context_.limits; }
  bool strict() const { return context_.strict; }

  // Absent until the opener installs the security handler of an encrypted file.
  const std::optional<SecurityHandler>& security() const { return security_; }
  // The handler for the owner-password check, which marks it authenticated; null for
  // a file that is not encrypted.
  SecurityHandler* owner_check_security() { return security_ ? &*security_ : nullptr; }
  // Replaces the security state; objects loaded before it was known were not
  // decrypted, so both caches are emptied.
  void install_security(SecurityHandler handler);
  // The password the document was opened with; wiped on release.
  const std::optional<syntax::SecretBytes>& password() const { return password_; }
  void remember_password(const syntax::SecretBytes& password) { password_ = password; }

  // The edit overlay and its journal: loads consult it before the base file. Only
  // the ObjectStore changes it.
  StoreState store;

  // Single-threaded interior state.
  mutable WarningSink warnings;
  // The nesting guard of outermost operations and the decoding budget they share.
  mutable std::uint64_t nesting_depth = 0;
  mutable std::uint64_t budget = 0;
  mutable ObjectCache object_cache;
  mutable ObjectStreamCache object_stream_cache;
  // The parser's room between object reads.
  mutable syntax::Parser::Frames parse_room;
  // While a recording runs (kept_reading.hpp), every number a load asks for, whether
  // or not an object is there.
  mutable std::vector<std::uint32_t>* recorded_loads = nullptr;
  // Readings of the document that the libraries above keep between operations, each
  // checked against the store's revision before it answers.
  mutable KeptReadings kept;

 private:
  Reader(OpeningContext context, XrefChain chain, std::optional<std::uint64_t> startxref,
         WarningSink warnings);
  friend std::expected<Reader, ReadError> new_reader(OpeningContext, XrefChain,
                                                     std::optional<std::uint64_t>, WarningSink);

  OpeningContext context_;
  XrefChain chain_;
  XrefIndex index_;
  std::optional<std::uint64_t> startxref_;
  std::optional<SecurityHandler> security_;
  std::optional<syntax::SecretBytes> password_;
};

// Builds the reader from the merged cross-reference data and records the warnings
// that reading it left pending; in strict mode the first of them fails the build.
[[nodiscard]] std::expected<Reader, ReadError> new_reader(OpeningContext context, XrefChain chain,
                                            std::optional<std::uint64_t> startxref,
                                            WarningSink warnings);

// Records a warning through the reader's sink under its cap and strict flag.
[[nodiscard]] std::expected<void, ReadError> warn(const Reader& reader, const Warning& warning);

// A copy of the warnings recorded so far, in order.
std::vector<Warning> recorded_warnings(const Reader& reader);

// Entered around each outer operation: the outermost entry resets the budget to
// decode_budget, so everything one request decodes shares one budget.
class NestingGuard {
 public:
  explicit NestingGuard(const Reader& reader);
  ~NestingGuard();
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

 private:
  const Reader& reader_;
};

}  // namespace osmirapdf::cos
