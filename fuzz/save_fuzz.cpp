// Opens arbitrary bytes leniently and rewrites them as a new file, with a classic
// table and with object streams, numbers kept or renumbered as the first byte says;
// what the rewrite writes must open again. Then it runs the signature survey and the
// save analysis, plain and with a made-up set of pending changes the first byte
// chooses, so that field trees, /Perms, /Reference arrays and locks of any shape are
// walked. Besides the sanitizers, it traps when a written file does not reopen or
// reopens through the repair scan, and when the analysis of a plain document reports
// a change.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/save/full_rewrite.hpp"
#include "osmirapdf/save/save_analysis.hpp"
#include "osmirapdf/save/signature_survey.hpp"

namespace {

using namespace osmirapdf;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

cos::OpenOptions fuzz_options() {
  cos::OpenOptions options;
  options.limits.max_decoded_stream_bytes = 1 << 20;
  options.limits.decode_budget = 8 << 20;
  options.limits.max_token_bytes = 1 << 16;
  options.limits.max_nesting_depth = 64;
  options.limits.max_read_window = 1 << 20;
  options.limits.max_object_number = 1 << 16;
  return options;
}

save::AnalysisInput changes_of(std::uint8_t mode) {
  save::AnalysisInput input;
  auto& changes = input.changes;
  for (std::uint8_t code = 0; code < 7; ++code) {
    if (mode & (1u << code)) changes.classes.insert(code);
  }
  changes.annotation_operations = {static_cast<std::uint8_t>(mode % 3)};
  changes.field_operations = {static_cast<std::uint8_t>(mode % 2)};
  changes.attachment_operations = {0, 2};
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto options = fuzz_options();
  auto reader =
      cos::open_reader(cos::share_source(std::make_shared<cos::MemoryByteSource>(bytes)), options);
  if (!reader) return 0;
  const cos::ObjectStore store(std::move(*reader));
  for (const bool classic : {false, true}) {
    save::SaveOptions save_options;
    save_options.classic_xref = classic;
    save_options.renumber_objects = (data[0] & 1) != 0;
    save_options.entropy.emplace();
    std::string out;
    auto written = save::full_rewrite(save::FullRewriteRequest{store, {}, {}, {}, save_options}, out);
    if (!written) {
      check(out.empty());
      continue;
    }
    check(written->len == out.size());
    auto reopened = cos::open_reader(
        cos::share_source(std::make_shared<cos::MemoryByteSource>(out)), options,
        store.reader().security ? &*store.reader().security : nullptr);
    check(reopened.has_value());
    check(!reopened->repaired);
  }
  auto again =
      cos::open_reader(cos::share_source(std::make_shared<cos::MemoryByteSource>(bytes)), options);
  if (again) {
    cos::ObjectStore changed(std::move(*again));
    analyse(changed, data[0]);
  }
  return 0;
}
