// The form reader on real forms and on forms pikepdf makes, against what pikepdf
// and qpdf read from the same files.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using osmirapdf::testing::cached_command;
using osmirapdf::testing::python3;
using osmirapdf::testing::read_file;
using osmirapdf::testing::run_command;
using osmirapdf::testing::TempDir;

// Examples installed with the system's TeX documentation; the test that reads them is skipped
// where they are absent.
const fs::path kLatexForms = "/usr/share/doc/texlive-doc/latex/pdfmanagement-testphase";

// Folds the field kinds back into the raw /FT names that pikepdf reports. Check boxes, radio
// buttons and push buttons share /Btn and differ by their flags, which the test compares
// separately. With no default case, a compiler can warn when a new kind is not handled.
std::string ft_of(FieldKind kind) {
  switch (kind) {
    case FieldKind::Text: return "/Tx";
    case FieldKind::CheckBox:
    case FieldKind::RadioButton:
    case FieldKind::PushButton: return "/Btn";
    case FieldKind::ComboBox:
    case FieldKind::ListBox: return "/Ch";
    case FieldKind::Signature: return "/Sig";
  }
  return "";
}

// Puts a value in the shape the helper prints: null for none, a string for text, a name with its
// slash for a button and an array for a choice. A button without a state becomes "/Off".
json value_json(const std::optional<FieldValue>& value) {
  if (!value) return nullptr;
  if (const auto* text = std::get_if<TextValue>(&*value)) return text->text;
  if (const auto* button = std::get_if<ButtonValue>(&*value)) return "/" + button->state.value_or("Off");
  if (const auto* choice = std::get_if<ChoiceValue>(&*value)) return choice->items;
  return nullptr;
}

// Everything is held by value, so it outlives the reader it came from. page_index gives the
// zero-based position of a page.
struct ReadForm {
  FormModel form;
  std::map<ElementId, std::size_t> page_index;
};

ReadForm read_form_file(const fs::path& file) {
  const cos::Reader reader = testing::open_bytes(read_file(file));
  auto form = read_acroform(reader);
  EXPECT_TRUE(form) << (form ? "" : form.error().message());
  ReadForm read{form ? std::move(*form) : FormModel{}, {}};
  // A page tree that cannot be read is not reported here; it leaves page_index empty, and a later
  // at() on it throws.
  auto tree = read_page_tree(reader);
  if (tree) {
    for (std::size_t i = 0; i < tree->ids.size(); ++i) read.page_index.emplace(tree->ids[i], i);
  }
  return read;
}

// For ids that stand for an object only: the result of holder_object() is dereferenced without a
// check.
std::uint32_t number_of(const ElementId& id) { return id.holder_object()->number; }

TEST(FormModelCorpusTest, LatexFormsReadAsPikepdfReadsThem) {
  if (!fs::exists(kLatexForms / "l3pdffield-radiobutton.pdf")) GTEST_SKIP() << "the LaTeX form examples are missing";
  for (const char* name : {"l3pdffield-textfield.pdf", "l3pdffield-checkbox.pdf", "l3pdffield-radiobutton.pdf",
                           "l3pdffield-pushbutton.pdf", "l3pdffield-action.pdf"}) {
    SCOPED_TRACE(name);
    const fs::path file = kLatexForms / name;
    // The helper prints a JSON array with one entry per field, in the order in which the reader is
    // expected to return them.
    const auto oracle = cached_command({python3(), OSMIRA_FORM_FIXTURES_HELPER, "read", file.string()});
    ASSERT_EQ(oracle.exit_code, 0) << oracle.output;
    const json expected = json::parse(oracle.output);
    const ReadForm read = read_form_file(file);
    const FormModel& form = read.form;
    // Must stop the test on a mismatch, since the loop below indexes both lists with the same i.
    ASSERT_EQ(form.fields.size(), expected.size());
    EXPECT_TRUE(form.orphan_widgets.empty() && form.stray_kids.empty() && form.untyped_fields.empty());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const FieldRecord& field = form.fields[i];
      const json& want = expected[i];
      SCOPED_TRACE(field.name);
      EXPECT_EQ(field.name, want["name"].get<std::string>());
      EXPECT_EQ(ft_of(field.kind), want["ft"].get<std::string>());
      EXPECT_EQ(field.flags, want["ff"].get<std::uint32_t>());
      EXPECT_EQ(value_json(field.value), want["value"]);
      ASSERT_EQ(field.widgets.size(), want["widgets"].size());
      for (std::size_t w = 0; w < field.widgets.size(); ++w) {
        const WidgetRecord& widget = field.widgets[w];
        const json& want_widget = want["widgets"][w];
        EXPECT_EQ(number_of(widget.id), want_widget["obj"].get<std::uint32_t>());
        ASSERT_TRUE(widget.page);
        // The helper gives pages by position, so the widget's page id goes through page_index
        // first.
        EXPECT_EQ(read.page_index.at(*widget.page), want_widget["page"].get<std::size_t>());
        // "<stream>" is a marker of the helper and not a state name, so there is nothing to
        // compare the on state with.
        if (want_widget["on"] != "<stream>") {
          EXPECT_EQ(widget.on_state ? json(*widget.on_state) : json(nullptr), want_widget["on"]);
        }
      }
      // The text fields carry their own /DA: the form has none to give.
      if (field.kind == FieldKind::Text) { EXPECT_TRUE(field.da && field.da->starts_with("/Helv")); }
    }
  }
  // These values are written out here, so they hold the reader to known results without the
  // helper's output.
  const FormModel radios = read_form_file(kLatexForms / "l3pdffield-radiobutton.pdf").form;
  ASSERT_EQ(radios.fields.size(), 2u);
  EXPECT_EQ(radios.fields[0].kind, FieldKind::RadioButton);
  // Bit 25 counted from zero, which is position 26 in the one-based count that PDF uses.
  EXPECT_NE(radios.fields[0].flags & (1u << 25), 0u);  // RadiosInUnison
  EXPECT_EQ(radios.fields[0].widgets.size(), 6u);
  EXPECT_EQ(radios.fields[1].value, FieldValue(ButtonValue{"1"}));
}

