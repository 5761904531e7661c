#include "osmirapdf/cos/reader.hpp"

#include <algorithm>
#include <utility>

namespace osmirapdf::cos {

Reader::Reader(OpeningContext context, XrefChain chain, std::optional<std::uint64_t> startxref,
               WarningSink sink)
    : warnings(std::move(sink)),
      budget(context.limits.decode_budget),
      context_(std::move(context)),
      chain_(std::move(chain)),
      startxref_(startxref) {}

void Reader::install_security(SecurityHandler handler) {
  security_ = std::move(handler);
  object_cache.clear();
  object_stream_cache.clear();
}

namespace {
constexpr std::size_t kReservedCacheEntries = 65'536;
}  // namespace

std::expected<Reader, ReadError> new_reader(OpeningContext context, XrefChain chain,
                                            std::optional<std::uint64_t> startxref,
                                            WarningSink warnings) {
  const std::uint64_t cap = context.limits.max_warnings;
  const bool strict = context.strict;
  const auto record = [&](const Warning& warning) {
    return push_warning(warnings, warning, cap, strict);
  };
  for (const std::uint64_t offset : chain.ignored_xrefstm) {
    if (auto pushed = record(warning::XrefstmIgnored{offset}); !pushed)
      return std::unexpected(std::move(pushed.error()));
  }
  for (const std::uint32_t number : chain.out_of_range) {
    if (auto pushed = record(warning::ObjectNumberOutOfRange{number}); !pushed)
      return std::unexpected(std::move(pushed.error()));
  }
  if (chain.key_skipped) {
    if (auto pushed = record(warning::DictionaryKeySkipped{}); !pushed)
      return std::unexpected(std::move(pushed.error()));
  }
  if (chain.filter_chars_skipped) {
    if (auto pushed = record(warning::FilterCharactersSkipped{}); !pushed)
      return std::unexpected(std::move(pushed.error()));
  }

  Reader reader(std::move(context), std::move(chain), startxref, std::move(warnings));
  // Opening a document loads most of its page objects at once; growing the cache
  // step by step would rehash it a dozen times. Bounded, so that a table listing
  // millions of objects costs nothing up front.
  reader.object_cache.reserve(std::min<std::size_t>(reader.entries().size(), kReservedCacheEntries));
  return reader;
}

std::expected<void, ReadError> warn(const Reader& reader, const Warning& warning) {
  return push_warning(reader.warnings, warning, reader.limits().max_warnings, reader.strict());
}

std::vector<Warning> recorded_warnings(const Reader& reader) { return reader.warnings.warnings(); }

NestingGuard::NestingGuard(const Reader& reader) : reader_(reader) {
  if (reader_.nesting_depth == 0) reader_.budget = reader_.limits().decode_budget;
  ++reader_.nesting_depth;
}

NestingGuard::~NestingGuard() {
  if (reader_.nesting_depth > 0) --reader_.nesting_depth;
}

}  // namespace osmirapdf::cos
