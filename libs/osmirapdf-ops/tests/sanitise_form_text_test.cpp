// Hidden text inside forms: which forms are planned, which are named as keeping
// hidden text, and, written back and saved, that a page loses exactly that text and
// looks as it did; then the cycles that reach forms drawn by forms and the scan of
// the streams that draw a rewritten one.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/ops/sanitise/hidden/finder.hpp"
#include "osmirapdf/ops/sanitise/hidden/form_rewrite.hpp"
#include "osmirapdf/ops/sanitise/hidden/form_text.hpp"
#include "osmirapdf/ops/sanitise/hidden/form_walk.hpp"
#include "osmirapdf/ops/sanitise/hidden/oc_states.hpp"
#include "osmirapdf/ops/sanitise/hidden/stream_layers.hpp"
#include "osmirapdf/ops/sanitise/hidden/streams.hpp"
#include "osmirapdf/ops/sanitise/walks.hpp"
#include "osmirapdf/save/full_rewrite.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/render_check.hpp"
#include "osmirapdf/testing/saved_file.hpp"
#include "osmirapdf/testing/sources.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops::form_text_test {
namespace {

namespace fs = std::filesystem;
namespace kit = ::osmirapdf::testing;

// Builds a file from a JSON description: 300 pt pages and forms, each form named by
// its /Name, all sharing Helvetica as /F1 and the layer /Off, which is off; pages
// that set a graphics state name /Mul (Multiply) and /Soft (an opaque soft mask).
constexpr const char* kBuilder = R"(
import sys, json, pikepdf
from pikepdf import Name, Dictionary, Array
spec = json.loads(sys.argv[2])
pdf = pikepdf.new()
helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                                    Encoding=Name.WinAnsiEncoding))
group = pdf.make_stream(b'1 g 0 0 300 300 re f', Type=Name.XObject, Subtype=Name.Form, BBox=Array([0, 0, 300, 300]),
                        Group=Dictionary(S=Name.Transparency, CS=Name.DeviceGray))
gs = Dictionary(Mul=Dictionary(Type=Name.ExtGState, BM=Name.Multiply),
                Soft=Dictionary(Type=Name.ExtGState, SMask=Dictionary(Type=Name.Mask, S=Name.Luminosity, G=group)))
off = pdf.make_indirect(Dictionary(Type=Name.OCG, Name=pikepdf.String('off')))
pdf.Root.OCProperties = Dictionary(OCGs=Array([off]), D=Dictionary(OFF=Array([off])))
forms = {}
for name, f in spec['forms'].items():
    forms[name] = pdf.make_stream(f['content'].encode(), Type=Name.XObject, Subtype=Name.Form, Name=Name('/' + name),
                                  BBox=Array([0, 0, 300, 300]))
    if f.get('filter'):
        forms[name].Filter = Name.FlateDecode
def resources(drawn):
    return Dictionary(Font=Dictionary(F1=helv), Properties=Dictionary(Off=off),
                      XObject=Dictionary({'/' + k: forms[v] for k, v in drawn.items()}))
# A soft mask among the resources makes mutool draw in a group, which shows white
# text on white a little: only the pages that set a graphics state name them.
for name, f in spec['forms'].items():
    forms[name].Resources = resources(f.get('xobjects', {}))
for p in spec['pages']:
    pdf.add_blank_page(page_size=(300, 300))
    page = pdf.pages[-1].obj
    page.Resources = resources(p.get('xobjects', {}))
    if ' gs ' in p['content']:
        page.Resources.ExtGState = gs
    page.Contents = pdf.make_stream(p['content'].encode())
    if 'annot' in p:
        page.Annots = Array([pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Square,
            Rect=Array([0, 0, 10, 10]), AP=Dictionary(N=forms[p['annot']])))])
pdf.save(sys.argv[1])
)";

struct Built {
  kit::TempDir folder;
  fs::path file;
};

// `spec` is the JSON the builder reads.
std::unique_ptr<Built> build(const std::string& spec) {
  auto built = std::make_unique<Built>();
  built->file = built->folder.path() / "forms.pdf";
  const auto made = kit::run_command({kit::python3(), "-c", kBuilder, built->file.string(), spec});
  EXPECT_EQ(made.exit_code, 0) << made.output;
  return built;
}

