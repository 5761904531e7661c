#pragma once

// The document session's saving as the save job calls it: each failure is the engine
// code of the session's or the saver's error.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/protocol/requests.hpp"
#include "osmirapdf/records/save.hpp"
#include "osmirapdf/session_services.hpp"
#include "session/edit_side.hpp"

namespace osmirapdf::save {
struct WrittenSave;
}  // namespace osmirapdf::save

namespace osmirapdf::engine::session {

using PendingOutput = std::shared_ptr<const save::WrittenSave>;

// The request as the saver takes it; an unreadable date is InvalidArgument.
[[nodiscard]] Coded<SaveChoices> convert_save_options(const records::SaveRequest& request);

// The analysis and plan of a save, reported; a plan the saver refuses is a report
// with its refusal, a failed analysis the failure.
[[nodiscard]] Coded<records::PlanReport> plan_save(const Document& document,
                                                   const SaveChoices& request);

// The bytes of a save; the document stays as it was.
[[nodiscard]] Coded<PendingOutput> write_document(Document& document, const SaveChoices& request);

// The file an attachment holds, as an output of its own.
[[nodiscard]] Coded<PendingOutput> attachment_output(const Document& document,
                                                     std::string_view id);

// A new file of copies of the document's pages in the order of the texts (a page
// given again is copied once), with what they carry; a text that is no page ID is
// InvalidArgument. The document stays as it was.
[[nodiscard]] Coded<PendingOutput> extract_pages_output(const Document& document,
                                                        std::span<const std::string> pages);

// A file to append in a merge: its complete bytes, the password it opens with, and
// the title of its bookmark.
struct MergePart {
  std::string name;
  std::optional<syntax::SecretBytes> password;
  syntax::Bytes bytes;
};

// The target's pages as they stand, unsaved edits included, then every part's,
// merged into a new file under the two modes. None of the documents changes.
[[nodiscard]] Coded<PendingOutput> merged_output(const Document& target, std::string_view title,
                                                 std::vector<MergePart> parts, protocol::MergeOutline outline,
                                                 protocol::MergeFields fields);

// Applies the log, saves, and takes the log back: the document's history, redo list
// included, is as it was. `copy_changed` tells whether the log changed anything (it
// started a protection change, or its transaction recorded a change); a log that did
// not is saved nothing for. `diverged` is set when the taking back failed.
struct CopyOutcome {
  bool copy_changed = false;
  bool diverged = false;
  Coded<PendingOutput> output = PendingOutput{};
};
[[nodiscard]] Coded<CopyOutcome> save_copy_with(Document& document, syntax::BytesView log,
                                                const SaveChoices& request);

// Makes the output the document's new base; the output is taken out of `pending`
// once the document is found able to take it, so a refusal keeps it.
struct Adopted {
  bool history_cleared = false;
};
[[nodiscard]] Coded<Adopted> adopt_output(Document& document, PendingOutput& pending);

// The document as it stands now, saved in memory for the renderer: an update after
// the base, or the whole file, without new dates or id and whatever the signatures.
[[nodiscard]] Coded<std::shared_ptr<cos::SharedSource>> rendering_source(Document& document);

// The pending output as the chunks of a Fetch read it.
[[nodiscard]] syntax::BytesView output_bytes(const save::WrittenSave& output);
[[nodiscard]] records::SaveWritten written_answer(const save::WrittenSave& output);

}  // namespace osmirapdf::engine::session
