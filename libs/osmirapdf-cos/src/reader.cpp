#include "osmirapdf/cos/reader.hpp"

#include <algorithm>
#include <utility>

namespace osmirapdf::cos {

void Reader::install_security(SecurityHandler handler) {
  security = std::move(handler);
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

  Reader reader;
  reader.startxref = startxref;
  if (!chain.entries.empty()) reader.highest_number = chain.entries.rbegin()->first;
  reader.trailer = std::move(chain.trailer);
  reader.section_offsets = std::move(chain.section_offsets);
  reader.section_numbers = std::move(chain.section_numbers);
  reader.entries = std::move(chain.entries);
  reader.section_count = chain.section_count;
  reader.header_version = std::move(context.header_version);
  reader.source = std::move(context.source);
  reader.limits = context.limits;
  reader.strict = strict;
  reader.free_head = chain.free_head.value_or(0);
  reader.any_stream = chain.any_stream;
  reader.newest_stream = chain.newest_stream;
  reader.budget = reader.limits.decode_budget;
  // Opening a document loads most of its page objects at once; growing the cache
  // step by step would rehash it a dozen times. Bounded, so that a table listing
  // millions of objects costs nothing up front.
  reader.object_cache.reserve(std::min<std::size_t>(reader.entries.size(), kReservedCacheEntries));
  reader.warnings = std::move(warnings);
  return reader;
}

std::expected<void, ReadError> warn(const Reader& reader, const Warning& warning) {
  return push_warning(reader.warnings, warning, reader.limits.max_warnings, reader.strict);
}

std::vector<Warning> recorded_warnings(const Reader& reader) { return reader.warnings.warnings(); }

NestingGuard::NestingGuard(const Reader& reader) : reader_(reader) {
  if (reader_.nesting_depth == 0) reader_.budget = reader_.limits.decode_budget;
  ++reader_.nesting_depth;
}

NestingGuard::~NestingGuard() {
  if (reader_.nesting_depth > 0) --reader_.nesting_depth;
}

}  // namespace osmirapdf::cos
