/*
 * Saves a document to its own file or to a chosen one and makes the engine carry on from the
 * result. The order is fixed: check the disk, stamp the destination, let the engine make its
 * output, write it with the watcher paused, rebind the opened file, then have the engine adopt it.
 * Until the write succeeds, a failure leaves the document bound as it was. After it, the file is
 * already on disk, so failures are mended by opening the document again where it was saved in
 * place.
 */
#include <utility>

#include "error/log.hpp"
#include "osmirapdf/desktop/client/engine_client.hpp"
#include "osmirapdf/desktop/client/save_jobs.hpp"
#include "osmirapdf/desktop/files/atomic_write.hpp"
#include "osmirapdf/desktop/files/canonical_path.hpp"
#include "osmirapdf/desktop/files/file_stamp.hpp"
#include "osmirapdf/desktop/recent/recent_recording.hpp"
#include "osmirapdf/desktop/save/save_document.hpp"
#include "osmirapdf/desktop/store/json_text.hpp"
#include "osmirapdf/desktop/watch/watcher.hpp"
#include "osmirapdf/desktop/windows/watch_reactions.hpp"

namespace osmirapdf::desktop {
namespace {

using records::SaveMode;

// One save while it runs: who asks, for which document, and where it writes.
struct RunningSave {
  // The references are borrowed, so this must not outlive the save_and_adopt call that builds it.
  const StateRegistry& registry;
  EventSink& events;
  EngineClient& engines;
  std::string window;
  protocol::DocId doc = 0;
  bool in_place = true;
  std::filesystem::path destination;