Document open(const fs::path& file) {
  auto document = kit::open_session(kit::read_file(file), testing::ops_services());
  EXPECT_TRUE(document.has_value());
  return std::move(*document);
}

// The inventory's forms by the name their dictionary carries.
std::map<std::string, std::uint32_t> form_numbers(const Document& document) {
  WorkBudget budget;
  auto streams = collect_content_streams(document.store(), budget);
  EXPECT_TRUE(streams.has_value());
  std::map<std::string, std::uint32_t> numbers;
  for (const ContentStreamEntry& entry : *streams) {
    if (const auto name = syntax::dict_get_name(entry.dict, "Name"); name && entry.kind == ContentStreamKind::Form)
      numbers[std::string(*name)] = entry.number;
  }
  return numbers;
}

std::string form_names(const std::set<std::uint32_t>& numbers, const std::map<std::string, std::uint32_t>& forms) {
  std::string out;
  for (const auto& [name, number] : forms) {
    if (numbers.contains(number)) out += (out.empty() ? "" : " ") + name;
  }
  return out;
}

// What a user of the plan sees: the forms with content to write, those named as
// keeping hidden text, and the item subtypes of each planned form.
struct Outcome {
  std::string rewritten;
  std::string left;
  std::string planned;  // every plan, with or without content
  std::string items;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "rewritten {" << o.rewritten << "} left {" << o.left << "} planned {" << o.planned << "} items {"
             << o.items << "}";
}

Outcome outcome_of(const FormTextPlan& plan, const std::map<std::string, std::uint32_t>& forms) {
  std::set<std::uint32_t> rewritten;
  std::set<std::uint32_t> planned;
  std::string items;
  for (const FormRewritePlan& form : plan.plans) {
    planned.insert(form.form);
    if (form.content) rewritten.insert(form.form);
    for (const auto& [id, list] : form.findings.items) {
      for (const SanitiseItem& item : list) {
        EXPECT_EQ(item.holder, form.form);
        EXPECT_EQ(item.kind, SanitiseItemKind::HiddenText);
        EXPECT_FALSE(item.object || item.index);
        items += (items.empty() ? "" : " ") + item.subtype.value_or("");
      }
    }
  }
  return Outcome{form_names(rewritten, forms), form_names(plan.left_forms, forms), form_names(planned, forms), items};
}

const char* const kWhiteGhost = "BT /F1 12 Tf 20 200 Td (Seen) Tj ET 1 1 1 rg BT /F1 12 Tf 20 100 Td (Ghost) Tj ET";
const char* const kWhiteCut = "BT /F1 12 Tf 20 100 Td 1 1 1 rg (Ghost ) Tj 0 g (Seen) Tj ET";
const char* const kBlackSeen = "BT /F1 12 Tf 20 200 Td (Seen) Tj ET";

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// One page drawing F with `page`, F holding `content`.
std::string one_form(const std::string& content, const std::string& page, const std::string& more_pages = "") {
  return R"({"forms": {"F": {"content": )" + quoted(content) + R"(}}, "pages": [{"content": )" + quoted(page) +
         R"(, "xobjects": {"F": "F"}})" + more_pages + "]}";
}

std::string many_states(int count) {
  std::string page;
  for (int i = 0; i < count; ++i) page += "q " + std::to_string(i) + " Tc /F Do Q ";
  return one_form("1 1 1 rg BT /F1 12 Tf 20 100 Td (Ghost) Tj ET", page);
}

// A chain of forms nested deeper than a walk may follow, on a page before the one
// that draws F.
std::string too_deep() {
  std::string forms = R"("F": {"content": ")" + std::string(kWhiteGhost) + R"("})";
  for (int i = 0; i < 40; ++i) {
    forms += ", \"N" + std::to_string(i) + "\": {\"content\": \"" + (i < 39 ? "/N Do" : "0 0 1 1 re f") + "\"" +
             (i < 39 ? ", \"xobjects\": {\"N\": \"N" + std::to_string(i + 1) + "\"}" : "") + "}";
  }
  return "{\"forms\": {" + forms +
         R"(}, "pages": [{"content": "/N Do", "xobjects": {"N": "N0"}}, {"content": "/F Do", "xobjects": {"F": "F"}}]})";
}

