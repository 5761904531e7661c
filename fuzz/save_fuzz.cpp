// Opens arbitrary bytes leniently and rewrites them as a new file, with a classic
// table and with object streams, numbers kept or renumbered as the first byte says;
// what the rewrite writes must open again. Besides the sanitizers, it traps when a
// written file does not reopen or reopens through the repair scan.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/save/full_rewrite.hpp"

namespace {

using namespace osmirapdf;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

cos::OpenOptions fuzz_options() {
  cos::OpenOptions options;
  options.limits.max_decoded_stream_bytes = 1 << 20;
  options.limits.decode_budget = 8 << 20;
  options.limits.max_token_bytes = 1 << 16;
  options.limits.max_nesting_depth = 64;
  options.limits.max_read_window = 1 << 20;
  options.limits.max_object_number = 1 << 16;
  return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto options = fuzz_options();
  auto reader =
      cos::open_reader(cos::share_source(std::make_shared<cos::MemoryByteSource>(bytes)), options);
  if (!reader) return 0;
  const cos::ObjectStore store(std::move(*reader));
  for (const bool classic : {false, true}) {
    save::SaveOptions save_options;
    save_options.classic_xref = classic;
    save_options.renumber_objects = (data[0] & 1) != 0;
    save_options.entropy.emplace();
    std::string out;
    auto written = save::full_rewrite(save::FullRewriteRequest{store, {}, {}, {}, save_options}, out);
    if (!written) {
      check(out.empty());
      continue;
    }
    check(written->len == out.size());
    auto reopened = cos::open_reader(
        cos::share_source(std::make_shared<cos::MemoryByteSource>(out)), options,
        store.reader().security ? &*store.reader().security : nullptr);
    check(reopened.has_value());
    check(!reopened->repaired);
  }
  return 0;
}
