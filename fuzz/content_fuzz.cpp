// Drives the content code over arbitrary bytes cut into one to three streams: the
// lexer read to its end, the parse, a forced write-back that must give the input
// again, the source text of every run of operations, and an operation appended at the
// end that must be found again when the written content is parsed. Then the page
// edits: the nesting scan of the streams, the check of added content over the whole
// input, and the balancing of a page drawing the streams, whose content must read as
// wrapped whenever balancing succeeds. Last the object edits: the objects are located,
// those the input picks are deleted, transformed, cropped or re-imaged, and the result
// is written back, where only touched segments are rebuilt, and parsed again; beside
// them the sanitiser's scrub of the located page with a request the input picks.
// The sanitiser also parses the input as a stream of its own and gives every
// operation its layer state, which must cover every operation and sequence.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "fuzz_target.hpp"
#include "osmirapdf/content/edit/edits.hpp"
#include "osmirapdf/content/lexer.hpp"
#include "osmirapdf/content/locator.hpp"
#include "osmirapdf/content/operator_scan.hpp"
#include "osmirapdf/content/page_content.hpp"
#include "osmirapdf/content/load.hpp"
#include "osmirapdf/content/write/balance.hpp"
#include "osmirapdf/content/write/nesting_scan.hpp"
#include "osmirapdf/content/walk.hpp"
#include "osmirapdf/content/write/page_edit.hpp"
#include "osmirapdf/content/write/scrub.hpp"
#include "osmirapdf/content/write_back.hpp"
#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/ops/sanitise/hidden/oc_states.hpp"
#include "osmirapdf/ops/sanitise/hidden/streams.hpp"

