#pragma once

// Making a page's content self-contained once, before content is appended behind it:
// every existing stream is wrapped in one q ... Q pair, what is left open is closed,
// and every Q that restores nothing it saved gets a q of its own. A page already
// wrapped that way is left as it is, so repeated edits do not stack wraps.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "osmirapdf/content/write/nesting_scan.hpp"
#include "osmirapdf/content/write/page_edit.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::content {

// What the content left open or unmatched before it was balanced.
struct BalanceReport {
  std::vector<UnmatchedQ> unmatched_q;
  std::uint64_t closed_depth = 0;
  std::uint64_t closed_marked = 0;
  bool closed_text = false;
  friend bool operator==(const BalanceReport&, const BalanceReport&) = default;
};

// What balancing learnt of one page's content that another page with the same content
// can use without decoding and reading it again.
struct ContentReading {
  NestingScan scan;
  // The names the content's operands use, when they were read with it.
  std::optional<std::set<syntax::Bytes>> names;
};

// The stream objects a page's /Contents lists, in order, with the numbers they are
// stored under: a stream's bytes decrypt by its number.
struct ContentStreams {
  std::vector<syntax::ObjectId> ids;
  std::vector<syntax::SharedObject> objects;
};

// The readings of one edit of many pages, by the stream objects a page's /Contents
// lists: pages that share their content streams (copies of a page, a merged file
// repeating one) are read once. A stream changed since is another object and is read
// afresh; the readings hold the objects they were made from, so none is mistaken for
// a later one. Only content balanced without rewriting is kept.
class ContentReadings {
 public:
  // The reading of content of these streams; null when none is kept.
  const ContentReading* find(const ContentStreams& streams) const;
  void keep(ContentStreams streams, ContentReading reading);

 private:
  using Key = std::vector<std::pair<syntax::ObjectId, const syntax::Object*>>;
  struct Kept {
    ContentStreams streams;
    ContentReading reading;
  };
  static Key key_of(const ContentStreams& streams);
  std::map<Key, Kept> kept_;
};

// None when the content was already wrapped and nothing was stored. Refuses content
// whose wrap would reach the nesting limit, that reads differently once its unmatched
// Q are neutralised, that ends inside a token nothing can follow, or whose unmatched Q
// lie in a /Contents entry that is no stream object; nothing is stored then.
// With readings, content already read in the same edit is not read again.
[[nodiscard]] std::expected<std::optional<BalanceReport>, cos::ReadError> balance_page_content(
    PageEdit& edit, ContentReadings* readings = nullptr);

// A new stream of the bytes in place of an old one: the old dictionary without
// /Length, /Filter, /DecodeParms and /DL, Flate-compressed when the old one had a
// filter.
[[nodiscard]] std::expected<syntax::ObjectId, cos::ReadError> store_rewritten_stream(
    cos::ObjectStore& store, syntax::ObjectId old_stream, syntax::BytesView bytes);

}  // namespace osmirapdf::content
