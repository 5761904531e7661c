/*
 * Carries command calls from the web page to native handlers and brings answers and events back.
 * The page's script sends a JSON text with "cmd" and "args"; dispatch_bridge_call checks it, finds
 * the handler in the command table, and runs it on the calling thread or through the spawn
 * function. Each reply is an object with one key, "ok" or "err", which the script turns into a
 * resolved or rejected promise. Events go the other way, as a script that calls the page's emit
 * function.
 */
#include "osmirapdf/desktop/bridge.hpp"

#include <exception>
#include <functional>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "log/log.hpp"
#include "osmirapdf/json/parse.hpp"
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

// The key goes in unescaped and value_json must already be JSON. The frame takes 8 characters for
// "err" and 7 for "ok", so the reserved 10 avoid a second allocation.
std::string envelope(std::string_view key, std::string_view value_json) {
  std::string out;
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

// A DesktopError is written by command_error_json, while an argument error becomes a bare JSON
// string, so the page can receive either form under "err".
std::string failure_json(const CommandFailure& failure) {
  if (const auto* error = std::get_if<DesktopError>(&failure)) {
    json::Writer writer(json::Layout::compact);
    command_error_json(*error, writer);
    return std::move(writer).take();
  }
  return string_json(std::get<ArgError>(failure).message);
}

}  // namespace

// The origin must be followed by nothing or by the start of a path, query or fragment. Without
// that check, a longer host name or a port that merely continues the origin's text would pass.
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

// Adding a name again replaces the earlier handler and its thread choice.
void CommandTable::add(std::string_view name, CommandHandler handler, CommandThread thread) {
  handlers_.insert_or_assign(std::string(name), Entry{std::move(handler), thread});
}

const CommandTable::Entry* CommandTable::entry(std::string_view name) const {
  const auto found = handlers_.find(name);
  return found == handlers_.end() ? nullptr : &found->second;
}

const CommandHandler* CommandTable::find(std::string_view name) const {
  const Entry* found = entry(name);
  return found == nullptr ? nullptr : &found->handler;
}

std::string command_not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

std::string bridge_rejection_text(std::string_view text) { return envelope("err", string_json(text)); }

namespace {

// Turns each outcome of a handler into a reply. The handler's text is placed in the reply as it
// stands, so it must be valid JSON; an empty answer is sent as {"ok":null}. A standard exception
// is reported as an internal error instead of leaving the page's promise unsettled.
std::string run_handler(const CommandHandler& handler, std::string_view window, std::string_view name,
                        const CommandArgs& args) {
  try {
    CommandAnswer answer = handler(CommandCall{.window = window, .name = name, .args = args});
    if (!answer) return envelope("err", failure_json(answer.error()));
    return envelope("ok", answer->empty() ? std::string_view("null") : std::string_view(*answer));
  } catch (const std::exception& failure) {
    const DesktopError internal = desktop_error::Internal{failure.what()};
    return envelope("err", failure_json(internal));
  }
}

}  // namespace

// The checks run from cheap to costly: page address, message size, parsing, command name, then
// arguments. Each refusal replies at once and returns, so reply is called once on every path here,
// except that a spawned call replies when its task runs. The page address comes first so that
// nothing in a foreign page's message is read.
void dispatch_bridge_call(const CommandTable& table, std::string_view window, std::string_view page_uri,
                          std::string_view message, ReplyFn reply, const SpawnFn& spawn) {
  if (!is_front_end_address(page_uri)) {
    logger(kBridgeLogTarget)->warn("refused a command from a page outside the app in window {}", window);
    return reply(bridge_rejection_text(kForeignPageText));
  }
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
  const CommandTable::Entry* entry = table.entry(name->view());
  if (entry == nullptr) return reply(bridge_rejection_text(command_not_found_text(name->view())));

  const json::Value* args_value = call->find("args");
  if (args_value != nullptr && !args_value->is_null() && args_value->as_object() == nullptr) {
    return reply(bridge_rejection_text(fmt::format("the arguments of command {} are not an object", name->view())));
  }
  // Absent and null arguments both become an empty object, so handlers can look up names without a
  // special case.
  CommandArgs args(args_value != nullptr && !args_value->is_null() ? *args_value : json::Value(json::Object{}));
  if (entry->thread == CommandThread::caller) return reply(run_handler(entry->handler, window, name->view(), args));
  // The task may run after this function returns, when the views of window and message are gone.
  // It therefore owns copies of the handler and both names, and takes over the arguments and the
  // reply.
  spawn([handler = entry->handler, window = std::string(window), name = std::string(name->view()),
         args = std::move(args), reply = std::move(reply)] { reply(run_handler(handler, window, name, args)); });
}

// Waits for the answer by running spawned tasks inline. Capturing answer by reference depends on
// this: a spawn function that deferred the task would write to a variable that no longer exists.
std::string answer_bridge_call(const CommandTable& table, std::string_view window, std::string_view page_uri,
                               std::string_view message) {
  std::string answer;
  dispatch_bridge_call(
      table, window, page_uri, message, [&answer](std::string text) { answer = std::move(text); },
      [](const std::function<void()>& task) { task(); });
  return answer;
}

// Script that defines window.__osmira in the page. invoke tests for the presence of "ok" and not
// its value, so a null result still resolves. emit walks a copy of the listeners, so a callback
// may remove itself meanwhile, and rethrows a callback's error from a timer so that the remaining
// callbacks still run.
std::string_view bridge_bootstrap_script() {
  return R"js((function () {
  'use strict';
  Object.freeze(Object.prototype);
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.osmira;
  const listeners = new Map();
  let nextId = 1;
  function invoke(name, args) {
    if (!handler) return Promise.reject('the command bridge is not available');
    let text;
    try {
      text = JSON.stringify({ cmd: String(name), args: args === undefined ? null : args });
    } catch (e) {
      return Promise.reject('the command call could not be written: ' + e);
    }
    return handler.postMessage(text).then(function (reply) {
      const answer = JSON.parse(reply);
      if (Object.prototype.hasOwnProperty.call(answer, 'ok')) return answer.ok;
      throw answer.err;
    });
  }
  function listen(event, callback) {
    const id = nextId++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, callback);
    return Promise.resolve(function () {
      const set = listeners.get(event);
      if (set) set.delete(id);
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

// The event name is quoted here, but payload_json is inserted as it stands and must already be
// JSON. The guard makes the script do nothing in a page without the bridge.
std::string emit_event_script(std::string_view event, std::string_view payload_json) {
  return fmt::format("window.__osmira && window.__osmira.emit({}, {});", string_json(event), payload_json);
}

}  // namespace osmirapdf::desktop
