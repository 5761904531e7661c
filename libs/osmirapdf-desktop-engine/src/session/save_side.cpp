#include "session/save_side.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/cos/appended_source.hpp"
#include "osmirapdf/diagnostic.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/engine/services/services.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/metadata_keys.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/ops/op.hpp"
#include "osmirapdf/ops/records/imports.hpp"
#include "osmirapdf/rebase.hpp"
#include "osmirapdf/save/base_hash.hpp"
#include "osmirapdf/save/document_view.hpp"
#include "osmirapdf/save/plan.hpp"
#include "osmirapdf/save/session_save.hpp"
#include "osmirapdf/transaction.hpp"
#include "session/session_side.hpp"

namespace osmirapdf::engine::session {

// Named within, since a unity batch shares one anonymous namespace among its files.
namespace {
namespace saving {

ErrorCode code_of(SaveError error) { return error_code(into_document_error(std::move(error))); }

Coded<PendingOutput> output_of(std::shared_ptr<const WrittenOutput> written) {
  auto output = save::written_save(std::move(written));
  // Only the session's own saving services run in the engine.
  if (!output) return std::unexpected(ErrorCode::InvalidOp);
  return output;
}

// An output the desktop program writes as a file of its own: complete, and not
// clearing the document's history, whatever the save did.
Coded<PendingOutput> as_separate_file(const Document& document, const save::WrittenSave& written) {
  auto whole = std::make_shared<save::WrittenSave>();
  whole->metadata_not_updated = written.metadata_not_updated;
  whole->mode = records::SaveMode::FullRewrite;
  if (written.mode == records::SaveMode::FullRewrite) {
    whole->bytes = written.bytes;
  } else {
    // An appended update is no file by itself: the copy is the base followed by it.
    auto bytes = std::make_shared<syntax::Bytes>();
    auto read = save::read_base_bytes(*document.reader().source(),
                                      [&bytes](syntax::BytesView piece) { bytes->append(piece); });
    if (!read) return std::unexpected(error_code(DocumentError(std::move(read.error()))));
    if (written.bytes) bytes->append(*written.bytes);
    whole->bytes = std::move(bytes);
  }
  whole->len = whole->bytes ? whole->bytes->size() : 0;
  return whole;
}

// Removing the encryption leaves no section that could be appended to the base.
SaveChoices effective_request(const Document& document, SaveChoices request) {
  if (const auto& protection = document.pending_protection(); protection && protection->removes())
    request.full_rewrite = true;
  return request;
}

// A new file's output with the document it was made of.
struct MadeFile {
  save::WrittenSave output;
  Document made;
};

// A document made for the output alone, saved whole: it has no base to append to.
// The document goes with its output and is freed when the output is dropped, after
// the desktop program has fetched it, so that the answer does not wait on freeing
// every object of a big document.
Coded<PendingOutput> new_file_of(Document made) {
  SaveChoices request;
  request.full_rewrite = true;
  auto written = handle_save(made, request);
  if (!written) return std::unexpected(error_code(written.error()));
  auto output = output_of(std::move(*written));
  if (!output) return output;
  auto whole = as_separate_file(made, **output);
  if (!whole) return whole;
  output->reset();
  auto file = std::make_shared<MadeFile>(MadeFile{**whole, std::move(made)});
  return PendingOutput(file, &file->output);
}

Coded<PendingOutput> pages_output(const Document& document, std::span<const records::ElementId> pages) {
  auto made = import_from_source(document, pages);
  if (!made) return std::unexpected(error_code(made.error()));
  return new_file_of(std::move(*made));
}

ops::MergeOutline outline_mode(protocol::MergeOutline outline) {
  switch (outline) {
    case protocol::MergeOutline::PerFile: return ops::OutlinePerFile{};
    case protocol::MergeOutline::Keep: return ops::OutlineKeep{};
    case protocol::MergeOutline::None: return ops::OutlineNone{};
  }
  return ops::OutlinePerFile{};
}

ops::MergeFields fields_mode(protocol::MergeFields fields) {
  if (fields == protocol::MergeFields::Link) return ops::FieldsLink{};
  return ops::FieldsRename{};
}

}  // namespace saving
}  // namespace

using saving::as_separate_file;
using saving::code_of;
using saving::effective_request;
using saving::fields_mode;
using saving::outline_mode;
using saving::new_file_of;
using saving::output_of;
using saving::pages_output;

Coded<SaveChoices> convert_save_options(const records::SaveRequest& request) {
  SaveChoices converted;
  converted.full_rewrite = request.rewrite;
  converted.invalidate_signatures = request.invalidate_signatures;
  converted.instance_id = request.instance_id;
  if (request.metadata_date) {
    auto date = model::parse_xmp_date(*request.metadata_date);
    if (!date) return std::unexpected(ErrorCode::InvalidArgument);
    converted.metadata_date = *date;
  }
  return converted;
}

Coded<records::PlanReport> plan_save(const Document& document, const SaveChoices& request) {
  auto analysis =
      save::analyse_save(save::view_of(document), save::analysis_input_for(document), analysis_services());
  if (!analysis) return std::unexpected(code_of(std::move(analysis.error())));
  const auto plan =
      save::make_save_plan(*analysis, save::save_options_for(document, effective_request(document, request)));
  std::vector<std::string> warnings;
  warnings.reserve(analysis->conformance_findings.size());
  for (const ConformanceFinding& finding : analysis->conformance_findings)
    warnings.push_back(nlohmann::json(finding_diagnostic(Finding{finding})).dump());
  return save::make_plan_report(*analysis, plan, std::move(warnings));
}

Coded<PendingOutput> write_document(Document& document, const SaveChoices& request) {
  auto written = handle_save(document, request);
  if (!written) return std::unexpected(error_code(written.error()));
  return output_of(std::move(*written));
}

Coded<PendingOutput> attachment_output(const Document& document, std::string_view id) {
  const auto parsed = model::parse_attachment_id(id);
  if (!parsed) return std::unexpected(ErrorCode::InvalidArgument);
  auto file = attachment_bytes(document, *parsed);
  if (!file) return std::unexpected(error_code(file.error()));
  auto output = std::make_shared<save::WrittenSave>();
  output->mode = records::SaveMode::FullRewrite;
  output->len = file->data.size();
  output->bytes = std::make_shared<const syntax::Bytes>(std::move(file->data));
  return output;
}

Coded<PendingOutput> extract_pages_output(const Document& document, std::span<const std::string> pages) {
  std::vector<records::ElementId> ids;
  ids.reserve(pages.size());
  for (const std::string& text : pages) {
    auto id = model::parse_page_id(text);
    if (!id) return std::unexpected(ErrorCode::InvalidArgument);
    ids.push_back(std::move(*id));
  }
  return pages_output(document, ids);
}

Coded<PendingOutput> merged_output(const Document& target, std::string_view title, std::vector<MergePart> parts,
                                   protocol::MergeOutline outline, protocol::MergeFields fields) {
  auto tree = model::read_page_tree(target.reader());
  if (!tree) return std::unexpected(error_code(DocumentError(std::move(tree.error()))));
  // The target's pages as they stand become the first part, as any other file. The
  // copy is handed to the merge as it is made: writing it out only to parse it again
  // would give the merge the same objects.
  auto copy = import_from_source(target, tree->ids);
  if (!copy) return std::unexpected(error_code(copy.error()));

