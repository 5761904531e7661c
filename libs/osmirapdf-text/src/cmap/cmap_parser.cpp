/*
 * Turns the text of a CMap into a CMap record in one pass over its tokens. Outside sections, run
 * keeps the last operands until a keyword uses or discards them; a begin keyword hands over to
 * read_section, which gathers operands into entries and stores each through handled. All of these
 * methods draw from the same tokenizer, so a token read by one is gone for the others. Malformed
 * entries are left out and counted in error_count, and parsing goes on with what follows.
 */
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "cmap/cmap_tokens.hpp"
#include "osmirapdf/text/cmap.hpp"

namespace osmirapdf::text {
namespace {

using detail::CMapToken;
using detail::CMapTokenizer;
using Kind = CMapToken::Kind;

enum class Section : std::uint8_t {
  Codespace,
  CidRange,
  CidChar,
  NotdefRange,
  NotdefChar,
  BfChar,
  BfRange,
};

std::optional<Section> section_of(const CMapToken& keyword) {
  const syntax::Bytes& word = keyword.bytes;
  if (word == "begincodespacerange") return Section::Codespace;
  if (word == "begincidrange") return Section::CidRange;
  if (word == "begincidchar") return Section::CidChar;
  if (word == "beginnotdefrange") return Section::NotdefRange;
  if (word == "beginnotdefchar") return Section::NotdefChar;
  if (word == "beginbfchar") return Section::BfChar;
  if (word == "beginbfrange") return Section::BfRange;
  return std::nullopt;
}

std::size_t operand_count(Section section) {
  switch (section) {
    case Section::CidRange:
    case Section::NotdefRange:
    case Section::BfRange:
      return 3;
    default:
      return 2;
  }
}

// A code operand: a hexadecimal string of 1 to 4 bytes.
std::optional<CodeKey> code_of(const CMapToken& token) {
  // The byte length stays in the key, so <41> and <0041> are different codes although both have
  // the value 0x41.
  if (token.kind != Kind::HexString || token.bytes.empty() || token.bytes.size() > 4)
    return std::nullopt;
  CodeKey key{static_cast<std::uint8_t>(token.bytes.size()), 0};
  for (const char byte : token.bytes) key.code = (key.code << 8) | static_cast<unsigned char>(byte);
  return key;
}

std::optional<std::uint32_t> cid_of(const CMapToken& token) {
  if (token.kind != Kind::Integer || token.integer < 0 || token.integer > 0xFFFFFFFFll)
    return std::nullopt;
  return static_cast<std::uint32_t>(token.integer);
}

// Low and high codes of a range: of equal length, high not below low.
std::optional<std::pair<CodeKey, CodeKey>> range_of(const CMapToken& low, const CMapToken& high) {
  const auto lo = code_of(low);
  const auto hi = code_of(high);
  // The codes are compared as whole numbers here, unlike codespace ranges, which are matched byte
  // by byte. With high not below low, the lookup's offset from the low code stays within the
  // range.
  if (!lo || !hi || lo->length != hi->length || hi->code < lo->code) return std::nullopt;
  return std::pair(*lo, *hi);
}

class Parser {
 public:
  explicit Parser(syntax::BytesView text) : tokens_(text) {}

  // Works once per Parser: it uses up the tokens and moves the result out.
  CMap run() {
    std::optional<CMapToken> token;
    while ((token = tokens_.next())) {
      if (token->kind == Kind::Keyword) {
        // A section may end in a keyword that opens the next one.
        for (auto section = outside_keyword(*token); section;) section = read_section(*section);
      } else {
        kept_.push_back(std::move(*token));
        // Two are enough for the longest pattern looked at, a name and an integer before "def".
        if (kept_.size() > 2) kept_.pop_front();
      }
    }
    cmap_.error_count += tokens_.failures();
    return std::move(cmap_);
  }

 private:
  // Acts on a keyword read outside sections; gives the section it opens.
  std::optional<Section> outside_keyword(const CMapToken& keyword) {
    if (keyword.bytes == "def") {
      if (kept_.size() == 2 && kept_[0].kind == Kind::Name && kept_[0].bytes == "WMode" &&
          kept_[1].kind == Kind::Integer) {
        cmap_.wmode = kept_[1].integer == 1 ? WritingMode::Vertical : WritingMode::Horizontal;
      }
    } else if (keyword.bytes == "usecmap") {
      if (!kept_.empty() && kept_.back().kind == Kind::Name) cmap_.use_cmap = kept_.back().bytes;
    }
    // Operands belong to the keyword right after them, so they are dropped even when it is
    // unknown. This also discards the entry count written before a begin keyword; sections run
    // until a keyword, whatever that count said.
    kept_.clear();
    return section_of(keyword);
  }

