/*
 * Renders a DesktopError as a short code, a sentence, a JSON object holding both, a debug text,
 * and the cause beneath it. The error is a variant, and command_error_kind and app_error_text
 * choose by its alternative; the two JSON functions only combine their results. A new alternative
 * needs a name in kVariantNames and a branch in both of those visits, which have no catch-all and
 * stop compiling without it. debug_text does have a catch-all, so there a new alternative silently
 * shows its name alone.
 */
#include "osmirapdf/desktop/error/error.hpp"

#include "osmirapdf/json/escape.hpp"
#include "osmirapdf/syntax/overloaded.hpp"

namespace osmirapdf::desktop {

namespace {

// Shared by Shell and Internal, which read alike to the user and differ only in their code and
// debug form.
constexpr std::string_view kShellPrefix = "the desktop shell failed: ";

// Splits the single Write alternative into three codes by cause, so a caller can tell a full disk
// from a refused write without reading the message. Kinds not listed here fall to "write-failed".
std::string_view write_code(const SystemError& cause) {
  switch (cause.kind()) {
    case IoKind::permission_denied:
    case IoKind::read_only_filesystem: return "write-refused";
    case IoKind::storage_full:
    case IoKind::quota_exceeded: return "disk-full";
    default: return "write-failed";
  }
}

// The variant names of the debug form, in the variant's order.
constexpr std::string_view kVariantNames[] = {
    "Shell",          "Engine",         "Io",          "UnknownDocument",    "UnknownWindow",
    "AlreadyOpen",    "UpdatesManaged", "ChannelUnavailable", "UpdateNotReady", "AlreadyPrinting",
    "FileChanged",    "BaseGone",       "SavedReopened", "Write",            "Internal"};
// Catches a missing or extra name but not a wrong order: swapping two alternatives still compiles,
// and debug_text would then print the wrong name.
static_assert(std::size(kVariantNames) == std::variant_size_v<DesktopErrorVariant>);

// Escapes the way JSON does, so quotes and control characters in a message can't break up the
// debug form. The surrounding quotes are added here.
void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  json::write_json_string(out, text);
  out += '"';
}

}  // namespace

DesktopError::DesktopError(const DesktopError&) = default;
DesktopError::DesktopError(DesktopError&&) noexcept = default;
DesktopError& DesktopError::operator=(const DesktopError&) = default;
// noexcept lets containers such as std::vector move errors when they grow, where they would
// otherwise copy them.
DesktopError& DesktopError::operator=(DesktopError&&) noexcept = default;
DesktopError::~DesktopError() = default;

// The casts pick the variant's own comparison. Comparing a and b directly would choose this
// operator again and recurse without end.
bool operator==(const DesktopError& a, const DesktopError& b) {
  return static_cast<const DesktopErrorVariant&>(a) == static_cast<const DesktopErrorVariant&>(b);
}

// std::visit needs one return type from all branches, hence the string_view around each literal.
// Engine hands on the kind it carries, so the result shouldn't be kept longer than the error. The
// code is not always the type's name: BaseGone gives "base-changed".
std::string_view command_error_kind(const DesktopError& error) {
  using namespace desktop_error;
  return std::visit(syntax::Overloaded{
                        [](const Shell&) { return kShellErrorCode; },
                        [](const Engine& e) { return e.kind; },
                        [](const Io&) { return std::string_view("io"); },
                        [](UnknownDocument) { return std::string_view("unknown-document"); },
                        [](UnknownWindow) { return std::string_view("unknown-window"); },
                        [](AlreadyOpen) { return std::string_view("already-open"); },
                        [](UpdatesManaged) { return std::string_view("updates-managed"); },
                        [](ChannelUnavailable) { return std::string_view("channel-unavailable"); },
                        [](UpdateNotReady) { return std::string_view("update-not-ready"); },
                        [](AlreadyPrinting) { return std::string_view("already-printing"); },
                        [](FileChanged) { return std::string_view("file-changed"); },
                        [](BaseGone) { return std::string_view("base-changed"); },
                        [](SavedReopened) { return std::string_view("saved-reopened"); },
                        [](const Write& e) { return write_code(e.cause); },
                        [](const Internal&) { return std::string_view("internal"); },
                    },
                    error);
}

