// Save requests: the plan of a save, the bytes of one (of the document, of a copy
// with extra edits, of chosen pages as a file, of an attachment) left pending in the
// engine, the chunks the desktop program fetches of them, and the end of a pending
// output, adopted as the document's new base or dropped. The engine never writes a
// file.

#include <algorithm>
#include <string>
#include <utility>

#include "osmirapdf/document.hpp"
#include "osmirapdf/engine/edits/edit_answers.hpp"
#include "osmirapdf/engine/edits/op_log_heads.hpp"
#include "osmirapdf/engine/edits/permissions.hpp"
#include "osmirapdf/engine/edits/protection.hpp"
#include "osmirapdf/engine/session/worker_document.hpp"
#include "osmirapdf/records/save.hpp"
#include "osmirapdf/render/error.hpp"
#include "osmirapdf/save/session_save.hpp"
#include "osmirapdf/syntax/overloaded.hpp"
#include "session/save_side.hpp"
#include "worker/jobs.hpp"

namespace osmirapdf::engine::jobs {

// Named within, since a unity batch shares one anonymous namespace among its files.
namespace {
namespace save_steps {

// The mark of the document's own save, lifted as its output goes or is adopted.
void lift_own_save(OpenDocument& document) {
  if (!document.pending_is_save) return;
  document.pending_is_save = false;
  document.document->clear_save_pending();
}

void mark_own_save(OpenDocument& document) {
  document.pending_is_save = true;
  document.document->set_save_pending(records::SavedNotRebased{document.pending_output->mode});
}

namespace save_job = protocol::save_job;

// What a save job answers: the Saved answer and the frame's body, which points into
// the pending output and lives no longer than the job's answer.
struct Answer {
  records::SaveAnswer answer;
  syntax::BytesView body;
};

using Outcome = std::expected<Answer, Refusal>;

Outcome save_refused(EngineFailure failure) { return std::unexpected(save_refused_from_error(failure)); }
Outcome edit_refused(EngineFailure failure) { return std::unexpected(edit_refused_from_error(failure)); }
Outcome diverged() { return std::unexpected(diverged_refusal()); }

Outcome written(OpenDocument& document, session::PendingOutput output, bool own_save = false) {
  // A new output replaces the one pending, whose bytes go unless a fetch still holds them.
  hold_output(document, std::move(output), own_save);
  return Answer{records::answer::Written{session::written_answer(*document.pending_output)}, {}};
}

Outcome plan(OpenDocument& document, const records::SaveRequest& request) {
  auto options = session::convert_save_options(request);
  if (!options) return save_refused(options.error());
  auto report = session::plan_save(*document.document, *options);
  if (!report) return save_refused(report.error());
  return Answer{records::answer::Planned{std::move(*report)}, {}};
}

Outcome write_choices(OpenDocument& document, const SaveChoices& options) {
  // A save written again replaces the one that awaits adoption; refused, it leaves that
  // one pending as it was.
  const bool replacing = document.pending_is_save;
  lift_own_save(document);
  auto output = session::write_document(*document.document, options);
  if (!output) {
    if (replacing) mark_own_save(document);
    return save_refused(output.error());
  }
  return written(document, std::move(*output), true);
}

Outcome write(OpenDocument& document, const records::SaveRequest& request) {
  auto options = session::convert_save_options(request);
  if (!options) return save_refused(options.error());
  return write_choices(document, *options);
}

Outcome write_signed(OpenDocument& document, const save_job::WriteSigned& job) {
  auto options = session::convert_save_options(job.request);
  if (!options) return save_refused(options.error());
  // Copies into wiping storage of their own, let go with the choices after this save.
  options->signing = std::make_shared<const SigningIdentityFile>(
      SigningIdentityFile{syntax::SecretBytes(job.pkcs12.view()), syntax::SecretBytes(job.password.view())});
  return write_choices(document, *options);
}

std::string_view text_of(const syntax::SecretBytes& bytes) { return {bytes.data(), bytes.size()}; }

Outcome write_with_log(OpenDocument& document, const save_job::WriteWithLog& job) {
  auto options = session::convert_save_options(job.options);
  if (!options) return save_refused(options.error());
  if (document.diverged) return diverged();
  const auto heads = decode_op_log(text_of(job.log));
  if (!heads) return edit_refused(ErrorCode::InvalidOpLog);
  const auto forbidden = forbidden_categories(session::security_state(*document.document));
  if (auto refusal = check_op_permissions(forbidden, *heads)) return edit_refused(*refusal);
  if (session::pending_protection(*document.document) != PendingProtection::None &&
      std::ranges::any_of(*heads, is_protection_op)) {
    return save_refused(OwnFailure::ProtectionPending);
  }
  auto copy = session::save_copy_with(*document.document, job.log.view(), *options);
  if (!copy) return edit_refused(copy.error());
  if (!copy->copy_changed) return save_refused(OwnFailure::NoChange);
  if (copy->diverged) {
    document.diverged = true;
    hold_output(document, nullptr);
    return diverged();
  }
  if (!copy->output) return save_refused(copy->output.error());
  return written(document, std::move(*copy->output));
}

Outcome export_attachment(OpenDocument& document, const save_job::ExportAttachment& job) {
  auto output = session::attachment_output(*document.document, job.id);
  if (!output) return save_refused(output.error());
  return written(document, std::move(*output));
}

Outcome extract_pages(OpenDocument& document, const save_job::Part& job) {
  auto output = session::extract_pages_output(*document.document, job.pages);
  if (!output) return save_refused(output.error());
  return written(document, std::move(*output));
}

Outcome fetch(const OpenDocument& document, const save_job::Fetch& job) {
  if (!document.pending_output) return save_refused(ErrorCode::NoPendingSave);
  const syntax::BytesView bytes = session::output_bytes(*document.pending_output);
  const auto range = records::fetch_range(bytes.size(), job.offset, job.len);
  if (!range) return save_refused(ErrorCode::InvalidArgument);
  return Answer{records::answer::Bytes{},
                bytes.substr(static_cast<std::size_t>(range->offset), static_cast<std::size_t>(range->length))};
}

// The renderer draws the adopted file, opened with the passwords the document knows.
void reopen_renderer(const WorkerContext& context, OpenDocument& document) {
  forget_renderer_opening(document);
  document.renderer.reset();
  if (!context.renderer) return;
  render::RenderOpenOptions options;
  if (document.open_password) options.password.emplace(document.open_password->view());
  options.limits = render_limits(*context.limits);
  auto reopened = open_renderer_with_kept_passwords(
      *context.renderer, document.document->reader().source(), options, document.kept_passwords);
  if (reopened) {
    document.renderer = std::move(*reopened);
  } else {
    context.events->diagnose("the renderer could not open a saved document: " +
                             std::string(code_name(render::render_error_code(reopened.error()))));
  }
}

Outcome adopt(const WorkerContext& context, OpenDocument& document) {
  // The adoption sets the mark again itself while it reads the new base.
  lift_own_save(document);
  auto adopted = session::adopt_output(*document.document, document.pending_output);
  if (!adopted) return save_refused(adopted.error());
  if (adopted->history_cleared) {
    // The logs hold passwords; the storage wipes them as it goes.
    document.protection_history.clear();
    document.protection_redo.clear();
  }
  document.needs_password.reset();
  document.metadata_scan.reset();
  document.encrypted = session::security_state(*document.document).has_value();
  reopen_renderer(context, document);
  return Answer{records::answer::Adopted{}, {}};
}

Outcome run_job_variant(const WorkerContext& context, OpenDocument& document, const protocol::SaveJob& job) {
  return std::visit(
      syntax::Overloaded{
          [&](const save_job::Plan& plan_job) { return plan(document, plan_job.request); },
          [&](const save_job::Write& write_job) { return write(document, write_job.request); },
          [&](const save_job::WriteSigned& signed_job) { return write_signed(document, signed_job); },
          [&](const save_job::WriteWithLog& copy) { return write_with_log(document, copy); },
          [&](const save_job::ExportAttachment& attachment) { return export_attachment(document, attachment); },
          [&](const save_job::Fetch& chunk) { return fetch(document, chunk); },
          [&](const save_job::Adopt&) { return adopt(context, document); },
          [&](const save_job::Drop&) -> Outcome {
            hold_output(document, nullptr);
            return Answer{records::answer::Dropped{}, {}};
          },
          [&](const save_job::Part& part) { return extract_pages(document, part); },
          // The worker merges itself, since a merge reads several documents.
          [&](const save_job::Merge&) { return save_refused(ErrorCode::InvalidArgument); },
      },
      job);
}

}  // namespace save_steps
}  // namespace

void hold_output(OpenDocument& document, std::shared_ptr<const save::WrittenSave> output, bool own_save) {
  save_steps::lift_own_save(document);
  document.pending_output = std::move(output);
  if (own_save && document.pending_output) save_steps::mark_own_save(document);
}

void save(WorkerContext& context, OpenDocument& document, protocol::request::Save& request) {
  // The job's log goes with it; its storage wipes itself.
  const protocol::SaveJob job = std::move(request.job);
  const auto outcome = save_steps::run_job_variant(context, document, job);
  if (!outcome) {
    return report_error(context, request.req, outcome.error().kind, std::string(failure_name(outcome.error().failure)));
  }
  protocol::send_event(*context.events, protocol::event::Saved{request.req, request.doc, outcome->answer},
                       outcome->body);
}

}  // namespace osmirapdf::engine::jobs
