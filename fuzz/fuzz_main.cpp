// libFuzzer's entry points for a program that several fuzz targets share: the name it
// is called by (fuzz-NAME, a link to the program) picks the target.

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "fuzz_target.hpp"

namespace osmirapdf::fuzz {
namespace {

struct Target {
  std::string_view name;
  Entry entry;
};

// Filled by the targets' constants before main, in whatever order their units start.
std::vector<Target>& targets() {
  static std::vector<Target> added;
  return added;
}

// libFuzzer's entry takes no context, so the target picked at start-up is kept here.
Entry picked = nullptr;

}  // namespace

bool add_target(std::string_view name, Entry entry) {
  targets().push_back({name, entry});
  return true;
}

}  // namespace osmirapdf::fuzz

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** argv) {
  using namespace osmirapdf::fuzz;
  std::string_view called = (*argv)[0];
  called.remove_prefix(called.rfind('/') + 1);  // npos + 1 is 0
  constexpr std::string_view kPrefix = "fuzz-";
  if (called.starts_with(kPrefix)) called.remove_prefix(kPrefix.size());
  for (const Target& target : targets()) {
    if (target.name == called) {
      picked = target.entry;
      return 0;
    }
  }
  std::fprintf(stderr, "fuzz: %.*s runs one of its targets by the name it is called by:",
               static_cast<int>(called.size()), called.data());
  for (const Target& target : targets())
    std::fprintf(stderr, " fuzz-%.*s", static_cast<int>(target.name.size()), target.name.data());
  std::fprintf(stderr, "\n");
  std::exit(2);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return osmirapdf::fuzz::picked(data, size);
}
