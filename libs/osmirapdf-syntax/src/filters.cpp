#include "osmirapdf/syntax/filters.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "osmirapdf/syntax/checksum.hpp"
#include "osmirapdf/syntax/utf8.hpp"
#include "predictors_internal.hpp"

namespace osmirapdf::syntax {
namespace {

using u8 = std::uint8_t;

enum class FilterKind : std::uint8_t { AsciiHex, Ascii85, Lzw, Flate, RunLength };

std::optional<FilterKind> filter_kind(BytesView name) {
  if (name == "ASCIIHexDecode" || name == "AHx") return FilterKind::AsciiHex;
  if (name == "ASCII85Decode" || name == "A85") return FilterKind::Ascii85;
  if (name == "LZWDecode" || name == "LZW") return FilterKind::Lzw;
  if (name == "FlateDecode" || name == "Fl") return FilterKind::Flate;
  if (name == "RunLengthDecode" || name == "RL") return FilterKind::RunLength;
  return std::nullopt;
}

SyntaxError unsupported(BytesView name) {
  if (name == "CCF") return SyntaxError::unsupported_filter("CCITTFaxDecode");
  if (name == "DCT") return SyntaxError::unsupported_filter("DCTDecode");
  return SyntaxError::unsupported_filter(utf8_decode_lossy(name));
}

// How far one stage may write, and what reaching that point means.
struct StageLimit {
  std::uint64_t cap = 0;  // the working cap
  // The cap is the expected size: reaching it ends the stage with what it has.
  bool cut_at_cap = false;
  // Otherwise the limit that crossing the cap exceeds.
  LimitKind exceeded = LimitKind::MaxDecodedStreamBytes;
};

// A stage's output. Its storage grows by doubling but never past the working cap, so
// hostile data cannot make a stage allocate more than it is allowed to produce.
class Output {
 public:
  struct Claim {
    char* at = nullptr;
    std::size_t count = 0;  // bytes granted, fewer than asked when the stage ends here
  };

  Output(const StageLimit& limit, std::size_t initial)
      : limit_(limit),
        cap_(static_cast<std::size_t>(
            std::min<std::uint64_t>(limit.cap, std::numeric_limits<std::size_t>::max()))) {
    reallocate(std::min(initial, cap_));
  }

  std::size_t size() const { return size_; }
  bool cut() const { return cut_; }

  // Room for a piece of n bytes at the end. A piece that would cross the cap is
  // refused whole, unless the cap is the expected size: then the part that fits is
  // granted and the stage is over (cut() turns true).
  std::expected<Claim, SyntaxError> claim(std::size_t n) {
    std::size_t granted = n;
    if (n > cap_ - size_) {
      if (!limit_.cut_at_cap) {
        return std::unexpected(SyntaxError::limit_exceeded(limit_.exceeded, std::nullopt));
      }
      granted = cap_ - size_;
      cut_ = true;
    }
    if (size_ + granted > bytes_.size()) reallocate(grown_size(size_ + granted));
    Claim claim{bytes_.data() + size_, granted};
    size_ += granted;
    return claim;
  }

  // Free storage after the written bytes, for a decoder that fills it itself.
  char* free_begin() { return bytes_.data() + size_; }
  std::size_t free_size() const { return bytes_.size() - size_; }
  void commit(std::size_t n) { size_ += n; }
  // Doubles the storage within the cap; false when it already spans the cap.
  bool grow() {
    if (bytes_.size() >= cap_) return false;
    reallocate(grown_size(bytes_.size() + 1));
    return true;
  }
  // The caller found more output than the cap allows.
  std::expected<void, SyntaxError> over_cap() {
    if (!limit_.cut_at_cap) {
      return std::unexpected(SyntaxError::limit_exceeded(limit_.exceeded, std::nullopt));
    }
    cut_ = true;
    return {};
  }

  Bytes take() && {
    bytes_.resize(size_);
    return std::move(bytes_);
  }

 private:
  std::size_t grown_size(std::size_t needed) const {
    const std::size_t doubled = bytes_.size() > cap_ / 2 ? cap_ : bytes_.size() * 2;
    return std::min(cap_, std::max({needed, doubled, std::size_t{256}}));
  }

  // A fresh string asked for exactly `size` bytes: growing in place would let the
  // library round the capacity up past the cap. Only the bytes written are copied;
  // the room after them is the decoder's to fill, so it is not cleared first.
  void reallocate(std::size_t size) {
    Bytes grown;
    grown.reserve(size);
    grown.resize_and_overwrite(size, [&](char* data, std::size_t) {
      if (size_ > 0) std::memcpy(data, bytes_.data(), size_);
      return size;
    });
    bytes_.swap(grown);
  }

