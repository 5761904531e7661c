/*
 * Implements the open document session and the questions callers ask of it. open_document builds a
 * Document around an object store and runs the setup steps of the model and edit services before
 * handing it out. Page queries go to the model service, and the listing is cached until
 * invalidate_caches drops it. The remaining functions clear pending requests, check the owner
 * password, and read permissions, attachments, XMP, version and dates. Operations that can fail
 * return a DocumentError inside std::expected.
 */
#include "osmirapdf/document.hpp"

#include <atomic>
#include <cstdlib>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/syntax/ciphers.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf {

namespace {

// Numbers start at 1, because the counter is incremented before it is returned. The atomic gives
// documents created on different threads different numbers.
std::uint64_t next_session_number() {
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}

DocumentError op_failure(OpError::Kind kind, std::string message) {
  return DocumentError(OpError(kind, std::move(message)));
}

// Marks a cache as being filled, so that a re-entrant use shows up as a failed
// invariant instead of a corrupted cache.
class Borrow {
 public:
  explicit Borrow(bool& flag) : flag_(flag) {
    // Aborts in every build type, unlike an assert. This is a re-entry check and not a lock.
    if (flag_) std::abort();
    flag_ = true;
  }
  ~Borrow() { flag_ = false; }
  // A copy would clear the flag in its destructor while the first guard is still in use.
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;

 private:
  bool& flag_;
};

// Digits are collected from the lowest up and written out in reverse after the padding. The width
// is a minimum: 7 at width 2 gives "07", and 123 at width 2 gives "123". The do loop runs at least
// once, so zero yields a digit, and the n < 8 test keeps the writes inside the buffer.
void append_digits(std::string& out, unsigned value, int width) {
  char digits[8];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && n < 8);
  for (int pad = n; pad < width; ++pad) out.push_back('0');
  while (n > 0) out.push_back(digits[--n]);
}

}  // namespace

Document::Document(cos::ObjectStore store, DocumentServices services)
    : store_(std::move(store)),
      services_(std::move(services)),
      session_number_(next_session_number()) {}

// Has to run after a change to the store that affects pages or derived data, as pages() returns a
// cached listing without checking whether it is still current.
void Document::invalidate_caches() {
  ++change_counter_;
  page_cache_.reset();
  derived_.clear();
}

std::expected<PageListing, DocumentError> Document::pages() const {
  {
    // This guard ends with its block, before the model is called. The model receives this document
    // and may ask it for pages; with the flag still set, that would abort.
    Borrow borrow(page_cache_borrowed_);
    if (page_cache_) return *page_cache_;
  }
  auto listing = services_.model->page_listing(*this);
  // A failure is not cached, so the next call asks the model again.
  if (!listing) return std::unexpected(std::move(listing.error()));
  Borrow borrow(page_cache_borrowed_);
  page_cache_ = *listing;
  return *page_cache_;
}

// Uses the cached listing when there is one. Otherwise it asks the model for the number alone and
// leaves the cache empty, so repeated calls count again until pages() has run.
std::expected<std::uint32_t, DocumentError> Document::page_count() const {
  std::uint64_t count = 0;
  {
    Borrow borrow(page_cache_borrowed_);
    if (page_cache_) count = page_cache_->count;
  }
  // Counting alone is much cheaper than the listing, which stays for those who need it.
  if (!page_cache_) {
    auto counted = services_.model->page_count(*this);
    if (!counted) return std::unexpected(std::move(counted.error()));
    count = *counted;
  }
  // Clamps instead of wrapping: a count of 4294967296 is returned as 4294967295, where a plain
  // cast would give 0.
  return count > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(count);
}

// The caller passes a mark taken earlier. If the store's mark has moved since then, the caches are
// dropped before reading; if not, a cached listing is reused.
std::expected<PageListing, DocumentError> read_pages_afresh(Document& document,
                                                           const cos::JournalMark& mark) {
  const cos::JournalMark now = document.store().take_mark();
  if (now != mark) document.invalidate_caches();
  return document.pages();
}

std::expected<Document, DocumentError> open_document(std::shared_ptr<cos::SharedSource> source,
                                                     cos::OpenOptions options,
                                                     DocumentServices services) {
  auto reader = cos::open_reader(std::move(source), options);
  // The password is wiped by SecretBytes when the options go, on every path.
  if (!reader) return std::unexpected(DocumentError(std::move(reader.error())));
  Document document(cos::ObjectStore(std::move(*reader)), std::move(services));
  // The model is optional at this point and settling is skipped without it, whereas the edit
  // service below is used unconditionally and must be set. If either step fails, the half-prepared
  // document is destroyed and the caller gets only the error.
  if (const auto& model = document.services().model)
    if (auto settled = model->settle_opened(document); !settled)
      return std::unexpected(std::move(settled.error()));
  if (auto prepared = document.services().edit->prepare_session(document); !prepared)
    return std::unexpected(DocumentError(std::move(prepared.error())));
  return document;
}

