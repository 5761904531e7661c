#pragma once

// Decoding a stream's data through the filters its dictionary names: ASCIIHexDecode,
// ASCII85Decode, LZWDecode, FlateDecode and RunLengthDecode, with the PNG and TIFF
// predictors after LZW and Flate. Image filters are not decoded here.
//
// Every stage works within caps: the per-stream output cap, the budget that every
// stream decoded in one operation shares, and, when the caller knows it, the size the
// decoded data should have. Damage that still leaves usable data is reported through
// flags; anything else is a SyntaxError (without a position).

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/syntax/syntax_error.hpp"

namespace osmirapdf::syntax {

// What the caller knows of the data before they are decoded.
struct FilterInputs {
  // The size the data decode to: the last stage stops there rather than at the
  // per-stream cap, and reaching it is no error.
  std::optional<std::uint64_t> expected_size;
};

// How the expected size acted on a decoding; set also when the decoding fails.
struct FilterOutcome {
  // The last stage's cap came from the expected size, not the per-stream cap.
  bool capped_by_expected = false;
  // A stage stopped because it reached the expected size.
  bool cut_at_expected = false;
};

struct DecodedData {
  Bytes bytes;
  // A FlateDecode stage ended early (data cut short or a failed checksum) but
  // produced output.
  bool flate_truncated = false;
  // An ASCIIHexDecode or ASCII85Decode stage skipped bytes outside its alphabet.
  bool characters_skipped = false;
};

// Decodes `data` through the /Filter chain of `dict` with its /DecodeParms (references
// in either already resolved, a /Crypt filter already removed). `budget` is what is
// left of the operation's decoding budget; every stage lowers it by its output length,
// also when a later stage fails.
[[nodiscard]] std::expected<DecodedData, SyntaxError> decode_filters(const Dictionary& dict, BytesView data,
                                                       std::uint64_t max_decoded_stream_bytes,
                                                       std::uint64_t max_filters,
                                                       std::uint64_t& budget,
                                                       const FilterInputs& inputs,
                                                       FilterOutcome& outcome);
// The same without an expected size.
[[nodiscard]] std::expected<DecodedData, SyntaxError> decode_filters(const Dictionary& dict, BytesView data,
                                                       std::uint64_t max_decoded_stream_bytes,
                                                       std::uint64_t max_filters,
                                                       std::uint64_t& budget);

// A FlateDecode stream (no predictor) decoded only as far as its reader has needed,
// and taken up again from there when it needs more: an object stream's members are
// mostly read from its first bytes. The text decoded stays; the zlib state (some
// 40 KiB with its window) can be let go between uses, and decoding on then starts
// again from the first byte. It fails, and warns, as decode_filters would for the
// whole stream, at the point where decoding reaches the fault.
class PartialInflate {
 public:
  // `encoded` is viewed: its owner keeps it alive and unchanged.
  explicit PartialInflate(BytesView encoded);
  ~PartialInflate();
  PartialInflate(PartialInflate&&) noexcept;
  PartialInflate& operator=(PartialInflate&&) noexcept;

  // Decodes on until at least `size` bytes are out or the data end, never past `cap`
  // bytes in all. `budget` is lowered by the bytes decoded for the first time; a
  // stream that would cross the cap or the budget fails with the limit it exceeds.
  // A failure other than the budget's is kept and answers every later call.
  [[nodiscard]] std::expected<void, SyntaxError> decode_to(std::uint64_t size, std::uint64_t cap,
                                                           std::uint64_t& budget);
  BytesView decoded() const { return BytesView(text_.data(), size_); }
  // The data are decoded to their end (whole, cut short or failing their checksum).
  bool finished() const { return finished_; }
  // Finished short of a sound end: decode_filters's flate_truncated.
  bool truncated() const { return truncated_; }
  // Whether the zlib state is held now.
  bool holds_state() const { return state_ != nullptr; }
  void drop_state();
  // The text decoded, its storage fitted to it.
  Bytes take() &&;

 private:
  struct State;
  std::expected<void, SyntaxError> fail(SyntaxError error);

  BytesView encoded_;
  std::unique_ptr<State> state_;
  Bytes text_;             // size() is the storage
  std::size_t size_ = 0;   // the bytes decoded so far
  bool finished_ = false;
  bool truncated_ = false;
  std::optional<SyntaxError> failure_;
};

// The data deflated in the zlib format at the compression level (0 to 9; 6 is what
// writers store FlateDecode streams with). Compressing in memory cannot fail short of
// running out of it, which throws std::bad_alloc.
Bytes flate_encode(std::string_view data, int level = 6);

// A stream of the data deflated by flate_encode, its dictionary's first /Filter entry
// set to /FlateDecode in place (else appended) and every other entry, /DecodeParms
// included, left as it was. /Length is written when the stream is.
Stream flate_encode_stream(Dictionary dict, BytesView data);

}  // namespace osmirapdf::syntax
