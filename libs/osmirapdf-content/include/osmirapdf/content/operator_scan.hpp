#pragma once

// The operations of a content stream without their operands: item for item what the
// content lexer reads, but operands are stepped over, never built. Scans that need
// only each operation's operator, place and operand count, and the names its operands
// use, read with it. Whatever it cannot step over with certainty (damaged syntax, an
// inline image, a token or a nesting near a limit, a name with escapes) is read by the
// content lexer itself from the start of that operation, so the items stay the
// lexer's on every input.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "osmirapdf/content/lexer.hpp"
#include "osmirapdf/content/operators.hpp"
#include "osmirapdf/cos/limits.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::content {

namespace lex {

struct ScannedOperation {
  Operator op;  // Other borrows its text from the content bytes
  std::uint64_t keyword_position = 0;
  std::uint64_t end = 0;      // just after the keyword, or after the EI of an inline image
  std::size_t operands = 0;  // those the lexer keeps: at most kMaxOperands
  friend bool operator==(const ScannedOperation&, const ScannedOperation&) = default;
};

}  // namespace lex

using ScanItem = std::variant<lex::ScannedOperation, lex::Skipped, lex::Failed, lex::End>;

// The names of an operand, inside arrays and dictionary values (not keys), added to
// names: what the scanner gathers from an operation's operands.
void add_operand_names(const syntax::Object& operand, std::set<syntax::Bytes>& names);

// One pass over borrowed bytes, which must outlive the scanner and its items.
class OperatorScanner {
 public:
  // With names, the names in each operation's operands (inside arrays and dictionary
  // values, not keys) are added to it as the operation is read: the names a page's
  // content uses, for choosing new resource names.
  OperatorScanner(syntax::BytesView content, const cos::Limits& limits,
                  std::set<syntax::Bytes>* names = nullptr);
  OperatorScanner(syntax::Bytes&&, const cos::Limits&, std::set<syntax::Bytes>* = nullptr) = delete;

  // The next item; after End or Failed every call gives End.
  ScanItem read_next_op();

 private:
  struct Frame {
    bool dictionary = false;
    bool value_next = false;   // a dictionary's key was read, its value not yet
    std::size_t first_key = 0;  // in keys_
  };

  std::optional<ScanItem> step_over_operation();
  std::optional<std::uint64_t> step_over_operand(std::uint64_t at);
  std::optional<std::uint64_t> step_over_container(std::uint64_t at);
  std::optional<std::uint64_t> flat_array_end(std::uint64_t at) const;
  std::optional<std::uint64_t> step_over_scalar(std::uint64_t at);
  std::optional<std::uint64_t> literal_string_end(std::uint64_t at) const;
  std::optional<std::uint64_t> hex_string_end(std::uint64_t at) const;
  std::optional<std::uint64_t> name_end(std::uint64_t at) const;
  std::uint64_t regular_end(std::uint64_t at) const;
  std::uint64_t skip_space(std::uint64_t at) const;
  ScanItem read_through_lexer();

  syntax::BytesView content_;
  cos::Limits limits_;
  std::set<syntax::Bytes>* names_;
  std::uint64_t position_ = 0;
  bool finished_ = false;
  // The lexer reads from its last resumption until it gives an operation.
  bool lexer_reading_ = false;
  std::optional<ContentLexer> lexer_;  // made at the first thing it must read
  std::vector<syntax::BytesView> operation_names_;
  std::vector<Frame> frames_;
  std::vector<syntax::BytesView> keys_;
};

}  // namespace osmirapdf::content