namespace content_fuzz {

namespace {

using namespace osmirapdf;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

cos::Limits fuzz_limits() {
  cos::Limits limits;
  limits.max_token_bytes = 4096;
  limits.max_nesting_depth = 64;
  limits.max_content_operations = 20000;
  return limits;
}

// A store over a document of one page (object 3) without content.
std::optional<cos::ObjectStore> one_page_store(const cos::Limits& limits) {
  static const std::string document = [] {
    std::string pdf = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    for (const char* body : {"<< /Type /Catalog /Pages 2 0 R >>",
                             "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] >>"}) {
      offsets.push_back(pdf.size());
      pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 4\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
      const std::string number = std::to_string(offset);
      pdf += std::string(10 - number.size(), '0') + number + " 00000 n \n";
    }
    pdf += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
  }();
  cos::OpenOptions options;
  options.limits = limits;
  auto reader = cos::open_reader(
      cos::share_source(std::make_shared<cos::MemoryByteSource>(document)), std::move(options));
  if (!reader) return std::nullopt;
  return cos::ObjectStore(std::move(*reader));
}

// The page edits over the streams and the whole text.
void check_page_edits(const std::vector<content::DecodedStream>& streams, const std::string& text,
                      const cos::Limits& limits) {
  std::vector<syntax::BytesView> segments;
  for (const content::DecodedStream& stream : streams) segments.push_back(stream.bytes);
  const auto scan = content::scan_content_nesting(segments, limits);
  if (scan) {
    check(scan->depth <= scan->max_depth);
    check(!scan->any_op || scan->last_op_segment < segments.size());
    for (const content::UnmatchedQ& q : scan->unmatched_q) {
      check(q.segment < segments.size() && segments[q.segment][q.offset] == 'Q');
    }
  }

  auto store = one_page_store(limits);
  check(store.has_value());
  model::PageEntry page;
  page.object = syntax::ObjectId{3, 0};
  auto edit = content::open_page_edit(*store, page);
  check(edit.has_value());
  if (auto added = content::store_added_content(*edit, text)) {
    // Accepted content reads back whole and closes everything it opens.
    const std::array<syntax::BytesView, 1> alone{text};
    const auto own = content::scan_content_nesting(alone, limits);
    check(own && own->unmatched_q.empty() && own->depth == 0 && !own->in_text &&
          own->marked_depth == 0);
  }
  edit->contents.clear();
  for (const content::DecodedStream& stream : streams) {
    auto id = store->add_object(syntax::Object(syntax::Stream(syntax::Dictionary{}, stream.bytes)));
    check(id.has_value());
    edit->contents.emplace_back(*id);
  }
  const auto balanced = content::balance_page_content(*edit);
  if (!balanced) return;
  const auto decoded = content::decode_contents_streams(edit->contents, store->reader(), limits);
  check(decoded.has_value());
  const std::vector<syntax::BytesView> after(decoded->begin(), decoded->end());
  const auto wrapped = content::scan_content_nesting(after, limits);
  check(wrapped && wrapped->wrapped);
  if (*balanced) check(after.size() == streams.size() + 2);
}

// The edited content written back, where only touched segments are rebuilt, and
// parsed again.
void write_back_and_parse(const content::PageContent& page, const cos::Limits& limits) {
  const auto written = content::serialize_page_content(page, false);
  check(written.size() == page.segments.size());
  std::vector<content::DecodedStream> again;
  for (std::size_t i = 0; i < written.size(); ++i) {
    // A segment nobody touched is rebuilt only to take operations that would otherwise
    // sit behind bytes the lexer skipped.
    check(!written[i].bytes || page.segment_changed[i] != 0 || page.readable_end.has_value());
    const content::ContentSegment& segment = page.segments[i];
    again.push_back({i, std::nullopt,
                     written[i].bytes ? *written[i].bytes
                                      : page.source_text.substr(segment.start, segment.end - segment.start)});
  }
  auto reparsed = content::parse_content(model::ElementId{}, again, limits);
  (void)reparsed;
}

// The sanitiser's scrub with a request the input picks, one byte per object, sequence
// and operation: refused objects keep their operations, and the result writes back
// and parses again.
void check_scrub(content::PageContent page, const std::uint8_t* data, std::size_t size,
                 const cos::Limits& limits) {
  content::ScrubRequest request;
  const auto pick = [&](std::size_t i) { return data[(i * 7 + 3) % size]; };
  for (std::size_t i = 0; i < page.objects.size(); ++i) {
    const std::uint32_t id = page.objects[i].id;
    switch (pick(i) % 5) {
      case 0: request.delete_objects.insert(id); break;
      case 1: {
        // A table of one-byte glyphs as long as the input makes it, every other cut.
        content::GlyphCut cut;
        for (std::size_t g = 0; g < pick(i + 1) % 16u; ++g) {
          cut.glyphs.push_back(content::GlyphEntry{500, pick(i + g), 1, 0, 0});
          cut.mask.push_back(static_cast<std::uint8_t>(g % 2));
        }
        request.glyph_removals.emplace(id, std::move(cut));
        break;
      }
      default: break;
    }
  }
  for (std::size_t q = 0; q <= page.sequences.size(); ++q) {
    if (pick(q) & 1) request.unmark_sequences.insert(q);
    if (pick(q) & 2) request.strip_alt_text.insert(q);
  }
  for (std::size_t i = 0; i <= page.ops.size() && i < 256; ++i) {
    if (pick(i) % 11 == 0) request.drop_ops.insert(i);
  }
  const content::PageContent before = page.objects.size() <= 64 ? page : content::PageContent{};
  const auto refusals = content::scrub_page_content(page, request);
  for (const content::ScrubRefusal& refusal : refusals) {
    const content::ContentObject* now = content::find_content_object(page, refusal.id);
    check(now != nullptr);
    if (const content::ContentObject* old = content::find_content_object(before, refusal.id)) {
      check(now->end_op - now->first_op == old->end_op - old->first_op);
      for (std::uint64_t i = 0; i < now->end_op - now->first_op; ++i) {
        check(page.ops[now->first_op + i].operands == before.ops[old->first_op + i].operands);
      }
    }
  }
  for (const std::uint32_t id : request.delete_objects) {
    const bool refused = std::any_of(refusals.begin(), refusals.end(),
                                     [&](const content::ScrubRefusal& r) { return r.id == id; });
    check(refused || content::find_content_object(page, id) == nullptr);
  }
  write_back_and_parse(page, limits);
}

// Locates the objects and edits those the input picks, one byte per object.
void check_object_edits(content::PageContent page, const std::uint8_t* data, std::size_t size,
                        const cos::Limits& limits) {
  auto store = one_page_store(limits);
  check(store.has_value());
  const model::PageGeometry geometry{0, 0, 9, 9, 1, static_cast<std::uint8_t>(data[0] & 3), false};
  content::LocatorTarget target{page, {}, {}, false};
  content::ContentObjectLocator locator(geometry, target);
  auto walked = content::walk_content(content::WalkContext(store->reader(), locator, limits),
                                      page.source_text, nullptr, content::ContentLocation{});
  if (!walked) return;
  check(target.object_of_text.size() == target.op_of_text.size());
  check_scrub(page, data, size, limits);
  std::vector<std::uint32_t> ids;
  for (const content::ContentObject& object : page.objects) ids.push_back(object.id);
  const model::Matrix move{1, 0, 0.5, 1, 3, -2};
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // A refusal leaves the content as it was; compared for the first few, as copies
    // of large content are slow.
    std::optional<content::PageContent> before;
    if (i < 16) before = page;
    content::ContentEditResult done;
    switch (data[(i + 1) % size] % 8) {
      case 0: done = content::delete_content_object(page, ids[i]); break;
      case 1: done = content::transform_object(page, ids[i], move, geometry); break;
      case 2: done = content::crop_object(page, ids[i], model::Rect{1, 2, 5, 4}, geometry); break;
      case 3: done = content::replace_image_op(page, ids[i], "Im9", move); break;
      default: continue;
    }
    if (!done && before) check(page == *before);
  }
  write_back_and_parse(page, limits);
}

void check_sanitise_states(const std::string& text, const cos::Limits& limits) {
  std::optional<cos::ObjectStore> store = one_page_store(limits);
  check(store.has_value());
  const ops::ContentStreamEntry entry{3, 0, {}, text, nullptr, ops::ContentStreamKind::Form};
  ops::WorkBudget budget;
  auto parsed = ops::parse_for_sanitise(*store, entry, budget);
  if (!parsed || !*parsed) return;
  const content::PageContent& content = **parsed;
  // Groups given inline are judged too, under a configuration that turns none off.
  ops::SanitiseOptions options;
  options.config = model::OcConfig{};
  const syntax::Object resources(syntax::Dictionary{});
  auto states = ops::marked_content_oc_states(*store, content, &resources, options, budget, true);
  if (!states) return;
  check(states->ops.size() == content.ops.size());
  std::size_t opened = 0;
  for (const content::ContentOp& op : content.ops) {
    const auto kind = op.op().kind;
    opened += kind == content::OperatorKind::BeginMarked || kind == content::OperatorKind::BeginMarkedProperties;
  }
  check(states->sequences.size() == opened);
  check(ops::text_render_modes(content.ops).size() == content.ops.size());
  check(ops::draws_under_text_clip(content.ops, budget).has_value() || budget.remaining() == 0);
}

}  // namespace