namespace {

// Shared by both public functions below; the flag selects which pending request is dropped. It
// refuses while a transaction is open and then changes nothing. Clearing a request that was never
// set still succeeds.
std::expected<void, DocumentError> clear_request(Document& document, bool protection) {
  if (document.transaction() != nullptr)
    return std::unexpected(
        op_failure(OpError::Kind::NestedTransaction, "an edit transaction is open"));
  // The protection request wipes its passwords when it is released.
  if (protection)
    document.set_pending_protection(std::nullopt);
  else
    document.set_pending_rewrite(std::nullopt);
  // Runs for either request, and only after it has been cleared, so the service sees the document
  // without it.
  document.services().changes->release_transient_state(document);
  return {};
}

}  // namespace

std::expected<void, DocumentError> clear_pending(Document& document) {
  return clear_request(document, true);
}

std::expected<void, DocumentError> clear_pending_rewrite(Document& document) {
  return clear_request(document, false);
}

// The order of the checks decides which error is reported: an open transaction comes first, then a
// document without encryption, then a missing password. An unencrypted document therefore gives
// NotEncrypted even when no password was passed.
std::expected<void, DocumentError> authenticate_owner(Document& document,
                                                      const OwnerPassword& password) {
  if (document.transaction() != nullptr)
    return std::unexpected(
        op_failure(OpError::Kind::NestedTransaction, "an edit transaction is open"));
  cos::SecurityHandler* security = document.store().security();
  if (security == nullptr)
    return std::unexpected(op_failure(OpError::Kind::NotEncrypted, "the document is not encrypted"));
  if (!password)
    return std::unexpected(op_failure(OpError::Kind::SecretMissing, "no password was given"));
  // Works on the store's own security handler, not on a copy.
  if (auto checked = cos::check_owner_password(security, password->view()); !checked)
    return std::unexpected(DocumentError(std::move(checked.error())));
  return {};
}

std::optional<PermissionSummary> permission_summary(const Document& document) {
  const auto& security = document.reader().security();
  // An empty result means that the reader has no security data, which differs from a summary that
  // grants nothing.
  if (!security) return std::nullopt;
  PermissionSummary summary = records::permissions_granted(security->p, security->r);
  summary.key_bits = security->key_bits;
  // The order is fixed: strings, streams, embedded files.
  summary.cipher_bytes = {static_cast<std::uint8_t>(security->string_method),
                          static_cast<std::uint8_t>(security->stream_method),
                          static_cast<std::uint8_t>(security->embedded_file_method)};
  return summary;
}

// Finds the attachment, follows its entries to the file stream, reads the bytes and compares them
// with the stored checksum if there is one. A missing step on the way to the stream is reported as
// UnknownAttachment, while a failure to resolve or read is passed on as its own error.
std::expected<AttachmentBytes, DocumentError> attachment_bytes(const Document& document,
                                                               const records::ElementId& id) {
  const cos::Reader& reader = document.reader();
  auto found = document.services().model->find_attachment(document, id);
  if (!found) return std::unexpected(DocumentError(std::move(found.error())));
  auto unknown = [] {
    return op_failure(OpError::Kind::UnknownAttachment, "no attachment has this identifier");
  };
  // The lookup can succeed and still be empty at two levels; both mean that no attachment was
  // found.
  if (!*found || !**found) return std::unexpected(unknown());

  // The file specification's /EF /F stream, each step resolved.
  auto entry = [&](const syntax::Object& holder,
                   syntax::BytesView key) -> std::expected<syntax::SharedObject, DocumentError> {
    const syntax::Dictionary* dict = holder.as_dictionary();
    // A stream is accepted as holder through its dictionary. The Params lookup below needs this,
    // since it starts from the file stream itself.
    if (dict == nullptr && holder.as_stream() != nullptr) dict = &holder.as_stream()->dict();
    const syntax::Object* value = dict ? syntax::dict_get(*dict, key) : nullptr;
    // An absent key is an empty object and not an error, so the caller decides what it means:
    // fatal for EF and F, harmless for Params and CheckSum.
    if (value == nullptr) return syntax::SharedObject{};
    auto resolved = cos::resolve(reader, *value);
    if (!resolved) return std::unexpected(DocumentError(std::move(resolved.error())));
    return resolved->share();
  };
  auto files = entry(***found, "EF");
  if (!files) return std::unexpected(std::move(files.error()));
  if (!*files) return std::unexpected(unknown());
  auto file = entry(**files, "F");
  if (!file) return std::unexpected(std::move(file.error()));
  if (!*file || (*file)->as_stream() == nullptr) return std::unexpected(unknown());
  const syntax::Stream& stream = *(*file)->as_stream();

  auto data = document.store().stream_data(stream);
  if (!data) return std::unexpected(DocumentError(std::move(data.error())));
  AttachmentBytes answer;
  answer.data = std::move(*data);

  auto params = entry(**file, "Params");
  if (!params) return std::unexpected(std::move(params.error()));
  if (*params) {
    auto checksum = entry(**params, "CheckSum");
    if (!checksum) return std::unexpected(std::move(checksum.error()));
    if (*checksum && (*checksum)->as_string() != nullptr) {
      const auto digest = syntax::md5_parts({syntax::BytesView(answer.data)});
      // A mismatch does not fail the call; the bytes are returned with the verdict beside them. An
      // MD5 digest has 16 bytes, so a stored string of another length counts as Differs. Without a
      // CheckSum string the field keeps its default.
      answer.checksum = digest.view() == (*checksum)->as_string()->bytes()
                            ? AttachmentBytes::Checksum::Matches
                            : AttachmentBytes::Checksum::Differs;
    }
  }
  return answer;
}