  StageLimit limit_;
  std::size_t cap_;
  Bytes bytes_;  // size() is the storage; size_ the bytes written
  std::size_t size_ = 0;
  bool cut_ = false;
};

struct StageResult {
  Bytes bytes;
  bool cut = false;
  bool characters_skipped = false;
  bool flate_truncated = false;
};

using StageOutcome = std::expected<StageResult, SyntaxError>;

StageResult finish(Output&& out) {
  StageResult result;
  result.cut = out.cut();
  result.bytes = std::move(out).take();
  return result;
}

// Byte classes of the two text filters.
constexpr u8 kWhite = 0xF0;
constexpr u8 kOther = 0xF1;

constexpr bool is_white(u8 c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

constexpr std::array<u8, 256> hex_classes() {
  std::array<u8, 256> table{};
  for (unsigned c = 0; c < 256; ++c) table[c] = is_white(static_cast<u8>(c)) ? kWhite : kOther;
  for (unsigned d = 0; d < 10; ++d) table['0' + d] = static_cast<u8>(d);
  for (unsigned d = 0; d < 6; ++d) {
    table['a' + d] = static_cast<u8>(10 + d);
    table['A' + d] = static_cast<u8>(10 + d);
  }
  return table;
}

StageOutcome ascii_hex_decode(BytesView in, const StageLimit& limit) {
  static constexpr std::array<u8, 256> kClasses = hex_classes();
  Output out(limit, in.size() / 2 + 1);
  bool skipped = false;
  int high = -1;  // the pending high nibble
  for (const char ch : in) {
    const u8 c = static_cast<u8>(ch);
    if (c == '>') break;
    const u8 v = kClasses[c];
    if (v < 16) {
      if (high < 0) {
        high = v;
        continue;
      }
      auto room = out.claim(1);
      if (!room) return std::unexpected(std::move(room.error()));
      if (room->count == 0) break;
      *room->at = static_cast<char>((high << 4) | v);
      high = -1;
    } else if (v == kOther) {
      skipped = true;
    }
  }
  if (high >= 0 && !out.cut()) {
    auto room = out.claim(1);
    if (!room) return std::unexpected(std::move(room.error()));
    if (room->count == 1) *room->at = static_cast<char>(high << 4);
  }
  StageResult result = finish(std::move(out));
  result.characters_skipped = skipped;
  return result;
}

std::optional<SyntaxError> write_group(Output& out, const std::array<u8, 5>& digits,
                                       std::size_t bytes) {
  std::uint64_t value = 0;
  for (const u8 d : digits) value = value * 85 + d;
  if (value > 0xFFFFFFFFu) {
    return SyntaxError::invalid_structure("stream filter", "ASCII85Decode: a group over 2^32");
  }
  auto room = out.claim(bytes);
  if (!room) return std::move(room.error());
  for (std::size_t i = 0; i < room->count; ++i) {
    room->at[i] = static_cast<char>(value >> (24 - 8 * i));
  }
  return std::nullopt;
}

StageOutcome ascii85_decode(BytesView in, const StageLimit& limit) {
  Output out(limit, in.size() / 5 * 4 + 4);
  bool skipped = false;
  std::array<u8, 5> group{};
  std::size_t count = 0;
  for (const char ch : in) {
    if (out.cut()) break;
    const u8 c = static_cast<u8>(ch);
    if (c == '~') break;
    if (c >= '!' && c <= 'u') {
      group[count++] = static_cast<u8>(c - '!');
      if (count == 5) {
        if (auto error = write_group(out, group, 4)) return std::unexpected(std::move(*error));
        count = 0;
      }
    } else if (c == 'z' && count == 0) {
      auto room = out.claim(4);
      if (!room) return std::unexpected(std::move(room.error()));
      std::memset(room->at, 0, room->count);
    } else if (!is_white(c)) {
      skipped = true;  // also a "z" inside a group
    }
  }
  if (count == 1) {
    skipped = true;
  } else if (count > 1 && !out.cut()) {
    for (std::size_t i = count; i < 5; ++i) group[i] = 84;  // completed with "u"
    if (auto error = write_group(out, group, count - 1)) return std::unexpected(std::move(*error));
  }
  StageResult result = finish(std::move(out));
  result.characters_skipped = skipped;
  return result;
}

StageOutcome run_length_decode(BytesView in, const StageLimit& limit) {
  Output out(limit, in.size() * 2);
  std::size_t i = 0;
  while (i < in.size() && !out.cut()) {
    const unsigned length = static_cast<u8>(in[i++]);
    if (length == 128) break;
    if (length < 128) {
      const std::size_t wanted = length + 1;
      const std::size_t available = std::min(wanted, in.size() - i);
      auto room = out.claim(available);
      if (!room) return std::unexpected(std::move(room.error()));
      std::memcpy(room->at, in.data() + i, room->count);
      i += available;
      if (available < wanted) break;
    } else {
      if (i >= in.size()) break;
      auto room = out.claim(257 - length);
      if (!room) return std::unexpected(std::move(room.error()));
      std::memset(room->at, in[i++], room->count);
    }
  }
  return finish(std::move(out));
}

// The LZW string table: entry k is the string of entry prefix[k] followed by last[k].
struct LzwTable {
  static constexpr std::uint32_t kCapacity = 4096;
  static constexpr std::uint32_t kInitialSize = 258;  // the bytes, clear and end of data

  std::array<std::uint16_t, kCapacity> prefix{};
  std::array<u8, kCapacity> last{};
  std::array<u8, kCapacity> first{};
  std::array<std::uint16_t, kCapacity> length{};
  std::uint32_t size = kInitialSize;

  LzwTable() {
    for (std::uint32_t b = 0; b < 256; ++b) {
      last[b] = first[b] = static_cast<u8>(b);
      length[b] = 1;
    }
  }
};

void lzw_table_reset(LzwTable& table) { table.size = LzwTable::kInitialSize; }

// Adds the string of `code` followed by `byte`; a full table stays full.
void lzw_table_add(LzwTable& table, std::uint32_t code, u8 byte) {
  if (table.size >= LzwTable::kCapacity) return;
  const std::uint32_t k = table.size++;
  table.prefix[k] = static_cast<std::uint16_t>(code);
  table.last[k] = byte;
  table.first[k] = table.first[code];
  table.length[k] = static_cast<std::uint16_t>(table.length[code] + 1);
}

// Writes the string of `code`, or as much of its start as the output grants.
std::optional<SyntaxError> lzw_write(Output& out, const LzwTable& table, std::uint32_t code) {
  const std::size_t length = table.length[code];
  auto room = out.claim(length);
  if (!room) return std::move(room.error());
  // The chain yields the string from its end: walk past the part not granted.
  for (std::size_t skip = length - room->count; skip > 0; --skip) code = table.prefix[code];
  for (std::size_t i = room->count; i > 0; --i) {
    room->at[i - 1] = static_cast<char>(table.last[code]);
    code = table.prefix[code];
  }
  return std::nullopt;
}

StageOutcome lzw_decode(BytesView in, const StageLimit& limit, const Dictionary* params) {
  std::uint32_t early = 1;
  if (params != nullptr) {
    if (const auto value = dict_get_int(*params, "EarlyChange")) early = *value != 0 ? 1 : 0;
  }
  LzwTable table;
  Output out(limit, in.size() * 2);
  std::uint64_t bits = 0;
  unsigned bit_count = 0;
  std::size_t pos = 0;
  unsigned width = 9;
  std::optional<std::uint32_t> previous;
  while (!out.cut()) {
    while (bit_count < width && pos < in.size()) {
      bits = (bits << 8) | static_cast<u8>(in[pos++]);
      bit_count += 8;
    }
    if (bit_count < width) break;  // no whole code left
    bit_count -= width;
    const auto code = static_cast<std::uint32_t>((bits >> bit_count) & ((1u << width) - 1));
    if (code == 256) {
      lzw_table_reset(table);
      width = 9;
      previous.reset();
      continue;
    }
    if (code == 257) break;
    if (!previous) {
      if (code > 255) {
        return std::unexpected(SyntaxError::invalid_structure(
            "stream filter", "LZWDecode: a first code that isn't a byte"));
      }
      if (auto error = lzw_write(out, table, code)) return std::unexpected(std::move(*error));
    } else if (code < table.size) {
      lzw_table_add(table, *previous, table.first[code]);
      if (auto error = lzw_write(out, table, code)) return std::unexpected(std::move(*error));
    } else if (code == table.size) {
      lzw_table_add(table, *previous, table.first[*previous]);
      if (auto error = lzw_write(out, table, code)) return std::unexpected(std::move(*error));
    } else {
      return std::unexpected(
          SyntaxError::invalid_structure("stream filter", "LZWDecode: a code past the table"));
    }
    previous = code;
    const std::uint32_t next = table.size + early;
    width = next < 512 ? 9 : next < 1024 ? 10 : next < 2048 ? 11 : 12;
  }
  return finish(std::move(out));
}

SyntaxError invalid_zlib() { return SyntaxError::decompress("invalid zlib data"); }

// The zlib header is checked here and the Deflate data decoded raw, because the two
// failures the chain treats differently (a cut stream or a failed checksum against
// corrupt data) would otherwise come back as the same error.
bool zlib_header_ok(BytesView in) {
  const unsigned cmf = static_cast<u8>(in[0]);
  const unsigned flg = static_cast<u8>(in[1]);
  const bool deflate = (cmf & 0x0F) == 8 && (cmf >> 4) <= 7;
  const bool preset_dictionary = (flg & 0x20) != 0;  // nothing could supply it
  return deflate && ((cmf << 8) | flg) % 31 == 0 && !preset_dictionary;
}

class Inflater {
 public:
  Inflater() { ok_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK; }
  ~Inflater() {
    if (ok_) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  bool ok() const { return ok_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ok_ = false;
};

StageOutcome flate_decode(BytesView in, const StageLimit& limit) {
  if (in.size() >= 2 && !zlib_header_ok(in)) return std::unexpected(invalid_zlib());
  const std::size_t initial = in.size() > std::numeric_limits<std::size_t>::max() / 2
                                  ? std::numeric_limits<std::size_t>::max()
                                  : in.size() * 2;
  Output out(limit, initial);
  bool complete = false;
  if (in.size() >= 2) {
    Inflater inflater;
    if (!inflater.ok()) return std::unexpected(invalid_zlib());
    z_stream& z = inflater.stream();
    const auto* next = reinterpret_cast<const Bytef*>(in.data()) + 2;
    std::size_t unread = in.size() - 2;  // input not yet handed to zlib
    char probe = 0;                      // where a byte past the cap would land
    std::uint32_t adler = kAdler32Start;
    for (;;) {
      if (z.avail_in == 0 && unread > 0) {
        z.next_in = const_cast<Bytef*>(next);
        z.avail_in = static_cast<uInt>(std::min<std::size_t>(unread, UINT_MAX));
        next += z.avail_in;
        unread -= z.avail_in;
      }
      const bool at_cap = out.free_size() == 0 && !out.grow();
      const uInt room =
          at_cap ? 1 : static_cast<uInt>(std::min<std::size_t>(out.free_size(), UINT_MAX));
      z.next_out = reinterpret_cast<Bytef*>(at_cap ? &probe : out.free_begin());
      z.avail_out = room;
      const int ret = inflate(&z, Z_NO_FLUSH);
      const std::size_t produced = room - z.avail_out;
      if (at_cap && produced > 0) {
        if (auto over = out.over_cap(); !over) return std::unexpected(std::move(over.error()));
        return finish(std::move(out));
      }
      if (!at_cap) {
        // The checksum follows the output while it is still in the cache.
        adler = adler32(adler, BytesView(out.free_begin(), produced));
        out.commit(produced);
      }
      if (ret == Z_STREAM_END) {
        complete = true;
        break;
      }
      if (ret != Z_OK && ret != Z_BUF_ERROR) return std::unexpected(invalid_zlib());
      if (z.avail_out == 0) continue;                                     // needs more room
      if ((z.avail_in == 0 && unread == 0) || ret == Z_BUF_ERROR) break;  // input ran out
    }
    if (complete) {
      // The Adler-32 of the output follows the Deflate data, big-endian.
      const std::size_t consumed =
          static_cast<std::size_t>(z.next_in - reinterpret_cast<const Bytef*>(in.data()));
      const BytesView trailer = in.substr(std::min(consumed, in.size()));
      complete = false;
      if (trailer.size() >= 4) {
        std::uint32_t stored = 0;
        for (int i = 0; i < 4; ++i) stored = (stored << 8) | static_cast<u8>(trailer[i]);
        complete = adler == stored;
      }
    }
  }
  if (complete) return finish(std::move(out));
  // Cut short, or a checksum that does not match: usable only when it produced output.
  if (out.size() == 0) return std::unexpected(invalid_zlib());
  StageResult result = finish(std::move(out));
  result.flate_truncated = true;
  return result;
}

// The size the data before a stage's predictor should have for `expected` bytes after
// it; the expected size itself when the parameters say nothing usable.
std::uint64_t size_before_predictor(std::uint64_t expected, const Dictionary* params) {
  if (params == nullptr) return expected;
  const std::optional<std::int64_t> predictor = dict_get_int(*params, "Predictor");
  if (!predictor || *predictor < 2) return expected;
  const std::int64_t colors = dict_get_int(*params, "Colors").value_or(1);
  const std::int64_t bpc = dict_get_int(*params, "BitsPerComponent").value_or(8);
  const std::int64_t columns = dict_get_int(*params, "Columns").value_or(1);
  if (colors <= 0 || bpc <= 0 || columns <= 0) return expected;
  std::uint64_t row_bits = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(colors), static_cast<std::uint64_t>(bpc),
                             &row_bits) ||
      __builtin_mul_overflow(row_bits, static_cast<std::uint64_t>(columns), &row_bits)) {
    return expected;
  }
  const std::uint64_t row_bytes = row_bits / 8 + (row_bits % 8 != 0);
  const std::uint64_t rows = expected / row_bytes + (expected % row_bytes != 0);
  const std::uint64_t stride = row_bytes + (*predictor >= 10 ? 1 : 0);
  std::uint64_t size = 0;
  if (stride < row_bytes || __builtin_mul_overflow(rows, stride, &size) || size == 0) {
    return expected;
  }
  return size;
}

const Dictionary* params_of(const Object& value) {
  if (const Dictionary* dict = value.as_dictionary()) return dict;
  if (const Stream* stream = value.as_stream()) return &stream->dict();
  return nullptr;
}

StageOutcome run_stage(FilterKind kind, BytesView in, const StageLimit& limit,
                       const Dictionary* params) {
  switch (kind) {
    case FilterKind::AsciiHex: return ascii_hex_decode(in, limit);
    case FilterKind::Ascii85: return ascii85_decode(in, limit);
    case FilterKind::Lzw: return lzw_decode(in, limit, params);
    case FilterKind::Flate: return flate_decode(in, limit);
    case FilterKind::RunLength: return run_length_decode(in, limit);
  }
  return std::unexpected(SyntaxError::unsupported_filter(""));
}

}  // namespace

std::expected<DecodedData, SyntaxError> decode_filters(const Dictionary& dict, BytesView data,
                                                       std::uint64_t max_decoded_stream_bytes,
                                                       std::uint64_t max_filters,
                                                       std::uint64_t& budget,
                                                       const FilterInputs& inputs,
                                                       FilterOutcome& outcome) {
  outcome = FilterOutcome{};

  std::vector<const Name*> names;
  if (const Object* filter = dict_get(dict, "Filter"); filter != nullptr && !filter->is_null()) {
    if (const Name* name = filter->as_name()) {
      names.push_back(name);
    } else if (const Array* array = filter->as_array()) {
      for (const Object& element : *array) {
        const Name* name = element.as_name();
        if (name == nullptr) return std::unexpected(SyntaxError::type("name", "/Filter"));
        names.push_back(name);
      }
    } else {
      return std::unexpected(SyntaxError::type("name or array", "/Filter"));
    }
  }
  if (names.size() > max_filters) {
    return std::unexpected(SyntaxError::limit_exceeded(LimitKind::MaxFilters, std::nullopt));
  }

  std::vector<const Dictionary*> params(names.size(), nullptr);
  if (const Object* parms = dict_get(dict, "DecodeParms"); parms != nullptr && !names.empty()) {
    if (const Array* array = parms->as_array()) {
      for (std::size_t i = 0; i < names.size() && i < array->size(); ++i) {
        params[i] = params_of((*array)[i]);
      }
    } else {
      params[0] = params_of(*parms);
    }
  }

  DecodedData result;
  Bytes current;
  BytesView input = data;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::uint64_t stage_cap = max_decoded_stream_bytes;
    bool from_expected = false;
    if (i + 1 == names.size() && inputs.expected_size) {
      const std::uint64_t expected = size_before_predictor(*inputs.expected_size, params[i]);
      if (expected < max_decoded_stream_bytes) {
        stage_cap = expected;
        from_expected = true;
        outcome.capped_by_expected = true;
      }
    }
    StageLimit limit;
    limit.cap = std::min(stage_cap, budget);
    limit.cut_at_cap = from_expected && stage_cap <= budget;
    limit.exceeded =
        budget < stage_cap ? LimitKind::DecodeBudget : LimitKind::MaxDecodedStreamBytes;

    const std::optional<FilterKind> kind = filter_kind(names[i]->bytes());
    if (!kind) return std::unexpected(unsupported(names[i]->bytes()));
    StageOutcome stage = run_stage(*kind, input, limit, params[i]);
    if (!stage) return std::unexpected(std::move(stage.error()));
    budget -= std::min<std::uint64_t>(budget, stage->bytes.size());
    if (stage->cut) outcome.cut_at_expected = true;
    if (stage->characters_skipped) result.characters_skipped = true;
    if (stage->flate_truncated) result.flate_truncated = true;
    if (*kind == FilterKind::Lzw || *kind == FilterKind::Flate) {
      if (auto applied = apply_predictor(params[i], stage->bytes); !applied) {
        return std::unexpected(std::move(applied.error()));
      }
    }
    current = std::move(stage->bytes);
    input = current;
  }
  result.bytes = names.empty() ? Bytes(data) : std::move(current);
  return result;
}

std::expected<DecodedData, SyntaxError> decode_filters(const Dictionary& dict, BytesView data,
                                                       std::uint64_t max_decoded_stream_bytes,
                                                       std::uint64_t max_filters,
                                                       std::uint64_t& budget) {
  FilterOutcome outcome;
  return decode_filters(dict, data, max_decoded_stream_bytes, max_filters, budget, {}, outcome);
}

namespace {

constexpr std::size_t kFlatePiece = std::size_t{1} << 20;
constexpr std::size_t kFlateWindow = std::size_t{32} << 10;

// Deflates `data` into `out` with the stream as initialised, ending with `flush`.
void deflate_into(z_stream& stream, std::string_view data, int flush, Bytes& out) {
  std::array<char, 64 * 1024> chunk{};
  constexpr std::size_t max_in = std::size_t{1} << 30;  // what a uInt always holds
  std::size_t offset = 0;
  bool done = false;
  do {
    const std::size_t take = std::min(max_in, data.size() - offset);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + offset));
    stream.avail_in = static_cast<uInt>(take);
    offset += take;
    const int mode = offset == data.size() ? flush : Z_NO_FLUSH;
    do {
      stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
      stream.avail_out = static_cast<uInt>(chunk.size());
      const int status = deflate(&stream, mode);
      if (status == Z_STREAM_ERROR) throw std::bad_alloc();
      done = status == Z_STREAM_END;
      out.append(chunk.data(), chunk.size() - stream.avail_out);
    } while (stream.avail_out == 0 && !done);
  } while (offset < data.size());
  if (flush == Z_FINISH && !done) throw std::bad_alloc();
}

