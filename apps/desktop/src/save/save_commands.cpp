/*
 * Carries out the commands that write a document to disk: plan, save, save as, copy, attachment
 * and merge. Saving goes through save_and_adopt and changes which bytes the document stands on;
 * the others write a separate file and leave the document where it is. They share one path: check
 * that the document belongs to the window, ask for a target, refuse a file that is open, write
 * atomically. A cancelled dialog is a success without a name, which callers must keep apart from
 * an error.
 */
#include "osmirapdf/desktop/save/save_commands.hpp"

#include <functional>
#include <utility>

#include "files/regular_file.hpp"
#include "osmirapdf/desktop/args/engine_args.hpp"
#include "osmirapdf/desktop/client/save_jobs.hpp"
#include "osmirapdf/desktop/commands/command_binding.hpp"
#include "osmirapdf/desktop/commands/reply_text.hpp"
#include "osmirapdf/desktop/files/atomic_write.hpp"
#include "osmirapdf/desktop/files/canonical_path.hpp"
#include "osmirapdf/desktop/recent/recent_files.hpp"
#include "osmirapdf/desktop/save/save_document.hpp"
#include "osmirapdf/desktop/store/json_text.hpp"
#include "osmirapdf/json/read.hpp"

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;
using protocol::DocId;
using Answer = std::expected<std::string, DesktopError>;
using NameAnswer = std::expected<std::optional<std::string>, DesktopError>;

// Compares the paths as text, without asking the disk: "/a//b" and "/a/b" match, while a link and
// its target do not.
bool same_place(const fs::path& a, const fs::path& b) { return same_path(a.native(), b.native()); }

// Passes an empty name on as a reply, since it means a cancelled dialog; only a real error takes
// the error way.
Answer name_reply(NameAnswer name) {
  if (!name) return std::unexpected(std::move(name).error());
  return path_reply_json(*name);
}

Answer plan_save(std::string_view window, EngineClient& engines, DocId doc, const records::SaveRequest& options) {
  auto plan = request_save_plan(engines, window, doc, options);
  if (!plan) return std::unexpected(std::move(plan).error());
  return json::compact_text(plan_report_from_engine(*plan));
}

// Works on the document's own file. With overwrite false, a file that changed on disk answers
// FileChanged, and the window can ask and call again with true.
Answer save_document(const StateRegistry& registry, EventSink& events, std::string_view window, DocId doc,
                     records::SaveRequest options, bool overwrite) {
  auto saved = save_and_adopt(registry, events, window, doc, std::move(options), SaveInPlace{overwrite});
  if (!saved) return std::unexpected(std::move(saved).error());
  return json::compact_text(*saved);
}

}  // namespace

// Refuses a target that is the document's own file or one that any window has open. The first test
// is by text and needs no lookup; the second goes through the table of opened files. Success means
// that the path may be written.
std::expected<void, DesktopError> refuse_open_target(const OpenedFiles& opened, const fs::path& own,
                                                     const fs::path& target) {
  if (same_place(own, target) || opened.find_by_path(target)) return std::unexpected(desktop_error::AlreadyOpen{});
  return {};
}

// Gives the document's file if the window owns the document. Both failures answer UnknownDocument,
// so a window learns nothing of the documents of others.
std::expected<fs::path, DesktopError> document_file_in_window(const OpenedFiles& opened, std::string_view window,
                                                             DocId doc) {
  auto path = opened.path_of(doc);
  if (!opened.belongs_to(doc, window) || !path) return std::unexpected(desktop_error::UnknownDocument{});
  return std::move(*path);
}

// Copies the plan field by field, so a field added to PlanReport keeps its default in the reply
// until it is named here too.
records::PlanReport plan_report_from_engine(const records::PlanReport& plan) {
  records::PlanReport report{.mode = plan.mode,
                             .refusal = plan.refusal,
                             .constraint = plan.constraint,
                             .signatures = {},
                             .would_invalidate = {},
                             .conformance_warnings = {},
                             .unchanged = plan.unchanged};
  report.signatures.reserve(plan.signatures.size());
  for (const auto& signature : plan.signatures) report.signatures.push_back(signature);
  report.would_invalidate.reserve(plan.would_invalidate.size());
  for (const auto& signature : plan.would_invalidate) report.would_invalidate.push_back(signature);
  report.conformance_warnings.reserve(plan.conformance_warnings.size());
  for (const auto& warning : plan.conformance_warnings) report.conformance_warnings.push_back(warning);
  return report;
}

