// What the trailer still reaches, which hidden layers go and which stay, the pruned
// optional-content properties, and the layer state of every content operation, on
// small documents that hold each case.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/content/write/page_edit.hpp"
#include "osmirapdf/content/write/scrub.hpp"
#include "osmirapdf/content/write_back.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/save/full_rewrite.hpp"
#include "osmirapdf/testing/render_check.hpp"
#include "osmirapdf/testing/saved_file.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/sources.hpp"

#include "osmirapdf/content/load.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/ops/sanitise/hidden/oc_states.hpp"
#include "osmirapdf/ops/sanitise/layers.hpp"
#include "osmirapdf/ops/sanitise/reachable.hpp"
#include "osmirapdf/testing/objects.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops::layers_test {
namespace {

using testing::object_text;
namespace fs = std::filesystem;
namespace kit = ::osmirapdf::testing;
using Json = nlohmann::json;

// The file is read whole into memory and opened on the cos layer alone, with no session or ops
// services as document_of has. The store takes the reader over by move, so the caller owns the one
// object that keeps the data readable.
cos::ObjectStore open_file_store(const fs::path& file) {
  auto reader = cos::open_reader(kit::memory_source(kit::read_file(file)), cos::OpenOptions{});
  EXPECT_TRUE(reader.has_value()) << file;
  return cos::ObjectStore(std::move(*reader));
}

// Turns a map of object numbers and bodies into an opened session. Numbers may have gaps, as
// kLayers has at 4. A trailer passed in replaces the default /Root entry, so it must name the
// catalog itself and start with a space, because it is appended straight after the /Size number.
Document document_of(const std::map<std::uint32_t, std::string>& objects, const std::string& trailer = "") {
  ::osmirapdf::testing::PdfFixture pdf;
  // /Size must be one more than the highest object number, and 1 already covers the free entry for
  // object 0. With kLayers the highest number is 13, so the table is written with /Size 14.
  std::uint32_t size = 1;
  for (const auto& [number, body] : objects) {
    pdf.object(number, body);
    size = std::max(size, number + 1);
  }
  pdf.table("/Size " + std::to_string(size) + (trailer.empty() ? " /Root 1 0 R" : trailer));
  auto document = ::osmirapdf::testing::open_session(pdf.bytes(), testing::ops_services());
  EXPECT_TRUE(document.has_value());
  return std::move(*document);
}

// Group 5 is off and only the properties name it; 6 is off and a page's marked
// content uses it; 7 is on and unused.
const std::map<std::uint32_t, std::string> kLayers{
    {1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R 6 0 R 7 0 R] /D << /OFF [5 0 R 6 0 R]"
        " /Order [(Layers) 5 0 R [(Nested) 6 0 R] 8 0 R] /RBGroups [[5 0 R] [6 0 R 7 0 R]] /Locked [5 0 R]"
        " /AS [<< /Event /View /OCGs [5 0 R 6 0 R] >> 9 0 R (no usage)] >> /Configs [10 0 R 11 0 R] >>"
        " /Missing 99 0 R >>"},
    {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
    {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /Properties << /L1 6 0 R >> >> >>"},
    {5, "<< /Type /OCG /Name (off, unused) >>"},
    {6, "<< /Type /OCG /Name (off, used) >>"},
    {7, "<< /Type /OCG /Name (on) >>"},
    {8, "[(Own) 5 0 R]"},
    {9, "<< /Event /Print /OCGs 12 0 R >>"},
    {10, "<< /OFF [5 0 R] >>"},
    {11, "(not a configuration)"},
    {12, "[5 0 R 7 0 R]"},
    {13, "<< /Only 5 0 R >>"},
};

// Object 13 is named by nothing but /XRefStm in this trailer, so its absence from the first set
// proves that the entry is skipped. The two walks over the same store differ in whether the
// catalog's /OCProperties is followed.
TEST(ReachableObjectsTest, WalksFromTheTrailerOnceAndCanLeaveOutACatalogEntry) {
  Document document = document_of(kLayers, " /Root 1 0 R /XRefStm 13 0 R");
  WorkBudget budget;
  const auto all = reachable_objects(document.store(), budget);
  ASSERT_TRUE(all.has_value());
  // Objects 8 to 12 come in through the properties: 8 from /Order, 9 from /AS, 10 and 11 from
  // /Configs, and 12 through the /OCGs of 9. Number 99 has no object behind it but still counts as
  // reached, because the catalog names it.
  EXPECT_EQ(*all, (std::set<std::uint32_t>{1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 99}))
      << "the page's Parent cycle is walked once, a missing object is reached, XRefStm starts nothing";
  const auto used = reachable_objects(document.store(), budget, "OCProperties");
  ASSERT_TRUE(used.has_value());
  // With the properties left out, 5 and 7 drop away along with the lists 8 to 12. Group 6 stays
  // because the page's resources name it as /L1, and this difference is what tells a used layer
  // from an unused one.
  EXPECT_EQ(*used, (std::set<std::uint32_t>{1, 2, 3, 6, 99}));

  // Here the catalog is written inside the trailer and has no object number. Group 5 is named by
  // nothing but the properties and is still expected, so the name to leave out takes effect on a
  // catalog that is an object of its own.
  Document direct = document_of({{2, "<< /Type /Pages /Kids [] /Count 0 >>"}, {5, "<< /Type /OCG >>"}},
                                " /Root << /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R] >> >>");
  const auto walked = reachable_objects(direct.store(), budget, "OCProperties");
  ASSERT_TRUE(walked.has_value());
  EXPECT_EQ(*walked, (std::set<std::uint32_t>{2, 5})) << "a direct catalog is walked whole";

  // Three units cannot pay for a walk that reaches twelve numbers. The result is an error and not
  // a partial set, since a caller would take a number that is merely absent for an unreachable
  // object.
  WorkBudget small(3);
  const auto refused = reachable_objects(document.store(), small);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code(), "sanitise-limit");
}

TEST(LayerPruningTest, OffGroupsNothingUsesGoFromEveryListAndTheUsedOnesAreKept) {
  Document document = document_of(kLayers);
  WorkBudget budget;
  const auto pruning = decide_layer_pruning(document.store(), budget);
  ASSERT_TRUE(pruning.has_value());
  // The first set is what to remove, the second what is off but still in use. Group 5 is off and
  // named by the properties alone; 6 is off, and being named in the page's /Properties is enough
  // although the page has no content stream. Group 7 is on, so it is in neither set even though
  // nothing uses it.
  EXPECT_EQ(*pruning, (LayerPruning{{5}, {6}})) << "a visible group is never reported kept";

  // The text of these four is taken before the pruning so that it can be compared afterwards: 8 is
  // part of /Order, 9 an /AS entry, 10 a configuration and 12 the group list of 9. Other places in
  // a document could share such objects.
  std::vector<std::string> lists;
  for (const std::uint32_t held : {8u, 9u, 10u, 12u}) lists.push_back(object_text(document, held));
  // The decision above only reads, while the pruning below writes to the store, so a step is
  // opened in between. The abort at the end of the test closes it again.
  ASSERT_TRUE(begin(document, std::nullopt, TagMark::Ordinary).has_value());
  ASSERT_TRUE(prune_oc_properties(document.store(), pruning->removed, budget).has_value());
  // What an emptied list turns into depends on where it stands. /Locked stays as [], but the radio
  // group [5 0 R] goes, and so does object 8, which would keep nothing but its label (Own). The
  // /AS string is dropped because it is no dictionary, whereas 11 0 R in /Configs keeps its
  // reference. Entry 9 becomes a direct dictionary whose list has shrunk from [5 0 R 7 0 R] to [7
  // 0 R].
  EXPECT_EQ(object_text(document, 1),
            "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [6 0 R 7 0 R] /D << /OFF [6 0 R] /Order "
            "[(Layers) [(Nested) 6 0 R]] /RBGroups [[6 0 R 7 0 R]] /Locked [] /AS [<< /Event /View /OCGs [6 0 R] "
            ">> << /Event /Print /OCGs [7 0 R] >>] >> /Configs [<< /OFF [] >> 11 0 R] >> /Missing 99 0 R >>");
  std::vector<std::string> after;
  for (const std::uint32_t held : {8u, 9u, 10u, 12u}) after.push_back(object_text(document, held));
  EXPECT_EQ(after, lists) << "lists held in objects of their own are replaced by direct copies, not changed";
  SanitiseReport report;
  // Both outcomes go into one report: group 5 as a removed item carrying its object number, group
  // 6 as a kept entry with a count of 1. Group 7 leaves no trace in either list.
  push_ocg_items(report.hidden_content, pruning->removed);
  push_layers_in_use(report.hidden_kept, pruning->in_use);
  EXPECT_EQ(report.hidden_content,
            (std::vector{SanitiseItem{SanitiseItemKind::OptionalContentGroup, 5, {}, {}, {}, {}}}));
  EXPECT_EQ(report.hidden_kept, (std::vector{HiddenKept{HiddenKeptKind::LayerInUse, 6, {}, 1}}));
  ASSERT_TRUE(abort(document).has_value());
}

TEST(LayerPruningTest, EdgesOfTheLists) {
  WorkBudget budget;
  // The properties are the number 42 and no step has been begun, so this passes because an empty
  // set returns before either matters. The journal check shows that nothing was written.
  Document untouched = document_of({{1, "<< /Type /Catalog /Pages 2 0 R /OCProperties 42 >>"},
                                    {2, "<< /Type /Pages /Kids [] /Count 0 >>"}});
  ASSERT_TRUE(prune_oc_properties(untouched.store(), {}, budget).has_value());
  EXPECT_TRUE(untouched.store().journal().empty()) << "nothing is read for an empty set";

  // The one group listed is also the one removed, so /OCProperties disappears from the catalog as
  // a whole. The /D that points at an array does not get in the way.
  Document every = document_of({{1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R] /D 6 0 R >> >>"},
                                {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
                                {5, "<< /Type /OCG >>"},
                                {6, "[(a D that is no dictionary)]"}});
  ASSERT_TRUE(begin(every, std::nullopt, TagMark::Ordinary).has_value());
  ASSERT_TRUE(prune_oc_properties(every.store(), {5}, budget).has_value());
  EXPECT_EQ(object_text(every, 1), "<< /Type /Catalog /Pages 2 0 R >>") << "no group left, no properties";
  EXPECT_NE(object_text(every, 5), "none") << "the group's object stays for the rewrite";
  ASSERT_TRUE(abort(every).has_value());

  // Object 6 is an array, so there is no configuration to prune. The reference itself comes back
  // instead of a direct copy of what it points to.
  const syntax::Object config = ::osmirapdf::testing::parse("6 0 R");
  const auto kept = prune_oc_config(every.store(), config, {5}, budget);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(*kept, config) << "a configuration that is no dictionary keeps its reference";

  // The loop wraps the reference in 66 arrays, one inside the other, and the filter starts
  // counting at depth 0. Nesting this deep is refused with the same code as a spent budget, so
  // callers handle both in one way.
  std::string nested = "5 0 R";
  for (int level = 0; level < 66; ++level) nested = "[" + nested + "]";
  const syntax::Object deep = ::osmirapdf::testing::parse(nested);
  const auto refused = filter_ocg_array(every.store(), *deep.as_array(), {5}, budget, 0);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code(), "sanitise-limit");

  std::string groups;
  // The references run from 100 to 20099, and removing 100 leaves 19,999. A budget of a single
  // unit would fail at once if the cost grew with the length of the list.
  for (int group = 0; group < 20'000; ++group) groups += std::to_string(group + 100) + " 0 R ";
  const syntax::Object many = ::osmirapdf::testing::parse("[" + groups + "]");
  WorkBudget one(1);
  const auto filtered = filter_ocg_array(every.store(), *many.as_array(), {100}, one, 0);
  ASSERT_TRUE(filtered.has_value()) << "one unit for the array, not one per group";
  EXPECT_EQ(filtered->size(), 19'999u);
}

// A page whose content opens a sequence in an off layer holding another, an inline
// membership, a name the properties lack, and draws an image whose own layer is off
// inside a visible sequence.
TEST(LayerStatesTest, EveryOperationGetsTheStateOfItsSequencesAndXObjects) {
  // Group 5 is off and 6 is on. Image 7 carries /OC 5 0 R in its own dictionary and image 8
  // carries none, so the two separate an image's own layer from the sequence it is drawn in.
  Document document = document_of({
      {1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R 6 0 R] /D << /OFF [5 0 R] >> >> >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /Properties << /L0 5 0 R /L1 6 0 R >>"
          " /XObject << /Im 7 0 R /Plain 8 0 R >> >> >>"},
      {5, "<< /Type /OCG /Name (off) >>"},
      {6, "<< /Type /OCG /Name (on) >>"},
      {7, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8"
          " /OC 5 0 R /Length 1 >>\nstream\nx\nendstream"},
      {8, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8"
          " /Length 1 >>\nstream\nx\nendstream"},
  });
  // The ranges at the right are operation indexes, and closing operators count too. The first line
  // is BDC, BMC, re, f, EMC, EMC, hence 0 to 5. The expected states below line up with these
  // indexes one by one.
  const std::string text =
      "/OC /L0 BDC /Span BMC 0 0 1 1 re f EMC EMC "   // 0-5
      "/OC << /Type /OCMD >> BDC 0 0 1 1 re f EMC "   // 6-9
      "/OC /Nowhere BDC 0 0 1 1 re f EMC "            // 10-13
      "/OC /L1 BDC /Im Do /Plain Do EMC";             // 14-17
  const content::DecodedStream streams[] = {content::DecodedStream{0, std::nullopt, text}};
  const auto parsed = content::parse_content(records::ElementId{}, streams, cos::Limits{});
  ASSERT_TRUE(parsed.has_value());
  auto options = sanitise_options(document.store());
  ASSERT_TRUE(options.has_value());
  // These are the same entries as in page 3, parsed apart from it. The state functions look names
  // up in the resources handed to them, so the test needs no page load.
  const syntax::Object resources = ::osmirapdf::testing::parse(
      "<< /Properties << /L0 5 0 R /L1 6 0 R >> /XObject << /Im 7 0 R /Plain 8 0 R >> >>");
  WorkBudget budget;
  const auto states = marked_content_oc_states(document.store(), *parsed, &resources, *options, budget, false);
  ASSERT_TRUE(states.has_value());
  using enum OcState;
  // The /Span sequence names no layer and is Hidden because it lies inside /L0. An EMC takes the
  // state of the sequence it closes. A membership without groups and a name missing from the
  // resources both give Undecided, not Visible, so that a caller does not delete on a guess.
  // Operation 15 draws an image whose own layer is off, yet reads Visible here, since this vector
  // follows sequences alone.
  EXPECT_EQ(states->ops, (std::vector{Hidden, Hidden, Hidden, Hidden, Hidden, Hidden, Undecided, Undecided, Undecided,
                                      Undecided, Undecided, Undecided, Undecided, Undecided, Visible, Visible,
                                      Visible, Visible}));
  // One state for each sequence in the order they open: /L0, the /Span inside it, the inline
  // membership, /Nowhere and /L1. Sequences are counted here and not operations, so the five
  // entries stand for eighteen operations.
  EXPECT_EQ(states->sequences, (std::vector{Hidden, Hidden, Undecided, Undecided, Visible}));
  // The index is one past the drawing operation: 16 asks about operation 15, which is /Im Do. The
  // page loop in without_hidden_layers passes op + 1 for the same reason.
  const auto hidden_image = xobject_oc_state(document.store(), parsed->ops, 16, &resources, *options, budget);
  ASSERT_TRUE(hidden_image.has_value() && hidden_image->has_value());
  EXPECT_EQ((*hidden_image)->state, Hidden) << "its own layer is off inside a visible sequence";
  EXPECT_EQ((*hidden_image)->object, 7u);
  const auto plain = xobject_oc_state(document.store(), parsed->ops, 17, &resources, *options, budget);
  ASSERT_TRUE(plain.has_value() && plain->has_value());
  EXPECT_EQ((*plain)->state, Visible);
  // At index 0 no operation comes before, so there is no XObject to judge. This is a success
  // without a value, which callers must tell apart from an error.
  const auto none = xobject_oc_state(document.store(), parsed->ops, 0, &resources, *options, budget);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  // The cache lives in the options and outlasts the calls above. Groups 5 and 6 were met several
  // times, through sequences and through the image, but leave one entry each.
  EXPECT_EQ(options->oc_cache.size(), 2u) << "each group judged once";

  WorkBudget empty(0);
  const auto charged = marked_content_oc_states(document.store(), *parsed, &resources, *options, empty, true);
  ASSERT_FALSE(charged.has_value());
  EXPECT_EQ(charged.error().code(), "sanitise-limit");

  std::vector<std::string> fonts;
  // The second Tf has a number where the font name belongs and adds nothing to the list. The names
  // that remain keep the order in which the content sets them.
  const content::DecodedStream fonts_stream[] = {content::DecodedStream{0, std::nullopt, "/F1 9 Tf 12 3 Tf /F2 1 Tf"}};
  const auto font_ops = content::parse_content(records::ElementId{}, fonts_stream, cos::Limits{});
  ASSERT_TRUE(font_ops.has_value());
  collect_tf_font_names(fonts, font_ops->ops);
  EXPECT_EQ(fonts, (std::vector<std::string>{"F1", "F2"}));
}

// qpdf keeps exactly what the trailer reaches when it writes a file again.
TEST(ReachableObjectsTest, RealDocumentsReachWhatQpdfKeeps) {
  for (const fs::path& file : kit::corpus_files()) {
    SCOPED_TRACE(file.filename().string());
    // qpdf exits with a nonzero code for warnings as well as errors. It would repair such a file
    // while copying, and the copy would then no longer show what the original's trailer reaches.
    if (kit::cached_command({"qpdf", "--check", file.string()}).exit_code != 0) continue;
    // Without object streams each object gets a line of its own marked uncompressed. Otherwise
    // many would be listed as compressed, and the pattern below would miss them.
    const auto copy = kit::qpdf_copy(file, {"--object-streams=disable"});
    ASSERT_FALSE(copy.path.empty());
    const auto xref = kit::cached_command({"qpdf", "--show-xref", copy.path.string()});
    const std::regex in_use(R"(^\d+/\d+: uncompressed)");
    std::size_t kept = 0;
    std::istringstream lines(xref.output);
    for (std::string line; std::getline(lines, line);) kept += std::regex_search(line, in_use) ? 1 : 0;
    // The walk runs on the original file, while the count above comes from qpdf's copy. Numbers
    // cannot be compared because qpdf renumbers what it writes, so the test compares how many
    // objects there are.
    cos::ObjectStore store = open_file_store(file);
    WorkBudget budget;
    const auto reached = reachable_objects(store, budget);
    ASSERT_TRUE(reached.has_value());
    // qpdf writes stream lengths directly and drops references to nothing.
    std::size_t written = 0;
    for (const std::uint32_t number : *reached) {
      const auto object = store.load_base_object(number);
      ASSERT_TRUE(object.has_value());
      // Leaving these out brings our count down to qpdf's. If a stream's /Length points to an
      // object holding 120, that object is reached here, but the copy has the 120 inside the
      // stream dictionary and no object for it.
      if (*object != nullptr && !(*object)->is_null() && !(*object)->is_integer()) ++written;
    }
    EXPECT_EQ(written, kept);
  }
}

// Twenty groups, the base state off: without the properties only what something else
// names is reached, as a pikepdf walk that skips them finds.
TEST(ReachableObjectsTest, LayersOfARealDocumentThatOnlyThePropertiesName) {
  const fs::path file = "/usr/share/doc/texlive-doc/latex/microtype/microtype.pdf";
  // An independent walk with the same rules as reachable_objects: it starts from the trailer's
  // values without /Prev and /XRefStm, visits an indirect object once, and skips /OCProperties on
  // the catalog alone. The groups are read separately from the properties, so unused ones are
  // listed as well.
  const auto walked = kit::cached_command(
      {kit::python3(), "-c",
       "import sys, json, pikepdf\n"
       "pdf = pikepdf.open(sys.argv[1])\n"
       "root = pdf.trailer.Root.objgen\n"
       "seen, stack = set(), [v for k, v in pdf.trailer.items() if k not in ('/Prev', '/XRefStm', '/Size', '/ID')]\n"
       "while stack:\n"
       "    o = stack.pop()\n"
       "    if isinstance(o, pikepdf.Object) and o.is_indirect:\n"
       "        if o.objgen[0] in seen: continue\n"
       "        seen.add(o.objgen[0])\n"
       "    if isinstance(o, (pikepdf.Dictionary, pikepdf.Stream)):\n"
       "        skip = o.is_indirect and o.objgen == root\n"
       "        stack.extend(o.get(k) for k in o.keys() if not (skip and k == '/OCProperties'))\n"
       "    elif isinstance(o, pikepdf.Array): stack.extend(o)\n"
       "groups = [g.objgen[0] for g in pdf.Root.OCProperties.OCGs]\n"
       "print(json.dumps({'groups': sorted(groups), 'used': sorted(g for g in groups if g in seen)}))\n",
       file.string()});
  ASSERT_EQ(walked.exit_code, 0) << walked.output;
  const Json expected = Json::parse(walked.output);
  // This pins the document down. With an empty or different list of groups, the comparisons below
  // could pass without showing anything.
  ASSERT_EQ(expected.at("groups").size(), 20u);
  cos::ObjectStore store = open_file_store(file);
  WorkBudget budget;
  const auto reached = reachable_objects(store, budget, "OCProperties");
  ASSERT_TRUE(reached.has_value());
  std::vector<std::uint32_t> used;
  // The script's groups are sorted and this loop keeps their order, so the result can be compared
  // with the sorted used list directly.
  for (const std::uint32_t group : expected.at("groups").get<std::vector<std::uint32_t>>())
    if (reached->contains(group)) used.push_back(group);
  EXPECT_EQ(Json(used), expected.at("used"));
  const auto pruning = decide_layer_pruning(store, budget);
  ASSERT_TRUE(pruning.has_value());
  // The decision has to agree with the walk in both directions: a group to be removed must not be
  // reached without the properties, and one reported in use must be.
  for (const std::uint32_t group : pruning->removed) EXPECT_FALSE(reached->contains(group)) << group;
  for (const std::uint32_t group : pruning->in_use) EXPECT_TRUE(reached->contains(group)) << group;
}

// Every page object whose operations the states call hidden, and every XObject drawn
// in a hidden layer, taken out of the pages; the file written whole.
std::string without_hidden_layers(const fs::path& file) {
  cos::ObjectStore store = open_file_store(file);
  auto options = sanitise_options(store);
  EXPECT_TRUE(options.has_value());
  auto tree = model::read_page_tree(store.reader());
  EXPECT_TRUE(tree.has_value());
  WorkBudget budget;
  std::size_t deleted = 0;
  // Pages are handled one at a time with the same options, so what was learned about a group on
  // one page serves the next. The budget is shared in the same way and has to last for the whole
  // document.
  for (std::size_t index = 0; index < tree->pages.size(); ++index) {
    auto edit = content::open_page_edit(store, tree->pages[index]);
    EXPECT_TRUE(edit.has_value());
    auto page = content::load_page_content(store.reader(), edit->page_dict, tree->ids[index]);
    EXPECT_TRUE(page.has_value());
    const syntax::Object resources(edit->resources);
    const auto states = marked_content_oc_states(store, *page, &resources, *options, budget, false);
    EXPECT_TRUE(states.has_value());
    content::ScrubRequest request;
    for (const content::ContentObject& object : page->objects) {
      // An object with no operations starts as false, or it would count as hidden for want of a
      // visible operation. Otherwise it starts as true, and a single operation that is Visible or
      // Undecided makes it stay.
      bool hidden = object.end_op > object.first_op;
      for (std::uint64_t op = object.first_op; op < object.end_op; ++op) {
        hidden = hidden && states->ops[op] == OcState::Hidden;
        if (page->ops[op].op().kind != content::OperatorKind::PaintXObject) continue;
        const auto drawn = xobject_oc_state(store, page->ops, op + 1, &resources, *options, budget);
        EXPECT_TRUE(drawn.has_value());
        // The sequence states cannot show this case: an image with an off layer of its own inside
        // a visible sequence. The drawn XObject's state therefore overrides what its operation's
        // state says.
        if (*drawn && (*drawn)->state == OcState::Hidden) hidden = true;
      }
      // Ids are collected first and the deletion comes after the loop. The states are indexed by
      // the operations as loaded, so changing the page in between would break the match.
      if (hidden) request.delete_objects.insert(object.id);
    }
    // A page with nothing hidden is left before anything is written, so its content streams stay
    // as they are.
    if (request.empty()) continue;
    deleted += request.delete_objects.size();
    content::scrub_page_content(*page, request);
    const auto outputs = content::serialize_page_content(*page, false);
    EXPECT_TRUE(content::replace_content_streams(*edit, page->segments, outputs).has_value());
  }
  // If nothing was deleted, the saved file would render the same as its source and the comparison
  // in the test would prove nothing.
  EXPECT_GT(deleted, 0u) << file;
  save::SaveOptions save_options;
  syntax::Bytes bytes;
  EXPECT_TRUE(save::full_rewrite(save::FullRewriteRequest{store, {}, {}, {}, save_options}, bytes).has_value());
  return bytes;
}

TEST(LayerStatesTest, TakingOutWhatTheStatesHideLeavesEveryPageAsTheRenderersDrawIt) {
  const kit::TempDir folder;
  const fs::path fixture = folder.path() / "layers.pdf";
  // The four parts are a red square in the off layer, a blue one under a membership without
  // groups, a green one under an unknown name, and an image with its own off layer beside a small
  // black square in a visible layer. The red square and the image are to go; blue and green are
  // Undecided and have to stay.
  const auto made = kit::run_command(
      {kit::python3(), "-c",
       "import sys, pikepdf\n"
       "from pikepdf import Name, Dictionary, Array\n"
       "pdf = pikepdf.new()\n"
       "pdf.add_blank_page(page_size=(100, 100))\n"
       "page = pdf.pages[0].obj\n"
       "off = pdf.make_indirect(Dictionary(Type=Name.OCG, Name=pikepdf.String('off')))\n"
       "on = pdf.make_indirect(Dictionary(Type=Name.OCG, Name=pikepdf.String('on')))\n"
       "pdf.Root.OCProperties = Dictionary(OCGs=Array([off, on]), D=Dictionary(OFF=Array([off])))\n"
       "image = pdf.make_stream(b'\\x00', Type=Name.XObject, Subtype=Name.Image, Width=1, Height=1,\n"
       "                        ColorSpace=Name.DeviceGray, BitsPerComponent=8, OC=off)\n"
       "page.Resources = Dictionary(Properties=Dictionary(L0=off, L1=on), XObject=Dictionary(Im=image))\n"
       "page.Contents = pdf.make_stream(b'/OC /L0 BDC /Span BMC 1 0 0 rg 10 10 30 30 re f EMC EMC '\n"
       "    b'/OC << /Type /OCMD /OCGs [] >> BDC 0 0 1 rg 50 10 30 30 re f EMC '\n"
       "    b'/OC /Nowhere BDC 0 1 0 rg 10 50 30 30 re f EMC '\n"
       "    b'/OC /L1 BDC q 30 0 0 30 50 50 cm /Im Do Q 0 g 0 0 5 5 re f EMC')\n"
       "pdf.save(sys.argv[1])\n",
       fixture.string()});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  for (const fs::path& file : {fixture, fs::path("/usr/share/doc/texlive-doc/latex/microtype/microtype.pdf")}) {
    SCOPED_TRACE(file.filename().string());
    // The prefix keeps the result apart from the fixture, which lies in the same folder and is
    // read again below for the rendering before the change.
    const fs::path saved = folder.path() / ("scrubbed-" + file.filename().string());
    kit::write_file(saved, without_hidden_layers(file));
    EXPECT_EQ(kit::run_command({"qpdf", "--check", saved.string()}).exit_code, 0);
    const int pages = kit::qpdf_page_count(file);
    // Two independent renderers each compare their own output before and after. A difference
    // between the two in how they treat layers therefore does not count as a change.
    for (const kit::Renderer renderer : {kit::Renderer::Pdftoppm, kit::Renderer::Mutool}) {
      for (int page = 1; page <= pages; ++page) {
        const auto before = kit::render_page(renderer, file, page);
        const auto after = kit::render_page(renderer, saved, page);
        ASSERT_TRUE(before && after) << page;
        // The list of areas allowed to differ is empty, so one changed pixel anywhere on the page
        // fails the test.
        EXPECT_EQ(kit::changed_pixels_outside(*before, *after, {}), 0u) << page;
      }
    }
  }
}

}  // namespace
}  // namespace osmirapdf::ops::layers_test