Bytes flate_encode_serial(std::string_view data, int level) {
  z_stream stream{};
  if (deflateInit(&stream, level) != Z_OK) throw std::bad_alloc();
  Bytes out;
  out.reserve(data.size() / 3 + 64);
  try {
    deflate_into(stream, data, Z_FINISH, out);
  } catch (...) {
    deflateEnd(&stream);
    throw;
  }
  deflateEnd(&stream);
  return out;
}

// One piece deflated raw, primed with the 32 KiB before it, so that matches reach back
// across the cut as a single stream's would; ended by a sync flush, or by the final
// block for the last piece, so the pieces join into one deflate stream.
Bytes deflate_piece(std::string_view data, std::size_t begin, int level) {
  const std::size_t end = std::min(data.size(), begin + kFlatePiece);
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
  Bytes out;
  out.reserve((end - begin) / 3 + 64);
  try {
    if (begin > 0) {
      const std::size_t from = begin - std::min(begin, kFlateWindow);
      if (deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(data.data() + from),
                               static_cast<uInt>(begin - from)) != Z_OK)
        throw std::bad_alloc();
    }
    deflate_into(stream, data.substr(begin, end - begin), end == data.size() ? Z_FINISH : Z_SYNC_FLUSH, out);
  } catch (...) {
    deflateEnd(&stream);
    throw;
  }
  deflateEnd(&stream);
  return out;
}