// Three results: an error, nullopt when either dialog was cancelled, or the outcome of the save.
// Nothing is written before both questions are answered.
std::expected<std::optional<SaveOutcome>, DesktopError> save_document_as(const StateRegistry& registry,
                                                                         EventSink& events, FileDialogs& dialogs,
                                                                         std::string_view window, DocId doc,
                                                                         const records::SaveRequest& options) {
  const OpenedFiles& opened = registry.state<EngineClient>().opened();
  const auto own = document_file_in_window(opened, window, doc);
  if (!own) return std::unexpected(own.error());
  auto chosen = dialogs.show_save_dialog(window, display_name(own->filename()));
  if (!chosen) return std::unexpected(std::move(chosen).error());
  if (!*chosen) return std::nullopt;
  // The same file reached by another name (a link) is still a save in place, with
  // overwrite as for its own name. Another document's file is replaced only once
  // asked: that document reads its bytes through a descriptor of its own, and its
  // watcher then tells it of the new file, so that it reloads or asks about its edits.
  SaveTarget target = SaveInPlace{.overwrite = true};
  if (!same_place(*own, **chosen)) {
    // Finds what the comparison by text cannot: for a link to the document's own file, holder is
    // this document and the target stays in place. With no holder, the file is open nowhere and
    // becomes the target without a question.
    const auto holder = opened.find_by_path(**chosen);
    if (!holder || holder->doc != doc) target = **chosen;
    // Another document has this file open, so the user is asked; saying no ends the command as a
    // cancel, with no error.
    if (holder && holder->doc != doc) {
      auto replace = dialogs.ask_replace_open_file(window, display_name((*chosen)->filename()));
      if (!replace) return std::unexpected(std::move(replace).error());
      if (!*replace) return std::nullopt;
    }
  }
  auto saved = save_and_adopt(registry, events, window, doc, options, target);
  if (!saved) return std::unexpected(std::move(saved).error());
  return std::move(*saved);
}

// Copies the file as it is on disk, so edits that have not been saved are not in the copy. Answers
// the name of the copy, or nullopt when the dialog was cancelled.
NameAnswer save_copy(const OpenedFiles& opened, FileDialogs& dialogs, std::string_view window,
                     const fs::path& source) {
  auto chosen = dialogs.show_save_dialog(window, display_name(source.filename()));
  if (!chosen) return std::unexpected(std::move(chosen).error());
  if (!*chosen) return std::nullopt;
  const fs::path& target = **chosen;
  std::string name = display_name(target.filename());
  // The file would be copied onto itself. Its content is already what was asked for, so this
  // counts as done and nothing is written.
  if (same_place(source, target)) return name;
  // The engine of another window reads its file by ranges: replacing it under that
  // engine would hand it bytes of another document.
  if (opened.find_by_path(target)) return std::unexpected(desktop_error::AlreadyOpen{});
  // Opened here, so that a file that cannot be read tells itself apart from a copy
  // that cannot be written.
  auto file = open_regular_file(source);
  if (!file) return std::unexpected(desktop_error::Io{std::move(file).error()});
  // The length is the one found on opening, so the copy covers that many bytes of the descriptor
  // and does not depend on the path still naming the same file. file must stay alive until the
  // write ends, as how holds its bare descriptor.
  const AtomicWrite how{.mode = std::nullopt,
                        .source = OpenFileBytes{file->fd.get(), static_cast<std::uint64_t>(file->status.st_size)},
                        .no_replace = false};
  // The producer adds nothing: the whole content comes from the source in how.
  if (auto wrote = write_atomically(target, how, [](FileWriter&) -> std::expected<void, SystemError> { return {}; });
      !wrote) {
    return std::unexpected(desktop_error::Write{std::move(wrote).error()});
  }
  return name;
}

