#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/testing/corpus.hpp"

namespace osmirapdf::ops {
namespace {

namespace fs = std::filesystem;

// Exits 0 for each file Python's json module reads (no NaN or Infinity), printing
// one line per file: its path, a tab and 1 or 0.
constexpr std::string_view kOracle = R"(
import json, sys
for path in sys.argv[1:]:
    try:
        json.loads(open(path, "rb").read().decode("utf-8"), parse_constant=lambda c: 1 / 0)
        print(path + "\t1")
    except Exception:
        print(path + "\t0")
)";

// What only this reader refuses, by the text its refusal starts with: nesting past
// its limit, escapes of half a surrogate pair, and numbers beyond the range of a
// 64-bit float, which Python reads as infinity.
constexpr std::string_view kOnlyWeRefuse[] = {
    "recursion limit exceeded",
    "lone leading surrogate",
    "invalid unicode code point",
    "unexpected end of hex escape",
    "number out of range",
};

// The Parts' examples of whole logs, beside the fuzz corpus.
constexpr std::string_view kExamples[] = {
    R"({"v":1,"ops":[]})",
    R"({"v":1.0,"ops":[]})",
    R"({"v":-1,"ops":[]})",
    R"({"v":"1","ops":[]})",
    R"([1])",
    R"({"v":1,"ops":[{"op":"removeEncryption","args":{}}]} )",
    R"({"v":1,"ops":[{"op":"removeEncryption","args":{}}]} x)",
    R"({"v":1,"ops":[{"op":"a","op":"b","args":{}}]})",
    R"({"v":1,"ops":[{"op":NaN}]})",
    R"({"v":1,"ops":[Infinity]})",
    R"({"v":01})",
    R"({"v":1.})",
    R"({"v":1e5})",
    R"({"v":1,"ops":[],})",
    "{\"v\":1,\"ops\":[\"\t\"]}",
    "\xef\xbb\xbf{\"v\":1}",
    "{\"v\":1,\"ops\":[\"\xff\"]}",
    "{\"v\":1,\"ops\":[\"\xed\xa0\x80\"]}",
    R"({"v":1,"ops":["\ud83d\ude00","\u00e9"]})",
    R"({"v":1,"ops":["\udc00"]})",
    R"({"v":18446744073709551616})",
    R"({"v":-9223372036854775809})",
    R"({"v":1,"ops":[1e308,-0,0.0e-400]})",
};

TEST(JsonOracleTest, TheLogReaderParsesWhatPythonsJsonModuleParses) {
  ::osmirapdf::testing::TempDir dir;
  std::vector<std::string> argv{OSMIRA_PYTHON, "-c", std::string(kOracle)};
  for (const char* folder : {"json", "op_log_heads", "op_log"}) {
    for (const auto& entry : fs::directory_iterator(fs::path(OSMIRA_FUZZ_CORPUS) / folder)) {
      argv.push_back(entry.path().string());
    }
  }
  std::size_t n = 0;
  for (const std::string_view example : kExamples) {
    const fs::path path = dir.path() / ("example" + std::to_string(n++) + ".json");
    ::osmirapdf::testing::write_file(path, example);
    argv.push_back(path.string());
  }
  const auto oracle = ::osmirapdf::testing::run_command(argv);
  ASSERT_EQ(oracle.exit_code, 0);
  std::map<std::string, bool> python;
  std::istringstream lines(oracle.output);
  for (std::string line; std::getline(lines, line);) {
    const auto tab = line.rfind('\t');
    python[line.substr(0, tab)] = line.substr(tab + 1) == "1";
  }
  ASSERT_EQ(python.size(), argv.size() - 3);

  std::size_t agreed = 0;
  for (const auto& [path, accepted] : python) {
    const auto ours = json::parse(::osmirapdf::testing::read_file(path), {.key_order = json::KeyOrder::sorted_last_wins});
    if (ours.has_value() == accepted) {
      ++agreed;
      continue;
    }
    const bool known = accepted && std::ranges::any_of(kOnlyWeRefuse, [&](std::string_view start) {
                         return ours.error().message.starts_with(start);
                       });
    EXPECT_TRUE(known) << path << ": Python " << (accepted ? "reads it" : "refuses it") << ", we "
                       << (ours ? "read it" : "refuse it: " + ours.error().message);
  }
  EXPECT_GT(agreed, python.size() / 2);
}

}  // namespace
}  // namespace osmirapdf::ops
