// Opens arbitrary bytes as a PDF file and reads everything it names: every object of
// the cross-reference map, the catalog, and the decoded data of every stream. The
// first byte chooses whether the file is held in memory or served only through
// ranged reads, with a few ranges withheld, so that both reading paths and their
// data-pending answers are driven. Besides the sanitizers, it traps when a failure
// escapes that the lenient reader should have absorbed or named.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/cos/stream_data.hpp"

#include "fuzz_support.hpp"
#include "fuzz_target.hpp"

namespace reader_fuzz {

namespace {

using namespace osmirapdf::cos;

using osmirapdf::fuzz::check;

// Small bounds, so that a hostile input costs little memory and time per run.

std::shared_ptr<SharedSource> make_source(std::uint8_t mode, const std::string& bytes) {
  if (mode % 2 == 0) return share_source(std::make_shared<MemoryByteSource>(bytes));
  auto partial = std::make_shared<PartialByteSource>(bytes.size());
  // Mode bits above the first withhold one 64 KiB chunk, so data-pending answers occur.
  const std::uint64_t withheld = (mode >> 1) % 4;
  for (std::uint64_t at = 0; at < bytes.size(); at += kSourceChunkSize) {
    if (mode >= 2 && at / kSourceChunkSize == withheld) continue;
    partial->supply(at, std::string_view(bytes).substr(at, kSourceChunkSize));
  }
  return share_source(std::move(partial));
}

}  // namespace

OSMIRA_FUZZ_TARGET(reader)(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto opened = open_reader(make_source(data[0], bytes), osmirapdf::fuzz::fuzz_open_options());
  if (!opened) return 0;
  const Reader& reader = *opened;
  check(reader.highest_number().has_value() == !reader.entries().empty());
  NestingGuard operation(reader);
  (void)catalog(reader);
  for (const auto& [number, entry] : reader.entries()) {
    auto loaded = load_object(reader, number, GenerationCheck::Off, 0);
    if (!loaded) continue;
    check(*loaded != nullptr);
    if (const auto* stream = (*loaded)->as_stream()) (void)decode_stream(reader, *stream, number);
    (void)resolve_owned(reader, **loaded);
  }
  check(reader.warnings.warnings().size() <= reader.limits().max_warnings + 1);
  return 0;
}

}  // namespace reader_fuzz
