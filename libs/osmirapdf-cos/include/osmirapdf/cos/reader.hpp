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
#include "osmirapdf/cos/limits.hpp"
#include "osmirapdf/cos/object_stream.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/security.hpp"
#include "osmirapdf/cos/warning_sink.hpp"
#include "osmirapdf/cos/xref.hpp"
#include "osmirapdf/cos/store_state.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/syntax/parser.hpp"
#include "osmirapdf/syntax/secret_bytes.hpp"

namespace osmirapdf::cos {

// The merged cross-reference result: built from the section chain by the opener or by
// the repair scan, and consumed by new_reader.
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

// Whether a load by number checks the generation asked for against the one the number
// has: a reference checks it (a mismatch reads as null), a walk over every number
// does not.
enum class GenerationCheck : bool { Off, On };

class Reader {
 public:
  // The offset the file's startxref named; absent after repair.
  std::optional<std::uint64_t> startxref;
  syntax::Dictionary trailer;
  std::vector<std::uint64_t> section_offsets;
  std::vector<XrefChain::SectionNumbers> section_numbers;
  XrefEntries entries;
  std::uint64_t section_count = 0;
  // The digits and dots after "%PDF-".
  std::optional<std::string> header_version;
  // Absent until the opener installs the security handler of an encrypted file.
  std::optional<SecurityHandler> security;
  // The password the document was opened with; wiped on release.
  std::optional<syntax::SecretBytes> password;
  // The largest object number in entries; absent when there are none.
  std::optional<std::uint32_t> highest_number;
  std::shared_ptr<SharedSource> source;
  Limits limits;
  bool strict = false;
  std::uint32_t free_head = 0;
  // The cross-reference data came from the repair scan.
  bool repaired = false;
  bool any_stream = false;
  bool newest_stream = false;

  // The edit overlay and its journal: loads consult it before the base file. Only
  // the ObjectStore changes it.
  StoreState store;

  // Single-threaded interior state.
  mutable WarningSink warnings;
  // The nesting guard of outermost operations and the decoding budget they share.
  mutable std::uint64_t nesting_depth = 0;
  mutable std::uint64_t budget = 0;
  mutable std::unordered_map<std::uint32_t, syntax::SharedObject> object_cache;
  mutable std::unordered_map<std::uint32_t, SharedObjectStream> object_stream_cache;
  // The parser's room between object reads.
  mutable syntax::Parser::Frames parse_room;

  // Replaces the security state; objects loaded before it was known were not
  // decrypted, so both caches are emptied.
  void install_security(SecurityHandler handler);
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