std::uint8_t zlib_level_flags(int level) {
  if (level == 1 || level == 0) return 0x01;
  if (level >= 2 && level <= 5) return 0x5E;
  if (level >= 7) return 0xDA;
  return 0x9C;
}

// Large data is cut into 1 MiB pieces deflated on every core, behind one zlib header
// and with one Adler-32 made from the pieces'. The pieces are the same whatever the
// number of threads, so the output is too.
Bytes flate_encode_parallel(std::string_view data, int level, unsigned threads) {
  const std::size_t pieces = (data.size() + kFlatePiece - 1) / kFlatePiece;
  std::vector<Bytes> parts(pieces);
  std::vector<uLong> checks(pieces);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const auto work = [&] {
    for (std::size_t i = next++; i < pieces && !failed; i = next++) {
      try {
        const std::size_t begin = i * kFlatePiece;
        const std::size_t length = std::min(kFlatePiece, data.size() - begin);
        parts[i] = deflate_piece(data, begin, level);
        checks[i] = ::adler32(::adler32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data() + begin),
                            static_cast<uInt>(length));
      } catch (...) {
        failed = true;
      }
    }
  };
  {
    std::vector<std::jthread> workers;
    for (unsigned t = 1; t < threads; ++t) workers.emplace_back(work);
    work();
  }
  if (failed) throw std::bad_alloc();

  std::size_t total = 6;
  for (const Bytes& part : parts) total += part.size();
  Bytes out;
  out.reserve(total);
  out.push_back(static_cast<char>(0x78));
  out.push_back(static_cast<char>(zlib_level_flags(level)));
  uLong check = ::adler32(0L, Z_NULL, 0);
  for (std::size_t i = 0; i < pieces; ++i) {
    out += parts[i];
    const std::size_t length = std::min(kFlatePiece, data.size() - i * kFlatePiece);
    check = adler32_combine(check, checks[i], static_cast<z_off_t>(length));
  }
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((check >> shift) & 0xFF));
  return out;
}

}  // namespace

