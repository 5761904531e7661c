// Which forms something other than the walked pages draws or points at, held against
// a pikepdf walk of the same rules on a file holding every way a form is used and on
// the LaTeX form manuals, whose widgets' appearances are forms; and the content that
// cannot be told, which leaves the answer incomplete.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "osmirapdf/ops/sanitise/hidden/form_use.hpp"
#include "osmirapdf/ops/sanitise/walks.hpp"
#include "osmirapdf/testing/objects.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/sources.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops::form_use_test {
namespace {

namespace fs = std::filesystem;
namespace kit = ::osmirapdf::testing;
using Json = nlohmann::json;

// Runs the search the way the tests need it: the content stream inventory is split into forms,
// keyed by object number, and everything else, and both halves go to find_forms_used_elsewhere
// with the page list. An error from the inventory or the page list is passed on unchanged. The one
// budget pays for the inventory as well as the search, so a small budget can run out before the
// search starts.
std::expected<FormUse, OpError> form_use_of(const cos::ObjectStore& store, WorkBudget& budget) {
  auto inventory = collect_content_streams(store, budget);
  if (!inventory) return std::unexpected(inventory.error());
  FormCandidates candidates;
  std::vector<ContentStreamEntry> others;
  for (ContentStreamEntry& entry : *inventory) {
    if (entry.kind == ContentStreamKind::Form) {
      // Entries are moved out of the inventory, which is local and not read again after this loop.
      // The object number is the key, so a test can ask about form 10 by its number.
      candidates.emplace(entry.number, std::move(entry));
    } else {
      others.push_back(std::move(entry));
    }
  }
  auto pages = sanitise_page_list(store);
  if (!pages) return std::unexpected(pages.error());
  // The search gets forms and other streams apart because a form counts only once something uses
  // it. An answer that cannot be settled comes back as a value with complete set to false, not as
  // an error.
  return find_forms_used_elsewhere(store, candidates, others, *pages, budget);
}

// A page drawing form 10 through its resources, and whatever `more` adds.
Document one_page(std::map<std::uint32_t, std::string> more, const std::string& page_extra = "") {
  // Assigning through the index replaces whatever the caller passed under 1, 2, 3, 4 or 10, so
  // extra objects need other numbers; the cases below use 5, 6 and 7.
  more[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  more[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  // page_extra is pasted in as text before the page dictionary closes, so it has to be whole key
  // and value pairs, such as "/Annots [5 0 R]".
  more[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R /Resources << /XObject << /F 10 0 R >> "
            ">> " + page_extra + " >>";
  // The name /F resolves through the page's own Resources to object 10, so the page really draws
  // the form and does not merely list it.
  more[4] = testing::stream_object("", "/F Do");
  more[10] = testing::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "0 0 1 1 re f");
  return testing::open_with_objects(kit::PdfFixture(), 1, more);
}

// Works in three steps: whole documents whose answer is complete or not, then
// collect_form_references called directly on values of chosen depth, then a budget too small for
// even the simplest document.
TEST(FormUseTest, ContentThatCannotBeToldLeavesTheAnswerIncomplete) {
  struct Case {
    const char* name;
    Document document;
    bool complete;
  };
  // In the second case the annotation's appearance, object 6, runs /X Do but has no Resources to
  // look X up in, so which form it draws is unknown. In the third, object 7 declares FlateDecode
  // over bytes that are not deflated, so its drawing operators cannot be read. Both must give an
  // incomplete answer.
  Case cases[] = {
      {"a form only its page draws", one_page({}), true},
      {"an appearance without Resources drawing by name",
       one_page({{5, "<< /Type /Annot /Subtype /Square /Rect [0 0 5 5] /AP << /N 6 0 R >> >>"},
                 {6, testing::stream_object("/BBox [0 0 5 5]", "/X Do")}},
                "/Annots [5 0 R]"),
       false},
      {"a tiling pattern whose data does not decode",
       one_page({{7, testing::stream_object("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 "
                            "/Resources << >> /Filter /FlateDecode",
                            "not deflated")}},
                "/PieceInfo 7 0 R"),
       false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh budget, so the work spent on one document cannot make a later one
    // fail.
    WorkBudget budget(1'000'000);
    const auto use = form_use_of(c.document.store(), budget);
    // Content that cannot be told is still a successful result; an error here would mean the
    // search itself failed. The assertion also protects the reads of use that follow.
    ASSERT_TRUE(use.has_value()) << use.error().message();
    EXPECT_EQ(use->complete, c.complete);
    if (c.complete) {
      // Form 10 is drawn by page content, and a draw by a walked page does not count as use
      // elsewhere, so it must be absent from the set. The set is checked only for a complete
      // answer.
      EXPECT_FALSE(use->used.contains(10));
    }
  }

  // Resources nested past the limit inside one object; the reader would not parse
  // such a file, so the value is built.
  const auto nested = [](std::size_t levels) {
    syntax::Object value = kit::parse("<< /XObject << /F 10 0 R >> >>");
    for (std::size_t level = 0; level < levels; ++level) {
      syntax::Dictionary holder;
      holder.push_back(syntax::DictEntry{syntax::Name("Resources"), std::move(value)});
      // The old value was moved into holder just above, so it must be assigned anew before the
      // next level or the return uses it.
      value = syntax::Object(std::move(holder));
    }
    return value;
  };
  // No forms are offered as candidates, because these calls test only how deep the walk may go,
  // and what lands in found is not looked at.
  const FormCandidates none;
  std::vector<std::uint32_t> found;
  WorkBudget budget(1'000'000);
  // 300 levels must fail and 250 must pass, which places the limit between the two without tying
  // the test to its exact value. Going too deep is an error of kind SanitiseLimit, unlike
  // undecodable content, which only clears complete.
  const auto too_deep = collect_form_references(nested(300), false, none, budget, 0, found);
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_EQ(too_deep.error().kind(), OpError::Kind::SanitiseLimit);
  EXPECT_TRUE(collect_form_references(nested(250), false, none, budget, 0, found).has_value());
  // Two units do not cover even the document with nothing but its page's form. Running out must
  // come back as an error, so that a search cut short is not taken for an answer.
  WorkBudget short_budget(2);
  EXPECT_FALSE(form_use_of(cases[0].document.store(), short_budget).has_value());
}

// One page draws a form of its own and one that is also an annotation's appearance,
// names one it never draws and points at one from its PieceInfo; its tiling pattern
// draws a form that draws another; a second page names one in a shared XObject
// dictionary; a page template draws one. Each form carries its role as its /Name.
constexpr std::string_view kEveryUse = R"py(
import sys, pikepdf
from pikepdf import Name, Dictionary, Array, String
pdf = pikepdf.new()
def form(role, data, **extra):
    return pdf.make_stream(data, Type=Name.XObject, Subtype=Name.Form, BBox=Array([0, 0, 10, 10]),
                           Name=Name('/' + role), **extra)
inner = form('inner', b'0 0 5 5 re f')
tiled = form('tiled', b'/Fi Do', Resources=Dictionary(XObject=Dictionary(Fi=inner)))
pattern = pdf.make_stream(b'/Ft Do', Type=Name.Pattern, PatternType=1, PaintType=1, TilingType=1,
                          BBox=Array([0, 0, 10, 10]), XStep=10, YStep=10,
                          Resources=Dictionary(XObject=Dictionary(Ft=tiled)))
on_page, both, named = form('page', b'0 0 1 1 re f'), form('both', b'0 0 2 2 re f'), form('named', b'0 0 3 3 re f')
piece, shared, templated = form('piece', b'0 0 4 4 re f'), form('shared', b'0 0 6 6 re f'), form('template', b'1 w')
pdf.add_blank_page(page_size=(100, 100))
pdf.add_blank_page(page_size=(100, 100))
first, second = pdf.pages[0].obj, pdf.pages[1].obj
first.Resources = Dictionary(XObject=Dictionary(Fp=on_page, Fa=both, Fn=named), Pattern=Dictionary(P1=pattern))
first.Contents = pdf.make_stream(b'/Fp Do /Fa Do /Pattern cs /P1 scn 0 0 50 50 re f')
first.PieceInfo = Dictionary(App=Dictionary(Private=piece, LastModified=String('D:20200101')))
first.Annots = Array([pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Square, Rect=Array([0, 0, 10, 10]),
                                                   AP=Dictionary(N=both)))])
second.Resources = Dictionary(XObject=pdf.make_indirect(Dictionary(Fs=shared)))
second.Contents = pdf.make_stream(b'0 0 1 1 re f')
template = pdf.make_indirect(Dictionary(Type=Name.Template, Contents=pdf.make_stream(b'/Fm Do'),
                                        Resources=Dictionary(XObject=Dictionary(Fm=templated))))
pdf.Root.Names = Dictionary(Templates=Dictionary(Names=Array([String('t'), template])))
pdf.save(sys.argv[1])
)py";

// The rules of the search, walked by pikepdf: the objects the trailer reaches, the
// XObject dictionaries of their own, the appearance streams, the references to forms
// and the content that stays, then every form taken off the work list.
constexpr std::string_view kFormUseWalk = R"py(
import sys, json, pikepdf
from pikepdf import Dictionary, Array, Stream
pdf = pikepdf.open(sys.argv[1])
objects = {o.objgen[0]: o for o in pdf.objects if o.objgen[0] != 0}
def ind(v): return isinstance(v, pikepdf.Object) and v.is_indirect
def box(v): return ind(v) or isinstance(v, (Dictionary, Array, Stream))
forms = {n for n, o in objects.items() if isinstance(o, Stream) and o.get('/Subtype') == '/Form'}
patterns = sorted(n for n, o in objects.items() if isinstance(o, Stream) and o.get('/PatternType') == 1)
live, stack = set(), [pdf.trailer.get(k) for k in pdf.trailer.keys() if k not in ('/XRefStm', '/Prev', '/Size', '/ID')]
while stack:
    v = stack.pop()
    if ind(v):
        if v.objgen[0] in live: continue
        live.add(v.objgen[0])
    if isinstance(v, (Dictionary, Stream)): stack.extend(v.get(k) for k in v.keys())
    elif isinstance(v, Array): stack.extend(v)
shared = set()
def dicts(v, top=True):
    if not top and ind(v): return
    if isinstance(v, (Dictionary, Stream)):
        x = v.get('/XObject')
        if ind(x): shared.add(x.objgen[0])
        for k in v.keys(): dicts(v.get(k), False)
    elif isinstance(v, Array):
        for e in v: dicts(e, False)
for n in sorted(live):
    if n in objects: dicts(objects[n])
pages = {p.obj.objgen[0] for p in pdf.pages}
appearances = set()
for p in pdf.pages:
    annots = p.obj.get('/Annots')
    for a in annots if isinstance(annots, Array) else []:
        if not ind(a) or not isinstance(a, (Dictionary, Stream)): continue
        ap = a.get('/AP')
        if not isinstance(ap, (Dictionary, Stream)): continue
        for k in ap.keys():
            v = ap.get(k)
            if ind(v): appearances.add(v.objgen[0])
            if isinstance(v, Dictionary):
                appearances.update(v.get(s).objgen[0] for s in v.keys() if ind(v.get(s)))
class Incomplete(Exception): pass
work = sorted(appearances)
def drawn(stream, resources):
    try: ops = pikepdf.parse_content_stream(stream)
    except Exception: raise Incomplete()
    names = {str(o[0]) for o, op in ops if str(op) == 'Do' and o and isinstance(o[0], pikepdf.Name)}
    if not isinstance(resources, (Dictionary, Stream)):
        if any(str(op) == 'Do' for o, op in ops): raise Incomplete()
        return
    x = resources.get('/XObject')
    if isinstance(x, Dictionary):
        work.extend(sorted(x.get(k).objgen[0] for k in x.keys() if k in names and ind(x.get(k))))
def refs(v, in_x, top=True):
    if not top and ind(v):
        if not in_x and v.objgen[0] in forms: work.append(v.objgen[0])
        return
    if isinstance(v, Array):
        for e in v:
            if box(e): refs(e, False, False)
    elif isinstance(v, (Dictionary, Stream)):
        t = v.get('/Type')
        for k in v.keys():
            e = v.get(k)
            if not box(e): continue
            if (k == '/Obj' and t == '/OBJR') or (k == '/Stm' and t == '/MCR') or k == '/PieceInfo': continue
            if in_x and ind(e): continue
            if k == '/XObject':
                if ind(e): continue
                if isinstance(e, Dictionary):
                    refs(e, True, False)
                    continue
            refs(e, False, False)
try:
    for n in sorted(live):
        o = objects.get(n)
        if o is None: continue
        refs(o, n in shared)
        if isinstance(o, Stream) and n not in forms:
            if n in appearances or (('/Resources' in o or '/BBox' in o) and o.get('/Subtype') != '/Image'
                                    and '/ShadingType' not in o and '/PatternType' not in o):
                drawn(o, o.get('/Resources'))
        if isinstance(o, (Dictionary, Stream)) and o.get('/Type') in ('/Page', '/Template') and n not in pages:
            c = o.get('/Contents')
            for s in (list(c) if isinstance(c, Array) else [c]):
                if isinstance(s, Stream): drawn(s, o.get('/Resources'))
    for n in patterns: drawn(objects[n], objects[n].get('/Resources'))
    used = set()
    while work:
        m = work.pop()
        if m in used: continue
        used.add(m)
        if m in forms: drawn(objects[m], objects[m].get('/Resources'))
    print(json.dumps({'complete': True, 'used': sorted(used), 'appearances': sorted(appearances)}))
except Incomplete:
    print(json.dumps({'complete': False, 'appearances': sorted(appearances)}))
)py";

