/*
 * Carries command calls from a page to native handlers and their results back.
 * dispatch_bridge_call parses and checks a message, then either changes the page's listeners or
 * hands an Invocation to dispatch_command, which runs it at once or through the spawn function.
 * run_handler turns the handler's answer, failure or exception into reply text, and CommandReply
 * sends the first reply it is given. The bootstrap script is the page's half: it writes the
 * messages parsed here and unpacks the replies, so the two must change together.
 */
#include "osmirapdf/desktop/commands/bridge.hpp"

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "error/log.hpp"
#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/json/read.hpp"
#include "osmirapdf/json/writer.hpp"

namespace osmirapdf::desktop {
namespace {

constexpr std::string_view kBridgeLogTarget = "osmirapdf_desktop_lib::bridge";

bool starts_with_scheme(std::string_view uri, std::string_view scheme) {
  if (uri.size() <= scheme.size() || uri[scheme.size()] != ':') return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    const char c = uri[i];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != scheme[i]) return false;
  }
  return true;
}

// Neither part is escaped: the key must be plain and the value must already be JSON.
// envelope("ok", "true") gives {"ok":true}.
std::string envelope(std::string_view key, std::string_view value_json) {
  std::string out;
  // Ten bytes cover the punctuation and either key: "ok" needs seven and "err" needs eight.
  out.reserve(value_json.size() + 10);
  out += "{\"";
  out += key;
  out += "\":";
  out += value_json;
  out += '}';
  return out;
}

std::string string_json(std::string_view text) {
  json::Writer writer(json::Layout::compact);
  writer.string(text);
  return std::move(writer).take();
}

// A DesktopError is written by command_error_json, while an argument error becomes just its
// message as a JSON string.
std::string failure_json(const CommandFailure& failure) {
  if (const auto* error = std::get_if<DesktopError>(&failure)) {
    json::Writer writer(json::Layout::compact);
    command_error_json(*error, writer);
    return std::move(writer).take();
  }
  return string_json(std::get<ArgError>(failure).message);
}

}  // namespace

CommandFailure::CommandFailure(const CommandFailure&) = default;
CommandFailure::CommandFailure(CommandFailure&&) noexcept = default;
CommandFailure& CommandFailure::operator=(const CommandFailure&) = default;
CommandFailure& CommandFailure::operator=(CommandFailure&&) noexcept = default;
CommandFailure::~CommandFailure() = default;

// The casts select the comparison of the underlying variant; comparing a and b directly would call
// this operator again without end.
bool operator==(const CommandFailure& a, const CommandFailure& b) {
  return static_cast<const CommandFailureVariant&>(a) == static_cast<const CommandFailureVariant&>(b);
}