std::expected<XmpStatus, DocumentError> read_xmp_status(const Document& document) {
  auto reading = document.services().model->read_xmp(document);
  if (!reading) return std::unexpected(DocumentError(std::move(reading.error())));
  XmpStatus status;
  switch (reading->state) {
    case XmpReading::State::NoStream:
      // Without a stream the default-constructed status is the answer.
      break;
    case XmpReading::State::NotXmp:
      status.state = XmpStatus::State::NotXmp;
      // These bytes were not recognised as XMP, so they may not be valid UTF-8 and are made
      // well-formed before being returned as text.
      status.text = syntax::utf8_decode_lossy(reading->bytes);
      break;
    case XmpReading::State::Packet:
      status.state = XmpStatus::State::Xmp;
      // The reader's UTF-8 text: a UTF-8 packet's own bytes, a UTF-16 one decoded.
      status.text = std::move(reading->text);
      // Joins part and conformance without a separator: part 2 with conformance B gives "2B". A
      // packet that states only part 4 gives "4".
      if (reading->pdfa) {
        std::string claim;
        append_digits(claim, reading->pdfa->part, 1);
        if (reading->pdfa->conformance) claim += *reading->pdfa->conformance;
        status.pdfa = std::move(claim);
      }
      break;
  }
  return status;
}

// An empty optional inside a successful result is an answer, separate from the error the model may
// return.
std::expected<std::optional<std::string>, DocumentError> document_version(
    const Document& document) {
  auto version = document.services().model->catalog_version(document);
  if (!version) return std::unexpected(DocumentError(std::move(version.error())));
  return std::move(*version);
}

// Writes the date in ISO 8601 form with zero-padded fields. A date without a zone ends after the
// seconds, so unknown local time is not mistaken for UTC, which is marked with Z.
std::optional<std::string> date_text(const std::optional<syntax::PdfDate>& date) {
  if (!date) return std::nullopt;
  std::string out;
  append_digits(out, date->year, 4);
  out.push_back('-');
  append_digits(out, date->month, 2);
  out.push_back('-');
  append_digits(out, date->day, 2);
  out.push_back('T');
  append_digits(out, date->hour, 2);
  out.push_back(':');
  append_digits(out, date->minute, 2);
  out.push_back(':');
  append_digits(out, date->second, 2);
  if (date->zone) {
    const int zone = *date->zone;
    if (zone == 0) {
      out.push_back('Z');
    } else {
      // The zone is an offset in minutes. The sign is taken off first so that hours and minutes
      // are both computed from a positive number: -330 gives magnitude 330, then 5 and 30, written
      // as "-05:30".
      const unsigned magnitude = static_cast<unsigned>(zone < 0 ? -zone : zone);
      out.push_back(zone < 0 ? '-' : '+');
      append_digits(out, magnitude / 60, 2);
      out.push_back(':');
      append_digits(out, magnitude % 60, 2);
    }
  }
  return out;
}

// Absent bytes stay absent, while present but empty bytes give an empty string, so callers can
// tell the two apart.
std::optional<std::string> lossy_text(const std::optional<syntax::Bytes>& bytes) {
  if (!bytes) return std::nullopt;
  return syntax::utf8_decode_lossy(*bytes);
}

}  // namespace osmirapdf