  // Reads entries up to the keyword that ends the section; gives the section that
  // keyword opens, if any.
  std::optional<Section> read_section(Section section) {
    const std::size_t count = operand_count(section);
    std::vector<CMapToken> operands;
    std::optional<CMapToken> token;
    while ((token = tokens_.next())) {
      switch (token->kind) {
        case Kind::HexString:
        case Kind::LiteralString:
        case Kind::Integer:
        case Kind::Name:
          operands.push_back(std::move(*token));
          break;
        case Kind::ArrayStart: {
          auto array = read_array();
          if (!array) {
            if (at_end_) return std::nullopt;
            continue;  // cut short by a keyword: dropped with it
          }
          operands.push_back(std::move(*array));
          break;
        }
        case Kind::ArrayEnd:
        case Kind::Other:
        case Kind::Array:
          // A token that cannot be an operand spoils the entry under way. Dropping its operands
          // lets the next token start a new entry.
          ++cmap_.error_count;
          operands.clear();
          continue;
        case Kind::Keyword:
          // Any keyword beginning with "end" closes the section, whichever section it names.
          // Operands still waiting then form an incomplete entry, counted as one error.
          if (token->bytes.starts_with("end")) {
            if (!operands.empty()) ++cmap_.error_count;
            return std::nullopt;
          }
          ++cmap_.error_count;
          // The section was not closed, but the keyword still takes effect, so a begin keyword
          // here opens its section and run continues with that one.
          return outside_keyword(*token);
      }
      // Entries are split by operand count alone, which also guarantees that handled finds every
      // index it reads.
      if (operands.size() == count) {
        entry(section, operands);
        operands.clear();
      }
    }
    return std::nullopt;
  }

  // The tokens up to "]"; none when a keyword or the end of the text comes first.
  std::optional<CMapToken> read_array() {
    CMapToken array;
    array.kind = Kind::Array;
    std::optional<CMapToken> token;
    while ((token = tokens_.next())) {
      if (token->kind == Kind::ArrayEnd) return array;
      if (token->kind == Kind::Keyword) return std::nullopt;
      array.elements.push_back(std::move(*token));
    }
    at_end_ = true;
    return std::nullopt;
  }

  void entry(Section section, const std::vector<CMapToken>& operands) {
    if (!handled(section, operands)) ++cmap_.error_count;
  }

  bool handled(Section section, const std::vector<CMapToken>& operands) {
    switch (section) {
      case Section::Codespace: {
        const auto& low = operands[0];
        const auto& high = operands[1];
        // matches_range reads both ends by the length of the low one, so unequal lengths must not
        // get in.
        if (!code_of(low) || !code_of(high) || low.bytes.size() != high.bytes.size()) return false;
        cmap_.codespace_ranges.push_back({low.bytes, high.bytes});
        return true;
      }
      case Section::CidChar:
      case Section::NotdefChar: {
        const auto code = code_of(operands[0]);
        const auto cid = cid_of(operands[1]);
        if (!code || !cid) return false;
        // A later entry for the same code replaces the earlier one.
        map_of(section).singles[*code] = *cid;
        return true;
      }
      case Section::CidRange:
      case Section::NotdefRange: {
        const auto range = range_of(operands[0], operands[1]);
        const auto cid = cid_of(operands[2]);
        if (!range || !cid) return false;
        CidMap& map = map_of(section);
        // A range of one code goes among the singles, where lookup finds it directly and ahead of
        // any wider range covering it. Ranges are keyed by their low code, so a later one with the
        // same start replaces the earlier.
        if (range->first.code == range->second.code) {
          map.singles[range->first] = *cid;
        } else {
          map.ranges[range->first] = CidRange{range->second.code, *cid};
        }
        return true;
      }
      case Section::BfChar: {
        const auto code = code_of(operands[0]);
        if (!code) return false;
        auto text = detail::cmap_destination_text(operands[1]);
        if (!text) return false;
        // Stored as a list of one, which lookup reads at offset 0. Unlike the base of a range,
        // this text may be empty.
        cmap_.bf_map.singles[*code] = BfList{{std::move(*text)}};
        return true;
      }
      case Section::BfRange: {
        const auto range = range_of(operands[0], operands[1]);
        if (!range) return false;
        BfDestination destination;
        if (operands[2].kind == Kind::Array) {
          BfList list;
          list.texts.reserve(operands[2].elements.size());
          // An unreadable element becomes an empty text instead of being skipped, so the ones
          // after it keep their places: in a range from 05, the third element still belongs to
          // code 07.
          for (const CMapToken& element : operands[2].elements)
            list.texts.push_back(detail::cmap_destination_text(element).value_or(u""));
          destination = std::move(list);
        } else {
          auto text = detail::cmap_destination_text(operands[2]);
          // Lookup adds the offset to the last unit of the base, so a base needs at least one
          // unit.
          if (!text || text->empty()) return false;
          destination = BfBase{std::move(*text)};
        }
        if (range->first.code == range->second.code) {
          cmap_.bf_map.singles[range->first] = std::move(destination);
        } else {
          cmap_.bf_map.ranges[range->first] = BfRange{range->second.code, std::move(destination)};
        }
        return true;
      }
    }
    return false;
  }

  CidMap& map_of(Section section) {
    return section == Section::NotdefChar || section == Section::NotdefRange ? cmap_.notdef_map
                                                                             : cmap_.cid_map;
  }

  CMapTokenizer tokens_;
  CMap cmap_;
  // The last two tokens outside sections that were not keywords.
  std::deque<CMapToken> kept_;
  // Lets read_section tell an array cut off by the end of the text from one cut off by a keyword,
  // as read_array returns nothing in both cases.
  bool at_end_ = false;
};

}  // namespace

// Has no failure result: text without usable entries gives a CMap with empty maps, and error_count
// tells how much was dropped.
CMap parse_cmap(syntax::BytesView text) { return Parser(text).run(); }

}  // namespace osmirapdf::text
