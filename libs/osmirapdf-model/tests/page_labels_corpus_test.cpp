// Page labels and Info dates of real documents, and of small documents written here
// for the label styles the corpus lacks, compared with what qpdf and pdfinfo report.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/model/date_entries.hpp"
#include "osmirapdf/model/page_labels.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/sources.hpp"
#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using osmirapdf::testing::corpus_files;
using osmirapdf::testing::read_file;
using osmirapdf::testing::cached_command;
using osmirapdf::testing::TempDir;

}  // namespace

// Lets gtest print a range readably when a comparison fails. It is found by argument-dependent
// lookup, so it has to sit in the namespace of PageLabelRange; that is why the unnamed namespace
// is closed around it.
void PrintTo(const PageLabelRange& range, std::ostream* os) {
  *os << "{page " << range.page << ", style " << static_cast<int>(range.style) << ", prefix \""
      << range.prefix << "\", first " << range.first << "}";
}

namespace {

cos::Reader open_path(const fs::path& path) {
  auto reader = cos::open_reader(osmirapdf::testing::memory_source(read_file(path)), {});
  EXPECT_TRUE(reader.has_value()) << path << ": " << (reader ? "" : reader.error().message());
  return std::move(*reader);
}

// A label dictionary as qpdf's JSON shows it, read into a range at `page`.
PageLabelRange qpdf_range(std::uint64_t page, const json& label) {
  // These defaults stand for absent keys: no /S means no number, no /P an empty prefix, and no /St
  // counting from 1. A style name not listed below also stays None.
  PageLabelRange range{page, LabelStyle::None, "", 1};
  if (label.contains("/S")) {
    const std::string s = label["/S"].get<std::string>();
    if (s == "/D") range.style = LabelStyle::Decimal;
    if (s == "/R") range.style = LabelStyle::UpperRoman;
    if (s == "/r") range.style = LabelStyle::LowerRoman;
    if (s == "/A") range.style = LabelStyle::UpperLetters;
    if (s == "/a") range.style = LabelStyle::LowerLetters;
  }
  if (label.contains("/P")) {
    const std::string p = label["/P"].get<std::string>();
    // qpdf's JSON marks text strings with "u:", so "u:A-" becomes the prefix "A-". A string in
    // another form fails here instead of silently losing two characters.
    EXPECT_EQ(p.rfind("u:", 0), 0u) << p;
    range.prefix = p.substr(2);
  }
  if (label.contains("/St")) range.first = label["/St"].get<std::uint64_t>();
  return range;
}

// Our ranges and every page's label against qpdf's: the ranges as stored, and per
// page the label dictionary qpdf computes for it (its style, prefix and number).
void expect_labels_match_qpdf(const fs::path& path) {
  SCOPED_TRACE(path.string());
  const auto out = cached_command(
      {"qpdf", "--json", "--json-key=pages", "--json-key=pagelabels", path.string()});
  ASSERT_EQ(out.exit_code, 0);
  const json qpdf = json::parse(out.output);

  const cos::Reader reader = open_path(path);
  const auto tree = read_page_tree(reader);
  ASSERT_TRUE(tree.has_value()) << tree.error().message();
  // The loop over pages below indexes qpdf's array by our page count, so the counts must agree
  // before it runs.
  ASSERT_EQ(tree->page_count(), qpdf["pages"].size());

  const auto ranges = read_page_labels(reader);
  ASSERT_TRUE(ranges.has_value()) << ranges.error().message();
  // qpdf lists a range of its own, without style or prefix, for the pages before the
  // first range; they have no label (qpdf gives them none either).
  const std::uint64_t unlabelled = ranges->empty() ? tree->page_count() : ranges->front().page;
  std::vector<PageLabelRange> expected_ranges;
  for (const json& item : qpdf["pagelabels"]) {
    const auto index = item["index"].get<std::uint64_t>();
    const json& label = item["label"];
    // An entry with a style or prefix is kept even before our first range, so a range we failed to
    // read still shows up as a difference.
    if (index < unlabelled && !label.contains("/S") && !label.contains("/P")) continue;
    expected_ranges.push_back(qpdf_range(index, item["label"]));
  }
  EXPECT_EQ(*ranges, expected_ranges);

  // One cache serves all pages of the document, so later lookups run against whatever earlier ones
  // left in it.
  PageLabelCache cache;
  for (std::size_t i = 0; i < tree->page_count(); ++i) {
    const json& label = qpdf["pages"][i]["label"];
    std::optional<std::string> expected;
    // A null label means the page has none, and ours must then be an empty optional, not an empty
    // string.
    if (!label.is_null()) {
      // qpdf's label for a page already carries that page's own number, so a range starting at
      // this very page gives the text directly. If a range starts at page 3 with /St 7, page 4 is
      // listed with 8, and the label ends in 8.
      const PageLabelRange here[] = {qpdf_range(i, label)};
      expected = page_label_text(here, i);
    }
    const auto ours = page_label(cache, reader, i);
    ASSERT_TRUE(ours.has_value());
    EXPECT_EQ(*ours, expected) << "page index " << i;
  }
}

// pdfinfo's -isodates form of a date: a zone of none or 0 shows as Z.
std::string iso_date(const syntax::PdfDate& date) {
  const auto two = [](unsigned v) { return std::string(v < 10 ? "0" : "") + std::to_string(v); };
  std::string text = std::to_string(date.year) + "-" + two(date.month) + "-" + two(date.day) +
                     "T" + two(date.hour) + ":" + two(date.minute) + ":" + two(date.second);
  if (!date.zone || *date.zone == 0) return text + "Z";
  // The zone is in minutes. The sign is taken off first because division and remainder would
  // otherwise both be negative: -480 gives -08:00 and 330 gives +05:30.
  const int minutes = *date.zone < 0 ? -*date.zone : *date.zone;
  return text + (*date.zone < 0 ? "-" : "+") + two(static_cast<unsigned>(minutes / 60)) + ":" +
         two(static_cast<unsigned>(minutes % 60));
}

// The value of a "Key:   value" line of pdfinfo's output, if there is one.
std::optional<std::string> pdfinfo_field(const std::string& output, const std::string& key) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    // Matches only at the start of a line and includes the colon, so the key appearing inside some
    // other value is not picked up.
    if (line.rfind(key + ":", 0) != 0) continue;
    const auto start = line.find_first_not_of(' ', key.size() + 1);
    // A value of spaces only becomes an empty string, which still counts as present. The sign test
    // below looks at the third character from the end, where 2024-01-31 also has a hyphen;
    // requiring a T keeps such a bare date unchanged.
    std::string value = start == std::string::npos ? "" : line.substr(start);
    // A zone written without minutes is shown without them ("-08").
    if (value.size() >= 3 && (value[value.size() - 3] == '+' || value[value.size() - 3] == '-') &&
        value.find('T') != std::string::npos)
      value += ":00";
    return value;
  }
  return std::nullopt;
}

