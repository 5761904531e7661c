// Shows that reading an owner password from the front end leaves no copy of it in
// freed memory, also when the read fails after the password was taken (the password
// given twice). Every block freed in this program is searched for the password
// before it goes back to the heap, which is why this is a program of its own: it
// replaces the global operator delete.

#include <malloc.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "osmirapdf/desktop/command_args.hpp"
#include "osmirapdf/desktop/edit_request_json.hpp"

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

int fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  return 1;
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
  std::puts("no freed block held the password");
  return 0;
}
