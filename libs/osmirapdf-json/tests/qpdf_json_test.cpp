#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/json/write.hpp"
#include "osmirapdf/testing/corpus.hpp"

namespace osmirapdf::json {
namespace {

// Real JSON of a few megabytes: qpdf's description of every corpus document must
// read, and our compact text of it must be the same JSON to a reader we did not write.
TEST(QpdfJsonTest, CorpusDescriptionsReadAndWriteBackTheSameJson) {
  testing::TempDir dir;
  std::vector<std::string> compare = {
      "python3", "-c",
      "import json,sys\n"
      "a=sys.argv[1:]\n"
      "bad=[a[i] for i in range(0,len(a),2) if json.load(open(a[i]))!=json.load(open(a[i+1]))]\n"
      "print(' '.join(bad)); sys.exit(1 if bad else 0)"};
  int index = 0;
  for (const auto& pdf : testing::corpus_files()) {
    const auto described = testing::run_command({"qpdf", "--json=2", pdf.string()});
    // qpdf exits 3 on warnings, with its JSON written all the same.
    ASSERT_TRUE(described.exit_code == 0 || described.exit_code == 3) << pdf;
    const auto value = parse(described.output);
    ASSERT_TRUE(value) << pdf << ": " << value.error().message;
    const auto theirs = dir.path() / (std::to_string(index) + "-theirs.json");
    const auto ours = dir.path() / (std::to_string(index) + "-ours.json");
    ++index;
    testing::write_file(theirs, described.output);
    testing::write_file(ours, to_json(*value));
    compare.push_back(theirs.string());
    compare.push_back(ours.string());
  }
  const auto compared = testing::run_command(compare);
  EXPECT_EQ(compared.exit_code, 0) << "differing: " << compared.output;
}

}  // namespace
}  // namespace osmirapdf::json
