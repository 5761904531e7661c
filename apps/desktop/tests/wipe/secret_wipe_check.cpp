// Shows that reading an owner password from the front end leaves no copy of it in
// freed memory, also when the read fails after the password was taken (the password
// given twice), and that neither does a frame header that carries it, written or
// read, whether the frame gets through or not, nor an edit refused before it is
// sent, nor an unlock call that went through the bridge. Every block freed in this program is searched for the password before it
// goes back to the heap, which is why this is a program of its own: it replaces the
// global operator delete.

#include <malloc.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>

#include "../opener_shell.hpp"
#include "osmirapdf/desktop/app/document_commands.hpp"
#include "osmirapdf/desktop/args/command_args.hpp"
#include "osmirapdf/desktop/args/edit_request_json.hpp"
#include "osmirapdf/desktop/client/engine_requests.hpp"
#include "osmirapdf/desktop/client/engine_wire.hpp"
#include "osmirapdf/desktop/commands/bridge.hpp"
#include "osmirapdf/protocol/memory_stream.hpp"

namespace {

// Long enough that no container keeps it inside the object.
constexpr std::string_view kPassword = "owner-password-5f3c9e1a7b";
int g_unwiped = 0;

void search(const void* block, std::size_t size) noexcept {
  if (block == nullptr || size < kPassword.size()) return;
  const char* bytes = static_cast<const char*>(block);
  for (std::size_t i = 0; i + kPassword.size() <= size; ++i) {
    if (std::memcmp(bytes + i, kPassword.data(), kPassword.size()) == 0) {
      ++g_unwiped;
      return;
    }
  }
}

}  // namespace

// The replacements pair malloc with free themselves; inlined into the standard
// allocator they look mismatched to the compiler.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
  search(block, block == nullptr ? 0 : malloc_usable_size(block));
  std::free(block);
}
void operator delete(void* block, std::size_t size) noexcept {
  search(block, size);
  std::free(block);
}

namespace {

using osmirapdf::json::Text;

// The invoke's text, itself in wiped storage.
Text::Storage request_text(int passwords) {
  Text::Storage text;
  const auto add = [&](std::string_view part) { text.insert(text.end(), part.begin(), part.end()); };
  add(R"({"request":{"kind":"authenticateOwner")");
  for (int i = 0; i < passwords; ++i) {
    add(R"(,"password":")");
    add(kPassword);
    add("\"");
  }
  add("}}");
  return text;
}

std::string read_outcome(int passwords) {
  const Text::Storage text = request_text(passwords);
  const auto args = osmirapdf::desktop::CommandArgs::parse(std::string_view(text.data(), text.size()));
  if (!args) return "not parsed";
  const auto request = osmirapdf::desktop::edit_request_from_json(*args);
  return request ? "read" : request.error().message;
}

// A pipe that takes every byte and keeps none, or one that is broken.
class PipeEnd final : public osmirapdf::protocol::ByteWriter {
 public:
  explicit PipeEnd(bool broken) : broken_(broken) {}
  std::expected<void, std::error_code> write_all(osmirapdf::syntax::BytesView) override { return result(); }
  std::expected<void, std::error_code> flush() override { return result(); }