TEST(FormTextPlanTest, FormsArePlannedOnlyWhereEveryPlaceThatDrawsThemHidesTheSameText) {
  struct Case {
    const char* name;
    std::string spec;
    Outcome expected;
  };
  const std::string second_page_tiny = R"(, {"content": "q 0.02 0 0 0.02 0 0 cm /F Do Q", "xobjects": {"F": "F"}})";
  const Case cases[] = {
      {"white text on an empty area, drawn once", one_form(kWhiteGhost, "/F Do"), {"F", "", "F", "low-contrast"}},
      {"the same under a soft mask", one_form(kWhiteGhost, "/Soft gs /F Do"), {"", "", "", ""}},
      {"the same under Multiply", one_form(kWhiteGhost, "/Mul gs /F Do"), {"", "", "", ""}},
      {"tiny on one of two pages only", one_form(kBlackSeen, "/F Do", second_page_tiny), {"", "F", "F", ""}},
      {"also an annotation's appearance",
       R"({"forms": {"F": {"content": ")" + std::string(kWhiteGhost) +
           R"("}}, "pages": [{"content": "/F Do", "xobjects": {"F": "F"}, "annot": "F"}]})",
       {"", "F", "", ""}},
      {"white glyphs cut, drawn twice in one state", one_form(kWhiteCut, "/F Do q 1 0 0 1 0 -50 cm /F Do Q"),
       {"F", "", "F", "low-contrast"}},
      {"white glyphs cut, drawn with two character spacings",
       one_form(kWhiteCut, "/F Do q 3 Tc 1 0 0 1 0 -50 cm /F Do Q"),
       {"", "F", "F", "low-contrast"}},
      {"a text object met in 64 text states", many_states(64), {"F", "", "F", "low-contrast"}},
      {"a text object met in 65 text states", many_states(65), {"", "F", "F", ""}},
      {"text off the page", one_form(kBlackSeen, "q 1 0 0 1 -1000 0 cm /F Do Q"), {"", "", "F", ""}},
      {"no hidden text", one_form(kBlackSeen, "/F Do"), {"", "", "", ""}},
      {"an undecodable form",
       R"({"forms": {"F": {"content": "not flate", "filter": 1}}, "pages": [{"content": "/F Do", "xobjects": {"F": "F"}}]})",
       {"", "", "", ""}},
      {"a page whose text cannot be examined before the page drawing the form", too_deep(), {"", "", "", ""}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const auto built = build(row.spec);
    const Document document = open(built->file);
    WorkBudget budget;
    text::FontCache fonts;
    const auto plan = plan_form_text_removal(document, budget, fonts);
    ASSERT_TRUE(plan.has_value()) << plan.error().message();
    EXPECT_EQ(outcome_of(*plan, form_numbers(document)), row.expected);

    // What the page finder's walks record serves in place of the planner's own walks:
    // the same plan for the same work.
    auto options = sanitise_options(document.store());
    auto tree = sanitise_page_list(document.store());
    ASSERT_TRUE(options && tree);
    FormPageRecords records;
    WorkBudget finding;
    UnreadableContentCache unreadable;
    for (std::size_t index = 0; index < tree->pages.size(); ++index) {
      FormPageRecord record;
      const auto found = find_hidden_content(document, *tree, index, *options, finding, unreadable, &record);
      ASSERT_TRUE(found.has_value()) << found.error().message();
      if (found->plan) records.emplace(index, std::move(record));
    }
    WorkBudget recorded;
    const auto from_records = plan_form_text_removal(document, recorded, fonts, &records);
    ASSERT_TRUE(from_records.has_value()) << from_records.error().message();
    EXPECT_EQ(outcome_of(*from_records, form_numbers(document)), row.expected);
    EXPECT_EQ(recorded.remaining(), budget.remaining());
  }
}


// The pdftotext words of a file.
std::multiset<std::string> words_of(const fs::path& file) {
  const auto text = kit::run_command({"pdftotext", file.string(), "-"});
  std::multiset<std::string> words;
  std::istringstream in(text.output);
  for (std::string word; in >> word;) words.insert(word);
  return words;
}

