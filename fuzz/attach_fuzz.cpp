// Opens arbitrary bytes leniently as a document, attaches a file to it, renames and
// deletes each attachment it then lists, saves the result whole and reads the saved
// file back. Besides the sanitizers, it traps when an attachment just added is not
// listed, or when the rewrite of a document that opened does not open.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_support.hpp"
#include "fuzz_target.hpp"
#include "osmirapdf/apply.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/model/attachments.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/model_services.hpp"
#include "osmirapdf/ops/records/forms.hpp"
#include "osmirapdf/ops/services.hpp"
#include "osmirapdf/save/session_save.hpp"
#include "osmirapdf/testing/sources.hpp"

namespace attach_fuzz {

namespace {

using osmirapdf::fuzz::check;

// The blob ID is computed from this text both when the bytes are registered and when the operation
// names them, so the two agree whatever the text is.
const std::string kFile = "attached by the fuzzer\n";

// Registers the file's bytes before applying, so that an operation can find them by ID. Returns
// whether the log was accepted; a refusal is an ordinary outcome here.
bool apply_log(osmirapdf::Document& document, const std::string& ops) {
  document.edit_inputs().blobs[osmirapdf::blob_id(kFile)] = std::make_shared<const std::string>(kFile);
  // The ops text is pasted in as it stands, so it must already be valid JSON: {"op":"x"} becomes
  // {"v":1,"ops":[{"op":"x"}]}.
  const std::string log = R"({"v":1,"ops":[)" + ops + "]}";
  return osmirapdf::apply_ops(document, log).has_value();
}

}  // namespace

OSMIRA_FUZZ_TARGET(attach)(const std::uint8_t* data, std::size_t size) {
  const osmirapdf::DocumentServices services{osmirapdf::model::model_services(), osmirapdf::ops::edit_services(),
                                             osmirapdf::ops::change_record_services(),
                                             std::make_shared<osmirapdf::save::SessionSaveServices>()};
  auto opened = osmirapdf::open_document(
      osmirapdf::testing::memory_source(std::string(reinterpret_cast<const char*>(data), size)),
      osmirapdf::fuzz::fuzz_open_options(), services);
  // Many inputs are not documents even to a lenient reader, so failing to open ends the run
  // without a trap.
  if (!opened) return 0;
  osmirapdf::Document& document = *opened;

  const std::string attach = R"({"op":"attachFile","args":{"name":"fuzz.txt","file":")" +
                             osmirapdf::ops::blob_id_hex(osmirapdf::blob_id(kFile)) + R"(","mime":"text/plain","attachTo":"document"}})";
  // A damaged document may refuse the attachment or fail to list. Only a listing that succeeds
  // after an accepted attach has to contain the name.
  if (apply_log(document, attach)) {
    auto listed = osmirapdf::model::list_attachments(document.reader());
    if (listed) {
      bool found = false;
      for (const auto& record : *listed) found = found || record.name == "fuzz.txt";
      check(found);
    }
  }
  // Listed afresh, so the loop covers the input's own attachments and the new one. The IDs are
  // those from before the loop's edits, and the delete uses the same ID as the rename ahead of it.
  if (auto listed = osmirapdf::model::list_attachments(document.reader())) {
    for (const auto& record : *listed) {
      const std::string id = osmirapdf::model::element_id_text(record.id);
      (void)apply_log(document, R"({"op":"updateAttachment","args":{"attachment":")" + id +
                                R"(","name":"renamed","description":null,"mime":""}})");
      (void)apply_log(document, R"({"op":"deleteAttachment","args":{"attachment":")" + id + R"("}})");
    }
  }

  osmirapdf::SaveChoices request;
  request.full_rewrite = true;
  auto written = osmirapdf::handle_save(document, request);
  // A refused save ends the run quietly; the check on reopening applies only to files that were
  // written.
  if (!written) return 0;
  const auto saved = osmirapdf::save::written_save(*written);
  check(saved != nullptr);
  // The saved bytes are read with the same options as the input, so the rewrite is held to no
  // stricter reading than the original.
  auto reopened = osmirapdf::cos::open_reader(osmirapdf::testing::memory_source(*saved->bytes),
                                              osmirapdf::fuzz::fuzz_open_options());
  check(reopened.has_value());
  (void)osmirapdf::model::list_attachments(*reopened);
  return 0;
}

}  // namespace attach_fuzz
