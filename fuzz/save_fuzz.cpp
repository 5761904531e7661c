// Opens arbitrary bytes leniently and rewrites them as a new file, with a classic
// table and with object streams, numbers kept or renumbered as the first byte says;
// what the rewrite writes must open again. Then it runs the signature survey and the
// save analysis, plain and with a made-up set of pending changes the first byte
// chooses, so that field trees, /Perms, /Reference arrays and locks of any shape are
// walked. Besides the sanitizers, it traps when a written file does not reopen or
// reopens through the repair scan, and when the analysis of a plain document reports
// a change; and it saves one changed object as an incremental update, which must
// reopen after the base without repair. Then every metadata key is written to Info and
// XMP, and the document must still rewrite and reopen. Last, the document is edited
// through the session, saved (appended or rewritten as the first byte says) and the
// saved file adopted: the adopted document must read every object as a fresh open of
// the saved file does, with nothing left to save; a failed adoption must leave the
// document refusing every later edit. Then a new signature field is signed under one
// identity made for the run: a signed save either fails, leaving the signing held, or
// writes ranges that end at the file's end around its /Contents, opens again without
// repair, and once adopted leaves nothing held.

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/model_services.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/ops/metadata/entries.hpp"
#include "osmirapdf/ops/services.hpp"
#include "osmirapdf/rebase.hpp"
#include "osmirapdf/save/full_rewrite.hpp"
#include "osmirapdf/save/save_analysis.hpp"
#include "osmirapdf/save/session_save.hpp"
#include "osmirapdf/save/signature_survey.hpp"
#include "osmirapdf/save/write_save.hpp"
#include "osmirapdf/syntax/equivalence.hpp"

#include "fuzz_support.hpp"
#include "fuzz_target.hpp"

