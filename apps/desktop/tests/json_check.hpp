#pragma once

// Checks of written JSON against a reader we did not write.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"

namespace osmirapdf::desktop {

// Every text must read with Python's json (NaN and Infinity refused); pretty ones must
// also be byte for byte what Python writes back from them with indent=2.
inline void expect_python_reads(const std::vector<std::string>& compact,
                                const std::vector<std::string>& pretty = {}) {
  testing::TempDir dir;
  std::vector<std::string> argv = {
      testing::python3(), "-c",
      "import json,sys\n"
      "def refuse(name): raise ValueError(name)\n"
      "bad=[]\n"
      "for kind,name in zip(sys.argv[1::2],sys.argv[2::2]):\n"
      "  t=open(name,encoding='utf-8').read()\n"
      "  try: v=json.loads(t,parse_constant=refuse)\n"
      "  except ValueError: bad.append(name); continue\n"
      "  if kind=='pretty' and t!=json.dumps(v,indent=2,ensure_ascii=False): bad.append(name)\n"
      "print(' '.join(bad)); sys.exit(1 if bad else 0)"};
  int index = 0;
  const auto add = [&](const std::string& kind, const std::string& text) {
    const auto file = dir.path() / (std::to_string(index++) + ".json");
    testing::write_file(file, text);
    argv.push_back(kind);
    argv.push_back(file.string());
  };
  for (const auto& text : compact) add("compact", text);
  for (const auto& text : pretty) add("pretty", text);
  const auto result = testing::run_command(argv);
  EXPECT_EQ(result.exit_code, 0) << "refused: " << result.output;
}

// The top-level keys of the object as Python's json reads them, in their order.
inline std::vector<std::string> python_keys(const std::string& text) {
  testing::TempDir dir;
  const auto file = dir.path() / "keys.json";
  testing::write_file(file, text);
  const auto result = testing::run_command(
      {testing::python3(), "-c",
       "import json,sys\n"
       "pairs=json.loads(open(sys.argv[1],encoding='utf-8').read(),object_pairs_hook=list)\n"
       "print(' '.join(k for k,_ in pairs))",
       file.string()});
  EXPECT_EQ(result.exit_code, 0) << result.output;
  std::vector<std::string> keys;
  std::string key;
  for (const char c : result.output) {
    if (c == ' ' || c == '\n') {
      if (!key.empty()) keys.push_back(std::move(key));
      key.clear();
    } else {
      key += c;
    }
  }
  return keys;
}

}  // namespace osmirapdf::desktop