// Holds the answer against the Python walk of the same document, so file and store must have the
// same object numbers. The assertions inside are fatal only to this helper: after a failed one the
// calling test goes on.
void expect_as_pikepdf_walks(const fs::path& file, const cos::ObjectStore& store, const FormUse& use) {
  const auto walked = kit::cached_command({kit::python3(), "-c", std::string(kFormUseWalk), file.string()});
  ASSERT_EQ(walked.exit_code, 0) << walked.output;
  // The script prints one JSON object on its output, with the numbers in its lists sorted.
  const Json expected = Json::parse(walked.output);
  WorkBudget budget;
  const auto appearances = appearance_stream_objects(store, budget);
  ASSERT_TRUE(appearances.has_value());
  // JSON arrays compare element by element, so the appearances must come in ascending order to
  // match the script's sorted list. They are compared even when the answer is incomplete, since
  // the script finds them before it reads any content.
  EXPECT_EQ(Json(*appearances), expected["appearances"]);
  EXPECT_EQ(use.complete, expected["complete"].get<bool>());
  if (use.complete) {
    // The script adds every number it takes off its work list, including appearances that are not
    // forms, so this set can hold more than forms.
    EXPECT_EQ(Json(use.used), expected["used"]);
  }
}

// Checks a generated file twice, by the roles expected of it and by the pikepdf walk, then repeats
// the walk on real manuals if they are installed.
TEST(FormUseTest, FormsUsedElsewhereAreThoseAPikepdfWalkOfTheSameRulesFinds) {
  const kit::TempDir folder;
  const fs::path fixture = folder.path() / "every-use.pdf";
  const auto made = kit::run_command({kit::python3(), "-c", std::string(kEveryUse), fixture.string()});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  {
    SCOPED_TRACE("every use");
    const auto document = kit::open_session(kit::read_file(fixture), testing::ops_services());
    ASSERT_TRUE(document.has_value());
    const cos::ObjectStore& store = document->store();
    WorkBudget budget;
    const auto use = form_use_of(store, budget);
    ASSERT_TRUE(use.has_value()) << use.error().message();
    ASSERT_TRUE(use->complete);
    std::set<std::string> roles;
    // The object numbers in the saved file are not known to the test, so each used number is
    // turned back into the role its form carries as /Name.
    for (const std::uint32_t number : use->used) {
      auto loaded = store.load_base_object(number);
      // A number that fails to load, loads as null or is not a stream gives a null pointer here
      // and adds no role; the comparison by number below still sees it.
      const syntax::Stream* form = loaded && *loaded != nullptr ? (*loaded)->as_stream() : nullptr;
      const syntax::Object* name = form != nullptr ? syntax::dict_get(form->dict(), "Name") : nullptr;
      if (name != nullptr && name->as_name() != nullptr) roles.insert(std::string(name->as_name()->bytes()));
    }
    // both is an annotation's appearance, tiled is drawn by the pattern, inner by tiled, and
    // template by the page template. The other four stay out: page is drawn only by its page,
    // named and shared are only listed in resources, and piece hangs from PieceInfo.
    EXPECT_EQ(roles, (std::set<std::string>{"both", "tiled", "inner", "template"}));
    expect_as_pikepdf_walks(fixture, store, *use);
  }

  const fs::path manuals = "/usr/share/doc/texlive-doc/latex/pdfmanagement-testphase";
  // The generated file has been checked by this point, so the skip leaves out only the manuals.
  if (!fs::exists(manuals / "l3pdffield-textfield.pdf")) GTEST_SKIP() << "the LaTeX form manuals are missing";
  std::size_t widget_appearances = 0;
  for (const char* name : {"l3pdffield-textfield.pdf", "l3pdffield-checkbox.pdf", "l3pdffield-radiobutton.pdf",
                           "l3pdffield-choice.pdf", "l3pdffield-pushbutton.pdf", "l3pdffield-action.pdf"}) {
    SCOPED_TRACE(name);
    const fs::path file = manuals / name;
    const auto document = kit::open_session(kit::read_file(file), testing::ops_services());
    ASSERT_TRUE(document.has_value());
    const cos::ObjectStore& store = document->store();
    WorkBudget budget;
    const auto use = form_use_of(store, budget);
    ASSERT_TRUE(use.has_value()) << use.error().message();
    expect_as_pikepdf_walks(file, store, *use);
    widget_appearances += use->used.size();
  }
  // Without this, the manuals could agree with the walk merely because both sides found nothing in
  // any of them.
  EXPECT_GT(widget_appearances, 0u);
}

}  // namespace
}  // namespace osmirapdf::ops::form_use_test