Bytes flate_encode(std::string_view data, int level) {
  // Level 0 stores; with one core, or data of a few pieces, one stream serves as well.
  // The cores are counted only for large data: counting reads the system's files,
  // which costs more than deflating the small streams edits write by the thousand.
  if (level == 0 || data.size() < 4 * kFlatePiece) return flate_encode_serial(data, level);
  const unsigned cores = std::thread::hardware_concurrency();
  if (cores < 2) return flate_encode_serial(data, level);
  const std::size_t pieces = (data.size() + kFlatePiece - 1) / kFlatePiece;
  return flate_encode_parallel(data, level, static_cast<unsigned>(std::min<std::size_t>(cores, pieces)));
}

Stream flate_encode_stream(Dictionary dict, BytesView data) {
  dict_set_name(dict, "Filter", "FlateDecode");
  return Stream(std::move(dict), flate_encode(data));
}

}  // namespace osmirapdf::syntax

namespace osmirapdf::syntax {

// One run of zlib over the stream, from its first byte. A run begun again after the
// last was let go rewrites the text it had with the same bytes up to where it stood.
struct PartialInflate::State {
  z_stream z{};
  bool ok = false;
  std::size_t out = 0;  // the bytes this run has produced
  const Bytef* next = nullptr;  // input not yet handed to zlib
  std::size_t unread = 0;