// Returns how many dates were compared.
int expect_dates_match_pdfinfo(const fs::path& path) {
  SCOPED_TRACE(path.string());
  const auto out = cached_command({"pdfinfo", "-isodates", path.string()});
  EXPECT_EQ(out.exit_code, 0);
  const cos::Reader reader = open_path(path);
  // Info may be a reference or a direct dictionary; only a reference has an object number to pass
  // on below.
  const syntax::Object* info = syntax::dict_get(cos::current_trailer(reader), "Info");
  int compared = 0;
  for (const char* key : {"CreationDate", "ModDate"}) {
    const auto shown = pdfinfo_field(out.output, key);
    std::optional<DateEntry> entry;
    if (info != nullptr) {
      const auto resolved = cos::resolve_owned(reader, *info);
      EXPECT_TRUE(resolved.has_value());
      // If Info resolves to nothing, the entry stays empty and pdfinfo must show no date either.
      if (resolved && *resolved) {
        std::optional<std::uint32_t> number;
        if (info->is_reference()) number = info->as_reference()->number;
        const auto read = read_date_entry({reader, ***resolved, number}, key);
        EXPECT_TRUE(read.has_value());
        if (read) entry = *read;
      }
    }
    // A date that only one side sees is a failure; one that neither sees is skipped and not
    // counted.
    EXPECT_EQ(entry.has_value(), shown.has_value()) << key;
    if (!entry || !shown) continue;
    // An entry that does not parse as a date is compared by its raw text, as with "not a date".
    EXPECT_EQ(entry->date ? iso_date(*entry->date) : entry->text, *shown) << key;
    ++compared;
  }
  return compared;
}

TEST(PageLabelsCorpusTest, LabelsOfEveryPageMatchQpdf) {
  int labelled = 0;
  for (const fs::path& path : corpus_files()) {
    const cos::Reader reader = open_path(path);
    const auto catalog = cos::catalog(reader);
    ASSERT_TRUE(catalog.has_value()) << path;
    // Documents without labels are passed over before qpdf is consulted.
    if (!syntax::dict_contains(**catalog, "PageLabels")) continue;
    ++labelled;
    expect_labels_match_qpdf(path);
  }
  // Without a minimum, the loop would also pass if no document had been compared.
  if (osmirapdf::testing::corpus_counts_hold()) {
    EXPECT_GE(labelled, 10) << "the corpus holds many documents with page labels";
  }
}

