#pragma once

// The command bridge between a window's front end and the program. The page posts
// one text, {"cmd": name, "args": object}; the bridge answers one text that the
// page's bootstrap unpacks: {"ok": answer} resolves the call, {"err": failure}
// rejects it with the failure (the {kind, message} object of a command error, or the
// text of an argument failure or of the bridge itself), and a quotation mark followed
// by a text, unquoted, resolves it with that text (the answer of a command that
// answers a text, see `text_answer`). A call reaches the table only when the access
// table allows it: one of its commands, from the front end's own pages, in one of the
// program's windows.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "osmirapdf/desktop/args/command_args.hpp"
#include "osmirapdf/desktop/commands/command_access.hpp"
#include "osmirapdf/desktop/commands/command_rows.hpp"
#include "osmirapdf/desktop/commands/scheme.hpp"
#include "osmirapdf/desktop/error/error.hpp"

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

using CommandFailureVariant = std::variant<DesktopError, ArgError>;
// A command's rejection: its error, or the text of an argument it could not read. Its
// own class for the reason DesktopError is one: its members are compiled once.
class CommandFailure : public CommandFailureVariant {
 public:
  using CommandFailureVariant::CommandFailureVariant;
  CommandFailure(const CommandFailure&);
  CommandFailure(CommandFailure&&) noexcept;
  CommandFailure& operator=(const CommandFailure&);
  CommandFailure& operator=(CommandFailure&&) noexcept;
  ~CommandFailure();
  friend bool operator==(const CommandFailure&, const CommandFailure&);
};
// The answer as compact JSON text, or a text made by `text_answer`.
using CommandAnswer = std::expected<std::string, CommandFailure>;
// The answer of a command whose answer is a text, such as an engine's JSON answer that
// the front end parses itself: the page receives the string, which the bridge hands
// over as it is. Quoting a page's text of hundreds of kilobytes as JSON, and reading the
// quotes back in the page, took longer than the rest of its way to the page.
std::string text_answer(std::string text);
using CommandHandler = std::function<CommandAnswer(const CommandCall&)>;

// The rows of commands.def that have a body. A name outside the list cannot be bound;
// a listed name without a body is not handled, exactly like an unknown one.
class CommandTable {
 public:
  struct Entry {
    CommandHandler handler;
    CommandMode mode = CommandMode::sync;
  };
  // Binds or rebinds the command's body; it runs where the command's row says.
  // Throws std::invalid_argument for a name that is not a command.
  void add(std::string_view name, CommandHandler handler);
  // The bound row of exactly this name; null for any other.
  const Entry* entry(std::string_view name) const;
  // The listed names that have no body yet, in byte order.
  std::vector<std::string_view> unbound_names() const;

 private:
  // Keyed by the row's own name, which lives as long as the program.
  std::map<std::string_view, Entry, std::less<>> handlers_;
};

using ReplyFn = std::function<void(std::string answer)>;
using SpawnFn = std::function<void(std::function<void()> task)>;

// The one-shot reply of a call: the first answer goes to the page, later ones are
// dropped. Released unanswered (its job dropped unrun, or its command lost the
// thread), it answers the internal error itself, so no call waits for ever.
class CommandReply {
 public:
  explicit CommandReply(ReplyFn send) : send_(std::move(send)) {}
  CommandReply(const CommandReply&) = delete;
  CommandReply& operator=(const CommandReply&) = delete;
  ~CommandReply();
  // The bridge's envelope text; true when it was the first answer.
  bool answer(std::string text);

 private:
  ReplyFn send_;
  std::atomic_flag answered_;
};

inline constexpr std::string_view kDroppedCallText = "the command ended without an answer";

// One call as the dispatcher takes it: the command's name, its arguments, the
// calling window's label and the reply.
struct Invocation {
  std::string window;
  std::string name;
  CommandArgs args;
  std::shared_ptr<CommandReply> reply;
};

// Runs the call of a bound row and gives true; a sync row answers before this
// returns, an async one is moved whole to `spawn` first. Gives false, the
// invocation untouched and unanswered, for any other name.
[[nodiscard]] bool dispatch_command(const CommandTable& table, Invocation&& invocation, const SpawnFn& spawn);

// The largest call the bridge reads; larger ones are refused unread.
inline constexpr std::size_t kBridgeMessageLimit = 64u << 20;

// The events one page listens for. A page's listen and unlisten calls change it; the
// shell delivers an event to a page only while it listens for it, and forgets the
// page's listeners when the page is left. Used on the main thread only.
class EventListeners {
 public:
  std::uint64_t listen(std::string_view event);
  // False when the page had no such listener.
  bool unlisten(std::string_view event, std::uint64_t id);
  bool listens(std::string_view event) const;
  void clear() { ids_.clear(); }

 private:
  std::map<std::string, std::set<std::uint64_t>, std::less<>> ids_;
  std::uint64_t next_id_ = 1;
};

// What the bridge consults beside the command table: the access table, and the
// calling page's listeners (none: listening is refused).
struct BridgeAccess {
  const CommandAccessTable& table;
  EventListeners* listeners = nullptr;
};

// The program's own access table, built once.
const CommandAccessTable& program_access_table();

// Answers one call of a page whose current address is `page_uri` in the window
// `window`. Never throws; a handler's exception is answered as an internal error.
std::string answer_bridge_call(const CommandTable& table, std::string_view window, std::string_view page_uri,
                               std::string_view message, BridgeAccess access = {program_access_table()});

// The same, answering through `reply`, called exactly once: before the function
// returns, unless the command runs on the blocking pool; then the call goes to
// `spawn` as a task that replies when the command has answered. A call that
// carries `bytes` (an array of numbers 0 to 255) in place of "args" reaches its command
// as a bytes payload. A call whose arguments held a typed array names that argument in
// "bytesArg" and comes with its bytes in `attached` (see kBytesCallPath): the command
// reads them with read_bytes_arg.
void dispatch_bridge_call(const CommandTable& table, std::string_view window, std::string_view page_uri,
                          std::string_view message, ReplyFn reply, const SpawnFn& spawn,
                          BridgeAccess access = {program_access_table()},
                          std::optional<std::vector<std::uint8_t>> attached = std::nullopt);

// A call with bytes among its arguments: the page's bootstrap POSTs the bytes as the
// body of a request on the tile scheme at this path, with the call's text (its "args"
// without the bytes, and "bytesArg" naming them) in the query as c=…, percent-encoded.
// The answer's body is the bridge's answer text. A call's bytes thus never travel as
// JSON, whose list of numbers took about a hundred times their size on their way.
inline constexpr std::string_view kBytesCallPath = "/call";
// The call's text of such a request's address; none when it has no c=… query.
std::optional<std::string> bytes_call_text(std::string_view uri);
// The answer to such a request, the page's origin allowed to read it.
SchemeAnswer bytes_call_answer(std::string reply);

// The bridge's envelope of a rejection with a text.
std::string bridge_rejection_text(std::string_view text);

// The texts of the bridge itself.
std::string command_not_found_text(std::string_view name);
inline constexpr std::string_view kOversizeCallText = "the command call is larger than 64 MiB";

// The page's bootstrap, injected before any other script of every page: it freezes
// Object.prototype and defines window.__osmira.invoke(name, args) (a promise) and
// window.__osmira.listen(event, handler) (a promise of the unlisten function), which
// call the listen and unlisten commands so that the shell knows what the page hears.
std::string_view bridge_bootstrap_script();
// The script that delivers one event with its JSON payload to a page's listeners.
std::string emit_event_script(std::string_view event, std::string_view payload_json);

}  // namespace osmirapdf::desktop
