// Every corpus file rewritten, checked by the trusted tools and reopened by the
// project's reader with the source's objects.

#include <gtest/gtest.h>

#include <string>

#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/syntax/equivalence.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/saved_file.hpp"
#include "support/saves.hpp"

namespace osmirapdf::save {
namespace {

using osmirapdf::testing::corpus_files;
using osmirapdf::testing::read_file;
using osmirapdf::testing::TempDir;
using testing::open_store;
using testing::rewrite;
using testing::rewrite_options;

// Every object of the rewrite is the source's object under the same number.
void expect_same_objects(const cos::ObjectStore& source, const cos::ObjectStore& saved,
                         const std::string& label) {
  std::size_t compared = 0;
  for (const auto& [number, entry] : saved.reader().entries()) {
    if (std::holds_alternative<cos::XrefFree>(entry)) continue;
    auto ours = saved.load_base_object(number);
    ASSERT_TRUE(ours) << label << " object " << number;
    if ((*ours)->is_dictionary()) {
      const auto type = syntax::dict_get_name(*(*ours)->as_dictionary(), "Type");
      if (type && (*type == "ObjStm" || *type == "XRef")) continue;
    }
    if ((*ours)->is_stream()) {
      const auto type = syntax::dict_get_name((*ours)->as_stream()->dict(), "Type");
      if (type && (*type == "ObjStm" || *type == "XRef")) continue;
    }
    auto theirs = source.load_base_object(number);
    ASSERT_TRUE(theirs) << label << " object " << number;
    EXPECT_TRUE(syntax::objects_equivalent(**ours, **theirs)) << label << " object " << number;
    ++compared;
  }
  EXPECT_GT(compared, 0u) << label;
}

// The corpus in four shards, so that each test stays short under the sanitizers.
constexpr std::size_t corpus_shards = 4;

class FullRewriteCorpusTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FullRewriteCorpusTest, EveryFileRewrittenWithObjectStreamsKeepsItsObjects) {
  const auto files = corpus_files();
  ASSERT_FALSE(files.empty());
  for (std::size_t i = GetParam(); i < files.size(); i += corpus_shards) {
    const auto& path = files[i];
    const std::string name = path.filename().string();
    const std::string bytes = read_file(path);
    auto store = open_store(bytes);
    ASSERT_TRUE(store) << name;
    const auto saved = rewrite(*store, rewrite_options());
    ASSERT_TRUE(saved) << name;
    TempDir dir;
    osmirapdf::testing::expect_saved_file_matches({path, "", "", true}, *saved, dir.path());
    auto reopened = open_store(*saved);
    ASSERT_TRUE(reopened) << name;
    EXPECT_FALSE(reopened->reader().repaired()) << name;
    expect_same_objects(*store, *reopened, name);
  }
}

// The rewrite reads every value twice, once to find what the trailer reaches and
// once to write it, and keeps none in between: a reader whose cache keeps nothing
// must write the same bytes, with the same warnings, as one that keeps everything.
TEST_P(FullRewriteCorpusTest, EveryFileRewritesTheSameWhenNoObjectStaysCached) {
  const auto files = corpus_files();
  ASSERT_FALSE(files.empty());
  for (std::size_t i = GetParam(); i < files.size(); i += corpus_shards) {
    const std::string name = files[i].filename().string();
    const auto made = osmirapdf::testing::qpdf_copy(files[i], {"--static-id", "--object-streams=generate"});
    ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(made.made)) << name;
    const std::string bytes = read_file(made.path);
    for (const bool renumber : {false, true}) {
      auto keeping = open_store(bytes);
      auto forgetting = open_store(bytes);
      ASSERT_TRUE(keeping && forgetting) << name;
      const cos::Reader& reader = forgetting->reader();
      reader.object_cache = cos::ObjectCache(reader.index().size(), 0);
      const auto kept = rewrite(*keeping, rewrite_options(false, renumber));
      const auto forgot = rewrite(*forgetting, rewrite_options(false, renumber));
      ASSERT_TRUE(kept && forgot) << name;
      EXPECT_TRUE(*kept == *forgot) << name << " renumbered " << renumber;
      EXPECT_EQ(cos::recorded_warnings(reader), cos::recorded_warnings(keeping->reader())) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, FullRewriteCorpusTest, ::testing::Range<std::size_t>(0, corpus_shards));

}  // namespace
}  // namespace osmirapdf::save
