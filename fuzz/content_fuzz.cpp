// Drives the content code over arbitrary bytes cut into one to three streams: the
// lexer read to its end, the parse, a forced write-back that must give the input
// again, the source text of every run of operations, and an operation appended at the
// end that must be found again when the written content is parsed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "osmirapdf/content/lexer.hpp"
#include "osmirapdf/content/page_content.hpp"
#include "osmirapdf/content/write_back.hpp"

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