// Appends to the sink and never clears it, so a caller can put its own text in front. Engine
// messages go through as they are, without a prefix; Shell, Io, Internal and Write put a fixed
// phrase before the cause.
void app_error_text(const DesktopError& error, std::string& sink) {
  using namespace desktop_error;
  std::visit(syntax::Overloaded{
                 [&](const Shell& e) { (sink += kShellPrefix) += e.cause.message; },
                 [&](const Engine& e) { sink += e.message; },
                 [&](const Io& e) { (sink += "the file could not be opened: ") += e.cause.text(); },
                 [&](UnknownDocument) { sink += "no such document in this window"; },
                 [&](UnknownWindow) { sink += "no such window"; },
                 [&](AlreadyOpen) { sink += "the file is open already"; },
                 [&](UpdatesManaged) { sink += "updates are managed for this install"; },
                 [&](ChannelUnavailable) { sink += "that update channel isn't available"; },
                 [&](UpdateNotReady) { sink += "no update is ready to install"; },
                 [&](AlreadyPrinting) { sink += "this window is printing already"; },
                 [&](FileChanged) { sink += "the file changed on disk since it opened"; },
                 [&](BaseGone) {
                   sink += "the file was changed by another app, and the edits can't be written over it";
                 },
                 [&](SavedReopened) { sink += "the file was saved and reopened"; },
                 [&](const Write& e) { (sink += "the file could not be written: ") += e.cause.text(); },
                 [&](const Internal& e) { (sink += kShellPrefix) += e.text; },
             },
             error);
}

std::string app_error_text(const DesktopError& error) {
  std::string text;
  app_error_text(error, text);
  return text;
}

// Writes one complete object, so the writer must stand where a value may come. command_error_value
// builds the same two members in the same order; a change to one belongs in the other too.
void command_error_json(const DesktopError& error, json::Writer& writer) {
  const std::string message = app_error_text(error);
  writer.begin_object();
  writer.key("kind");
  writer.string(command_error_kind(error));
  writer.key("message");
  writer.string(message);
  writer.end_object();
}

json::Value command_error_value(const DesktopError& error) {
  json::Object object;
  object.push_back({json::Text("kind"), json::Value(json::Text(command_error_kind(error)))});
  object.push_back({json::Text("message"), json::Value(json::Text(app_error_text(error)))});
  return json::Value(std::move(object));
}

// The form is the alternative's name followed by what it carries: FileChanged stays "FileChanged",
// an Io error becomes Io("text"), and an Engine error becomes Engine { kind: "k", message: "m" }.
std::string debug_text(const DesktopError& error) {
  using namespace desktop_error;
  // The index selects the name, which is why the table has to follow the variant's order.
  std::string out(kVariantNames[error.index()]);
  std::visit(syntax::Overloaded{
                 [&](const Shell& e) {
                   out += '(';
                   append_quoted(out, e.cause.message);
                   out += ')';
                 },
                 [&](const Engine& e) {
                   out += " { kind: ";
                   append_quoted(out, e.kind);
                   out += ", message: ";
                   append_quoted(out, e.message);
                   out += " }";
                 },
                 [&](const Io& e) {
                   out += '(';
                   append_quoted(out, e.cause.text());
                   out += ')';
                 },
                 [&](const Write& e) {
                   out += '(';
                   append_quoted(out, e.cause.text());
                   out += ')';
                 },
                 [&](const Internal& e) {
                   out += '(';
                   append_quoted(out, e.text);
                   out += ')';
                 },
                 [](const auto&) {},
             },
             error);
  return out;
}

// Gives the bare cause without the phrase app_error_text puts before it. Only Shell and Io yield
// one; Write also carries a cause but gives nullopt here, and its text appears only in the message
// and the debug form.
std::optional<std::string> underlying_cause(const DesktopError& error) {
  if (const auto* shell = std::get_if<desktop_error::Shell>(&error)) return shell->cause.message;
  if (const auto* io = std::get_if<desktop_error::Io>(&error)) return io->cause.text();
  return std::nullopt;
}

}  // namespace osmirapdf::desktop