std::multiset<std::string> without(std::multiset<std::string> words, const std::vector<std::string>& gone) {
  for (const std::string& word : gone) {
    if (const auto at = words.find(word); at != words.end()) words.erase(at);
  }
  return words;
}

fs::path save_to(Document& document, const fs::path& folder, const std::string& name) {
  std::string saved;
  EXPECT_TRUE(save::full_rewrite(save::FullRewriteRequest{document.store(), {}, {}, {}, save::SaveOptions{}}, saved)
                  .has_value());
  const fs::path out = folder / name;
  kit::write_file(out, saved);
  EXPECT_EQ(kit::run_command({"qpdf", "--check", out.string()}).exit_code, 0);
  return out;
}

// Every page of `pages`, or every page of the file when it is empty.
void expect_same_pixels(const fs::path& before, const fs::path& after, std::vector<int> pages = {}) {
  if (pages.empty()) {
    for (int page = 1; page <= kit::qpdf_page_count(before); ++page) pages.push_back(page);
  }
  for (const kit::Renderer renderer : {kit::Renderer::Pdftoppm, kit::Renderer::Mutool}) {
    for (const int page : pages) {
      const auto drawn_before = kit::render_page(renderer, before, page);
      const auto drawn_after = kit::render_page(renderer, after, page);
      ASSERT_TRUE(drawn_before && drawn_after) << page;
      EXPECT_EQ(kit::changed_pixels_outside(*drawn_before, *drawn_after, {}), 0u) << page;
    }
  }
}

struct Stage {
  std::expected<std::set<std::uint32_t>, OpError> written;
  SanitiseReport report;
  ContentRewriteContext context;
};

Stage scrub_forms(Document& document, std::uint64_t units = WorkBudget::kPerOperation) {
  Stage stage{std::set<std::uint32_t>{}, {}, {}};
  WorkBudget budget(units);
  text::FontCache fonts;
  stage.written = scrub_hidden_form_text(document, stage.report, stage.context, budget, fonts);
  return stage;
}

// Written back and saved whole, a page loses exactly the white word, whether the form
// lost a whole text object or glyphs of one, and looks as it did.
TEST(FormTextRewriteTest, APageLosesExactlyTheWhiteWordOfItsFormAndLooksAsItDid) {
  for (const std::string& spec :
       {one_form(kWhiteGhost, "/F Do"), one_form(kWhiteCut, "/F Do q 1 0 0 1 0 -50 cm /F Do Q")}) {
    SCOPED_TRACE(spec);
    const auto built = build(spec);
    Document document = open(built->file);
    const std::uint32_t form = form_numbers(document).at("F");
    Stage stage = scrub_forms(document);
    ASSERT_TRUE(stage.written.has_value()) << stage.written.error().message();
    EXPECT_EQ(*stage.written, (std::set{form}));
    EXPECT_EQ(stage.report.hidden_content,
              (std::vector{SanitiseItem{SanitiseItemKind::HiddenText, std::nullopt, form, std::nullopt,
                                        "low-contrast", std::nullopt}}));
    const fs::path out = save_to(document, built->folder.path(), "scrubbed.pdf");
    const std::multiset<std::string> before = words_of(built->file);
    const auto ghosts = static_cast<std::size_t>(before.count("Ghost"));
    ASSERT_GE(ghosts, 1u);
    EXPECT_EQ(words_of(out), without(before, std::vector<std::string>(ghosts, "Ghost")));
    expect_same_pixels(built->file, out);
  }
}

TEST(FormTextRewriteTest, CountsBudgetsAndSkippedForms) {
  const auto built = build(one_form(kWhiteGhost, "/F Do"));
  const Document document = open(built->file);
  const std::uint32_t form = form_numbers(document).at("F");
  text::FontCache fonts;
  WorkBudget full;
  ASSERT_EQ(count_form_text_removals(document, {}, full, fonts), 1u);
  WorkBudget skipping;
  EXPECT_EQ(count_form_text_removals(document, {form}, skipping, fonts), 0u);

  // The last units are those of the pass that checks the rewrite.
  const std::uint64_t spent = WorkBudget::kPerOperation - full.remaining();
  WorkBudget short_by_one(spent - 1);
  const auto failed = plan_form_text_removal(document, short_by_one, fonts);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), OpError::Kind::SanitiseLimit);
  WorkBudget exact(spent);
  EXPECT_TRUE(plan_form_text_removal(document, exact, fonts).has_value());
}