namespace {

using OutputRequest = std::function<std::expected<records::SaveWritten, DesktopError>()>;

// A new file of the document's making: the dialog, the refusal of open files, the
// engine's output written to the chosen file and dropped after every attempt.
NameAnswer write_new_output(EngineClient& engines, FileDialogs& dialogs, std::string_view window, DocId doc,
                            std::optional<std::string_view> suggested, const OutputRequest& produce) {
  const auto own = document_file_in_window(engines.opened(), window, doc);
  if (!own) return std::unexpected(own.error());
  // Asked before the engine starts, so a cancelled dialog costs no work and leaves no output to
  // drop.
  auto chosen = dialogs.show_save_dialog(window, suggested ? std::string(*suggested) : display_name(own->filename()));
  if (!chosen) return std::unexpected(std::move(chosen).error());
  if (!*chosen) return std::nullopt;
  const fs::path& target = **chosen;
  if (auto refused = refuse_open_target(engines.opened(), *own, target); !refused) {
    return std::unexpected(refused.error());
  }
  // Runs after the target was accepted. A failure here returns before anything is written, so a
  // file already at the target stays as it is.
  const auto output = produce();
  if (!output) return std::unexpected(output.error());
  // Reads the output from the engine while the file is being written, so the output may be dropped
  // only after the write has returned.
  const ContentProducer source = save_output_source(engines, std::string(window), doc, output->len);
  auto wrote = write_atomically(target, AtomicWrite{}, source);
  // Stands before the check of wrote, so that the engine lets go of its output after a failed
  // write as well.
  drop_save_output(engines, window, doc);
  if (!wrote) return std::unexpected(desktop_error::Write{std::move(wrote).error()});
  return display_name(target.filename());
}

}  // namespace

// The document with a log applied to it, in a new file. The lambda captures by reference, which
// holds because write_new_output calls it before returning; log is passed on as a view and not
// copied into a string here.
NameAnswer save_copy_with(EngineClient& engines, FileDialogs& dialogs, std::string_view window, DocId doc,
                          std::string_view log, const records::SaveRequest& options) {
  return write_new_output(engines, dialogs, window, doc, std::nullopt,
                          [&] { return request_copy_with_log_output(engines, window, doc, log, options); });
}

// The open document comes first and the files follow in the order given. An empty list is not
// refused here but passed to the engine. The opened document itself stays as it is.
NameAnswer merge_into_new_file(EngineClient& engines, FileDialogs& dialogs, std::string_view window, DocId doc,
                               std::string_view title, std::string_view suggested,
                               const std::vector<MergeNewFile>& files, protocol::MergeOutline outline,
                               protocol::MergeFields fields) {
  std::vector<MergeSourceDoc> further;
  further.reserve(files.size());
  for (const MergeNewFile& file : files) further.push_back(MergeSourceDoc{file.source, file.title});
  // further and the arguments are captured by reference and must live until write_new_output
  // returns, which they do as locals of this call.
  return write_new_output(engines, dialogs, window, doc, suggested, [&] {
    return request_merge_output(engines, window, doc, title, further, outline, fields);
  });
}

// Follows the same steps as write_new_output but with pick_save_path as its dialog, and it
// resolves links before comparing and writing.
NameAnswer save_attachment(EngineClient& engines, FileDialogs& dialogs, std::string_view window, DocId doc,
                           std::string_view attachment, std::string_view suggested) {
  const OpenedFiles& opened = engines.opened();
  const auto own = document_file_in_window(opened, window, doc);
  if (!own) return std::unexpected(own.error());
  auto chosen = dialogs.pick_save_path(window, suggested);
  if (!chosen) return std::unexpected(std::move(chosen).error());
  if (!*chosen) return std::nullopt;
  const fs::path target = canonical_path(**chosen);
  // Both sides are resolved, so a link that leads to the document's own file is refused as well,
  // which a comparison by text would let through.
  if (auto refused = refuse_open_target(opened, canonical_path(*own), target); !refused) {
    return std::unexpected(refused.error());
  }
  const auto output = request_attachment_output(engines, window, doc, attachment);
  if (!output) return std::unexpected(output.error());
  // Written at the file a link names, so the link stays a link.
  auto wrote =
      write_atomically(target, AtomicWrite{}, save_output_source(engines, std::string(window), doc, output->len));
  // Comes before the look at wrote, so the output is released whether or not the file could be
  // written.
  drop_save_output(engines, window, doc);
  if (!wrote) return std::unexpected(desktop_error::Write{std::move(wrote).error()});
  // The name the user chose, not the resolved one: for a link a.txt that leads to b.txt this
  // answers a.txt.
  return display_name((*chosen)->filename());
}

