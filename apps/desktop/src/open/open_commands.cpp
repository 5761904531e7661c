/*
 * Carries out the window commands that open documents or pick files for other uses, and answers
 * each with JSON text. Opening a document, from the dialog or the recent list, goes through the
 * document opener, while picked sources are opened directly in the window's engine. Attachments
 * are measured and read here, and their bytes are sent to the engine as blobs. An empty choice in
 * a single-file dialog is answered with the JSON null, not with an error.
 */
#include "osmirapdf/desktop/open/open_commands.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "files/regular_file.hpp"
#include "osmirapdf/desktop/client/engine_requests.hpp"
#include "osmirapdf/desktop/commands/command_binding.hpp"
#include "osmirapdf/desktop/commands/engine_answers.hpp"
#include "osmirapdf/desktop/files/file_stamp.hpp"
#include "osmirapdf/desktop/open/document_opener.hpp"
#include "osmirapdf/desktop/recent/recent_files.hpp"
#include "osmirapdf/desktop/store/json_text.hpp"
#include "osmirapdf/json/read.hpp"

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;
using protocol::DocId;
using Answer = std::expected<std::string, DesktopError>;

Answer opened_answer(std::expected<OpenedDocument, DesktopError> opened) {
  if (!opened) return std::unexpected(std::move(opened).error());
  return json::compact_text(*opened);
}

Answer open_dialog(const StateRegistry& registry, WindowShell& shell, FileDialogs& dialogs,
                   std::string_view window) {
  auto chosen = dialogs.show_open_dialog(window, std::nullopt);
  if (!chosen) return std::unexpected(std::move(chosen).error());
  if (!*chosen) return std::string("null");
  auto opened = open_chosen_file(registry, shell, window, **chosen);
  // Success and AlreadyOpen go straight back to the caller; other failures take the path below,
  // and the command itself then answers null.
  if (opened || std::holds_alternative<desktop_error::AlreadyOpen>(opened.error())) {
    return opened_answer(std::move(opened));
  }
  // The answer has no room for the file's name, and a failure the user is told
  // about names its file: it goes the way of every other file that would not open,
  // to a tab of its own.
  send_open_outcome(shell, window, **chosen, std::move(opened));
  return std::string("null");
}

// The stored path is opened whether or not it is still there: a file that has gone
// fails as the open finds it, and the entry stays.
Answer recent_open(const StateRegistry& registry, WindowShell& shell, std::string_view window,
                   const RecentFiles& recent, const std::string& id) {
  // An id without a stored path is reported as ENOENT, the same error a missing file gives.
  const auto path = recent.reopen_path(id);
  if (!path) return std::unexpected(desktop_error::Io{SystemError::from_errno(ENOENT)});
  return opened_answer(open_file_for_window(registry, shell, window, *path));
}

Answer pick_source(FileDialogs& dialogs, std::string_view window, EngineClient& engines) {
  auto chosen = dialogs.show_open_dialog(window, std::nullopt);
  if (!chosen) return std::unexpected(std::move(chosen).error());
  if (!*chosen) return std::string("null");
  return opened_answer(open_in_window_engine(engines, window, **chosen));
}

// Opens each picked file and lists it with either its opened document or its error, so one bad
// file does not lose the others. With three files of which the second fails, the answer has three
// entries in the picked order, the second carrying the error. Only a failure of the dialog itself
// fails the command.
Answer pick_sources(FileDialogs& dialogs, std::string_view window, EngineClient& engines) {
  auto chosen = dialogs.pick_pdf_files(window);
  if (!chosen) return std::unexpected(std::move(chosen).error());
  std::vector<PickedSource> picked;
  picked.reserve(chosen->size());
  for (const fs::path& path : *chosen) {
    PickedSource source{.name = display_name(path), .opened = std::nullopt, .error = std::nullopt};
    if (auto opened = open_in_window_engine(engines, window, path)) {
      source.opened = std::move(*opened);
    } else {
      source.error = std::move(opened).error();
    }
    picked.push_back(std::move(source));
  }
  return json::compact_text(picked);
}

// Unlike pick_sources, the first file that cannot be measured or stored ends the whole command
// with its error. A file that is merely too large is no failure: it stays in the list, marked as
// such and without a blob.
Answer pick_attachments(FileDialogs& dialogs, std::string_view window, EngineClient& engines, DocId doc) {
  // The query also refuses a document of another window, before any dialog.
  auto answer = request_query(engines, window, doc, protocol::query::AttachmentLimit{});
  if (!answer) return std::unexpected(std::move(answer).error());
  const auto limit = attachment_limit(*answer);
  if (!limit) return std::unexpected(limit.error());
  auto chosen = dialogs.pick_files(window);
  if (!chosen) return std::unexpected(std::move(chosen).error());
  std::vector<PickedAttachment> picked;
  picked.reserve(chosen->size());
  // One file's bytes at a time.
  for (const fs::path& path : *chosen) {
    auto measured = measure_attachment(path, *limit);
    if (!measured) return std::unexpected(std::move(measured).error());
    // Bytes are present only when the file fitted the limit. They are gone at the end of this
    // turn, since just the record is moved into the list.
    if (measured->bytes) {
      auto blob = request_add_blob(engines, window, doc, *measured->bytes);
      if (!blob) return std::unexpected(std::move(blob).error());
      measured->record.blob = std::move(*blob);
    }
    picked.push_back(std::move(measured->record));
  }
  return json::compact_text(picked);
}

}  // namespace