  // Every part appended whole and titled with its name, in order; the first is the
  // copy, whose id is no file's digest: it is drawn from all of theirs.
  ops::MergeDocuments merge{.sources = {}, .at = ops::PageEnd{},
                            .options = {.outline = outline_mode(outline), .fields = fields_mode(fields)}};
  merge.sources.reserve(parts.size() + 1);
  merge.sources.push_back({.source = {}, .pages = std::nullopt, .title = std::string(title)});
  for (const MergePart& part : parts)
    merge.sources.push_back({.source = digest_of(part.bytes), .pages = std::nullopt, .title = part.name});
  syntax::Bytes seed("the target's pages as they stand");
  for (const ops::MergeSource& part : merge.sources)
    seed.append(reinterpret_cast<const char*>(part.source.data()), part.source.size());
  merge.sources.front().source = digest_of(seed);
  const BlobId copy_id = merge.sources.front().source;

  std::vector<OpenedSource> opened;
  opened.push_back({copy_id, std::make_shared<Document>(std::move(*copy))});
  std::vector<SourceDocument> sources;
  sources.reserve(parts.size());
  for (MergePart& part : parts) sources.push_back({std::move(part.bytes), std::move(part.password)});
  parts.clear();
  std::vector<OpHandle> merging{ops::make_op(std::move(merge))};
  auto merged = document_from_sources(std::move(opened), std::move(sources), std::move(merging), target.services());
  if (!merged) return std::unexpected(error_code(merged.error()));
  return new_file_of(std::move(*merged));
}

Coded<CopyOutcome> save_copy_with(Document& document, syntax::BytesView log,
                                  const SaveChoices& request) {
  const bool protection_before = document.pending_protection().has_value();
  // The commit empties the redo list; the undone edits it held come back after.
  std::vector<HistoryEntry> redo = document.history().redo;
  auto applied = apply_ops(document, log);
  if (!applied) return std::unexpected(error_code(applied.error()));
  CopyOutcome outcome;
  const bool started = !protection_before && document.pending_protection().has_value();
  const bool changed = (*applied)->changed;
  outcome.copy_changed = started || changed;
  if (!outcome.copy_changed) {
    document.history().redo = std::move(redo);
    return outcome;
  }
  auto written = handle_save(document, request);
  if (started) (void)clear_pending(document);
  if (changed) {
    auto undone = undo(document);
    if (!undone || !*undone || (**undone)->reversal != records::Reversal::Applied) {
      outcome.diverged = true;
      return outcome;
    }
  }
  document.history().redo = std::move(redo);
  if (!written) {
    outcome.output = std::unexpected(error_code(written.error()));
    return outcome;
  }
  auto output = output_of(std::move(*written));
  outcome.output = output ? as_separate_file(document, **output) : std::move(output);
  return outcome;
}

Coded<Adopted> adopt_output(Document& document, PendingOutput& pending) {
  const records::SaveMode mode = pending ? pending->mode : records::SaveMode::Incremental;
  const bool history_cleared = pending && pending->history_cleared;
  const bool completes_signing = pending && pending->completes_signing;
  auto base = save::take_for_adopt(document, pending);
  if (!base) return std::unexpected(code_of(std::move(base.error())));
  SavedFile saved;
  saved.source = base->source;
  saved.security = base->encryption ? &base->encryption->handler : nullptr;
  saved.mode = mode;
  saved.history_cleared = history_cleared;
  saved.completes_signing = completes_signing;
  if (auto rebased = rebase_after_save(document, saved); !rebased) {
    return std::unexpected(error_code(rebased.error()));
  }
  return Adopted{history_cleared};
}

Coded<std::shared_ptr<cos::SharedSource>> rendering_source(Document& document) {
  SaveChoices request;
  // Only the renderer reads these bytes, so no signature stands in the way, and a held
  // signing waits for the save that completes it.
  request.invalidate_signatures = true;
  request.leave_signing_held = true;
  // An update after damaged bytes would still have the renderer read them.
  request.full_rewrite = document.reader().repaired();
  auto output = write_document(document, request);
  if (!output) return std::unexpected(output.error());
  const save::WrittenSave& written = **output;
  if (written.mode == records::SaveMode::FullRewrite) {
    return cos::share_source(std::make_shared<cos::SharedBytes>(written.bytes));
  }
  return cos::share_source(
      std::make_shared<cos::AppendedSource>(document.reader().source()->source_ptr(), written.bytes));
}

syntax::BytesView output_bytes(const save::WrittenSave& output) {
  if (!output.bytes) return {};
  return syntax::BytesView(*output.bytes);
}

records::SaveWritten written_answer(const save::WrittenSave& output) { return output.answer(); }

}  // namespace osmirapdf::engine::session