// Outer draws tiny black text where Inner then shows white text: only once the tiny
// text is gone is the white text on an empty area, so Inner is reached in the second
// cycle. Outer also holds a square in a layer that is off, which only a new scan of
// the streams that draw a rewritten form takes out.
TEST(FormTextRewriteTest, FormsDrawnByFormsAreReachedInALaterCycleAndTheirDrawersScannedAgain) {
  const std::string spec = R"({"forms": {
      "Outer": {"content": "BT /F1 0.5 Tf 20 100 Td (Tinycover) Tj ET /In Do /OC /Off BDC 0 0 5 5 re f EMC",
                "xobjects": {"In": "Inner"}},
      "Inner": {"content": "1 1 1 rg BT /F1 12 Tf 20 100 Td (Ghost) Tj ET"}},
    "pages": [{"content": "/Out Do BT /F1 12 Tf 20 250 Td (Seen) Tj ET", "xobjects": {"Out": "Outer"}}]})";
  const auto built = build(spec);
  Document document = open(built->file);
  const auto forms = form_numbers(document);
  const std::uint32_t outer = forms.at("Outer");
  const std::uint32_t inner = forms.at("Inner");
  {
    WorkBudget budget;
    text::FontCache fonts;
    const auto first = plan_form_text_removal(document, budget, fonts);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(outcome_of(*first, forms), (Outcome{"Outer", "", "Outer", "tiny"})) << "the first cycle";
  }
  Stage stage = scrub_forms(document);
  ASSERT_TRUE(stage.written.has_value()) << stage.written.error().message();
  EXPECT_EQ(*stage.written, (std::set{outer, inner}));
  const auto hidden_text = [](std::uint32_t holder, const char* subtype) {
    return SanitiseItem{SanitiseItemKind::HiddenText, std::nullopt, holder, std::nullopt, subtype, std::nullopt};
  };
  EXPECT_EQ(stage.report.hidden_content, (std::vector{hidden_text(outer, "tiny"), hidden_text(inner, "low-contrast")}));

  auto options = sanitise_options(document.store());
  ASSERT_TRUE(options.has_value());
  WorkBudget budget;
  ASSERT_TRUE(rescrub_content_streams(document, *options, {inner}, stage.report, stage.context, budget).has_value());
  EXPECT_EQ(options->tracked_xobjects, (std::set{outer, inner}));
  ASSERT_EQ(stage.report.hidden_content.size(), 3u);
  EXPECT_EQ(stage.report.hidden_content[2],
            (SanitiseItem{SanitiseItemKind::LayerContent, std::nullopt, outer, std::nullopt, "path", std::nullopt}));

  const fs::path out = save_to(document, built->folder.path(), "scrubbed.pdf");
  EXPECT_EQ(words_of(out), (std::multiset<std::string>{"Seen"}));
  // The tiny text left its few pixels; nothing else may change.
  for (const kit::Renderer renderer : {kit::Renderer::Pdftoppm, kit::Renderer::Mutool}) {
    const auto before = kit::render_page(renderer, built->file, 1);
    const auto after = kit::render_page(renderer, out, 1);
    ASSERT_TRUE(before && after);
    EXPECT_EQ(kit::changed_pixels_outside(*before, *after, {kit::PixelRect{18, 300 - 104, 60, 300 - 98}}), 0u);
  }
}

// Writes into up to `limit` forms that pages of a real manual draw a word in white
// at the corner of the form's box, in a Helvetica of its own; prints the pages that
// draw a changed form.
constexpr const char* kGhostWriter = R"(
import sys, json, pikepdf
from pikepdf import Name, Dictionary, Array
pdf = pikepdf.open(sys.argv[1])
helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica, Encoding=Name.WinAnsiEncoding))
drawn = {}
for number, page in enumerate(pdf.pages, 1):
    xobjects = page.obj.get('/Resources', {}).get('/XObject', {})
    names = set()
    for operands, operator in pikepdf.parse_content_stream(page.obj):
        if str(operator) == 'Do' and operands:
            names.add(str(operands[0]))
    for name in names:
        form = xobjects.get(name)
        if form is None or not form.is_indirect or form.get('/Subtype') != '/Form':
            continue
        drawn.setdefault(form.objgen, (form, set()))[1].add(number)
