#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/json/write.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"

namespace osmirapdf::json {
namespace {

constexpr int kShards = 4;

// Real JSON of a few megabytes: qpdf's description of every corpus document must
// read, and our compact text of it must be the same JSON to a reader we did not write.
// The corpus is cut into shards so that each test stays short.
class QpdfJsonTest : public ::testing::TestWithParam<int> {};

TEST_P(QpdfJsonTest, CorpusDescriptionsReadAndWriteBackTheSameJson) {
  testing::TempDir dir;
  std::vector<std::string> compare = {
      testing::python3(), "-c",
      "import json,sys\n"
      "a=sys.argv[1:]\n"
      "bad=[a[i] for i in range(0,len(a),2) if json.load(open(a[i]))!=json.load(open(a[i+1]))]\n"
      "print(' '.join(bad)); sys.exit(1 if bad else 0)"};
  int index = 0;
  const auto files = testing::corpus_files();
  for (std::size_t i = static_cast<std::size_t>(GetParam()); i < files.size(); i += kShards) {
    const auto& pdf = files[i];
    const auto described = testing::cached_command({"qpdf", "--json=2", pdf.string()});
    // qpdf exits 3 on warnings, with its JSON written all the same.
    ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(described)) << pdf;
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

INSTANTIATE_TEST_SUITE_P(Shards, QpdfJsonTest, ::testing::Range(0, kShards));

}  // namespace
}  // namespace osmirapdf::json
