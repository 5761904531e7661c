/*
 * Settles a window's question about several files: drop them, open each one, or merge them into a
 * new file. The answer first takes the question out of Several, and a merge that fails or is given
 * no target puts it back, so it can be answered again. A merge opens its sources in the window's
 * engine, asks where to save, writes the engine's output there and closes the sources on every way
 * out. The new file is opened in the window only after that.
 */
#include <utility>

#include "error/log.hpp"
#include "osmirapdf/desktop/client/engine_client.hpp"
#include "osmirapdf/desktop/client/engine_requests.hpp"
#include "osmirapdf/desktop/client/save_jobs.hpp"
#include "osmirapdf/desktop/commands/command_binding.hpp"
#include "osmirapdf/desktop/commands/front_records.hpp"
#include "osmirapdf/desktop/files/atomic_write.hpp"
#include "osmirapdf/desktop/open/document_opener.hpp"
#include "osmirapdf/desktop/open/several.hpp"
#include "osmirapdf/syntax/scope_guard.hpp"

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNeedsPassword = "a file needs its password";
constexpr std::string_view kNeedsName = "a merge needs a suggested name";

using Merged = std::expected<std::optional<fs::path>, DesktopError>;

// The merge once its sources are open in the engine, the first being the base.
Merged merge_opened(EngineClient& engines, FileDialogs& dialogs, std::string_view window,
                    const std::vector<MergeSourceDoc>& sources, std::string_view suggested) {
  // No chosen path is not an error: the nullopt passes up through merge_several, and
  // answer_several turns it into "false".
  auto chosen = dialogs.show_save_dialog(window, suggested);
  if (!chosen) return std::unexpected(std::move(chosen).error());
  if (!*chosen) return std::nullopt;
  const fs::path& target = **chosen;
  // The sources are open now too, so none of them can be chosen to be written over.
  if (engines.opened().find_by_path(target)) return std::unexpected(desktop_error::AlreadyOpen{});
  // front() needs a non-empty list, which merge_several checks before it calls. With sources A, B
  // and C, A is the base and the subspan holds B and C; with A alone the subspan is empty.
  const MergeSourceDoc& base = sources.front();
  const auto output = request_merge_output(engines, window, base.doc, base.name,
                                           std::span(sources).subspan(1), protocol::MergeOutline::PerFile,
                                           protocol::MergeFields::Rename);
  if (!output) return std::unexpected(output.error());
  auto wrote = write_atomically(target, AtomicWrite{},
                                save_output_source(engines, std::string(window), base.doc, output->len));
  // Dropped before the write's result is looked at, so a failed write does not leave the output
  // held under the base document.
  drop_save_output(engines, window, base.doc);
  if (!wrote) return std::unexpected(desktop_error::Write{std::move(wrote).error()});
  return target;
}

using BoolAnswer = std::expected<std::string, DesktopError>;

// Answers "true" once the question is settled and "false" when the merge ended without a target,
// in which case the question stands again.
BoolAnswer answer_several(const StateRegistry& registry, WindowShell& shell, FileDialogs& dialogs,
                          std::string_view window, Several& several, std::uint32_t request, SeveralAnswer answer,
                          const std::optional<std::string>& suggested) {
  // Taking removes the question at once, so a second answer to the same request finds nothing
  // while a merge is still running.
  auto files = several.take_question(window, request);
  if (!files) return std::unexpected(desktop_error::UnknownDocument{});
  switch (answer) {
    case SeveralAnswer::cancel:
      return "true";
    case SeveralAnswer::each:
      open_documents_in_window(registry, shell, window, std::move(*files));
      return "true";
    case SeveralAnswer::merge:
      break;
  }
  if (!suggested) {
    several.put_question(window, request, std::move(*files));
    return std::unexpected(desktop_error::Internal{std::string(kNeedsName)});
  }
  auto merged = merge_several(registry, dialogs, window, *files, *suggested);
  // merge_several only reads the files, so they are still whole here and can go back under the
  // same window and request number.
  if (!merged || !*merged) {
    several.put_question(window, request, std::move(*files));
    if (!merged) return std::unexpected(std::move(merged).error());
    return "false";
  }
  std::vector<fs::path> made;
  made.push_back(std::move(**merged));
  open_documents_in_window(registry, shell, window, std::move(made));
  return "true";
}

}  // namespace

void close_merge_files(EngineClient& engines, std::string_view window, std::span<const MergeSourceDoc> opened) {
  for (const MergeSourceDoc& source : opened) {
    // A failed close is only logged, so the loop still reaches the remaining sources.
    if (auto closed = close_engine_document(engines, window, source.doc); !closed) {
      logger(kSeveralLogTarget)->debug("could not close a file opened for a merge: {}", app_error_text(closed.error()));
    }
  }
}

Merged merge_several(const StateRegistry& registry, FileDialogs& dialogs, std::string_view window,
                     const std::vector<fs::path>& files, std::string_view suggested) {
  // Held for the whole merge: the sources are closed through it on every way out.
  const std::shared_ptr<EngineClient> engines = registry.shared_state<EngineClient>();
  std::vector<MergeSourceDoc> sources;
  sources.reserve(files.size());
  // Declared after engines and sources, so it runs before either is destroyed. It captures the
  // vector by reference and therefore closes just the files opened so far: if the third of five
  // fails to open, two are closed.
  const syntax::ScopeGuard close_sources([&] { close_merge_files(*engines, window, sources); });
  for (const fs::path& file : files) {
    auto opened = open_in_window_engine(*engines, window, file);
    if (!opened) return std::unexpected(std::move(opened).error());
    // Recorded before the password check, because a file that still needs its password is already
    // open in the engine and has to be closed too.
    sources.push_back(MergeSourceDoc{opened->doc, merge_source_name(file)});
    if (opened->needs_password) return std::unexpected(desktop_error::Internal{std::string(kNeedsPassword)});
  }
  if (sources.empty()) return std::unexpected(desktop_error::Internal{"a merge needs files"});
  return merge_opened(*engines, dialogs, window, sources, suggested);
}

void register_several_commands(CommandTable& table, const StateRegistry& registry, WindowShell& shell,
                               FileDialogs& dialogs) {
  // The command keeps references to the registry, shell and dialogs, so all three must outlive the
  // table.
  table.add("answer_several",
            bind_command(
                registry,
                [&registry, &shell, &dialogs](std::string_view window, Several& several, std::uint32_t request,
                                              SeveralAnswer answer, const std::optional<std::string>& suggested) {
                  return answer_several(registry, shell, dialogs, window, several, request, answer, suggested);
                },
                calling_window, injected<Several>, arg<std::uint32_t>("request"), arg<SeveralAnswer>("answer"),
                arg<std::optional<std::string>>("suggested")));
}

}  // namespace osmirapdf::desktop