 private:
  std::expected<void, std::error_code> result() const {
    if (broken_) return std::unexpected(std::make_error_code(std::errc::broken_pipe));
    return {};
  }
  bool broken_;
};

bool unlock_written(bool broken) {
  osmirapdf::desktop::RequestWriter writer(std::make_unique<PipeEnd>(broken));
  auto held = writer.lock();
  const osmirapdf::protocol::request::Unlock unlock{
      1, 2, osmirapdf::syntax::SecretBytes(osmirapdf::syntax::BytesView(kPassword))};
  return write_request_frame(held, unlock).has_value();
}

// An event frame whose header holds the password after `record`; the frame's bytes
// are themselves in wiped storage.
bool event_read(std::string_view record) {
  osmirapdf::syntax::SecretBytes frame;
  const auto le32 = [&](std::size_t value) {
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
  };
  const std::size_t header = record.size() + kPassword.size();
  le32(6 + header);
  frame.push_back(18);
  frame.push_back(0);
  le32(header);
  frame.append(record);
  frame.append(kPassword);
  osmirapdf::protocol::MemoryReader in(frame.view());
  return osmirapdf::desktop::read_event_frame(in).has_value();
}

// An owner authentication for a document the window does not have: refused before
// anything is sent.
bool edit_refused_unsent() {
  using namespace osmirapdf::desktop;
  const auto engines = EngineClient::create(EngineConfig{}, [] { return EngineLaunch("/nonexistent/engine", {}); });
  const auto edited = edit_request(
      *engines, "main", 7, osmirapdf::protocol::edit::AuthenticateOwner{osmirapdf::syntax::SecretBytes(kPassword)});
  return !edited && edited.error() == DesktopError(desktop_error::UnknownDocument{}) &&
         engines->existing_engine("main") == nullptr;
}

int fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  return 1;
}

// unlock_document called through the bridge, its text in wiped storage like the
// shell's copy: the parsed call and its arguments are wiped when the call is released.
bool unlock_called_through_the_bridge() {
  Text::Storage text;
  const auto add = [&](std::string_view part) { text.insert(text.end(), part.begin(), part.end()); };
  add(R"({"cmd":"unlock_document","args":{"doc":1,"password":")");
  add(kPassword);
  add("\"}}");
  osmirapdf::desktop::StateRegistry registry;
  osmirapdf::desktop::CommandTable table;
  osmirapdf::desktop::OpenerShell shell;
  osmirapdf::desktop::register_document_commands(table, registry, shell);
  std::string answer;
  osmirapdf::desktop::dispatch_bridge_call(
      table, "main", "osmira-app://localhost/index.html", std::string_view(text.data(), text.size()),
      [&answer](std::string given) { answer = std::move(given); }, [](std::function<void()> job) { job(); });
  // No engines here: the call fails, after the bridge has parsed and moved it.
  return answer.starts_with(R"({"err":{"kind":"internal")");
}

}  // namespace

int main() {
  // The search sees an ordinary string that held the password.
  {
    std::string plain(kPassword);
    plain += " in the clear";
    // Keeps the compiler from eliding the allocation.
    asm volatile("" : : "r"(plain.data()) : "memory");
  }
  if (g_unwiped == 0) return fail("the search does not see freed blocks");
  g_unwiped = 0;

  if (read_outcome(1) != "read") return fail("a password given once did not read");
  if (g_unwiped != 0) return fail("a password read and dropped stayed in freed memory");
  if (read_outcome(2) != "invalid args `request` for command `edit_document`: duplicate field `password`") {
    return fail("a password given twice was not refused as a duplicate");
  }
  if (g_unwiped != 0) return fail("a refused password stayed in freed memory");

  if (!unlock_written(false)) return fail("an unlock frame was not written");
  if (unlock_written(true)) return fail("an unlock frame was written to a broken pipe");
  if (g_unwiped != 0) return fail("the header of a written frame stayed in freed memory");
  // An Opened with the password as bytes after its record, which are ignored; and an
  // Error of kind 15, which no event has, with the password as its message.
  if (!event_read(std::string_view("\x02\x01\x01\x00\x00\x00\x00", 7))) {
    return fail("an event with bytes after its record was not read");
  }
  const char undecodable[] = {0x0D, 0x00, 0x0F, static_cast<char>(kPassword.size())};
  if (event_read(std::string_view(undecodable, sizeof undecodable))) return fail("an Error of kind 15 was read");
  if (g_unwiped != 0) return fail("the header of a read frame stayed in freed memory");
  if (!edit_refused_unsent()) return fail("an edit of an unknown document was not refused unsent");
  if (g_unwiped != 0) return fail("the owner password of a refused edit stayed in freed memory");
  if (!unlock_called_through_the_bridge()) return fail("unlock_document through the bridge was not answered");
  if (g_unwiped != 0) return fail("an unlock call through the bridge stayed in freed memory");
  std::puts("no freed block held the password");
  return 0;
}