namespace save_fuzz {

namespace {

using namespace osmirapdf;

using fuzz::check;


save::AnalysisInput changes_of(std::uint8_t mode) {
  save::AnalysisInput input;
  auto& changes = input.changes;
  for (std::uint8_t code = 0; code < 7; ++code) {
    if (mode & (1u << code)) changes.classes.insert(code);
  }
  changes.annotation_operations = {static_cast<records::ElementChange>(mode % 3)};
  changes.field_operations = {static_cast<records::FieldChange>(mode % 2)};
  changes.attachment_operations = {records::ElementChange::Added, records::ElementChange::Deleted};
  changes.document_changes_are_attachments = (mode & 0x80) != 0;
  changes.strict_form_fill = (mode & 0x40) != 0;
  const auto widget = model::ElementId::of_object(model::IdKind::Annot, {mode, 0});
  changes.form_filled = {widget};
  changes.changed_annotations = {widget};
  changes.appearance_changed = {{widget, "a.b"}};
  changes.changed_field_objects = {
      {model::ElementId::of_object(model::IdKind::Field, {mode, 0}), {{mode, 0}, {}, 6}}};
  changes.field_changes = {{{"a"}, true, false, mode, widget}};
  input.protection = static_cast<save::ProtectionChange>(mode % 3);
  return input;
}

void analyse(cos::ObjectStore& store, std::uint8_t mode) {
  (void)save::survey_signatures(store);
  const auto plain = save::analyse_save({&store, false, false}, {});
  if (plain) check(plain->unchanged && plain->violations.empty());
  // A replaced object makes the document hold changes, so the change walk runs.
  if (store.put_object({1, 0}, syntax::Object(syntax::Dictionary{}))) {
    (void)save::analyse_save({&store, false, false}, changes_of(mode));
  }
}

// One object replaced and saved as an incremental update: it fails with the sink
// untouched, or the base followed by it opens again without repair.
void save_one_change(const std::string& bytes, const cos::OpenOptions& options,
                     std::uint8_t mode) {
  auto reader =
      cos::open_reader(cos::share_source(std::make_shared<cos::MemoryByteSource>(bytes)), options);
  if (!reader) return;
  cos::ObjectStore store(std::move(*reader));
  // One more key in a dictionary or stream keeps what the object is (an object
  // stream stays one); anything else leaves the object be and adds a new one.
  const std::uint32_t number = 1u + mode % 8u;
  const auto current = store.load_base_object(number);
  if (!current) return;
  syntax::Object changed = *current ? **current : syntax::Object();
  syntax::Dictionary* dict = changed.as_dictionary();
  if (dict == nullptr && changed.as_stream() != nullptr) dict = &changed.as_stream()->dict();
  if (dict != nullptr) {
    dict->push_back({syntax::new_name("OsmiraFuzz"), syntax::Object(true)});
    if (!store.put_object({number, 0}, std::move(changed))) return;
  } else if (!store.add_object(syntax::Object(syntax::Dictionary{}))) {
    return;
  }
  const auto analysis = save::analyse_save({&store, false, false}, {});
  if (!analysis) return;
  save::SaveOptions save_options;
  save_options.entropy.emplace();
  save_options.skip_base_copy = true;
  std::string out;
  const auto written = save::write_save({store}, out, save_options, *analysis, save::SavePlan{});
  if (!written) {
    check(out.empty());
    return;
  }
  check(written->len == out.size());
  auto reopened = cos::open_reader(
      cos::share_source(std::make_shared<cos::MemoryByteSource>(bytes + out)), options,
      store.reader().security() ? &*store.reader().security() : nullptr);
  check(reopened.has_value());
  check(!reopened->repaired());
}

// The store rewritten as a new file: it fails with nothing written, or the file opens
// again without repair.
void rewrite_reopens(const cos::ObjectStore& store, const cos::OpenOptions& options, bool classic,
                     bool renumber) {
  save::SaveOptions save_options;
  save_options.classic_xref = classic;
  save_options.renumber_objects = renumber;
  save_options.entropy.emplace();
  std::string out;
  auto written = save::full_rewrite(save::FullRewriteRequest{store, {}, {}, {}, save_options}, out);
  if (!written) {
    check(out.empty());
    return;
  }
  check(written->len == out.size());
  auto reopened = cos::open_reader(
      cos::share_source(std::make_shared<cos::MemoryByteSource>(out)), options,
      store.reader().security() ? &*store.reader().security() : nullptr);
  check(reopened.has_value());
  check(!reopened->repaired());
}

// Every shared key written to Info and the packet, whatever shape they had (an
// unreadable packet replaced): the document still rewrites and reopens.
void write_metadata(const std::string& bytes, const cos::OpenOptions& options, std::uint8_t mode) {
  using model::MetadataKey;
  using model::MetadataValue;
  static const std::vector<model::MetadataEntry> entries = {
      {MetadataKey::Title, MetadataValue{std::string("T\x07itle \xC3\xBC")}},
      {MetadataKey::Author, MetadataValue{MetadataValue::List{{"A", "B"}}}},
      {MetadataKey::Keywords, std::nullopt},
      {MetadataKey::ModDate, MetadataValue{syntax::PdfDate{90, 2024, 3, 5, 7, 8, 9}}},
      {MetadataKey::InstanceID, MetadataValue{std::string("uuid:fuzz")}},
  };
  auto reader =
      cos::open_reader(cos::share_source(std::make_shared<cos::MemoryByteSource>(bytes)), options);
  if (!reader) return;
  cos::ObjectStore store(std::move(*reader));
  if (!ops::write_metadata_entries(store, entries, ops::EntryWriteOptions::set_metadata(true))) return;
  rewrite_reopens(store, options, (mode & 2) != 0, (mode & 1) != 0);
}

// Every object number the trailer's /Size allows, up to a bound.
std::uint32_t numbers_of(const Document& document) {
  const syntax::Object* size = syntax::dict_find(document.store().trailer(), "Size");
  const std::int64_t* count = size != nullptr ? size->as_integer() : nullptr;
  if (count == nullptr || *count <= 0) return 0;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(*count, 256));
}

// The document edited, saved and the saved file adopted; then read again.
void save_and_adopt(const std::string& bytes, const cos::OpenOptions& options, std::uint8_t mode) {
  const DocumentServices services{model::model_services(), ops::edit_services(), ops::change_record_services(),
                                  std::make_shared<save::SessionSaveServices>()};
  auto opened = open_document(cos::share_source(std::make_shared<cos::MemoryByteSource>(bytes)), options, services);
  if (!opened) return;
  Document& document = *opened;
  static constexpr const char* kModes[] = {"attachments", "thumbnails", "fullScreen", "outlines"};
  const std::string log = std::string(R"({"v":1,"ops":[{"op":"setInitialView","args":{"pageMode":")") +
                          kModes[mode % 4] + R"("}}]})";
  if (!apply_ops(document, syntax::BytesView(log))) return;
  SaveChoices request;
  request.full_rewrite = (mode & 4) != 0;
  request.invalidate_signatures = true;
  auto written = handle_save(document, request);
  if (!written) return;
  std::shared_ptr<const save::WrittenSave> pending = save::written_save(*written);
  check(pending != nullptr);
  const records::SaveMode saved_mode = pending->mode;
  const bool history_cleared = pending->history_cleared;
  std::string file = saved_mode == records::SaveMode::Incremental ? bytes : std::string();
  file.append(pending->bytes->begin(), pending->bytes->end());

  auto base = save::take_for_adopt(document, pending);
  check(base.has_value() && pending == nullptr);
  SavedFile saved;
  saved.source = base->source;
  saved.security = base->encryption ? &base->encryption->handler : nullptr;
  saved.mode = saved_mode;
  saved.history_cleared = history_cleared;
  if (!rebase_after_save(document, saved)) {
    check(!apply_ops(document, syntax::BytesView(log)));
    return;
  }
  check(document.store().state().slot_count() == 0);
  // A file the save encrypted cannot be opened again without its password here.
  if (saved.security != nullptr) return;
  auto reread = open_document(cos::share_source(std::make_shared<cos::MemoryByteSource>(file)), options, services);
  check(reread.has_value());
  check(numbers_of(document) == numbers_of(*reread));
  for (std::uint32_t number = 1; number < numbers_of(document); ++number) {
    const auto adopted = document.store().get_object(syntax::ObjectId{number, 0});
    const auto fresh = reread->store().get_object(syntax::ObjectId{number, 0});
    check(adopted.has_value() == fresh.has_value());
    if (!adopted || !fresh) continue;
    check(adopted->has_value() == fresh->has_value());
    if (*adopted && *fresh) check(syntax::objects_equivalent(***adopted, ***fresh));
  }
}

