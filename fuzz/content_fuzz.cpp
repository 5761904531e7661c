// Drives the content code over arbitrary bytes cut into one to three streams: the
// lexer read to its end, the parse, a forced write-back that must give the input
// again, the source text of every run of operations, and an operation appended at the
// end that must be found again when the written content is parsed. Then the page
// edits: the nesting scan of the streams, the check of added content over the whole
// input, and the balancing of a page drawing the streams, whose content must read as
// wrapped whenever balancing succeeds.

#include <cstddef>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "osmirapdf/content/lexer.hpp"
#include "osmirapdf/content/page_content.hpp"
#include "osmirapdf/content/load.hpp"
#include "osmirapdf/content/write/balance.hpp"
#include "osmirapdf/content/write/nesting_scan.hpp"
#include "osmirapdf/content/write/page_edit.hpp"
#include "osmirapdf/content/write_back.hpp"
#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/open.hpp"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const cos::Limits limits = fuzz_limits();
  // The first byte chooses the cuts; the rest is the content.
  const std::size_t cuts = data[0] % 3;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  {
    content::ContentLexer lexer(text, limits);
    std::uint64_t last = 0;
    for (std::size_t steps = 0;; ++steps) {
      check(steps <= text.size() + 2);
      content::LexItem item = lexer.read_next_op();
      if (std::holds_alternative<content::lex::End>(item)) break;
      if (const auto* op = std::get_if<content::lex::Operation>(&item)) {
        check(op->keyword_position >= last && op->keyword_position < text.size());
        check(op->operands.size() <= content::kMaxOperands);
        last = op->keyword_position;
      }
    }
    check(std::holds_alternative<content::lex::End>(lexer.read_next_op()));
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

  auto parsed = content::parse_content(model::ElementId{}, streams, limits);
  if (!parsed) return 0;
  content::PageContent& page = *parsed;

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
