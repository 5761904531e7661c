#include "osmirapdf/desktop/crash/scrub.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

#include "crash/name_bytes.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::desktop {
namespace {

// Backtracking steps for one start position, and how deep they may nest: far above
// what any report text of a sane size needs, low enough that a hostile one ends in
// milliseconds. The JIT, where it works, keeps its frames on a stack of its own.
constexpr std::uint32_t kMatchLimit = 1'000'000;
constexpr std::uint32_t kDepthLimit = 100'000;

struct CodeFree {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct MatchContextFree {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
using Code = std::unique_ptr<pcre2_code, CodeFree>;
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataFree>;

// The compiled rules: built by the first thread that scrubs, read-only afterwards;
// a match context is only read while matching, so one serves every thread.
struct CompiledRules {
  std::array<Code, kScrubRules.size()> codes;
  std::unique_ptr<pcre2_match_context, MatchContextFree> context;
};

const CompiledRules& compiled_rules() {
  static const CompiledRules rules = [] {
    CompiledRules built;
    for (std::size_t i = 0; i < kScrubRules.size(); ++i) {
      const std::string_view pattern = kScrubRules[i].pattern;
      int error = 0;
      PCRE2_SIZE at = 0;
      built.codes[i].reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                         PCRE2_UTF | PCRE2_UCP, &error, &at, nullptr));
      // The patterns are this file's own: one that does not compile is a bug.
      if (!built.codes[i]) std::abort();
      // Without the JIT the interpreter runs the same patterns, more slowly.
      (void)pcre2_jit_compile(built.codes[i].get(), PCRE2_JIT_COMPLETE);
    }
    built.context.reset(pcre2_match_context_create(nullptr));
    if (!built.context) std::abort();
    pcre2_set_match_limit(built.context.get(), kMatchLimit);
    pcre2_set_depth_limit(built.context.get(), kDepthLimit);
    return built;
  }();
  return rules;
}

enum class RuleOutcome { unchanged, replaced, unfinished };

// Every match of one rule replaced in `text`, left as it was when there is none.
RuleOutcome apply_rule(const pcre2_code* code, pcre2_match_context* context, pcre2_match_data* data,
                       std::string_view replacement, std::string& text) {
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  std::string out;
  bool matched = false;
  std::size_t copied = 0;
  std::size_t from = 0;
  while (from <= text.size()) {
    // The whole text was checked as UTF-8 once, before the first rule. Zero is a
    // match whose groups did not fit: only the whole match is asked for.
    const int found = pcre2_match(code, subject, text.size(), from, PCRE2_NO_UTF_CHECK, data, context);
    if (found == PCRE2_ERROR_NOMATCH) break;
    if (found < 0) return RuleOutcome::unfinished;
    const PCRE2_SIZE* span = pcre2_get_ovector_pointer(data);
    const std::size_t start = span[0];
    const std::size_t end = span[1];
    matched = true;
    out.append(text, copied, start - copied);
    out.append(replacement);
    copied = end;
    if (end > start) {
      from = end;
      continue;
    }
    // No rule matches empty text; were one to, the search steps over a character.
    if (end == text.size()) break;
    from = end + syntax::utf8_decode_unit(std::string_view(text).substr(end)).length;
  }
  if (!matched) return RuleOutcome::unchanged;
  out.append(text, copied);
  text = std::move(out);
  return RuleOutcome::replaced;
}

}  // namespace

std::string scrub(std::string text) {
  if (!syntax::is_valid_utf8(text)) text = syntax::utf8_decode_lossy(text);
  const CompiledRules& rules = compiled_rules();
  const MatchData data(pcre2_match_data_create(1, nullptr));
  if (!data) return std::string(kScrubbedWhole);
  for (std::size_t i = 0; i < kScrubRules.size(); ++i) {
    const auto outcome =
        apply_rule(rules.codes[i].get(), rules.context.get(), data.get(), kScrubRules[i].replacement, text);
    if (outcome == RuleOutcome::unfinished) return std::string(kScrubbedWhole);
  }
  return text;
}

std::string cut_text(std::string text, std::size_t limit) {
  text.resize(syntax::utf8_truncate(text, limit).size());
  return text;
}

std::string scrub_cut(std::string text) { return cut_text(scrub(std::move(text)), kFrameFunctionLimit); }

std::string report_module_name(std::string_view name) {
  const bool fits = !name.empty() && name.size() <= 64 && is_plain_name(name, "+-._");
  return std::string(fits ? name : kUnknownModule);
}

bool is_report_script_file(std::string_view path) {
  constexpr std::string_view kFolder = "assets/";
  if (!path.starts_with(kFolder)) return false;
  const std::string_view name = path.substr(kFolder.size());
  if (!is_plain_name(name, "._-")) return false;
  // At least one character before the extension's full stop.
  const auto ends_in = [&](std::string_view extension) {
    return name.size() > extension.size() && name.ends_with(extension);
  };
  return ends_in(".js") || ends_in(".mjs");
}

}  // namespace osmirapdf::desktop