// A document of `pages` empty pages whose catalog has the given /PageLabels text;
// `extra` objects are numbered from 3 + pages.
std::string labelled_document(int pages, const std::string& labels,
                              const std::vector<std::string>& extra = {},
                              const std::string& info = "") {
  // Objects are numbered without gaps: catalog 1, page tree 2, pages from 3, then the extras.
  // Twelve pages take 3 to 14, so the extras are 15 and 16 and /Size is 17, one above the highest
  // number. Label texts that refer to extras depend on this. The info text goes into the trailer
  // as is, so it must begin with a space.
  testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /PageLabels " + labels + " >>");
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + i) + " 0 R ";
  pdf.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  for (int i = 0; i < pages; ++i)
    pdf.object(static_cast<std::uint32_t>(3 + i),
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
  for (std::size_t i = 0; i < extra.size(); ++i)
    pdf.object(static_cast<std::uint32_t>(3 + pages + static_cast<int>(i)), extra[i]);
  const std::uint32_t size = static_cast<std::uint32_t>(3 + pages + extra.size());
  pdf.table("/Size " + std::to_string(size) + " /Root 1 0 R" + info);
  return pdf.bytes();
}

TEST(PageLabelsCorpusTest, PrefixedLetteredAndRestartingRangesMatchQpdf) {
  struct Case {
    std::string what;
    int pages;
    std::string labels;
    std::vector<std::string> extra;
  };
  // In the first case pages 3 to 5 read A-7 to A-9, and pages 6 to 8 all read Plate, having no
  // style. Sixty lettered pages carry both ranges past z, where letters double: index 26 is AA. In
  // the tree, page 3 falls between the two /Limits and continues the range begun at page 2, so it
  // is 2.
  const std::vector<Case> cases = {
      {"prefixed", 9,
       "<< /Nums [0 << /S /r /P (Front ) >> 3 << /S /D /P (A-) /St 7 >> 6 << /P (Plate) >>] >>",
       {}},
      {"lettered", 60, "<< /Nums [0 << /S /A >> 30 << /S /a /St 20 >>] >>", {}},
      {"restarting, in a tree with kids", 12, "<< /Kids [15 0 R 16 0 R] >>",
       {"<< /Limits [0 2] /Nums [0 << /S /D >> 2 << /S /D >>] >>",
        "<< /Limits [4 9] /Nums [4 << /S /D /St 10 >> 7 << /S /R /St 4 >> 9 << /S /D >>] >>"}},
      {"starting after the first page", 5, "<< /Nums [2 << /S /D /P <FEFF00E9> >>] >>", {}},
  };
  const TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = dir.path() / "labels.pdf";
    osmirapdf::testing::write_file(path, labelled_document(c.pages, c.labels, c.extra));
    expect_labels_match_qpdf(path);
  }
}

TEST(PageLabelsCorpusTest, InfoDatesMatchPdfinfo) {
  int compared = 0;
  for (const fs::path& path : corpus_files()) {
    compared += expect_dates_match_pdfinfo(path);
  }
  if (osmirapdf::testing::corpus_counts_hold()) {
    EXPECT_GE(compared, 20);
  }

  const TempDir dir;
  // The pairs cover zones with and without minutes, a zero zone, no zone, a bare year, a missing
  // D: prefix and text that is no date.
  const std::vector<std::pair<std::string, std::string>> dates = {
      {"(D:20240131120000+05'30')", "(D:20240131120000-08)"},
      {"(D:2024)", "(20240229120000Z)"},
      {"(D:199912312359)", "(D:20240131120000Z00'00')"},
      {"(D:20240131120000-00'00')", "(not a date)"},
  };
  for (const auto& [created, modified] : dates) {
    const fs::path path = dir.path() / "dates.pdf";
    // With one page, the page is object 3 and the Info dictionary object 4, which the trailer text
    // names.
    osmirapdf::testing::write_file(
        path, labelled_document(1, "<< /Nums [] >>",
                                {"<< /CreationDate " + created + " /ModDate " + modified + " >>"},
                                " /Info 4 0 R"));
    // Requiring exactly 2 catches a date that both sides fail to see, which the comparison itself
    // would let pass.
    EXPECT_EQ(expect_dates_match_pdfinfo(path), 2) << created << " " << modified;
  }
}

}  // namespace
}  // namespace osmirapdf::model