// An EC P-256 identity and a password drawn for this run, so that no key or password
// is built in; every input of the run is signed with the same one.
const SigningIdentityFile* run_identity() {
  static const std::unique_ptr<SigningIdentityFile> made = []() -> std::unique_ptr<SigningIdentityFile> {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    unsigned char random[16];
    std::unique_ptr<SigningIdentityFile> identity;
    if (key != nullptr && cert != nullptr && RAND_bytes(random, sizeof random) == 1) {
      std::string password;
      for (const unsigned char byte : random) password.push_back(static_cast<char>('a' + byte % 26));
      X509_set_version(cert, 2);
      ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
      X509_gmtime_adj(X509_getm_notBefore(cert), 0);
      X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
      X509_set_pubkey(cert, key);
      X509_NAME* name = X509_get_subject_name(cert);
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("fuzz"), -1, -1, 0);
      X509_set_issuer_name(cert, name);
      PKCS12* p12 = X509_sign(cert, key, EVP_sha256()) > 0
                        ? PKCS12_create(password.c_str(), "fuzz", key, cert, nullptr, 0, 0, 0, 0, 0)
                        : nullptr;
      unsigned char* der = nullptr;
      const int length = p12 != nullptr ? i2d_PKCS12(p12, &der) : 0;
      if (length > 0) {
        identity = std::make_unique<SigningIdentityFile>(SigningIdentityFile{
            syntax::SecretBytes(syntax::BytesView(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length))),
            syntax::SecretBytes(syntax::BytesView(password))});
      }
      OPENSSL_free(der);
      PKCS12_free(p12);
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    return identity;
  }();
  return made.get();
}