// Reads the engine's answer as an unsigned number and caps it at kAttachmentCap, so the engine can
// lower the limit but not raise it above the cap. Text that does not parse becomes an Internal
// error with the parser's message.
std::expected<std::uint64_t, DesktopError> attachment_limit(std::string_view engine_answer) {
  auto limit = json::read_text<std::uint64_t>(engine_answer);
  if (!limit) return std::unexpected(desktop_error::Internal{std::move(limit).error().message});
  return std::min(*limit, kAttachmentCap);
}

// Describes the file from its metadata and reads its content if it fits. On success, bytes is set
// exactly when too_large is false; a stat, open or read failure is an Io error instead.
std::expected<MeasuredAttachment, DesktopError> measure_attachment(const fs::path& path, std::uint64_t limit) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::unexpected(desktop_error::Io{SystemError::from_errno(errno)});
  MeasuredAttachment measured{
      .record = PickedAttachment{.name = display_name(path), .size = static_cast<std::uint64_t>(status.st_size),
                                 .modified_ms = epoch_milliseconds(status.st_mtim.tv_sec, status.st_mtim.tv_nsec),
                                 .blob = std::nullopt, .too_large = false, .limit = limit},
      .bytes = std::nullopt};
  // A file already over the limit by its metadata is reported without being opened. A size equal
  // to the limit still fits.
  if (measured.record.size > limit) {
    measured.record.too_large = true;
    return measured;
  }
  // Not blocking on the open, so a FIFO or a device never holds the pool thread.
  auto file = open_regular_file(path);
  if (!file) return std::unexpected(desktop_error::Io{std::move(file).error()});
  // One byte past the limit tells a file that grew; the buffer grows only as the
  // file turns out longer than its metadata said.
  const std::size_t most = static_cast<std::size_t>(limit) + 1;
  // With a limit of 1000 and a size of 100, room starts at 101: an unchanged file gives 100 bytes,
  // fewer than room, and the loop ends after one read. If the file has grown and fills all 101,
  // room doubles to 202, then 404 and 808, and stops at 1001.
  std::size_t room = std::min<std::size_t>(static_cast<std::size_t>(measured.record.size) + 1, most);
  syntax::Bytes bytes;
  std::size_t have = 0;
  for (;;) {
    bytes.resize(room);
    // Reading resumes at offset have, so bytes from earlier turns stay in place and are not read
    // again.
    auto read = read_fully_at(file->fd.get(), have, std::span<char>(bytes.data() + have, room - have));
    if (!read) return std::unexpected(desktop_error::Io{std::move(read).error()});
    have += *read;
    // A read that leaves room unfilled has met the end of the file. A full buffer at most bytes
    // already proves the file is over the limit, so no more is read.
    if (have < room || room == most) break;
    room = std::min(most, room * 2);
  }
  // Cuts off the unused tail, which is at least the one spare byte when the file ended inside the
  // buffer.
  bytes.resize(have);
  if (have > limit) {
    measured.record.too_large = true;
    // The metadata's size was within the limit and would contradict too_large, so the count read
    // replaces it. That count is limit + 1, a lower bound on the real size.
    measured.record.size = have;
    return measured;
  }
  measured.bytes = std::move(bytes);
  return measured;
}

// The lambdas hold references to the registry, shell and dialogs, which must outlive the table.
// The bindings after each lambda stand in the order of its parameters, so a changed signature
// needs the same change there.
void register_open_commands(CommandTable& table, const StateRegistry& registry, WindowShell& shell,
                            FileDialogs& dialogs) {
  table.add("open_dialog", bind_command(
                               registry,
                               [&registry, &shell, &dialogs](std::string_view window) {
                                 return open_dialog(registry, shell, dialogs, window);
                               },
                               calling_window));
  table.add("recent_open", bind_command(
                               registry,
                               [&registry, &shell](std::string_view window, RecentFiles& recent,
                                                   const std::string& id) {
                                 return recent_open(registry, shell, window, recent, id);
                               },
                               calling_window, injected<RecentFiles>, arg<std::string>("id")));
  table.add("pick_source", bind_command(
                               registry,
                               [&dialogs](std::string_view window, EngineClient& engines) {
                                 return pick_source(dialogs, window, engines);
                               },
                               calling_window, injected<EngineClient>));
  table.add("pick_sources", bind_command(
                                registry,
                                [&dialogs](std::string_view window, EngineClient& engines) {
                                  return pick_sources(dialogs, window, engines);
                                },
                                calling_window, injected<EngineClient>));
  table.add("pick_attachments", bind_command(
                                    registry,
                                    [&dialogs](std::string_view window, EngineClient& engines, DocId doc) {
                                      return pick_attachments(dialogs, window, engines, doc);
                                    },
                                    calling_window, injected<EngineClient>, arg<DocId>("doc")));
}

}  // namespace osmirapdf::desktop