// The lambdas keep references to the registry, the events and the dialogs, so all three must
// outlive the table. After the handler, the arguments of bind_command stand in the order of its
// parameters; moving one means moving the other.
void register_save_commands(CommandTable& table, const StateRegistry& registry, EventSink& events,
                            FileDialogs& dialogs) {
  using records::SaveRequest;
  table.add("plan_save", bind_command(registry, plan_save, calling_window, injected<EngineClient>, arg<DocId>("doc"),
                                      arg<SaveRequest>("options")));
  // EngineClient is asked for first so that a program without it answers internal.
  table.add("save_document", bind_command(
                                 registry,
                                 [&registry, &events](std::string_view window, EngineClient&, DocId doc,
                                                      SaveRequest options, std::optional<bool> overwrite) {
                                   // A call without overwrite counts as false, so a file changed
                                   // on disk is not replaced unless the window says so.
                                   return save_document(registry, events, window, doc, std::move(options),
                                                        overwrite.value_or(false));
                                 },
                                 calling_window, injected<EngineClient>, arg<DocId>("doc"), arg<SaveRequest>("options"),
                                 arg<std::optional<bool>>("overwrite")));
  table.add("save_document_as",
            bind_command(
                registry,
                [&registry, &events, &dialogs](std::string_view window, EngineClient&, DocId doc,
                                               const SaveRequest& options) -> Answer {
                  auto saved = save_document_as(registry, events, dialogs, window, doc, options);
                  if (!saved) return std::unexpected(std::move(saved).error());
                  // The optional goes to the reply whole, so a cancelled dialog reaches the window
                  // as an answer and not as an error.
                  return save_reply_json(*saved);
                },
                calling_window, injected<EngineClient>, arg<DocId>("doc"), arg<SaveRequest>("options")));
  // Looks the path up itself because save_copy takes a path and no document. A document that is
  // not this window's answers Internal here, unlike the UnknownDocument of
  // document_file_in_window.
  table.add("save_copy", bind_command(
                             registry,
                             [&dialogs](std::string_view window, EngineClient& engines, DocId doc) -> Answer {
                               const OpenedFiles& opened = engines.opened();
                               const auto path = opened.path_of(doc);
                               if (!opened.belongs_to(doc, window) || !path) {
                                 return std::unexpected(
                                     desktop_error::Internal{"save_copy: not one of this window's documents"});
                               }
                               return name_reply(save_copy(opened, dialogs, window, *path));
                             },
                             calling_window, injected<EngineClient>, arg<DocId>("doc")));
  // The log is a view of the call's own text, which is wiped with it: it can hold
  // passwords.
  table.add("save_copy_with", bind_command(
                                  registry,
                                  [&dialogs](std::string_view window, EngineClient& engines, DocId doc,
                                             std::string_view log, const SaveRequest& options) {
                                    return name_reply(save_copy_with(engines, dialogs, window, doc, log, options));
                                  },
                                  calling_window, injected<EngineClient>, arg<DocId>("doc"),
                                  arg<std::string_view>("log"), arg<SaveRequest>("options")));
  // id says which attachment the engine is to extract; suggested is no more than the name the
  // dialog starts with, and the user may choose another.
  table.add("save_attachment", bind_command(
                                   registry,
                                   [&dialogs](std::string_view window, EngineClient& engines, DocId doc,
                                              std::string_view id, std::string_view suggested) {
                                     return name_reply(save_attachment(engines, dialogs, window, doc, id, suggested));
                                   },
                                   calling_window, injected<EngineClient>, arg<DocId>("doc"),
                                   arg<std::string_view>("id"), arg<std::string_view>("suggested")));
  // title goes into the request to the engine, while suggested is used for the dialog alone. The
  // arguments are checked against the document's window inside write_new_output, before the dialog
  // opens.
  table.add("merge_into_new_file",
            bind_command(
                registry,
                [&dialogs](std::string_view window, EngineClient& engines, DocId doc, const std::string& title,
                           const std::string& suggested, const std::vector<MergeNewFile>& files,
                           protocol::MergeOutline outline, protocol::MergeFields fields) {
                  return name_reply(
                      merge_into_new_file(engines, dialogs, window, doc, title, suggested, files, outline, fields));
                },
                calling_window, injected<EngineClient>, arg<DocId>("doc"), arg<std::string>("title"),
                arg<std::string>("suggested"), arg<std::vector<MergeNewFile>>("files"),
                arg<protocol::MergeOutline>("outline"), arg<protocol::MergeFields>("fields")));
}

}  // namespace osmirapdf::desktop
