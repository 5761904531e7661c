// One write of a user's file, for the tests that watch it from outside: under a
// system-call trace, under a file-size limit, or among a crashed run's leftovers.
//   write-check write TARGET TEXT
//   write-check append TARGET EXPECTED_LENGTH COUNT   (COUNT bytes "x")
//   write-check leftovers COUNT TARGET TEXT            (temporary names taken first)
// Prints "ok", or the failure's text and exits with 1.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "osmirapdf/desktop/files/atomic_write.hpp"

namespace {

using namespace osmirapdf::desktop;

ContentProducer text_producer(std::string text) {
  return [text = std::move(text)](FileWriter& writer) { return writer.write(text); };
}

int report(const std::expected<void, SystemError>& done) {
  if (!done) {
    std::printf("%s\n", done.error().text().c_str());
    return 1;
  }
  std::printf("ok\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Past a file-size limit a write fails (EFBIG) rather than ending the process.
  ::signal(SIGXFSZ, SIG_IGN);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "write" && argc == 4) return report(write_atomically(argv[2], {}, text_producer(argv[3])));
  if (mode == "append" && argc == 5) {
    const std::string bytes(std::strtoull(argv[4], nullptr, 10), 'x');
    return report(append_in_place(argv[2], std::strtoull(argv[3], nullptr, 10), text_producer(bytes)));
  }
  if (mode == "leftovers" && argc == 5) {
    const std::filesystem::path target = argv[3];
    const auto count = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    for (std::uint32_t counter = 0; counter < count; ++counter) {
      const auto name = target.parent_path() / temporary_file_name(target.filename().native(), ::getpid(), counter);
      std::FILE* left = std::fopen(name.c_str(), "w");
      if (left == nullptr) return 2;
      std::fclose(left);
    }
    return report(write_atomically(target, {}, text_producer(argv[4])));
  }
  std::fputs("usage: write-check write|append|leftovers ...\n", stderr);
  return 2;
}
