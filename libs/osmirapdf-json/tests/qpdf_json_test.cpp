#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/json/read.hpp"
#include "osmirapdf/json/write.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"

namespace osmirapdf::json {
namespace qpdf_records {

// What the description says of each page and of the document's objects.
struct Page {
  std::vector<std::string> contents;
  std::vector<Value> images;
  Value label;
  std::string object;
  std::vector<Value> outlines;
  std::uint64_t pageposfrom1 = 0;
  friend bool operator==(const Page&, const Page&) = default;
};
constexpr auto json_record(Tag<Page>) {
  return record<Page>("Page", {}, required("contents", &Page::contents), required("images", &Page::images),
                      required("label", &Page::label), required("object", &Page::object),
                      required("outlines", &Page::outlines), required("pageposfrom1", &Page::pageposfrom1));
}
struct Header {
  std::uint32_t jsonversion = 0;
  std::string pdfversion;
  bool pushedinheritedpageresources = false;
  bool calledgetallpages = false;
  std::uint64_t maxobjectid = 0;
  friend bool operator==(const Header&, const Header&) = default;
};
constexpr auto json_record(Tag<Header>) {
  return record<Header>("Header", {}, required("jsonversion", &Header::jsonversion),
                        required("pdfversion", &Header::pdfversion),
                        required("pushedinheritedpageresources", &Header::pushedinheritedpageresources),
                        required("calledgetallpages", &Header::calledgetallpages),
                        required("maxobjectid", &Header::maxobjectid));
}
// The "qpdf" entry is the array [header, objects]: a record in its positional form.
struct Objects {
  Header header;
  Value objects;
  friend bool operator==(const Objects&, const Objects&) = default;
};
constexpr auto json_record(Tag<Objects>) {
  return record<Objects>("Objects", {}, required("header", &Objects::header), required("objects", &Objects::objects));
}
struct Description {
  std::uint32_t version = 0;
  std::vector<Page> pages;
  Objects qpdf;
  friend bool operator==(const Description&, const Description&) = default;
};
constexpr auto json_record(Tag<Description>) {
  return record<Description>("Description", {}, required("version", &Description::version),
                             required("pages", &Description::pages), required("qpdf", &Description::qpdf));
}

}  // namespace qpdf_records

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
  int undescribed = 0;
  const auto files = testing::corpus_files();
  for (std::size_t i = static_cast<std::size_t>(GetParam()); i < files.size(); i += kShards) {
    const auto& pdf = files[i];
    const auto described = testing::cached_command({"qpdf", "--json=2", pdf.string()});
    // qpdf exits 3 on warnings, with its JSON written all the same. A file whose
    // description qpdf itself gives up on part-way (microtype.pdf: a null where it
    // wants a dictionary, exit 2, truncated output) has no oracle here.
    if (!osmirapdf::testing::qpdf_succeeded(described)) {
      ++undescribed;
      continue;
    }
    const auto value = parse(described.output);
    ASSERT_TRUE(value) << pdf << ": " << value.error().message;
    // Its pages and objects read as records alike on the three paths.
    const auto by_text = read_text<qpdf_records::Description>(described.output);
    ASSERT_TRUE(by_text) << pdf << ": " << by_text.error().message;
    EXPECT_EQ(by_text->pages.size(), value->find("pages")->as_array()->size()) << pdf;
    EXPECT_EQ(read_value<qpdf_records::Description>(*value), *by_text) << pdf;
    EXPECT_EQ(read_buffered<qpdf_records::Description>(*value), *by_text) << pdf;
    const auto theirs = dir.path() / (std::to_string(index) + "-theirs.json");
    const auto ours = dir.path() / (std::to_string(index) + "-ours.json");
    ++index;
    testing::write_file(theirs, described.output);
    testing::write_file(ours, to_json(*value));
    compare.push_back(theirs.string());
    compare.push_back(ours.string());
  }
  // qpdf describes all but the odd file: a shard it could not read at all says more of
  // the oracle than of us.
  EXPECT_LE(undescribed, index) << "qpdf described " << index << " files of this shard";
  const auto compared = testing::run_command(compare);
  EXPECT_EQ(compared.exit_code, 0) << "differing: " << compared.output;
}

INSTANTIATE_TEST_SUITE_P(Shards, QpdfJsonTest, ::testing::Range(0, kShards));

}  // namespace
}  // namespace osmirapdf::json