// A signature field made on the first page and signed at the save.
void sign_and_adopt(const std::string& bytes, const cos::OpenOptions& options, std::uint8_t mode) {
  const SigningIdentityFile* identity = run_identity();
  check(identity != nullptr);
  // The new field's widget is drawn, so the edits get the appearance builder.
  const DocumentServices services{model::model_services(), ops::edit_services(), ops::change_record_services(),
                                  std::make_shared<save::SessionSaveServices>(), nullptr,
                                  build::appearance_builder()};
  auto opened = open_document(cos::share_source(std::make_shared<cos::MemoryByteSource>(bytes)), options, services);
  if (!opened) return;
  Document& document = *opened;
  auto tree = model::read_page_tree(document.reader());
  if (!tree || tree->ids.empty()) return;
  static constexpr const char* kSubFilters[] = {"cadesDetached", "pkcs7Detached"};
  const std::string log = R"({"v":1,"ops":[{"op":"sign","args":{"target":{"kind":"newField","page":")" +
                          model::element_id_text(tree->ids.front()) +
                          R"(","rect":[10,10,90,40],"name":"fuzz"},"params":{"claimedTime":"D:20260101120000Z","subfilter":")" +
                          kSubFilters[mode % 2] + R"(","reason":"fuzz"}}}]})";
  if (!apply_ops(document, syntax::BytesView(log))) return;
  if (!document.services().changes->pending_signature(document)) return;
  SaveChoices request;
  request.full_rewrite = (mode & 4) != 0;
  request.invalidate_signatures = true;
  request.signing = std::make_shared<const SigningIdentityFile>(
      SigningIdentityFile{syntax::SecretBytes(identity->pkcs12.view()), syntax::SecretBytes(identity->password.view())});
  auto written = handle_save(document, request);
  if (!written) {
    check(document.services().changes->pending_signature(document).has_value());
    return;
  }
  std::shared_ptr<const save::WrittenSave> pending = save::written_save(*written);
  check(pending != nullptr && pending->completes_signing);
  const records::SaveMode saved_mode = pending->mode;
  const bool history_cleared = pending->history_cleared;
  std::string file = pending->mode == records::SaveMode::Incremental ? bytes : std::string();
  file.append(pending->bytes->begin(), pending->bytes->end());
  // One /ByteRange of what this save wrote is the new signature's: its ranges leave out
  // exactly the hex string and end at the end of the file. It need not be the last: a
  // rewrite may write an older signature's value after it.
  const std::size_t written_from = saved_mode == records::SaveMode::Incremental ? bytes.size() : 0;
  bool found = false;
  for (auto at = file.find("/ByteRange [0 ", written_from); at != std::string::npos && !found;
       at = file.find("/ByteRange [0 ", at + 1)) {
    std::uint64_t gap = 0;
    std::uint64_t after = 0;
    std::uint64_t tail = 0;
    found = std::sscanf(file.c_str() + at, "/ByteRange [0 %lu %lu %lu", &gap, &after, &tail) == 3 &&
            after + tail == file.size() && gap < after && file[gap] == '<' && file[after - 1] == '>';
  }
  check(found);
  auto reread = cos::open_reader(cos::share_source(std::make_shared<cos::MemoryByteSource>(file)), options,
                                 pending->encryption ? &pending->encryption->handler : nullptr);
  check(reread.has_value() && !reread->repaired());

  auto base = save::take_for_adopt(document, pending);
  check(base.has_value());
  SavedFile saved;
  saved.source = base->source;
  saved.security = base->encryption ? &base->encryption->handler : nullptr;
  saved.mode = saved_mode;
  saved.history_cleared = history_cleared;
  saved.completes_signing = true;
  if (rebase_after_save(document, saved)) check(!document.services().changes->pending_signature(document));
}

}  // namespace

OSMIRA_FUZZ_TARGET(save)(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto options = fuzz::fuzz_open_options();
  auto reader =
      cos::open_reader(cos::share_source(std::make_shared<cos::MemoryByteSource>(bytes)), options);
  if (!reader) return 0;
  const cos::ObjectStore store(std::move(*reader));
  for (const bool classic : {false, true}) rewrite_reopens(store, options, classic, (data[0] & 1) != 0);
  auto again =
      cos::open_reader(cos::share_source(std::make_shared<cos::MemoryByteSource>(bytes)), options);
  if (again) {
    cos::ObjectStore changed(std::move(*again));
    analyse(changed, data[0]);
  }
  save_one_change(bytes, options, data[0]);
  write_metadata(bytes, options, data[0]);
  save_and_adopt(bytes, options, data[0]);
  sign_and_adopt(bytes, options, data[0]);
  return 0;
}

}  // namespace save_fuzz
