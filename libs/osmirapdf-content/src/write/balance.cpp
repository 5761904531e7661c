#include "osmirapdf/content/write/balance.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "nesting_detail.hpp"
#include "osmirapdf/content/load.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/syntax/filters.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::content {

namespace {

cos::ReadError unreadable_content(const char* message) {
  return cos::ReadError::invalid_structure("content stream", message);
}

std::vector<syntax::BytesView> views_of(const std::vector<syntax::Bytes>& segments,
                                        const std::map<std::uint64_t, syntax::Bytes>& rebuilt) {
  std::vector<syntax::BytesView> views(segments.begin(), segments.end());
  for (const auto& [index, bytes] : rebuilt) views[index] = bytes;
  return views;
}

// Each unmatched Q of the segment gets a q of its own just before it, so that it
// closes that q and restores nothing it did not save.
syntax::Bytes neutralise(syntax::BytesView segment, std::span<const UnmatchedQ> unmatched,
                         std::uint64_t index) {
  syntax::Bytes out;
  out.reserve(segment.size() + 2 * unmatched.size());
  std::uint64_t copied = 0;
  for (const UnmatchedQ& q : unmatched) {
    if (q.segment != index) continue;
    if (q.offset >= segment.size() || q.offset < copied || segment[q.offset] != 'Q') continue;
    out.append(segment.substr(copied, q.offset - copied));
    out += "q ";
    copied = q.offset;
  }
  out.append(segment.substr(copied));
  return out;
}

constexpr syntax::BytesView kOpening = "q\n";

syntax::Bytes closing_stream(const NestingScan& scan) {
  syntax::Bytes closing = "\n";
  for (std::uint64_t i = 0; i < scan.marked_depth; ++i) closing += "EMC\n";
  if (scan.in_text) closing += "ET\n";
  for (std::uint64_t i = 0; i <= scan.depth; ++i) closing += "Q\n";
  return closing;
}

// The page's stream objects in /Contents order; none when an entry is no reference to
// a stream or fails to resolve, whose content is then read (and its failure reported)
// as it is each time.
std::optional<ContentStreams> content_streams(const PageEdit& edit) {
  ContentStreams streams;
  streams.ids.reserve(edit.contents.size());
  streams.objects.reserve(edit.contents.size());
  for (const syntax::Object& entry : edit.contents) {
    const syntax::ObjectId* id = entry.as_reference();
    if (id == nullptr) return std::nullopt;
    const auto resolved = cos::resolve(edit.store.reader(), entry);
    if (!resolved || !(*resolved)->is_stream()) return std::nullopt;
    streams.ids.push_back(*id);
    streams.objects.push_back(resolved->share());
  }
  return streams;
}

std::expected<void, cos::ReadError> check_depth(const NestingScan& scan, const cos::Limits& limits) {
  const std::uint64_t deepest =
      scan.unmatched_q.empty() ? scan.max_depth : std::max<std::uint64_t>(scan.max_depth, 1);
  if (deepest >= limits.max_nesting_depth) {
    return std::unexpected(cos::ReadError::limit_exceeded(syntax::LimitKind::MaxNestingDepth));
  }
  return {};
}

// Stores the rewritten segments, and the opening and closing streams around the
// content.
std::expected<BalanceReport, cos::ReadError> wrap_content(PageEdit& edit, const NestingScan& scan,
                                                         const std::map<std::uint64_t, syntax::Bytes>& rebuilt,
                                                         std::optional<std::set<syntax::Bytes>> names) {
  for (const auto& [index, bytes] : rebuilt) {
    if (index >= edit.contents.size() || !edit.contents[index].is_reference()) {
      return std::unexpected(
          unreadable_content("a /Contents entry holding an unmatched Q is not a stream object"));
    }
  }
  for (const auto& [index, bytes] : rebuilt) {
    OSMIRA_TRY(const syntax::ObjectId id,
               store_rewritten_stream(edit.store, *edit.contents[index].as_reference(), bytes));
    edit.contents[index] = syntax::Object(id);
  }
  OSMIRA_TRY(const syntax::ObjectId open_id,
             edit.store.add_object(syntax::Object(syntax::Stream(syntax::Dictionary{}, syntax::Bytes(kOpening)))));
  OSMIRA_TRY(const syntax::ObjectId close_id,
             edit.store.add_object(syntax::Object(syntax::Stream(syntax::Dictionary{}, closing_stream(scan)))));
  edit.contents.insert(edit.contents.begin(), syntax::Object(open_id));
  edit.contents.push_back(syntax::Object(close_id));
  OSMIRA_TRY_VOID(write_page_contents(edit));
  // The streams around the old one hold no names, and a neutralising q adds none.
  if (names) edit.names_in_use = std::move(names);
  return BalanceReport{scan.unmatched_q, scan.depth, scan.marked_depth, scan.in_text};
}

}  // namespace

