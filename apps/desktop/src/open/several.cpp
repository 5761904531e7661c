/*
 * Keeps the questions put to windows about several files until they are answered, and sends those
 * questions out. ask_several stores the files under a fresh request number and emits the file
 * names; the answer comes back with that number and take_question hands over the files. One mutex
 * guards the questions.
 */
#include "osmirapdf/desktop/open/several.hpp"

#include <utility>

#include "error/log.hpp"
#include "osmirapdf/desktop/commands/front_records.hpp"
#include "osmirapdf/desktop/open/document_opener.hpp"
#include "osmirapdf/desktop/store/json_text.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::desktop {

void Several::put_question(std::string_view window, std::uint32_t request, std::vector<std::filesystem::path> files) {
  PendingSeveral question{std::string(window), std::move(files)};
  std::scoped_lock lock(mutex_);
  questions_.insert_or_assign(request, std::move(question));
}

std::optional<std::vector<std::filesystem::path>> Several::take_question(std::string_view window,
                                                                         std::uint32_t request) {
  std::scoped_lock lock(mutex_);
  const auto found = questions_.find(request);
  // A request number from another window is treated as unknown, and the question stays for the
  // window that was asked.
  if (found == questions_.end() || found->second.window != window) return std::nullopt;
  auto files = std::move(found->second.files);
  questions_.erase(found);
  return files;
}

void Several::forget_window_questions(std::string_view window) {
  std::scoped_lock lock(mutex_);
  std::erase_if(questions_, [&](const auto& question) { return question.second.window == window; });
}

std::string merge_source_name(const std::filesystem::path& path) {
  // The stem keeps ".profile" and ".." whole, and is empty for a root or a trailing
  // separator.
  return syntax::utf8_decode_lossy(path.filename().stem().native());
}

void ask_several(const StateRegistry& registry, WindowShell& shell, std::string_view window,
                 std::vector<std::filesystem::path> files) {
  SeveralQuestion question;
  question.names.reserve(files.size());
  for (const auto& file : files) question.names.push_back(display_name(file));
  Several& several = registry.state<Several>();
  question.request = several.next_request();
  // Stored before the event goes out, so that even an immediate answer finds it. The files are
  // copied, not moved, because the fallback below still needs them.
  several.put_question(window, question.request, files);
  auto sent = shell.emit_to(window, kSeveralEvent, json::compact_text(question));
  if (sent) return;
  logger(kSeveralLogTarget)->warn("could not ask the window about several files: {}", sent.error().message);
  (void)several.take_question(window, question.request);
  // A window that could not be asked gets each file opened separately. The question is withdrawn
  // first, so no late answer can open them again.
  open_documents_in_window(registry, shell, window, std::move(files));
}

}  // namespace osmirapdf::desktop
