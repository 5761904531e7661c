// The sanitise report: its empty form, the trailer entries it removes, the kept
// hidden-content list, its JSON as Python's json module reads it back, and the merge
// of a batch's reports through the fold.

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/json/record_writer.hpp"
#include "osmirapdf/json/writer.hpp"
#include "osmirapdf/ops/change/fold.hpp"
#include "osmirapdf/ops/change/report.hpp"
#include "osmirapdf/ops/sanitise/report.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"

namespace osmirapdf::ops {
namespace {

namespace kit = ::osmirapdf::testing;
using enum SanitiseCategory;
using Categories = std::vector<SanitiseCategory>;

// Rows ask in any order and with repeats, and the report still lists each category once, in enum
// order. Asking for {HiddenContent, Metadata, Metadata} gives {History, Metadata, HiddenContent}:
// the second Metadata goes and History comes in unasked. What is left over forms the kept list, so
// in every row the two lists together hold each of the six categories exactly once.
TEST(SanitiseReportTest, EmptyReportListsHistoryAndTheComplementAscending) {
  const struct {
    Categories asked;
    Categories categories;
    Categories kept;
  } cases[] = {
      {{}, {History}, {Metadata, Attachments, ActiveContent, Annotations, HiddenContent}},
      {{Metadata}, {History, Metadata}, {Attachments, ActiveContent, Annotations, HiddenContent}},
      {{Annotations}, {History, Annotations}, {Metadata, Attachments, ActiveContent, HiddenContent}},
      {{HiddenContent, Metadata, Metadata},
       {History, Metadata, HiddenContent},
       {Attachments, ActiveContent, Annotations}},
      {{HiddenContent, Annotations, ActiveContent, Attachments, Metadata, History},
       {History, Metadata, Attachments, ActiveContent, Annotations, HiddenContent},
       {}},
  };
  for (const auto& c : cases) {
    const SanitiseReport report = new_sanitise_report(c.asked);
    EXPECT_EQ(report.schema, "osmirapdf.sanitise/1");
    EXPECT_EQ(report.categories, c.categories);
    EXPECT_EQ(report.kept, c.kept);
    // Listing History as a category puts no item into the history list; a new report starts
    // without findings or warnings.
    EXPECT_TRUE(report.metadata.empty() && report.history.empty() && report.warnings.empty());
  }
}

TEST(SanitiseReportTest, OnlyTrailerKeysOutsideTheKeptThirteenAreRemovable) {
  syntax::Dictionary trailer;
  // The trailer is filled from kTrailerKeysKept itself, so this half follows the list when a key
  // is added to it or taken out.
  for (const std::string_view key : kTrailerKeysKept) trailer.push_back({syntax::Name(key), syntax::Object(1)});
  EXPECT_TRUE(removable_trailer_entries(trailer).empty());
  // The three values are a direct dictionary, an integer and a reference, so removal is seen to
  // depend on the key and not on the kind of value. The lower-case root stays removable although
  // Root is a standard trailer key.
  trailer.push_back({syntax::Name("AA"), syntax::Object(syntax::Dictionary{})});
  trailer.push_back({syntax::Name("root"), syntax::Object(2)});  // keys compare as exact bytes
  trailer.push_back({syntax::Name("PieceInfo"), syntax::Object(syntax::ObjectId{7, 0})});
  std::vector<std::string> keys;
  // The entries come back as pointers in trailer order, not sorted; their keys are copied out as
  // text for the comparison.
  for (const syntax::DictEntry* entry : removable_trailer_entries(trailer)) keys.push_back(entry->key.to_bytes());
  EXPECT_EQ(keys, (std::vector<std::string>{"AA", "root", "PieceInfo"}));
}

// Two entries are the same when kind, object and index all agree. Their counts are not added up:
// the larger one wins, so 2 and then 7 give 7, not 9.
TEST(SanitiseReportTest, MergingKeptEntriesRaisesEqualKeysAndKeepsEarlierOrder) {
  using enum HiddenKeptKind;
  using List = std::vector<HiddenKept>;
  const struct {
    List list;
    // Entries before this position were in the list already, those from it on have just been taken
    // in. In the third row the mark is 1: ClippedText with 1 finds no equal and stays, the next
    // ClippedText raises it to 4, and NearPageEdge with 1 leaves the earlier 3 alone. In the last
    // row the mark is 2, so the two equal entries before it are not joined, and the incoming 6
    // raises only the first of them.
    std::size_t mark;
    List merged;
  } cases[] = {
      {{{InvisibleText, 5, {}, 2}, {InvisibleText, 5, {}, 7}}, 1, {{InvisibleText, 5, {}, 7}}},
      // A smaller count does not lower it; another index is another entry.
      {{{InvisibleText, 5, {}, 7}, {InvisibleText, 5, {}, 2}, {InvisibleText, 5, 1, 1}},
       1,
       {{InvisibleText, 5, {}, 7}, {InvisibleText, 5, 1, 1}}},
      // Taken entries merge among themselves too; earlier ones keep their places.
      {{{NearPageEdge, {}, {}, 3}, {ClippedText, {}, 0, 1}, {ClippedText, {}, 0, 4}, {NearPageEdge, {}, {}, 1}},
       1,
       {{NearPageEdge, {}, {}, 3}, {ClippedText, {}, 0, 4}}},
      // Equal keys before the mark: the first is raised.
      {{{FormField, 9, {}, 1}, {FormField, 9, {}, 1}, {FormField, 9, {}, 6}},
       2,
       {{FormField, 9, {}, 6}, {FormField, 9, {}, 1}}},
  };
  for (const auto& c : cases) {
    // The merge edits the list in place, so each row works on a copy of its constant input.
    List list = c.list;
    merge_hidden_kept(list, c.mark);
    EXPECT_EQ(list, c.merged);
  }
  List list{{RedactionMark, 4, 0, 1}};
  // Each object number becomes an entry of its own with count 1 and no index, added after what is
  // there and in the order given: 12 stays ahead of 3.
  push_alternate_text_kept(list, std::vector<std::uint32_t>{12, 3});
  EXPECT_EQ(list, (List{{RedactionMark, 4, 0, 1}, {AlternateTextKept, 12, {}, 1}, {AlternateTextKept, 3, {}, 1}}));
}

// Python's json module reads each text back keeping its key order and writes it
// compactly again: equal to ours only when it is JSON and its keys stand in order.
std::vector<std::string> read_back_by_python(const std::vector<std::string>& texts) {
  // The folder has to last until the command has run, since Python opens the reports by their
  // paths.
  const kit::TempDir folder;
  std::vector<std::string> argv{kit::python3(), "-c",
                                "import json, sys\n"
                                "for path in sys.argv[1:]:\n"
                                "    with open(path, encoding='utf-8') as f:\n"
                                "        value = json.load(f, object_pairs_hook=lambda pairs: dict(pairs))\n"
                                "    print(json.dumps(value, separators=(',', ':'), ensure_ascii=False))\n"};
  // Paths are passed in the order of the texts, so line i of the output answers texts[i].
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto path = folder.path() / ("report" + std::to_string(i) + ".json");
    kit::write_file(path, texts[i]);
    argv.push_back(path.string());
  }
  const auto result = kit::run_command(argv);
  // This is EXPECT because ASSERT returns without a value and cannot stand in a function that
  // returns one. A text that is not JSON ends the script with an error, which shows here and as
  // missing lines in the caller's comparison.
  EXPECT_EQ(result.exit_code, 0);
  std::vector<std::string> lines;
  std::istringstream stream(result.output);
  // json.dumps without an indent escapes line ends inside strings, so each report takes exactly
  // one line of output.
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// write_findings_json writes a key and its array, which is only valid inside an object, so the
// braces are opened and closed around it here.
std::string findings_text(const std::vector<SanitiseItem>& items) {
  json::Writer writer;
  writer.begin_object();
  write_findings_json(writer, "history", items);
  writer.end_object();
  return std::move(writer).take();
}

TEST(SanitiseReportTest, JsonRowsReadBackWithTheirKeysInOrder) {
  using enum SanitiseItemKind;
  // Only Metadata and Annotations are asked for, yet an active-content item is added below. The
  // expected text carries that item while also naming active-content under kept: the writer prints
  // what the lists hold and does not check it against the categories.
  SanitiseReport full = new_sanitise_report(Categories{Metadata, Annotations});
  // The fields after the kind are object, holder, index, subtype and trigger. An unset one leaves
  // its key out of the JSON, so this item becomes {"kind":"xmp","object":12,"holder":1}.
  full.metadata.push_back({Xmp, 12, 1, {}, {}, {}});
  full.active_content.push_back({Trigger, {}, 1, {}, "JavaScript", "OpenAction"});
  full.hidden_kept.push_back({HiddenKeptKind::NearPageEdge, {}, {}, 3});
  full.hidden_kept.push_back({HiddenKeptKind::LayerInUse, 8, 2, 1});
  // Index 0 is a value and not an absence: it is written as "index":0, where an unset index writes
  // no key.
  full.history.push_back({Revision, {}, {}, 0, {}, {}});
  // The subtype starts with the three UTF-8 bytes of U+FFFD, which must reach the JSON unescaped
  // and come back from Python unchanged.
  full.history.push_back({TrailerEntry,
                          30,
                          {},
                          {},
                          "\xEF\xBF\xBD"
                          "Private",
                          {}});
  // RedactionMarksKept gets an empty list here, which is still written, as "annotations":[]. The
  // two numbers of a conformance claim are pdfa and pdfua; the rows below also leave out one of
  // them at a time.
  full.warnings = {XfaOnlyContentRemoved{}, FieldFormattingRemoved{{4, 9}}, RedactionMarksKept{{}}, HiddenContentKept{},
                   ConformanceClaimRemoved{2, 1}};
  // Each row pairs the text produced with the text expected. Lists in a report are written even
  // when they are empty, unlike the optional fields of a single item, so the empty report still
  // shows every key.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {json::compact_text(SanitiseItem{Info, {}, {}, {}, {}, {}}), R"({"kind":"info"})"},
      {json::compact_text(SanitiseItem{Trigger, {}, 1, {}, "JavaScript", "OpenAction"}),
       R"({"kind":"trigger","holder":1,"subtype":"JavaScript","trigger":"OpenAction"})"},
      {json::compact_text(SanitiseItem{Annotation, 5, {}, 0, "Text", {}}),
       R"({"kind":"annotation","object":5,"index":0,"subtype":"Text"})"},
      {json::compact_text(SanitiseWarning{ConformanceClaimRemoved{2, {}}}),
       R"({"code":"conformance-claim-removed","pdfa":2})"},
      {json::compact_text(SanitiseWarning{ConformanceClaimRemoved{{}, 1}}),
       R"({"code":"conformance-claim-removed","pdfua":1})"},
      {json::compact_text(HiddenKept{HiddenKeptKind::NearPageEdge, {}, {}, 3}),
       R"({"kind":"near-page-edge","count":3})"},
      {findings_text({}), R"({"history":[]})"},
      {findings_text({{Revision, {}, {}, 2, {}, {}}, {UnreferencedObject, 40, {}, {}, {}, {}}}),
       R"({"history":[{"kind":"revision","index":2},{"kind":"unreferenced-object","object":40}]})"},
      {write_sanitise_report_json(new_sanitise_report(Categories{})),
       R"({"schema":"osmirapdf.sanitise/1","categories":["history"],"kept":["metadata","attachments",)"
       R"("active-content","annotations","hidden-content"],"metadata":[],"annotations":[],"attachments":[],)"
       R"("activeContent":[],"hiddenContent":[],"hiddenKept":[],"history":[],"warnings":[]})"},
      {write_sanitise_report_json(full),
       R"({"schema":"osmirapdf.sanitise/1","categories":["history","metadata","annotations"],)"
       R"("kept":["attachments","active-content","hidden-content"],)"
       R"("metadata":[{"kind":"xmp","object":12,"holder":1}],"annotations":[],"attachments":[],)"
       R"("activeContent":[{"kind":"trigger","holder":1,"subtype":"JavaScript","trigger":"OpenAction"}],)"
       R"("hiddenContent":[],"hiddenKept":[{"kind":"near-page-edge","count":3},)"
       R"({"kind":"layer-in-use","object":8,"index":2,"count":1}],)"
       R"("history":[{"kind":"revision","index":0},{"kind":"trailer-entry","object":30,"subtype":"�Private"}],)"
       R"("warnings":[{"code":"xfa-only-content-removed"},{"code":"field-formatting-removed","fields":[4,9]},)"
       R"({"code":"redaction-marks-kept","annotations":[]},{"code":"hidden-content-kept"},)"
       R"({"code":"conformance-claim-removed","pdfa":2,"pdfua":1}]})"},
  };
  std::vector<std::string> written;
  for (const auto& [text, expected] : rows) {
    EXPECT_EQ(text, expected);
    // The texts are gathered so that a single Python run can read all the rows.
    written.push_back(text);
  }
  EXPECT_EQ(read_back_by_python(written), written);
}

TEST(SanitiseReportTest, MergeAppendsRemovalsReplacesKeptHiddenAndSkipsEqualHistoryAndWarnings) {
  using enum SanitiseItemKind;
  SanitiseReport first = new_sanitise_report(Categories{Metadata, HiddenContent});
  first.metadata.push_back({Info, 3, {}, {}, {}, {}});
  first.hidden_kept.push_back({HiddenKeptKind::InvisibleText, {}, 0, 4});
  first.history.push_back({Revision, {}, {}, 0, {}, {}});
  // These two warnings meet equal or similar ones in the second report, where equality covers the
  // whole value and not just the code.
  first.warnings = {ConformanceClaimRemoved{2, {}}, FieldFormattingRemoved{{5}}};

  SanitiseReport second = new_sanitise_report(Categories{Annotations});
  second.metadata.push_back({Info, 3, {}, {}, {}, {}});  // appended, not matched
  second.annotations.push_back({Annotation, 9, {}, 0, "Ink", {}});
  second.history = {{Revision, {}, {}, 0, {}, {}}, {UnreferencedObject, 11, {}, {}, {}, {}}};
  // Of these four only the first equals a warning already there and is skipped. A claim of {2, 1}
  // differs from {2, none}, and the fields {5, 6} are not joined with {5}, so three are appended
  // and the merged list holds five.
  second.warnings = {ConformanceClaimRemoved{2, {}}, ConformanceClaimRemoved{2, 1}, FieldFormattingRemoved{{5, 6}},
                     RedactionMarksKept{{9}}};
  // The merge changes its first argument, so it works on a copy and the untouched first report
  // stays available for the comparisons below.
  SanitiseReport merged = first;
  merge_sanitise_report(merged, second);
  // The categories are the union of both reports, put back in enum order: Annotations lands
  // between Metadata and HiddenContent. Kept shrinks to what neither report asked for.
  EXPECT_EQ(merged.categories, (Categories{History, Metadata, Annotations, HiddenContent}));
  EXPECT_EQ(merged.kept, (Categories{Attachments, ActiveContent}));
  EXPECT_EQ(merged.metadata.size(), 2u);
  EXPECT_EQ(merged.annotations, second.annotations);
  EXPECT_EQ(merged.hidden_kept, first.hidden_kept) << "only a hidden-content pass replaces it";
  // The first report's only history entry equals the second's first one, so the result is the
  // second's list and not three entries.
  EXPECT_EQ(merged.history, second.history);
  EXPECT_EQ(merged.warnings, (std::vector<SanitiseWarning>{ConformanceClaimRemoved{2, {}}, FieldFormattingRemoved{{5}},
                                                           ConformanceClaimRemoved{2, 1},
                                                           FieldFormattingRemoved{{5, 6}}, RedactionMarksKept{{9}}}));

  // This report asks for HiddenContent and has nothing in its own kept list. Its empty list still
  // replaces the earlier one, so the InvisibleText entry disappears.
  SanitiseReport third = new_sanitise_report(Categories{HiddenContent});
  merge_sanitise_report(merged, third);
  EXPECT_TRUE(merged.hidden_kept.empty());
}

// A batch folds any number of reports: whatever they asked for, the merged categories
// are ascending, once each and with history, the kept ones exactly the others, and
// the edit answer carries the merged report even when nothing changed.
TEST(SanitiseReportTest, FoldedReportsKeepCategoriesSortedUniqueAndKeptTheirComplement) {
  // The seed is fixed and the output of std::mt19937 is set by the C++ standard, so every run goes
  // through the same 200 rounds and a failure can be repeated. Taking the remainder also avoids
  // the standard distributions, whose results differ between libraries.
  std::mt19937 random(20261229);
  for (int round = 0; round < 200; ++round) {
    ChangeSets sets;
    // Slots are indexed by the enum value, so the values have to run from 0 without gaps below the
    // size of kEveryCategory. Slot 0 is History, which is set before anything is asked because
    // each report adds it.
    std::vector<bool> asked(kEveryCategory.size(), false);
    asked[0] = true;
    const int reports = 1 + static_cast<int>(random() % 4);
    for (int r = 0; r < reports; ++r) {
      Categories categories;
      // Zero to four draws with repeats, so some reports ask for nothing and others name a
      // category twice.
      const int count = static_cast<int>(random() % 5);
      for (int i = 0; i < count; ++i) {
        const auto category = kEveryCategory[random() % kEveryCategory.size()];
        categories.push_back(category);
        asked[static_cast<std::size_t>(category)] = true;
      }
      OpChangeRecord record;
      record.sanitise = new_sanitise_report(categories);
      // Every report of the round carries this same entry, and the folded history must still hold
      // it just once, even after four reports.
      record.sanitise->history.push_back({SanitiseItemKind::Revision, {}, {}, 0, {}, {}});
      fold(sets, OpFacts{}, record);
    }
    ASSERT_TRUE(sets.sanitise);
    const SanitiseReport& merged = *sets.sanitise;
    Categories expected_categories;
    Categories expected_kept;
    // Walking kEveryCategory in its order makes both expected lists ascending and puts each
    // category in exactly one of them.
    for (const SanitiseCategory category : kEveryCategory) {
      (asked[static_cast<std::size_t>(category)] ? expected_categories : expected_kept).push_back(category);
    }
    EXPECT_EQ(merged.categories, expected_categories);
    EXPECT_EQ(merged.kept, expected_kept);
    EXPECT_EQ(merged.history.size(), 1u);
    std::set<std::uint8_t> expected_set;
    for (const SanitiseCategory category : expected_categories)
      expected_set.insert(static_cast<std::uint8_t>(category));
    // The change sets hold the categories a second time, as a set of enum values, which has to
    // agree with the merged report.
    EXPECT_EQ(sets.sanitise_categories, expected_set);
    EXPECT_EQ(report_after_log(&sets, false).sanitised, write_sanitise_report_json(merged));
  }
  // Neither a null pointer nor change sets into which no sanitise report was folded produce a
  // sanitised text, so an edit without a sanitise pass does not show an empty report.
  EXPECT_FALSE(report_after_log(nullptr, false).sanitised);
  ChangeSets untouched;
  EXPECT_FALSE(report_after_log(&untouched, true).sanitised);
}

}  // namespace
}  // namespace osmirapdf::ops
