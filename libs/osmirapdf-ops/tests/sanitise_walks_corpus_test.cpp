// The object walks over real documents and their object-stream copies, held against
// qpdf: the numbers the walk loads are those the cross-reference holds in use, a
// visitor that changes nothing writes nothing, and one that drops pdfTeX's private
// keys writes exactly the objects holding them, which a rewrite then shows with every
// other object as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/ops/sanitise/walks.hpp"
#include "osmirapdf/save/full_rewrite.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/sources.hpp"

namespace osmirapdf::ops {
namespace {

namespace fs = std::filesystem;
namespace kit = ::osmirapdf::testing;
using Json = nlohmann::json;

bool is_pdftex_key(std::string_view key) { return key.starts_with("PTEX."); }

const DictVisitor kDropPdfTexKeys = [](std::uint32_t, syntax::Dictionary& dict) -> std::expected<bool, OpError> {
  return std::erase_if(dict.entries(), [](const syntax::DictEntry& entry) { return is_pdftex_key(entry.key.to_bytes()); }) >
         0;
};

std::set<std::uint32_t> xref_in_use_numbers(const fs::path& file) {
  const auto xref = kit::cached_command({"qpdf", "--show-xref", file.string()});
  std::set<std::uint32_t> numbers;
  std::istringstream lines(xref.output);
  const std::regex in_use(R"(^(\d+)/\d+: (un)?compressed)");
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, in_use)) numbers.insert(static_cast<std::uint32_t>(std::stoul(match[1])));
  }
  return numbers;
}

// qpdf's objects by number, each as its value, with a stream as its dictionary
// without the Length a rewrite writes anew.
std::map<std::string, Json> walk_qpdf_objects(const fs::path& file) {
  const auto answer = kit::cached_command({"qpdf", "--json=2", "--json-key=qpdf", file.string()});
  std::map<std::string, Json> objects;
  const Json parsed = Json::parse(answer.output);
  for (const auto& [key, object] : parsed.at("qpdf").at(1).items()) {
    if (!key.starts_with("obj:")) continue;
    if (object.contains("stream")) {
      Json dict = object.at("stream").at("dict");
      dict.erase("/Length");
      objects[key] = Json{{"stream", dict}};
    } else {
      objects[key] = object.at("value");
    }
  }
  return objects;
}

// Whether the value holds a private key in its own structure.
bool holds_pdftex_key(const Json& value) {
  if (value.is_object()) {
    for (const auto& [key, nested] : value.items()) {
      if (key.size() > 1 && is_pdftex_key(std::string_view(key).substr(1))) return true;
      if (holds_pdftex_key(nested)) return true;
    }
  } else if (value.is_array()) {
    for (const Json& nested : value) {
      if (holds_pdftex_key(nested)) return true;
    }
  }
  return false;
}

void drop_pdftex_keys(Json& value) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end();) {
      if (it.key().size() > 1 && is_pdftex_key(std::string_view(it.key()).substr(1))) {
        it = value.erase(it);
      } else {
        drop_pdftex_keys(*it++);
      }
    }
  } else if (value.is_array()) {
    for (Json& nested : value) drop_pdftex_keys(nested);
  }
}

cos::ObjectStore open_corpus_store(const fs::path& file) {
  auto reader = cos::open_reader(kit::memory_source(kit::read_file(file)), cos::OpenOptions{});
  EXPECT_TRUE(reader.has_value()) << file;
  return cos::ObjectStore(std::move(*reader));
}

void check_corpus_walks(const fs::path& file) {
  const auto clean = kit::cached_command({"qpdf", "--check", file.string()});
  if (clean.exit_code != 0) return;  // a repaired table lists what qpdf rebuilt
  cos::ObjectStore store = open_corpus_store(file);
  WorkBudget budget;
  const auto loaded = load_all_objects(store, budget);
  ASSERT_TRUE(loaded.has_value());
  std::set<std::uint32_t> numbers;
  for (const auto& [number, object] : *loaded) numbers.insert(number);
  EXPECT_EQ(numbers, xref_in_use_numbers(file));

  ASSERT_TRUE(
      rewrite_all_objects(store, budget, [](std::uint32_t, syntax::Dictionary&) -> std::expected<bool, OpError> {
        return false;
      }).has_value());
  EXPECT_TRUE(store.journal().empty());

  const std::map<std::string, Json> before = walk_qpdf_objects(file);
  std::size_t holding = 0;
  for (const auto& [key, value] : before) holding += holds_pdftex_key(value) ? 1 : 0;
  ASSERT_TRUE(rewrite_all_objects(store, budget, kDropPdfTexKeys).has_value());
  EXPECT_EQ(store.journal().size(), holding);

  save::SaveOptions options;
  options.classic_xref = true;
  syntax::Bytes bytes;
  ASSERT_TRUE(save::full_rewrite(save::FullRewriteRequest{store, {}, {}, {}, options}, bytes).has_value());
  const kit::TempDir folder;
  const fs::path saved = folder.path() / file.filename();
  kit::write_file(saved, bytes);
  EXPECT_EQ(kit::run_command({"qpdf", "--check", saved.string()}).exit_code, 0);
  const std::map<std::string, Json> after = walk_qpdf_objects(saved);
  EXPECT_FALSE(after.empty());
  for (const auto& [key, value] : after) {
    const auto found = before.find(key);
    ASSERT_NE(found, before.end()) << key;
    Json expected = found->second;
    drop_pdftex_keys(expected);
    EXPECT_EQ(value, expected) << key;
  }
}

// In shards, each a test of its own: the whole corpus and its copies take minutes
// on a busy machine of two cores.
constexpr std::size_t kShards = 6;

class SanitiseWalksCorpusTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SanitiseWalksCorpusTest, WalksListRewriteAndKeepObjectsAsQpdfSeesThem) {
  const auto files = kit::corpus_shard(GetParam(), kShards);
  if (files.empty()) GTEST_SKIP() << "the sampled corpus leaves this shard empty";
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    check_corpus_walks(file);
    const auto copy = kit::qpdf_copy(file, {"--object-streams=generate"});
    ASSERT_FALSE(copy.path.empty());
    SCOPED_TRACE("object streams");
    check_corpus_walks(copy.path);
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, SanitiseWalksCorpusTest, ::testing::Range<std::size_t>(0, kShards));

}  // namespace
}  // namespace osmirapdf::ops