  OpenedFiles& opened() const { return engines.opened(); }
};

// A file that changed under the save gets an error of its own, so that the window can tell it from
// a disk that refused the write.
DesktopError save_write_failure(const SystemError& error) {
  if (error.is_changed()) return desktop_error::FileChanged{};
  return desktop_error::Write{error};
}

// The output of `written` into the destination, in the way its mode and the target
// ask for; the final checks of the in-place ways compare with the "before" stamp.
std::expected<void, DesktopError> write_output(const RunningSave& save, const records::SaveWritten& written,
                                               const StampResult& before) {
  const ContentProducer source = save_output_source(save.engines, save.window, save.doc, written.len);
  // Run as late as possible, next to the write, since the engine may have worked for a long time
  // after the stamp was taken.
  const auto unchanged = [&]() { return check_file_unchanged(before, save.destination); };
  // Written at the file a link names, so that the link stays a link and other links
  // to the file see the save.
  const std::filesystem::path file = canonical_path(save.destination);
  std::expected<void, SystemError> wrote;
  // Four cases: in place, a full rewrite replaces the file and an incremental one is appended to
  // it; for another destination, an incremental output is written behind a copy of the base and a
  // full one stands alone.
  if (save.in_place && written.mode == SaveMode::FullRewrite) {
    wrote = replace_keeping_mode(file, source, unchanged);
  } else if (save.in_place) {
    const std::optional<std::uint64_t> len = save.opened().len_of(save.doc);
    if (!len) return std::unexpected(desktop_error::UnknownDocument{});
    // append_in_place takes no check of its own, so it is made here first. The update goes in at
    // the length the document was opened with: for a file of 1000 bytes it starts at offset 1000.
    wrote = unchanged();
    if (wrote) wrote = append_in_place(file, *len, source);
  } else if (written.mode == SaveMode::Incremental) {
    // Asked again, although save_and_adopt has asked before: the file may have changed while the
    // engine worked, and an update on top of changed bytes would not fit them.
    if (save.opened().changed_on_disk(save.doc) != OpenedFiles::DiskState::unchanged) {
      return std::unexpected(desktop_error::FileChanged{});
    }
    // The update was computed against the bytes the engine read, which the kept
    // descriptor still holds even when the path now names another file.
    const std::shared_ptr<const OpenedFile> base = save.opened().opened_file(save.doc);
    if (!base) return std::unexpected(desktop_error::UnknownDocument{});
    // The base is copied first and the producer then adds the update. base holds the descriptor
    // open, so it must live until the write has ended.
    const AtomicWrite how{.mode = std::nullopt, .source = OpenFileBytes{base->fd(), base->len()}, .no_replace = false};
    wrote = write_atomically(file, how, source);
  } else {
    wrote = write_atomically(file, AtomicWrite{}, source);
  }
  if (!wrote) return std::unexpected(save_write_failure(wrote.error()));
  return {};
}

// The document opened anew from its file, which the window learns of; SavedReopened.
DesktopError reopen_saved(const RunningSave& save) {
  if (auto reopened = reload_for_window(save.registry, save.events, save.window, save.doc); !reopened) {
    return std::move(reopened).error();
  }
  return desktop_error::SavedReopened{};
}

std::expected<void, DesktopError> adopt_output(const RunningSave& save) {
  auto adopted = save_job_request(save.engines, save.window, save.doc, protocol::save_job::Adopt{});
  if (!adopted) return std::unexpected(std::move(adopted).error());
  // A reply of another kind is an error too; without this check the engine could go on reading the
  // old file unnoticed.
  if (!std::holds_alternative<records::answer::Adopted>(adopted->answer)) {
    return std::unexpected(unexpected_save_answer(adopted->answer));
  }
  return {};
}

}  // namespace

// options is taken by value because a changed file forces a rewrite below. The hooks are optional:
// output_made runs between the engine's output and the write, and rebind takes the place of
// OpenedFiles::rebind.
std::expected<SaveOutcome, DesktopError> save_and_adopt(const StateRegistry& registry, EventSink& events,
                                                        std::string_view window, protocol::DocId doc,
                                                        records::SaveRequest options, const SaveTarget& target,
                                                        const SaveHooks& hooks) {
  EngineClient& engines = registry.state<EngineClient>();
  OpenedFiles& opened = engines.opened();
  const std::optional<std::filesystem::path> current = opened.path_of(doc);
  // A document of another window is answered like one that does not exist.
  if (!opened.belongs_to(doc, window) || !current) return std::unexpected(desktop_error::UnknownDocument{});
  const auto* in_place = std::get_if<SaveInPlace>(&target);
  const RunningSave save{.registry = registry,
                  .events = events,
                  .engines = engines,
                  .window = std::string(window),
                  .doc = doc,
                  .in_place = in_place != nullptr,
                  .destination = in_place ? *current : std::get<std::filesystem::path>(target)};

  switch (opened.changed_on_disk(doc)) {
    case OpenedFiles::DiskState::unknown_document: return std::unexpected(desktop_error::UnknownDocument{});
    case OpenedFiles::DiskState::changed:
      // In place, a file changed by someone else is replaced only when the caller has agreed to
      // it. For another destination the change does no harm to that file, so the save goes on.
      if (in_place && !in_place->overwrite) return std::unexpected(desktop_error::FileChanged{});
      // The engine still needs the bytes it opened to produce the output; when those are altered
      // too, there is nothing sound to save from.
      if (!opened.unchanged_since_open(doc)) return std::unexpected(desktop_error::BaseGone{});
      // An incremental update would belong to the old bytes and not to the file now at the path,
      // so the engine must write the document in full.
      options.rewrite = true;
      break;
    case OpenedFiles::DiskState::unchanged: break;
  }
  // Taken before the engine starts, so that a change during its work shows up in the final check
  // of an in-place save.
  const StampResult before = take_file_stamp(save.destination);

  auto saved = save_job_request(engines, window, doc, protocol::save_job::Write{options});
  if (!saved) return std::unexpected(std::move(saved).error());
  const auto written = written_answer(saved->answer);
  if (!written) return std::unexpected(written.error());
  if (hooks.output_made) hooks.output_made();

  const Watcher& watcher = registry.state<Watcher>();
  // Pauses the watch on the destination, so that the program's own write is not taken for a change
  // from outside.
  PauseGuard hold = pause_watch(watcher, save.destination, window, doc);
  if (auto wrote = write_output(save, *written, before); !wrote) {
    hold.release();
    // The engine still holds the output it made; nobody will ask for it after a failed write.
    drop_save_output(engines, window, doc);
    return std::unexpected(std::move(wrote).error());
  }
  if (StampResult stamp = take_file_stamp(save.destination); stamp) {
    // The stamp of the new file goes to the watcher with the release, for it to compare later
    // changes with. When it cannot be read, the watch resumes without one and the save still
    // counts.
    hold.release(std::move(*stamp));
  } else {
    logger(kSaveLogTarget)->warn("could not read a file just saved: {}", stamp.error().text());
    hold.release();
  }
  if (!in_place) record_saved_file(registry, save.destination);

  // Must come before the adoption: the opened file has to stand for the new bytes by the time the
  // engine takes them over.
  const auto rebound = hooks.rebind ? hooks.rebind(doc, save.destination) : opened.rebind(doc, save.destination);
  if (!rebound) {
    logger(kSaveLogTarget)->warn("a saved file couldn't be opened again: {} doc={}", rebound.error().text(), doc);
    drop_save_output(engines, window, doc);
    // In place the old content is gone from the path, so the document has to be loaded again. For
    // another destination its old file is still there to work on.
    if (in_place) return std::unexpected(reopen_saved(save));
    // The file is complete; the document stays on its old file.
    return std::unexpected(desktop_error::Io{rebound.error()});
  }

  if (auto adopted = adopt_output(save); !adopted) {
    logger(kSaveLogTarget)
        ->warn("the engine didn't adopt a saved file; reopening it: {} doc={}", app_error_text(adopted.error()), doc);
    return std::unexpected(reopen_saved(save));
  }
  // The watch moves to the new file last, when the document really lives there. A save in place
  // keeps the watch it has.
  if (!in_place) {
    unwatch_file(watcher, window, doc);
    watch_file(watcher, save.destination, window, doc);
  }
  return SaveOutcome{.name = display_name(save.destination),
                     .mode = written->mode,
                     .history_cleared = written->history_cleared,
                     .metadata_not_updated = written->metadata_not_updated};
}

}  // namespace osmirapdf::desktop