// qpdf lists every widget with its field's full name and value.
std::string qpdf_text(const json& value) {
  // A value that is no string gives empty text, so the caller has to deal with null before it gets
  // here.
  if (!value.is_string()) return "";
  const std::string text = value.get<std::string>();
  // qpdf marks Unicode text with "u:" and raw bytes, written in hex, with "b:". Anything else,
  // such as a name, passes through unchanged.
  if (text.starts_with("u:")) return text.substr(2);
  if (text.starts_with("b:")) {
    std::string bytes;
    // Two digits make one byte, starting after the prefix: "b:4142" gives the bytes 41 and 42. The
    // bytes are then decoded as a PDF text string.
    for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
      bytes.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return syntax::decode_text_string(bytes);
  }
  return text;
}

TEST(FormModelCorpusTest, PikepdfFormsAgreeWithQpdfAndAbsorbWhatIsHostile) {
  const TempDir dir;
  const auto made = run_command({python3(), OSMIRA_FORM_FIXTURES_HELPER, "make", dir.path().string()});
  ASSERT_EQ(made.exit_code, 0) << made.output;

  const fs::path wellformed = dir.path() / "wellformed.pdf";
  const FormModel form = read_form_file(wellformed).form;
  const auto qpdf = run_command({"qpdf", "--json=2", "--json-key=acroform", wellformed.string()});
  ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(qpdf));
  const json listed = json::parse(qpdf.output)["acroform"]["fields"];
  // qpdf counts widgets, not fields: seven entries here against the six records below, because the
  // first record has two widgets.
  ASSERT_EQ(listed.size(), 7u);
  for (const json& entry : listed) {
    const std::string object = entry["annotation"]["object"].get<std::string>();
    // The text has the form "12 0 R"; stoul stops at the first space and gives 12. The lookup then
    // takes generation 0.
    const std::uint32_t number = static_cast<std::uint32_t>(std::stoul(object));
    // Searching by the widget's id also proves that the widget ended up in the record whose name
    // is compared next.
    const FieldRecord* field = find_field(form.fields, ElementId::of_object(IdKind::Annot, {number, 0}));
    ASSERT_NE(field, nullptr) << object;
    EXPECT_EQ(field->name, qpdf_text(entry["fullname"]));
    if (entry["value"].is_null()) {
      EXPECT_EQ(field->value, std::nullopt) << field->name;
    } else if (const auto* button = std::get_if<ButtonValue>(&*field->value)) {
      // The reader keeps the state without its slash, while qpdf prints the name with it.
      EXPECT_EQ("/" + button->state.value_or("Off"), entry["value"].get<std::string>());
    } else if (const auto* choice = std::get_if<ChoiceValue>(&*field->value)) {
      // qpdf gives a single selection as a plain string, but the reader keeps a list even for one
      // item.
      EXPECT_EQ(choice->items, std::vector<std::string>{qpdf_text(entry["value"])});
    } else {
      EXPECT_EQ(value_json(field->value), json(qpdf_text(entry["value"]))) << field->name;
    }
  }
  ASSERT_EQ(form.fields.size(), 6u);
  EXPECT_EQ(form.fields[0].merged_ids.size(), 1u);  // the second "dup"
  EXPECT_EQ(form.fields[0].widgets.size(), 2u);
  EXPECT_EQ(form.fields[1].name, "parent");
  EXPECT_EQ(form.fields[1].widgets[0].on_state, "Yes");
  EXPECT_EQ(form.fields[3].options, (std::vector<FieldOption>{{"x", "x"}, {"e", "d"}}));
  EXPECT_EQ(form.fields[4].lock, (LockSpec{LockAction::Include, {"dup", "opts"}, std::nullopt}));
  EXPECT_EQ(form.fields[4].seed,
            (SeedValue{"Adobe.PPKLite", {"adbe.pkcs7.detached"}, {"ok"}, 2, {SeedEntry::Filter, SeedEntry::SubFilter}}));
  EXPECT_TRUE(form.fields[5].name.ends_with(".d63"));  // 64 levels: the deepest is read
  EXPECT_TRUE(form.orphan_widgets.empty());

  // read_form_file expects the read to succeed, so damage in this file has to show up as fields
  // left out or collected, not as an error.
  const FormModel hostile = read_form_file(dir.path() / "hostile.pdf").form;
  std::vector<std::string> names;
  for (const FieldRecord& field : hostile.fields) names.push_back(field.name);
  // 65 levels: the deepest is not read, and its widget is the page's orphan; the
  // cycle ends its branch; the stream value is read as text.
  EXPECT_EQ(names, (std::vector<std::string>{"loop", "held"}));
  ASSERT_EQ(hostile.orphan_widgets.size(), 1u);
  // Index 1 is "held", by the order of names checked above.
  EXPECT_EQ(hostile.fields[1].value, FieldValue(TextValue{"stream text"}));
}

}  // namespace
}  // namespace osmirapdf::model
