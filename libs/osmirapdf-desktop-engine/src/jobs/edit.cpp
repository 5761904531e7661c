// Edit requests: each one runs against the open document and is answered with
// Edited and its report, or with the Error of its refusal. The protection lists of
// the document change only after a log was applied.

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include "edits/refresh.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/engine/edits/edit_answers.hpp"
#include "osmirapdf/engine/edits/op_log_heads.hpp"
#include "osmirapdf/engine/edits/permissions.hpp"
#include "osmirapdf/engine/edits/protection.hpp"
#include "osmirapdf/engine/edits/sanitise_categories.hpp"
#include "osmirapdf/syntax/overloaded.hpp"
#include "session/edit_side.hpp"
#include "worker/jobs.hpp"

namespace osmirapdf::engine::jobs {

namespace {

namespace edit = protocol::edit;

using Outcome = std::expected<records::EditReport, Refusal>;

// Wraps a failure of either kind, an ErrorCode or an OwnFailure, as the refusal that edit()
// answers.
Outcome refused(EngineFailure failure) { return std::unexpected(edit_refused_from_error(failure)); }

// A view without a copy, valid for as long as the bytes it is given stay where they are.
std::string_view text_of(const syntax::SecretBytes& bytes) { return {bytes.data(), bytes.size()}; }

// Gathers the protection state, any pending protection and the newest protection log into the JSON
// that the reports carry. The document is taken as mutable because the answer about the password
// is kept in it.
std::string security_summary(OpenDocument& document) {
  const Document& session_document = *document.document;
  SecurityReportInputs inputs;
  inputs.security = session::security_state(session_document);
  inputs.pending = session::pending_protection(session_document);
  if (inputs.security) {
    // Asked once and then kept in needs_password. Adopting a saved output resets it in save.cpp,
    // since the base file is then another one.
    if (!document.needs_password) {
      document.needs_password = session::reopen_needs_password(session_document);
    }
    inputs.needs_password = *document.needs_password;
  }
  // The last log in the history is the newest. The view points into the history, so the history
  // must not change before the report text is built.
  if (!document.protection_history.empty()) {
    inputs.newest_protection_log = text_of(document.protection_history.back());
  }
  return security_report_json(inputs);
}

// A report with the security summary filled in and the other fields at their defaults, for the
// requests that change or ask about protection.
Outcome with_security(OpenDocument& document) {
  records::EditReport report;
  report.security = security_summary(document);
  return report;
}

// Runs a log through its checks and applies it. Each check comes before apply_log, so a log
// refused for its form, its permissions or its protection operations has not touched the document.
Outcome apply(OpenDocument& document, const syntax::SecretBytes& log) {
  const auto heads = decode_op_log(text_of(log));
  if (!heads) return refused(ErrorCode::InvalidOpLog);
  const auto forbidden = forbidden_categories(session::security_state(*document.document));
  if (auto refusal = check_op_permissions(forbidden, *heads)) return refused(*refusal);
  if (auto refusal = check_protection_ops(*heads)) return refused(*refusal);
  // Counted before applying, because record_protection_log below runs when the edit is already
  // made and has no way to refuse it.
  if (auto refusal = check_protection_log_limit(document.protection_history.size(), *heads)) {
    return refused(*refusal);
  }
  auto applied = session::apply_log(*document.document, log.view());
  if (!applied) return refused(applied.error());
  // Reached when the log was applied, so passwords and history describe edits that the document
  // really took.
  record_passwords(document, *heads);
  record_protection_log(document, log.view(), *heads);
  return std::move(*applied);
}

// Undo and redo steps have three results: an error becomes a refusal, an empty optional becomes a
// default report, and a report is passed on.
Outcome reversal(session::Coded<std::optional<records::EditReport>> step) {
  if (!step) return refused(step.error());
  // The outer test is for the expected, this one for the optional inside it.
  if (!*step) return records::EditReport{};
  return std::move(**step);
}

Outcome preview_sanitise(OpenDocument& document, const std::string& categories) {
  // The reader's text stays here: the refusal is the code alone.
  if (!read_sanitise_categories(categories)) return std::unexpected(invalid_argument_refusal());
  auto preview = session::preview_sanitise(*document.document,
                                           syntax::BytesView(categories.data(), categories.size()));
  if (!preview) return refused(preview.error());
  return std::move(*preview);
}

// Drops the pending protection and steps the history back by one. With logs A and B in the
// history, B moves to the redo list and A is applied again. With A alone, A moves over and nothing
// is applied.
Outcome cancel_encryption(OpenDocument& document) {
  if (auto dropped = session::drop_pending_protection(*document.document); !dropped) {
    return refused(dropped.error());
  }
  auto& history = document.protection_history;
  if (!history.empty()) {
    // The log is moved, not copied, so its passwords stay in one place. The emptied entry is
    // removed at once, and back() then names the previous change.
    document.protection_redo.push_back(std::move(history.back()));
    history.pop_back();
    if (!history.empty()) {
      // The protection returns to what the previous change asked for.
      if (auto again = session::apply_log(*document.document, history.back().view()); !again) {
        return refused(again.error());
      }
    }
  }
  return with_security(document);
}

// The counterpart of cancel_encryption: takes the log that was cancelled last and applies it
// again. On success the log returns to the end of the history, where another cancel finds it.
Outcome redo_protection(OpenDocument& document) {
  if (document.protection_redo.empty()) return refused(OwnFailure::NothingToRedo);
  // Wiped with this local when the apply fails.
  syntax::SecretBytes log = std::move(document.protection_redo.back());
  // The entry goes before the apply, as its contents were moved into the local.
  document.protection_redo.pop_back();
  if (auto applied = session::apply_log(*document.document, log.view()); !applied) {
    return refused(applied.error());
  }
  document.protection_history.push_back(std::move(log));
  return records::EditReport{};
}

Outcome authenticate_owner(OpenDocument& document, const syntax::SecretBytes& password) {
  if (auto done = session::authenticate_owner(*document.document, password); !done) {
    return refused(done.error());
  }
  return with_security(document);
}

// Picks the handler by the request's type; a new alternative in EditRequest does not compile until
// it gets a lambda here. The lambda for CancelRewrite names its return type because its two
// returns differ, an Outcome and a plain EditReport, and deduction would fail.
Outcome run_variant(OpenDocument& document, protocol::EditRequest& request) {
  return std::visit(
      syntax::Overloaded{
          [&](edit::Apply& apply_request) { return apply(document, apply_request.log); },
          [&](edit::Undo&) { return reversal(session::undo_step(*document.document)); },
          [&](edit::Redo&) { return reversal(session::redo_step(*document.document)); },
          [&](edit::PreviewSanitise& preview) {
            return preview_sanitise(document, preview.categories);
          },
          [&](edit::CancelRewrite&) -> Outcome {
            if (auto dropped = session::drop_pending_rewrite(*document.document); !dropped) {
              return refused(dropped.error());
            }
            return records::EditReport{};
          },
          [&](edit::CancelEncryption&) { return cancel_encryption(document); },
          [&](edit::RedoProtection&) { return redo_protection(document); },
          [&](edit::AuthenticateOwner& owner) {
            return authenticate_owner(document, owner.password);
          },
          [&](edit::Security&) { return with_security(document); },
      },
      request);
}

// Apply, Undo and Redo change what the pages show; the other requests do not.
bool changes_pages(const protocol::EditRequest& request) {
  // Decides in edit() whether an opened or expected renderer has to be refreshed after the change.
  return std::holds_alternative<edit::Apply>(request) || std::holds_alternative<edit::Undo>(request) ||
         std::holds_alternative<edit::Redo>(request);
}

void refuse_edit(WorkerContext& context, protocol::ReqId request, Refusal refusal) {
  report_error(context, request, refusal.kind, std::string(failure_name(refusal.failure)));
}

}  // namespace

// Clears what the edit makes stale, runs it, brings the renderer up to date and sends the report.
// The order matters: the refusals for a pending save and for a diverged document come before
// run_variant, and Edited is sent last, when rendering and report have both succeeded.
void edit(WorkerContext& context, OpenDocument& document, protocol::request::Edit& request) {
  // The request's texts go with it; its passwords wipe themselves.
  protocol::EditRequest taken = std::move(request.request);
  // A save written and not yet adopted or dropped holds off every change; only the
  // security summary is answered meanwhile.
  const bool save_pending = document.document->save_pending();
  if (save_pending && !std::holds_alternative<edit::Security>(taken)) {
    return refuse_edit(context, request.req, edit_refused_from_error(ErrorCode::SavedNotRebased));
  }
  // Whatever the edit does, another pending output no longer shows the document as it will be.
  if (!save_pending) hold_output(document, nullptr);
  // Nor does the last description.
  document.metadata_scan.reset();
  // Set in save.cpp when a save with extra edits reports divergence. From then on each request
  // that gets this far is refused, the security summary included.
  if (document.diverged) {
    return report_failure(context, request.req, OwnFailure::Diverged);
  }
  // Taken before the edit runs, so a failure here refuses the request while the edit has not
  // begun.
  if (auto snapshot = page_snapshot(document); !snapshot) {
    return refuse_edit(context, request.req, std::move(snapshot.error()));
  }
  auto outcome = run_variant(document, taken);
  if (!outcome) return refuse_edit(context, request.req, std::move(outcome.error()));
  // A renderer not opened yet would open the base file: it is brought up to date too.
  const bool renders = document.renderer != nullptr || document.renderer_pending;
  // All three must hold: there is a renderer to update, the report says something changed, and the
  // request is one that alters pages. Cancelling a rewrite, for example, skips the refresh.
  if (renders && outcome->changed && changes_pages(taken)) {
    if (auto refreshed = refresh_rendering(context, document); !refreshed) {
      // When the renderer cannot follow, the step is taken back so that the document does not run
      // ahead of what is drawn. An Undo is reversed by a redo, an Apply or a Redo by an undo.
      const auto back = std::holds_alternative<edit::Undo>(taken) ? ReverseBy::Redo : ReverseBy::Undo;
      // If even the way back fails, that error is answered in place of the rendering one.
      if (auto reversed = reverse_history_step(document, back); !reversed) {
        return report_failure(context, request.req, reversed.error());
      }
      return report_error(context, request.req, protocol::ErrorKind::RenderFailed,
                          std::string(code_name(refreshed.error())));
    }
  }
  auto report = build_edit_report(document, std::move(*outcome));
  if (!report) return refuse_edit(context, request.req, std::move(report.error()));
  // The count is held to the largest 32-bit value instead of wrapping round. Unlocking an already
  // open document answers with this number, so it must follow the edits.
  document.page_count = static_cast<std::uint32_t>(
      std::min<std::size_t>(report->pages.size(), std::numeric_limits<std::uint32_t>::max()));
  protocol::send_event(*context.events,
                       protocol::event::Edited{request.req, request.doc, std::move(*report)});
}

}  // namespace osmirapdf::engine::jobs