// Matching the origin as a prefix is not enough, because a longer host or port could begin with
// the same text. The origin must therefore end the address or be followed by a path, query or
// fragment.
bool is_front_end_address(std::string_view uri) {
  if (!uri.starts_with(kFrontEndOrigin)) return false;
  const std::string_view rest = uri.substr(kFrontEndOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool opens_externally(std::string_view uri) {
  for (std::string_view scheme : {"http", "https", "mailto", "tel"}) {
    if (starts_with_scheme(uri, scheme)) return true;
  }
  return false;
}

// Only names with a command row can be bound; others throw. The row also decides whether the
// command runs at once or is spawned. Adding a name again replaces its handler.
void CommandTable::add(std::string_view name, CommandHandler handler) {
  const CommandRow* row = find_command_row(name);
  if (row == nullptr) throw std::invalid_argument(fmt::format("{} is not a command of the program", name));
  handlers_.insert_or_assign(row->name, Entry{std::move(handler), row->mode});
}

const CommandTable::Entry* CommandTable::entry(std::string_view name) const {
  const auto found = handlers_.find(name);
  return found == handlers_.end() ? nullptr : &found->second;
}

// Lists the rows that still have no handler, in row order, so a caller can tell whether
// registration is complete.
std::vector<std::string_view> CommandTable::unbound_names() const {
  std::vector<std::string_view> names;
  for (const CommandRow& row : command_rows()) {
    if (!handlers_.contains(row.name)) names.push_back(row.name);
  }
  return names;
}

// A reply dropped without an answer sends an error, so the caller is not left waiting when a
// spawned job is discarded before it runs.
CommandReply::~CommandReply() {
  if (answered_.test()) return;
  const DesktopError dropped = desktop_error::Internal{std::string(kDroppedCallText)};
  answer(envelope("err", failure_json(dropped)));
}

// The flag is tested and set in one atomic step, so when two threads answer, one sends and the
// other gets false. True means this call was the first, even if there is no send function.
bool CommandReply::answer(std::string text) {
  if (answered_.test_and_set()) return false;
  if (send_) send_(std::move(text));
  return true;
}

namespace {

// What a text answer starts with: no JSON text starts with a control character other
// than white space.
constexpr char kTextAnswerMark = '\x1f';
// What a text reply starts with: no envelope does.
constexpr char kTextReplyMark = '"';

}  // namespace

// Lets a handler return raw text without JSON escaping. run_handler replaces the mark with a quote
// character, and the page's unpack drops that quote and returns the rest as it stands.
std::string text_answer(std::string text) {
  text.insert(text.begin(), kTextAnswerMark);
  return text;
}

std::string command_not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

// Refusals made by the bridge have the same shape as argument errors: a plain string under "err".
std::string bridge_rejection_text(std::string_view text) { return envelope("err", string_json(text)); }

namespace {

// Every outcome becomes reply text, and exceptions end here as Internal errors, so none reaches
// the caller or the thread that runs a spawned job.
std::string run_handler(const CommandHandler& handler, std::string_view window, std::string_view name,
                        const CommandArgs& args) {
  try {
    CommandAnswer answer = handler(CommandCall{.window = window, .name = name, .args = args});
    if (!answer) return envelope("err", failure_json(answer.error()));
    if (answer->starts_with(kTextAnswerMark)) {
      // Both marks are one character, so the swap happens in place and a long text is not copied.
      answer->front() = kTextReplyMark;
      return std::move(*answer);
    }
    // An empty answer would leave the envelope without a value and so not valid JSON; null takes
    // its place.
    return envelope("ok", answer->empty() ? std::string_view("null") : std::string_view(*answer));
  } catch (const std::exception& failure) {
    const DesktopError internal = desktop_error::Internal{failure.what()};
    return envelope("err", failure_json(internal));
  } catch (...) {
    const DesktopError internal = desktop_error::Internal{"an unknown exception"};
    return envelope("err", failure_json(internal));
  }
}

void run_invocation(const CommandHandler& handler, const Invocation& invocation) {
  invocation.reply->answer(run_handler(handler, invocation.window, invocation.name, invocation.args));
}

// The bytes of a call's "bytes" member: numbers 0 to 255 only.
std::optional<std::vector<std::uint8_t>> payload_bytes(const json::Value& value) {
  const json::Array* items = value.as_array();
  // No array gives nullopt, while an empty array is a valid payload of no bytes.
  if (items == nullptr) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(items->size());
  for (const json::Value& item : *items) {
    auto byte = json::read_value<std::uint8_t>(item);
    if (!byte) return std::nullopt;
    bytes.push_back(*byte);
  }
  return bytes;
}

}  // namespace

// Returns false only when the name has no handler, and then the invocation has not been moved
// from, so the caller can still use its reply. True means the call was run or handed to spawn, not
// that it succeeded.
bool dispatch_command(const CommandTable& table, Invocation&& invocation, const SpawnFn& spawn) {
  const CommandTable::Entry* entry = table.entry(invocation.name);
  if (entry == nullptr) return false;
  if (entry->mode == CommandMode::sync) {
    // A sync command runs on the calling thread and is answered before this function returns.
    run_invocation(entry->handler, invocation);
    return true;
  }
  // The job owns the whole call; dropped unrun, its reply answers for it.
  auto job = std::make_shared<Invocation>(std::move(invocation));
  // The handler is copied, so the job does not depend on the table entry staying in place. Holding
  // the call by shared pointer keeps the closure copyable, and its copies refer to one call and
  // one reply.
  spawn([handler = entry->handler, job] { run_invocation(handler, *job); });
  return true;
}

// Ids come from one counter for all events, so two listeners here do not share an id even when
// their events differ.
std::uint64_t EventListeners::listen(std::string_view event) {
  const std::uint64_t id = next_id_++;
  auto found = ids_.find(event);
  if (found == ids_.end()) found = ids_.emplace(std::string(event), std::set<std::uint64_t>{}).first;
  found->second.insert(id);
  return id;
}

bool EventListeners::unlisten(std::string_view event, std::uint64_t id) {
  const auto found = ids_.find(event);
  if (found == ids_.end() || found->second.erase(id) == 0) return false;
  // listens only checks whether the event has an entry, so an event must not keep an empty set
  // after its last listener goes.
  if (found->second.empty()) ids_.erase(found);
  return true;
}

bool EventListeners::listens(std::string_view event) const { return ids_.contains(event); }

const CommandAccessTable& program_access_table() {
  // Built on the first call and shared from then on; the language makes this initialization safe
  // across threads.
  static const CommandAccessTable table = build_command_access_table();
  return table;
}

namespace {

// The listen and unlisten commands are the shell's own: they change the page's
// listeners and answer at once.
std::string answer_listening(std::string_view name, const CommandArgs& args, EventListeners* listeners) {
  if (listeners == nullptr) return bridge_rejection_text("this page cannot listen for events");
  auto event = read_arg<std::string>(args, "event", name);
  if (!event) return bridge_rejection_text(event.error().message);
  if (name == kListenCommand) return envelope("ok", std::to_string(listeners->listen(*event)));
  auto id = read_arg<std::uint64_t>(args, "id", name);
  if (!id) return bridge_rejection_text(id.error().message);
  return envelope("ok", listeners->unlisten(*event, *id) ? "true" : "false");
}

}  // namespace

// The checks run in a fixed order: size, JSON, command name, access, handler, then arguments. Each
// failed check replies once and returns, so a handler sees only calls that passed them all. The
// reply function is moved into a CommandReply at the end; until then it is called directly.
void dispatch_bridge_call(const CommandTable& table, std::string_view window, std::string_view page_uri,
                          std::string_view message, ReplyFn reply, const SpawnFn& spawn, BridgeAccess access,
                          std::optional<std::vector<std::uint8_t>> attached) {
  // Checked first, so that an oversized message is not parsed at all.
  if (message.size() > kBridgeMessageLimit) return reply(bridge_rejection_text(kOversizeCallText));
  auto call = json::parse(message);
  if (!call) {
    return reply(bridge_rejection_text(fmt::format("the command call could not be read: {}", call.error().message)));
  }
  const json::Value* name_value = call->find("cmd");
  const json::Text* name = name_value != nullptr ? name_value->as_text() : nullptr;
  if (call->as_object() == nullptr || name == nullptr) {
    return reply(bridge_rejection_text("the command call names no command"));
  }
  // Access is decided before the handler lookup, so a refused caller gets the same answer whether
  // or not the command is bound.
  if (!access.table.allows(name->view(), window, is_front_end_address(page_uri))) {
    if (!is_front_end_address(page_uri)) {
      logger(kBridgeLogTarget)->warn("refused a command from a page outside the app in window {}", window);
    }
    return reply(bridge_rejection_text(access_refusal_text(name->view())));
  }
  // These two are answered here without a handler, so the lookup below must not refuse them.
  const bool listening = name->view() == kListenCommand || name->view() == kUnlistenCommand;
  if (!listening && table.entry(name->view()) == nullptr) {
    return reply(bridge_rejection_text(command_not_found_text(name->view())));
  }

  std::optional<CommandArgs> args;
  const json::Value* bytes_arg = call->find("bytesArg");
  // One argument's bytes came separately: "bytesArg" names the argument and the attached body
  // holds its content. Each is refused without the other, and "args" must be an object for the
  // bytes to join.
  if (bytes_arg != nullptr || attached) {
    const json::Text* key = bytes_arg != nullptr ? bytes_arg->as_text() : nullptr;
    const json::Value* args_value = call->find("args");
    if (key == nullptr || !attached || args_value == nullptr || args_value->as_object() == nullptr) {
      return reply(bridge_rejection_text(fmt::format("the bytes of command {} are not bytes", name->view())));
    }
    args.emplace(CommandArgs::with_bytes(*args_value, std::string(key->view()), std::move(*attached)));
  } else if (const json::Value* bytes = call->find("bytes"); bytes != nullptr) {
    auto payload = payload_bytes(*bytes);
    if (!payload) {
      return reply(bridge_rejection_text(fmt::format("the bytes of command {} are not bytes", name->view())));
    }
    args.emplace(CommandArgs::bytes_payload(std::move(*payload)));
  } else {
    const json::Value* args_value = call->find("args");
    if (args_value != nullptr && !args_value->is_null() && args_value->as_object() == nullptr) {
      return reply(bridge_rejection_text(fmt::format("the arguments of command {} are not an object", name->view())));
    }
    // Absent and null arguments both become an empty object, since the page sends null for a
    // command called without any.
    args.emplace(args_value != nullptr && !args_value->is_null() ? *args_value : json::Value(json::Object{}));
  }
  if (listening) return reply(answer_listening(name->view(), *args, access.listeners));
  Invocation invocation{.window = std::string(window),
                        .name = std::string(name->view()),
                        .args = std::move(*args),
                        .reply = std::make_shared<CommandReply>(std::move(reply))};
  if (!dispatch_command(table, std::move(invocation), spawn)) {
    // A false result means the invocation was not moved from, so its name and reply are still
    // usable here.
    invocation.reply->answer(bridge_rejection_text(command_not_found_text(invocation.name)));
  }
}

// Spawned work runs inline, so async commands also finish before the return. The reply lambda
// needs this, as it writes to a local variable.
std::string answer_bridge_call(const CommandTable& table, std::string_view window, std::string_view page_uri,
                               std::string_view message, BridgeAccess access) {
  std::string answer;
  dispatch_bridge_call(
      table, window, page_uri, message, [&answer](std::string text) { answer = std::move(text); },
      [](const std::function<void()>& task) { task(); }, access);
  return answer;
}

// Recovers the call from an address whose query begins with "c=", reading up to the next '&' or
// '#'. A broken escape rejects the whole text. A plus sign stays a plus, matching
// encodeURIComponent, which writes a space as %20.
std::optional<std::string> bytes_call_text(std::string_view uri) {
  const auto query = uri.find('?');
  if (query == std::string_view::npos || uri.substr(query + 1, 2) != "c=") return std::nullopt;
  const std::string_view encoded = uri.substr(query + 3);
  std::string text;
  text.reserve(encoded.size());
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    if (c == '&' || c == '#') break;
    if (c != '%') {
      text.push_back(c);
      continue;
    }
    // Both digits must lie inside the text, so an escape cut short at the end is refused. For
    // "%7B" the digits are 7 and 11, giving 123, the character '{'.
    const int high = i + 2 < encoded.size() ? digit(encoded[i + 1]) : -1;
    const int low = high >= 0 ? digit(encoded[i + 2]) : -1;
    if (low < 0) return std::nullopt;
    text.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return text;
}

// Failures also travel with status 200: the page reads the body without looking at the status and
// finds the error in the envelope.
SchemeAnswer bytes_call_answer(std::string reply) {
  return SchemeAnswer{.status = 200,
                      .headers = {{"access-control-allow-origin", std::string(kFrontEndOrigin)},
                                  {"cache-control", "no-store"}},
                      .content_type = "text/plain; charset=utf-8",
                      .body = std::move(reply)};
}

// Installs window.__osmira, frozen and fixed in place. fetch is captured when the script runs, so
// replacing window.fetch later does not affect the bridge. invoke writes three message forms,
// matching the three argument branches of dispatch_bridge_call. unpack tests for character 34, the
// quote that marks a text reply; envelopes begin with '{', so the two cannot be confused.
std::string_view bridge_bootstrap_script() {
  return R"js((function () {
  'use strict';
  Object.freeze(Object.prototype);
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.osmira;
  const listeners = new Map();
  const post = window.fetch.bind(window);
  function unpack(reply) {
    if (reply.charCodeAt(0) === 34) return reply.slice(1);
    const answer = JSON.parse(reply);
    if (Object.prototype.hasOwnProperty.call(answer, 'ok')) return answer.ok;
    throw answer.err;
  }
  function invoke(name, args) {
    if (!handler) return Promise.reject('the command bridge is not available');
    const isBytes = function (value) { return value instanceof ArrayBuffer || ArrayBuffer.isView(value); };
    // Bytes of their own: a view of a larger buffer would send all of it.
    const own = function (value) {
      const view = value instanceof ArrayBuffer ? new Uint8Array(value)
        : new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
      return view.byteLength === view.buffer.byteLength ? view : view.slice();
    };
    let message;
    try {
      // A typed array or ArrayBuffer as the arguments travels as its bytes, not as an
      // argument object; one among the arguments is the body of a request of its own
      // (see kBytesCallPath), never a list of numbers.
      const key = args && typeof args === 'object' && !isBytes(args)
        ? Object.keys(args).find(function (k) { return isBytes(args[k]); }) : undefined;
      if (key !== undefined) {
        const rest = Object.assign({}, args);
        delete rest[key];
        const call = JSON.stringify({ cmd: String(name), args: rest, bytesArg: key });
        return post('osmira://localhost/call?c=' + encodeURIComponent(call), { method: 'POST', body: own(args[key]) })
          .then(function (answer) { return answer.text(); }).then(unpack);
      } else {
        const bytes = isBytes(args) ? own(args) : null;
        message = JSON.stringify(bytes ? { cmd: String(name), bytes: Array.from(bytes) }
          : { cmd: String(name), args: args === undefined ? null : args });
      }
    } catch (e) {
      return Promise.reject('the command call could not be written: ' + e);
    }
    return handler.postMessage(message).then(unpack);
  }
  function listen(event, callback) {
    const name = String(event);
    return invoke('plugin:event|listen', { event: name }).then(function (id) {
      if (!listeners.has(name)) listeners.set(name, new Map());
      listeners.get(name).set(id, callback);
      return function () {
        const set = listeners.get(name);
        if (!set || !set.delete(id)) return;
        if (set.size === 0) listeners.delete(name);
        invoke('plugin:event|unlisten', { event: name, id: id }).catch(function () {});
      };
    });
  }
  function emit(event, payload) {
    const set = listeners.get(event);
    if (!set) return;
    for (const callback of Array.from(set.values())) {
      try { callback({ event: event, payload: payload }); } catch (e) { setTimeout(function () { throw e; }); }
    }
  }
  Object.defineProperty(window, '__osmira', {
    value: Object.freeze({ invoke: invoke, listen: listen, emit: emit }),
    writable: false, configurable: false
  });
})();
)js";
}

// The event name is quoted here, but the payload is pasted in as source and must already be JSON.
// Event "a" with payload 1 calls emit("a", 1). Without the bootstrap script in the page, the guard
// makes this do nothing.
std::string emit_event_script(std::string_view event, std::string_view payload_json) {
  return fmt::format("window.__osmira && window.__osmira.emit({}, {});", string_json(event), payload_json);
}

}  // namespace osmirapdf::desktop
