/*
 * Serves a window's requests on folders: choosing one, finding taken names, writing files, writing
 * pages of a document as new files and showing a file in the file manager. A chosen folder is
 * known to the window by a number, and names sent for it pass through part_file_name before they
 * are joined to its path. Pages are first made into an output in the engine, then pulled into an
 * atomic write and dropped. The last function ties each operation to a command name and turns its
 * result into reply text.
 */
#include "osmirapdf/desktop/folders/folder_commands.hpp"

#include <utility>

#include "osmirapdf/desktop/client/save_jobs.hpp"
#include "osmirapdf/desktop/commands/command_binding.hpp"
#include "osmirapdf/desktop/commands/reply_text.hpp"
#include "osmirapdf/desktop/folders/part_names.hpp"
#include "osmirapdf/desktop/save/save_commands.hpp"
#include "osmirapdf/desktop/store/json_text.hpp"

namespace osmirapdf::desktop {
// Named inside the unnamed namespace: unity builds join this file with others.
namespace {
namespace folder_work {

namespace fs = std::filesystem;
using protocol::DocId;
using Answer = std::expected<std::string, DesktopError>;

// The file a part file name gives in the folder granted to the window under `id`.
std::expected<fs::path, DesktopError> file_in_folder(const Folders& folders, std::string_view window,
                                                     std::uint32_t id, std::string_view name) {
  // The folder is looked up under both window and number, and before the name is checked, so a bad
  // number is the error reported when both are wrong.
  auto folder = folders.folder_path(window, id);
  if (!folder) return std::unexpected(std::move(folder).error());
  auto file = part_file_name(name);
  if (!file) return std::unexpected(std::move(file).error());
  return *folder / *file;
}

// Wraps the system error as a Write failure, so that file errors travel in the same type as the
// refusals.
std::expected<void, DesktopError> write_error(std::expected<void, SystemError> wrote) {
  if (!wrote) return std::unexpected(desktop_error::Write{std::move(wrote).error()});
  return {};
}

// A new document of the pages, pulled into `write`'s file and dropped in the engine
// whatever the write did.
template <class Write>
auto write_pages(EngineClient& engines, std::string_view window, DocId doc, std::span<const std::string> pages,
                 const Write& write) -> decltype(write(ContentProducer{})) {
  // If the request fails, the function ends here with nothing to drop. The result type is that of
  // `write`, so one caller can get back a file name and another no value.
  const auto output = request_pages_output(engines, window, doc, pages);
  if (!output) return std::unexpected(output.error());
  auto wrote = write(save_output_source(engines, std::string(window), doc, output->len));
  // Placed between the write and the return without testing `wrote`; an early return on failure
  // above this line would leave the output in the engine.
  drop_save_output(engines, window, doc);
  return wrote;
}

// A command without a result answers with the JSON text null.
Answer null_reply(std::expected<void, DesktopError> done) {
  if (!done) return std::unexpected(std::move(done).error());
  return std::string("null");
}

Answer strings_reply(std::expected<std::vector<std::string>, DesktopError> texts) {
  if (!texts) return std::unexpected(std::move(texts).error());
  return compact_strings(*texts);
}

}  // namespace folder_work
}  // namespace

std::expected<std::optional<ChosenFolder>, DesktopError> choose_folder(Folders& folders, FolderShell& shell,
                                                                       std::string_view window) {
  auto picked = shell.pick_folder(window);
  if (!picked) return std::unexpected(std::move(picked).error());
  // A dialog closed without a choice is a success with an empty value, not an error, and no folder
  // is granted.
  if (!*picked) return std::nullopt;
  // The name must be taken now, because the next line moves the path into the grant.
  std::string name = display_name(**picked);
  return ChosenFolder{folders.grant_folder(window, std::move(**picked)), std::move(name)};
}

// One name that part_file_name rejects fails the whole request, so the caller gets either the full
// list or an error.
std::expected<std::vector<std::string>, DesktopError> folder_existing(const Folders& folders,
                                                                      const OpenedFiles& opened,
                                                                      std::string_view window, std::uint32_t folder,
                                                                      std::span<const std::string> names) {
  const auto path = folders.folder_path(window, folder);
  if (!path) return std::unexpected(path.error());
  std::vector<std::string> taken;
  for (const std::string& name : names) {
    const auto file = part_file_name(name);
    if (!file) return std::unexpected(file.error());
    // The test uses the checked name, but the list returns the name as it was sent, so the caller
    // can match it with its own.
    if (name_taken(opened, *path / *file)) taken.push_back(name);
  }
  return taken;
}

std::expected<void, DesktopError> folder_write(const Folders& folders, const OpenedFiles& opened,
                                               std::string_view window, std::uint32_t folder, std::string_view name,
                                               std::span<const std::uint8_t> bytes) {
  const auto target = folder_work::file_in_folder(folders, window, folder, name);
  if (!target) return std::unexpected(target.error());
  // Refused before the write begins, so a file that is open in the program is not replaced
  // underneath its document.
  if (opened.find_by_path(*target)) return std::unexpected(desktop_error::AlreadyOpen{});
  // The lambda copies the view, not the bytes; that is enough because the write has ended by the
  // time this function returns.
  return folder_work::write_error(write_atomically(*target, AtomicWrite{}, [bytes](FileWriter& writer) {
    return writer.write(bytes);
  }));
}

// Writes under a free name and returns the name used, which may differ from the one asked for.
// Each attempt runs the whole write again, so `produce` must be able to deliver the same content
// more than once, and `before_move` can also run repeatedly.
std::expected<std::string, DesktopError> write_new_file(const OpenedFiles& opened, const std::filesystem::path& folder,
                                                        std::string_view name, const ContentProducer& produce,
                                                        const FinalCheck& before_move) {
  // A free name can be taken between the choice and the move. With no_replace the move then fails
  // instead of overwriting the other file.
  const AtomicWrite how{.mode = std::nullopt, .source = std::nullopt, .no_replace = true};
  for (int attempt = 0;; ++attempt) {
    // Chosen anew in each round, so a name taken since the last one is seen.
    auto chosen = free_file_name(opened, folder, name);
    if (!chosen) return std::unexpected(std::move(chosen).error());
    auto wrote = write_atomically(folder / *chosen, how, produce, before_move);
    if (wrote) return std::move(*chosen);
    // Another program took the name since it was chosen: the next free one. A name
    // that keeps being taken is given up on as the temporary files' names are.
    if (wrote.error().kind() != IoKind::already_exists || attempt == kTemporaryNameRetries) {
      return std::unexpected(desktop_error::Write{std::move(wrote).error()});
    }
  }
}

// Writes the parts in order and stops at the first failure. Files finished before it stay on disk,
// though only the error is returned: if the third of five parts fails, two files remain.
std::expected<std::vector<std::string>, DesktopError> write_parts(const Folders& folders, EngineClient& engines,
                                                                  std::string_view window, protocol::DocId doc,
                                                                  std::uint32_t folder,
                                                                  std::span<const PartFile> parts) {
  const auto path = folders.folder_path(window, folder);
  if (!path) return std::unexpected(path.error());
  const OpenedFiles& opened = engines.opened();
  std::vector<std::string> written;
  for (const PartFile& part : parts) {
    auto name = part_file_name(part.name);
    if (!name) return std::unexpected(std::move(name).error());
    // Asked only for a part that replaces, since the others go to a name picked as free. It comes
    // before the engine is asked for pages, so a refusal costs no work there.
    if (part.replace && opened.find_by_path(*path / *name)) return std::unexpected(desktop_error::AlreadyOpen{});
    // Both ways end in the name actually written, which the returned list holds in the order of
    // the parts.
    const auto write = [&](const ContentProducer& source) -> std::expected<std::string, DesktopError> {
      if (!part.replace) return write_new_file(opened, *path, *name, source);
      auto done = folder_work::write_error(write_atomically(*path / *name, AtomicWrite{}, source));
      if (!done) return std::unexpected(std::move(done).error());
      return *name;
    };
    auto wrote = folder_work::write_pages(engines, window, doc, part.pages, write);
    if (!wrote) return std::unexpected(std::move(wrote).error());
    written.push_back(std::move(*wrote));
  }
  return written;
}

std::expected<std::optional<std::string>, DesktopError> save_part(EngineClient& engines, FileDialogs& dialogs,
                                                                  std::string_view window, protocol::DocId doc,
                                                                  std::string_view suggested,
                                                                  std::span<const std::string> pages) {
  const OpenedFiles& opened = engines.opened();
  // Comes before the dialog, so a document the window does not have fails without first asking the
  // user for a place.
  const auto own = document_file_in_window(opened, window, doc);
  if (!own) return std::unexpected(own.error());
  auto chosen = dialogs.show_save_dialog(window, suggested);
  if (!chosen) return std::unexpected(std::move(chosen).error());
  // Cancelling ends here, before any output has been requested from the engine.
  if (!*chosen) return std::nullopt;
  const std::filesystem::path& target = **chosen;
  // The user may pick any path, so the target is checked against the open files before the pages
  // are made.
  if (auto refused = refuse_open_target(opened, *own, target); !refused) return std::unexpected(refused.error());
  auto wrote = folder_work::write_pages(engines, window, doc, pages, [&target](const ContentProducer& source) {
    return folder_work::write_error(write_atomically(target, AtomicWrite{}, source));
  });
  if (!wrote) return std::unexpected(std::move(wrote).error());
  // Just the display name goes back to the window, not the full path.
  return display_name(target);
}

std::expected<void, DesktopError> reveal_in_folder(const Folders& folders, FolderShell& shell,
                                                   std::string_view window, std::uint32_t folder,
                                                   std::string_view name) {
  const auto file = folder_work::file_in_folder(folders, window, folder, name);
  if (!file) return std::unexpected(file.error());
  // The shell's error becomes an Internal failure, unlike a bad folder or name, whose own error is
  // passed on above.
  if (auto shown = shell.show_in_file_manager(*file); !shown) {
    return std::unexpected(desktop_error::Internal{std::move(shown).error()});
  }
  return {};
}

// Each binding lists where the handler's parameters come from, in the handler's own order: the
// window, then shared state, then the request's named arguments. A change to a handler's
// parameters needs the same change in that list. The handlers keep references to `dialogs` and
// `shell`, so both must outlive the table.
void register_folder_commands(CommandTable& table, const StateRegistry& registry, FileDialogs& dialogs,
                              FolderShell& shell) {
  using Ids = std::uint32_t;
  using Texts = std::vector<std::string>;
  table.add("choose_folder", bind_command(
                                 registry,
                                 [&shell](std::string_view window, Folders& folders) -> folder_work::Answer {
                                   // A cancelled choice is not an error here either: the empty
                                   // value goes on to folder_reply_json like a chosen folder.
                                   auto chosen = choose_folder(folders, shell, window);
                                   if (!chosen) return std::unexpected(std::move(chosen).error());
                                   return folder_reply_json(*chosen);
                                 },
                                 calling_window, injected<Folders>));
  table.add("folder_existing",
            bind_command(
                registry,
                [](std::string_view window, Folders& folders, EngineClient& engines, Ids folder, const Texts& names) {
                  // The open files are taken from the engine client at the time of the call, so
                  // the answer reflects what is open then.
                  return folder_work::strings_reply(folder_existing(folders, engines.opened(), window, folder, names));
                },
                calling_window, injected<Folders>, injected<EngineClient>, arg<Ids>("folder"), arg<Texts>("names")));
  table.add("folder_write",
            bind_command(
                registry,
                [](std::string_view window, Folders& folders, EngineClient& engines, Ids folder,
                   const std::string& name, std::span<const std::uint8_t> bytes) {
                  // The file's content arrives as a byte view and is written before the handler
                  // returns.
                  return folder_work::null_reply(folder_write(folders, engines.opened(), window, folder, name, bytes));
                },
                calling_window, injected<Folders>, injected<EngineClient>, arg<Ids>("folder"), arg<std::string>("name"),
                arg<std::span<const std::uint8_t>>("bytes")));
  table.add("write_parts",
            bind_command(
                registry,
                [](std::string_view window, Folders& folders, EngineClient& engines, protocol::DocId doc, Ids folder,
                   const std::vector<PartFile>& parts) {
                  return folder_work::strings_reply(write_parts(folders, engines, window, doc, folder, parts));
                },
                calling_window, injected<Folders>, injected<EngineClient>, arg<protocol::DocId>("doc"),
                arg<Ids>("folder"), arg<std::vector<PartFile>>("parts")));
  // Takes no Folders and no folder number, because the place comes from the save dialog instead of
  // an earlier grant.
  table.add("save_part", bind_command(
                             registry,
                             [&dialogs](std::string_view window, EngineClient& engines, protocol::DocId doc,
                                        const std::string& suggested, const Texts& pages) -> folder_work::Answer {
                               auto saved = save_part(engines, dialogs, window, doc, suggested, pages);
                               if (!saved) return std::unexpected(std::move(saved).error());
                               return path_reply_json(*saved);
                             },
                             calling_window, injected<EngineClient>, arg<protocol::DocId>("doc"),
                             arg<std::string>("suggested"), arg<Texts>("pages")));
  // Needs no engine client, as it only resolves the name and passes the path to the shell.
  table.add("reveal_in_folder",
            bind_command(
                registry,
                [&shell](std::string_view window, Folders& folders, Ids folder, const std::string& name) {
                  return folder_work::null_reply(reveal_in_folder(folders, shell, window, folder, name));
                },
                calling_window, injected<Folders>, arg<Ids>("folder"), arg<std::string>("name")));
}

}  // namespace osmirapdf::desktop