pages = set()
changed = 0
for objgen, (form, on) in sorted(drawn.items()):
    if changed == int(sys.argv[3]):
        break
    box = [float(v) for v in form.BBox]
    resources = form.get('/Resources')
    if resources is None:
        continue
    fonts = resources.get('/Font')
    if fonts is None:
        resources.Font = Dictionary()
        fonts = resources.Font
    fonts.FGhost = helv
    x, y = min(box[0], box[2]) + 1, min(box[1], box[3]) + 1
    form.write(form.read_bytes() + b'\nq 1 1 1 rg BT /FGhost 4 Tf %.2f %.2f Td (Ghostword) Tj ET Q\n' % (x, y))
    pages |= on
    changed += 1
pdf.save(sys.argv[2])
print(json.dumps(sorted(pages)))
)";

// Manuals whose pages draw forms hold no hidden text in them, so nothing is planned.
// With white words written into their forms, the forms are rewritten without them and
// the pages read and look as they did but for those words.
TEST(FormTextCorpusTest, FormsOfRealManualsLoseOnlyTheWhiteWordsWrittenIntoThem) {
  for (const char* name : {"asymptote.pdf", "auto-multiple-choice.en.pdf"}) {
    SCOPED_TRACE(name);
    const fs::path manual = kit::corpus_file(name);
    {
      Document document = open(manual);
      text::FontCache fonts;
      WorkBudget budget;
      const auto plan = plan_form_text_removal(document, budget, fonts);
      ASSERT_TRUE(plan.has_value()) << plan.error().message();
      EXPECT_TRUE(plan->plans.empty() && plan->left_forms.empty());
    }
    const kit::TempDir folder;
    const fs::path fixture = folder.path() / "ghosts.pdf";
    const auto made = kit::run_command({kit::python3(), "-c", kGhostWriter, manual.string(), fixture.string(), "8"});
    ASSERT_EQ(made.exit_code, 0) << made.output;
    std::vector<int> pages;
    std::istringstream listed(made.output);
    for (char c = 0; listed >> c && c != ']';) {
      if (int page = 0; listed >> page) pages.push_back(page);
    }
    ASSERT_FALSE(pages.empty());

    Document document = open(fixture);
    text::FontCache fonts;
    WorkBudget budget;
    const auto plan = plan_form_text_removal(document, budget, fonts);
    ASSERT_TRUE(plan.has_value()) << plan.error().message();
    std::set<std::uint32_t> planned;
    for (const FormRewritePlan& form : plan->plans) planned.insert(form.form);
    ASSERT_FALSE(planned.empty());
    WorkBudget counting;
    EXPECT_EQ(count_form_text_removals(document, planned, counting, fonts), 0u);

    Stage stage = scrub_forms(document);
    ASSERT_TRUE(stage.written.has_value()) << stage.written.error().message();
    ASSERT_FALSE(stage.written->empty());
    for (const SanitiseItem& item : stage.report.hidden_content) {
      EXPECT_EQ(item.kind, SanitiseItemKind::HiddenText);
      EXPECT_TRUE(item.holder && stage.written->contains(*item.holder));
    }
    const fs::path out = save_to(document, folder.path(), "scrubbed.pdf");
    const std::multiset<std::string> before = words_of(fixture);
    const std::multiset<std::string> after = words_of(out);
    std::multiset<std::string> removed;
    std::ranges::set_difference(before, after, std::inserter(removed, removed.end()));
    EXPECT_FALSE(removed.empty());
    EXPECT_EQ(removed.count("Ghostword"), removed.size()) << "only the white words go";
    EXPECT_TRUE(std::ranges::includes(before, after));
    // Only the forms were written: the pages that draw none of them cannot change.
    expect_same_pixels(fixture, out, pages);
  }
}

}  // namespace
}  // namespace osmirapdf::ops::form_text_test
