#pragma once

// The command bridge between a window's front end and the program. The page posts
// one text, {"cmd": name, "args": object}; the bridge answers one text that the
// page's bootstrap unpacks: {"ok": answer} resolves the call, {"err": failure}
// rejects it with the failure (the {kind, message} object of a command error, or the
// text of an argument failure or of the bridge itself). Only pages of the front end's
// own origin reach the table.

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "osmirapdf/desktop/command_args.hpp"
#include "osmirapdf/desktop/error.hpp"

namespace osmirapdf::desktop {

// The scheme and origin from which the shell serves the front end's files.
inline constexpr std::string_view kFrontEndScheme = "osmira-app";
inline constexpr std::string_view kFrontEndOrigin = "osmira-app://localhost";
// The tile scheme; it serves no pages.
inline constexpr std::string_view kTileScheme = "osmira";

// Whether the address lies on the front end's origin (scheme and host exactly; no
// user, port or other host).
bool is_front_end_address(std::string_view uri);
// Whether a refused navigation to this address goes to the system's default
// application: http, https, mailto and tel.
bool opens_externally(std::string_view uri);

// The call as the command sees it.
struct CommandCall {
  std::string_view window;  // the calling window's label
  std::string_view name;
  const CommandArgs& args;
};

// A command's rejection: its error, or the text of an argument it could not read.
using CommandFailure = std::variant<DesktopError, ArgError>;
// The answer as compact JSON text.
using CommandAnswer = std::expected<std::string, CommandFailure>;
using CommandHandler = std::function<CommandAnswer(const CommandCall&)>;

// Where a handler runs: on the thread that received the call, or, for a command that
// waits for an engine, on the blocking pool, so that the main thread never waits.
enum class CommandThread { caller, blocking };

class CommandTable {
 public:
  struct Entry {
    CommandHandler handler;
    CommandThread thread = CommandThread::caller;
  };
  // Registers or replaces the command's handler.
  void add(std::string_view name, CommandHandler handler, CommandThread thread = CommandThread::caller);
  const CommandHandler* find(std::string_view name) const;
  const Entry* entry(std::string_view name) const;

 private:
  std::map<std::string, Entry, std::less<>> handlers_;
};

// The largest call the bridge reads; larger ones are refused unread.
inline constexpr std::size_t kBridgeMessageLimit = 64u << 20;

// Answers one call of a page whose current address is `page_uri` in the window
// `window`. Never throws; a handler's exception is answered as an internal error.
std::string answer_bridge_call(const CommandTable& table, std::string_view window, std::string_view page_uri,
                               std::string_view message);

// The same, answering through `reply`, called exactly once: before the function
// returns, unless the command runs on the blocking pool; then its handler goes to
// `spawn` as a task that replies when the handler has answered.
using ReplyFn = std::function<void(std::string answer)>;
using SpawnFn = std::function<void(std::function<void()> task)>;
void dispatch_bridge_call(const CommandTable& table, std::string_view window, std::string_view page_uri,
                          std::string_view message, ReplyFn reply, const SpawnFn& spawn);

// The bridge's envelope of a rejection with a text.
std::string bridge_rejection_text(std::string_view text);

// The texts of the bridge itself.
std::string command_not_found_text(std::string_view name);
inline constexpr std::string_view kForeignPageText = "commands are only answered for the app's own pages";
inline constexpr std::string_view kOversizeCallText = "the command call is larger than 64 MiB";

// The page's bootstrap, injected before any other script of every page: it freezes
// Object.prototype and defines window.__osmira.invoke(name, args) (a promise) and
// window.__osmira.listen(event, handler) (a promise of the unlisten function).
std::string_view bridge_bootstrap_script();
// The script that delivers one event with its JSON payload to a page's listeners.
std::string emit_event_script(std::string_view event, std::string_view payload_json);

}  // namespace osmirapdf::desktop