  explicit State(BytesView encoded)
      : next(reinterpret_cast<const Bytef*>(encoded.data()) + 2), unread(encoded.size() - 2) {
    ok = inflateInit2(&z, -MAX_WBITS) == Z_OK;
  }
  ~State() {
    if (ok) inflateEnd(&z);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
};

PartialInflate::PartialInflate(BytesView encoded) : encoded_(encoded) {}
PartialInflate::~PartialInflate() = default;
PartialInflate::PartialInflate(PartialInflate&&) noexcept = default;
PartialInflate& PartialInflate::operator=(PartialInflate&&) noexcept = default;

void PartialInflate::drop_state() { state_.reset(); }

std::expected<void, SyntaxError> PartialInflate::fail(SyntaxError error) {
  state_.reset();
  failure_ = error;
  return std::unexpected(std::move(error));
}

Bytes PartialInflate::take() && {
  text_.resize(size_);
  text_.shrink_to_fit();
  size_ = 0;
  return std::move(text_);
}

std::expected<void, SyntaxError> PartialInflate::decode_to(std::uint64_t size, std::uint64_t cap,
                                                           std::uint64_t& budget) {
  if (failure_) return std::unexpected(*failure_);
  if (finished_ || size <= size_) return {};
  if (encoded_.size() < 2 || !zlib_header_ok(encoded_)) return fail(invalid_zlib());
  if (!state_) {
    state_ = std::make_unique<State>(encoded_);
    if (!state_->ok) return fail(invalid_zlib());
  }
  State& s = *state_;
  z_stream& z = s.z;
  // Past the bytes already known the budget bounds the text too; crossing whichever
  // bound is nearer is the failure.
  const std::uint64_t by_budget = budget > std::numeric_limits<std::uint64_t>::max() - size_
                                      ? std::numeric_limits<std::uint64_t>::max()
                                      : size_ + budget;
  const std::size_t limit = static_cast<std::size_t>(
      std::min({cap, by_budget, std::uint64_t{std::numeric_limits<std::size_t>::max()}}));
  const LimitKind exceeded =
      by_budget < cap ? LimitKind::DecodeBudget : LimitKind::MaxDecodedStreamBytes;
  const std::size_t goal = static_cast<std::size_t>(std::min<std::uint64_t>(size, limit));
  // A little room past the goal keeps zlib on its fast path, which wants 258 bytes
  // of room at least, up to the last bytes asked for.
  constexpr std::size_t kSlack = 512;
  const std::size_t room_end = goal > limit - std::min(limit, kSlack) ? limit : goal + kSlack;

  const auto finish = [&](bool sound) -> std::expected<void, SyntaxError> {
    state_.reset();
    if (!sound && size_ == 0) return fail(invalid_zlib());
    finished_ = true;
    truncated_ = !sound;
    return {};
  };
  while (s.out < size) {
    if (z.avail_in == 0 && s.unread > 0) {
      z.next_in = const_cast<Bytef*>(s.next);
      z.avail_in = static_cast<uInt>(std::min<std::size_t>(s.unread, UINT_MAX));
      s.next += z.avail_in;
      s.unread -= z.avail_in;
    }
    const bool at_limit = s.out >= limit;
    char probe = 0;  // where a byte past the limit would land
    if (!at_limit && s.out == text_.size()) {
      // Full: doubled within the limit, from twice the encoded size as the whole decode
      // starts, however far the call means to go; only the text known so far is copied.
      const std::size_t base =
          text_.empty() ? std::max<std::size_t>(encoded_.size(), 2048) : text_.size();
      const std::size_t grown = base > limit / 2 ? limit : base * 2;
      Bytes larger;
      larger.resize_and_overwrite(grown, [&](char* data, std::size_t) {
        if (size_ > 0) std::memcpy(data, text_.data(), size_);
        return grown;
      });
      text_.swap(larger);
    }
    const uInt room = at_limit ? 1
                               : static_cast<uInt>(std::min<std::size_t>(
                                     std::min(room_end, text_.size()) - s.out, UINT_MAX));
    z.next_out = reinterpret_cast<Bytef*>(at_limit ? &probe : text_.data() + s.out);
    z.avail_out = room;
    const int ret = inflate(&z, Z_NO_FLUSH);
    const std::size_t produced = room - z.avail_out;
    if (at_limit && produced > 0) {
      if (exceeded == LimitKind::MaxDecodedStreamBytes)
        return fail(SyntaxError::limit_exceeded(exceeded, std::nullopt));
      // The run went past what it kept: a later call, under a fresh budget, begins again.
      state_.reset();
      return std::unexpected(SyntaxError::limit_exceeded(exceeded, std::nullopt));
    }
    if (!at_limit) {
      s.out += produced;
      if (s.out > size_) {
        budget -= std::min<std::uint64_t>(budget, s.out - size_);
        size_ = s.out;
      }
    }
    if (ret == Z_STREAM_END) {
      // The Adler-32 of the output follows the Deflate data, big-endian.
      const std::size_t consumed =
          static_cast<std::size_t>(z.next_in - reinterpret_cast<const Bytef*>(encoded_.data()));
      const BytesView trailer = encoded_.substr(std::min(consumed, encoded_.size()));
      // Taken only now: most texts are never decoded to their end.
      bool sound = false;
      if (trailer.size() >= 4) {
        std::uint32_t stored = 0;
        for (int i = 0; i < 4; ++i) stored = (stored << 8) | static_cast<u8>(trailer[i]);
        sound = adler32(kAdler32Start, BytesView(text_.data(), s.out)) == stored;
      }
      return finish(sound);
    }
    if (ret != Z_OK && ret != Z_BUF_ERROR) return fail(invalid_zlib());
    if (z.avail_out == 0) continue;  // needs more room
    // The input ran out.
    if ((z.avail_in == 0 && s.unread == 0) || ret == Z_BUF_ERROR) return finish(false);
  }
  return {};
}

}  // namespace osmirapdf::syntax
