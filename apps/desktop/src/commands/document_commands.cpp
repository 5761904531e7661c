/*
 * Registers the commands that open a window's waiting documents, unlock a document with a password
 * and close one. The handlers look up their state in the registry when they run, not when they are
 * registered. Unlocking and closing go on to the engine requests, and failures come back as a
 * CommandFailure.
 */
#include "osmirapdf/desktop/document_commands.hpp"

#include <string>
#include <utility>

#include "osmirapdf/desktop/document_opener.hpp"
#include "osmirapdf/desktop/engine_requests.hpp"
#include "osmirapdf/desktop/json_text.hpp"
#include "osmirapdf/desktop/pending_opens.hpp"
#include "osmirapdf/syntax/secret_bytes.hpp"

namespace osmirapdf::desktop {
namespace {

// The password's copy read from the call, wiped when the command is done with it.
class PasswordArg {
 public:
  explicit PasswordArg(std::string text) : text_(std::move(text)) {}
  PasswordArg(const PasswordArg&) = delete;
  PasswordArg& operator=(const PasswordArg&) = delete;
  // Wipes the whole capacity rather than the current length, so bytes past the end of the text are
  // covered too.
  ~PasswordArg() { syntax::secure_wipe(text_.data(), text_.capacity()); }
  std::string_view view() const { return text_; }

 private:
  std::string text_;
};

Engines* engines_of(const StateRegistry& registry) { return registry.try_state<Engines>(); }

CommandAnswer unlock_document(const CommandCall& call, const StateRegistry& registry) {
  auto doc = read_arg<protocol::DocId>(call.args, "doc", call.name);
  if (!doc) return std::unexpected(CommandFailure(std::move(doc).error()));
  auto text = read_arg<std::string>(call.args, "password", call.name);
  if (!text) return std::unexpected(CommandFailure(std::move(text).error()));
  // Held from here on so that each later return, failed or not, runs the wipe. The view handed to
  // the unlock request is valid only until this function returns.
  const PasswordArg password(std::move(*text));
  Engines* engines = engines_of(registry);
  if (engines == nullptr) return std::unexpected(CommandFailure(desktop_error::UnknownDocument{}));
  auto unlocked = request_unlock(*engines, call.window, *doc, password.view());
  if (!unlocked) return std::unexpected(CommandFailure(std::move(unlocked).error()));
  return compact_text(*unlocked);
}

CommandAnswer close_document(const CommandCall& call, const StateRegistry& registry) {
  auto doc = read_arg<protocol::DocId>(call.args, "doc", call.name);
  if (!doc) return std::unexpected(CommandFailure(std::move(doc).error()));
  Engines* engines = engines_of(registry);
  // A document that belongs to another window gets the same answer as one with no engines
  // registered at all.
  if (engines == nullptr || !engines->opened().belongs_to(*doc, call.window)) {
    return std::unexpected(CommandFailure(desktop_error::UnknownDocument{}));
  }
  request_close(*engines, call.window, *doc);
  return std::string("null");
}

}  // namespace

void register_document_commands(CommandTable& table, StateRegistry& registry) {
  // The handlers keep a reference to the registry, so it must outlive the table. PendingOpens has
  // to be registered before this command runs, because state() does not return null for a missing
  // type as try_state() does.
  table.add("take_pending_opens", [&registry](const CommandCall& call) -> CommandAnswer {
    open_documents_in_window(registry, call.window, registry.state<PendingOpens>().take_for_window(call.window));
    return std::string("null");
  });
  table.add(
      "unlock_document", [&registry](const CommandCall& call) { return unlock_document(call, registry); },
      CommandThread::blocking);
  table.add(
      "close_document", [&registry](const CommandCall& call) { return close_document(call, registry); },
      CommandThread::blocking);
}

}  // namespace osmirapdf::desktop