ContentReadings::Key ContentReadings::key_of(const ContentStreams& streams) {
  Key key;
  key.reserve(streams.ids.size());
  for (std::size_t i = 0; i < streams.ids.size() && i < streams.objects.size(); ++i) {
    key.emplace_back(streams.ids[i], streams.objects[i].get());
  }
  return key;
}

const ContentReading* ContentReadings::find(const ContentStreams& streams) const {
  const auto found = kept_.find(key_of(streams));
  return found == kept_.end() ? nullptr : &found->second.reading;
}

void ContentReadings::keep(ContentStreams streams, ContentReading reading) {
  Key key = key_of(streams);
  kept_.insert_or_assign(std::move(key), Kept{std::move(streams), std::move(reading)});
}

std::expected<std::optional<BalanceReport>, cos::ReadError> balance_page_content(PageEdit& edit,
                                                                                 ContentReadings* readings) {
  // A lone stream's names are read here as the resources' naming would read them,
  // which saves lexing the page again for the first resource added after.
  const bool names_here = edit.contents.size() == 1 && !edit.names_in_use;
  std::optional<ContentStreams> streams;
  if (readings != nullptr) {
    streams = content_streams(edit);
    const ContentReading* known = streams ? readings->find(*streams) : nullptr;
    if (known != nullptr && (!names_here || known->names)) {
      if (known->scan.wrapped) return std::nullopt;
      OSMIRA_TRY_VOID(check_depth(known->scan, edit.limits));
      return wrap_content(edit, known->scan, {}, names_here ? known->names : std::nullopt);
    }
  }

  OSMIRA_TRY(const std::vector<syntax::Bytes> segments,
             decode_contents_streams(edit.contents, edit.store.reader(), edit.limits));
  std::map<std::uint64_t, syntax::Bytes> rebuilt;
  std::set<syntax::Bytes> names;
  OSMIRA_TRY(const detail::NestingDetail scanned,
             detail::scan_nesting_detail(views_of(segments, rebuilt), edit.limits, names_here ? &names : nullptr));
  const NestingScan& first = scanned.scan;
  // Content that needs no rewriting and no second reading reads the same on every page
  // that shows it.
  const auto keep = [&] {
    if (streams && first.unmatched_q.empty() && (first.wrapped || scanned.ends_clean)) {
      readings->keep(std::move(*streams),
                     ContentReading{first, names_here ? std::optional(names) : std::nullopt});
    }
  };
  if (first.wrapped) {
    keep();
    return std::nullopt;
  }
  OSMIRA_TRY_VOID(check_depth(first, edit.limits));

  if (!first.unmatched_q.empty()) {
    for (const UnmatchedQ& q : first.unmatched_q) {
      if (q.segment < segments.size() && !rebuilt.contains(q.segment)) {
        rebuilt.emplace(q.segment, neutralise(segments[q.segment], first.unmatched_q, q.segment));
      }
    }
    OSMIRA_TRY(const NestingScan second,
               scan_content_nesting(views_of(segments, rebuilt), edit.limits));
    if (!second.unmatched_q.empty() || second.depth != first.depth ||
        second.in_text != first.in_text || second.marked_depth != first.marked_depth) {
      return std::unexpected(unreadable_content(
          "the page's content can't be read the same way once its unmatched Q operators are "
          "neutralised"));
    }
  }

  // Content with no unmatched Q that ends in white space after its last operation
  // reads the same behind the opening q, and the closers after it are read as
  // operations: wrapped, it is balanced without reading it again.
  if (!first.unmatched_q.empty() || !scanned.ends_clean) {
    std::vector<syntax::BytesView> wrapped = views_of(segments, rebuilt);
    wrapped.insert(wrapped.begin(), kOpening);
    const syntax::Bytes closing = closing_stream(first);
    wrapped.push_back(closing);
    OSMIRA_TRY(const NestingScan check, scan_content_nesting(wrapped, edit.limits));
    if (!check.wrapped) {
      return std::unexpected(unreadable_content(
          "the page's content ends inside a string, array, dictionary or inline image, so "
          "nothing can follow it"));
    }
  }
  keep();
  return wrap_content(edit, first, rebuilt, names_here ? std::optional(std::move(names)) : std::nullopt);
}

std::expected<syntax::ObjectId, cos::ReadError> store_rewritten_stream(cos::ObjectStore& store,
                                                                      syntax::ObjectId old_stream,
                                                                      syntax::BytesView bytes) {
  OSMIRA_TRY(const auto old, store.get_object(old_stream));
  syntax::Dictionary dict;
  if (old) {
    if (const syntax::Stream* stream = (*old)->as_stream()) dict = stream->dict();
  }
  const bool filtered = syntax::dict_get(dict, "Filter") != nullptr;
  for (const syntax::BytesView key : {"Length", "Filter", "DecodeParms", "DL"}) {
    syntax::dict_remove(dict, key);
  }
  syntax::Stream stream = filtered ? syntax::flate_encode_stream(std::move(dict), bytes)
                                   : syntax::Stream(std::move(dict), syntax::Bytes(bytes));
  return store.add_object(syntax::Object(std::move(stream)));
}

}  // namespace osmirapdf::content