OSMIRA_FUZZ_TARGET(content)(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const cos::Limits limits = fuzz_limits();
  // The first byte chooses the cuts; the rest is the content.
  const std::size_t cuts = data[0] % 3;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  {
    // The operator scan, which steps over operands, reads item for item what the
    // lexer reads, and gathers the names of the operands the lexer keeps.
    content::ContentLexer lexer(text, limits);
    std::set<syntax::Bytes> scanned_names;
    std::set<syntax::Bytes> lexed_names;
    content::OperatorScanner scanner(text, limits, &scanned_names);
    std::uint64_t last = 0;
    for (std::size_t steps = 0;; ++steps) {
      check(steps <= text.size() + 2);
      content::LexItem item = lexer.read_next_op();
      const content::ScanItem scanned = scanner.read_next_op();
      check(item.index() == scanned.index());
      if (std::holds_alternative<content::lex::End>(item)) break;
      if (const auto* op = std::get_if<content::lex::Operation>(&item)) {
        check(op->keyword_position >= last && op->keyword_position < text.size());
        check(op->operands.size() <= content::kMaxOperands);
        last = op->keyword_position;
        const auto& step = std::get<content::lex::ScannedOperation>(scanned);
        const std::uint64_t end = op->inline_image ? op->inline_image->end
                                                   : op->keyword_position + content::operator_name(op->op).size();
        check(step.op == op->op && step.keyword_position == op->keyword_position && step.end == end &&
              step.operands == op->operands.size());
        for (const syntax::Object& operand : op->operands) content::add_operand_names(operand, lexed_names);
      } else if (const auto* skipped = std::get_if<content::lex::Skipped>(&item)) {
        check(*skipped == std::get<content::lex::Skipped>(scanned));
      }
    }
    check(scanned_names == lexed_names);
    check(std::holds_alternative<content::lex::End>(lexer.read_next_op()));
    check(std::holds_alternative<content::lex::End>(scanner.read_next_op()));
  }

  std::vector<content::DecodedStream> streams;
  std::size_t from = 0;
  for (std::size_t i = 0; i < cuts && !text.empty(); ++i) {
    const std::size_t at = from + (text.size() - from) / 2;
    streams.push_back({i, std::nullopt, text.substr(from, at - from)});
    from = at;
  }
  streams.push_back({cuts, std::nullopt, text.substr(from)});

  check_page_edits(streams, text, limits);
  check_sanitise_states(text, limits);

  auto parsed = content::parse_content(model::ElementId{}, streams, limits);
  if (!parsed) return 0;
  content::PageContent& page = *parsed;

  check_object_edits(page, data, size, limits);

  const auto forced = content::serialize_page_content(page, true);
  check(forced.size() == streams.size());
  for (std::size_t i = 0; i < forced.size(); ++i) check(forced[i].bytes == streams[i].bytes);

  for (std::size_t start = 0; start < page.ops.size() && start < 64; ++start) {
    for (std::size_t end = start; end <= page.ops.size(); end += 1 + end / 4) {
      const content::SourceText source = content::ops_source_text(page, start, end);
      check(source.view().size() <= page.source_text.size() || !source.borrowed());
    }
  }

  const std::size_t ops_before = page.ops.size();
  content::ContentOp added = content::content_op_from_text("re", {1, 2, 3, 4});
  added.token_start = page.source_text.size();
  page.ops.push_back(std::move(added));
  page.segment_changed.back() = 1;
  const auto written = content::serialize_page_content(page, false);
  std::vector<content::DecodedStream> again;
  for (std::size_t i = 0; i < written.size(); ++i) {
    again.push_back({i, std::nullopt, written[i].bytes ? *written[i].bytes : streams[i].bytes});
  }
  auto reparsed = content::parse_content(model::ElementId{}, again, limits);
  if (!reparsed) return 0;  // the new operation can push a parse over the operation limit
  bool found = false;
  for (const content::ContentOp& op : reparsed->ops) {
    found = found || (op.operator_text == "re" && op.operands.size() == 4 &&
                      op.operands[0] == syntax::Object(1) && op.operands[3] == syntax::Object(4));
  }
  check(found);
  check(reparsed->ops.size() >= ops_before);
  return 0;
}

}  // namespace content_fuzz
