// Widget appearances written into other producers' forms and checked as a user would:
// qpdf accepts the saved file, a flattened copy gives pdftotext the values and
// pdffonts only standard fonts, and pdftoppm, mutool and PDFium draw each widget alike
// and differently from the unfilled page.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/model/document_scripts.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/forms/appearance.hpp"
#include "osmirapdf/ops/forms/form_dict.hpp"
#include "osmirapdf/render/pdfium.hpp"
#include "osmirapdf/render/renderer.hpp"
#include "osmirapdf/save/full_rewrite.hpp"
#include "osmirapdf/testing/grey_image.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/pdfium_page.hpp"
#include "osmirapdf/testing/readers.hpp"
#include "osmirapdf/testing/render_check.hpp"
#include "osmirapdf/testing/sources.hpp"

namespace osmirapdf::ops {
namespace {

namespace fs = std::filesystem;
using osmirapdf::testing::cached_command;
using osmirapdf::testing::cached_files;
using osmirapdf::testing::Grey;
using osmirapdf::testing::run_command;

// Pixels per point at 96 dpi, so 72 points span 96 pixels. It has to match the -r 96 given to
// pdftoppm and mutool in trusted_renders, since crop_widget cuts the images of all three readers
// with this one factor.
constexpr double kFormScale = 96.0 / 72;
// Each widget with a margin about it, so that a mark filling a small box does not
// outweigh everything around it: the bullets of a password are drawn larger by
// PDFium's stand-in for Helvetica than by the others'.
constexpr double kFormMargin = 16;

// Reads the file unchanged, without newline translation. A file that cannot be opened gives an
// empty string and no error, so a caller that needs the file checks for it first.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The builder is made once and lives until the process ends, because the returned tools hold a
// bare pointer to it. The second member stays empty: no fonts are lent, which leaves the standard
// ones.
AppearanceTools form_tools() {
  static const auto builder = build::appearance_builder();
  return {builder.get(), {}};
}

// A widget drawn, and the page it is on (from 0).
struct PlacedWidget {
  // The command-line readers count pages from 1, hence the page + 1 in flattened_text and
  // trusted_renders.
  std::uint32_t page = 0;
  // In points with y growing upwards, as in the PDF; crop_widget turns it into image rows.
  model::Rect rect;
};

struct FilledFile {
  fs::path file;
  std::vector<PlacedWidget> widgets;
  std::map<std::string, model::Rect> rects;  // by field name, the first widget's
};

// Every value planned and written as a new value would be, the readers' own drawing
// turned off, and the file saved.
FilledFile fill_and_save(const std::string& bytes, const std::vector<std::pair<std::string, model::FieldValue>>& values,
                         const std::string& name, const std::optional<std::string>& check_state = std::nullopt) {
  // All values go into this one store, one field after the other, and the file is saved once at
  // the end.
  cos::ObjectStore store(osmirapdf::testing::open_bytes(bytes));
  FilledFile filled;
  std::map<std::uint32_t, std::uint32_t> page_index;
  if (auto tree = model::read_page_tree(store.reader())) {
    // A widget's record names its page by object, so this map leads from the page's object number
    // to its position in the tree.
    for (std::size_t i = 0; i < tree->ids.size(); ++i) page_index.emplace(tree->ids[i].holder_object()->number, i);
  }
  for (const auto& [field_name, value] : values) {
    SCOPED_TRACE(field_name);
    // The form is read afresh for each value, as the write for the previous one may have changed
    // it. The field pointer found below points into this form, which therefore has to live to the
    // end of the loop body.
    auto form = model::read_acroform(store.reader());
    EXPECT_TRUE(form);
    // A gtest ASSERT needs a void function, so here a failure is recorded with EXPECT and the
    // field is passed over. Its widget is then missing from the result, which the caller can see
    // by counting.
    if (!form) continue;
    const model::FieldRecord* field = model::find_field_by_name(form->fields, field_name);
    EXPECT_NE(field, nullptr);
    if (field == nullptr) continue;
    auto scripts = model::field_scripts(store.reader(), *field);
    EXPECT_TRUE(scripts);
    // The field's own format script goes into the plan, so the text drawn can differ from the
    // value: "-1234.5" in the amount field comes out as "($1,234.50)".
    auto plan = plan_field_appearances(store.reader(), *field, scripts ? scripts->format : std::nullopt, value,
                                       AppearancePurpose::ValueChange, std::nullopt, form_tools());
    // The message is evaluated only when the expectation fails, so error() is not called on a plan
    // that succeeded.
    EXPECT_TRUE(plan) << plan.error().message();
    // A plan can succeed and still be empty, which means there is nothing to draw for this value.
    if (!plan || !*plan) continue;
    const auto written = write_field_appearances(store, **plan, form_tools());
    EXPECT_TRUE(written) << written.error().message();
    for (const auto& widget : (*plan)->widgets) {
      const auto record = std::ranges::find(field->widgets, model::ElementId::of_object(model::IdKind::Annot, widget.widget),
                                            &model::WidgetRecord::id);
      // A widget without a record or without a known page counts as being on the first page. A
      // page number missing from the map gives 0 as well, because operator[] inserts a zero.
      const std::uint32_t page =
          record != field->widgets.end() && record->page ? page_index[record->page->holder_object()->number] : 0;
      filled.widgets.push_back({page, widget.rect});
      // try_emplace keeps the rectangle already there, so a field with several widgets is known by
      // its first.
      filled.rects.try_emplace(field_name, widget.rect);
      // A check box shows the state asked for.
      if (check_state && plan.value()->two_state) {
        // Loaded after the appearances were written, so that putting the dictionary back keeps the
        // /AP it has just received.
        auto dict = model::load_object_dict(store.reader(), widget.widget);
        EXPECT_TRUE(dict && *dict);
        if (!dict || !*dict) continue;
        // /AS picks which of the states under /AP /N a reader shows, so the same plan can be saved
        // ticked ("Yes") or unticked ("Off").
        syntax::dict_set_name(**dict, "AS", *check_state);
        EXPECT_TRUE(store.put_object(widget.widget, syntax::Object(std::move(**dict))));
      }
    }
  }
  // Readers told to draw appearances of their own would not show what was written.
  auto slot = read_form_dict(store.reader());
  EXPECT_TRUE(slot && slot->entries);
  // The form dictionary is written back only if the key was there to remove; otherwise it stays as
  // it was.
  if (slot && slot->entries && syntax::dict_remove(*slot->entries, "NeedAppearances")) {
    EXPECT_TRUE(write_form_dict(store, slot->entry, std::move(*slot->entries)));
  }
  syntax::Bytes saved;
  // The whole document is written anew, with no signature edits, no changed trailer and no
  // encryption.
  EXPECT_TRUE(save::full_rewrite(
      save::FullRewriteRequest{.document = store, .signature_edits = {}, .edited_trailer = {}, .encryption = {}, .options = {}},
      saved));
  filled.file = osmirapdf::testing::kept_file(saved, name);
  return filled;
}

void expect_qpdf_accepts(const fs::path& file) {
  // qpdf --check ends with 0 only when it has neither errors nor warnings, so a file that merely
  // draws a warning fails here too.
  const auto checked = run_command({"qpdf", "--check", file.string()});
  EXPECT_EQ(checked.exit_code, 0) << checked.output;
}

// The page of a copy whose widgets became page content, as pdftotext lays it out.
std::string flattened_text(const fs::path& file, std::uint32_t page, const std::string& name) {
  // The flattened copy lies beside the filled file under a name built from the argument.
  // flattened_fonts builds the same path, so both need the same name.
  const fs::path flat = fs::path(file).replace_filename("flat-" + name);
  const auto flattened = run_command({"qpdf", "--flatten-annotations=all", file.string(), flat.string()});
  // qpdf returns 3 when it wrote its output but had warnings. The copy is then still there to be
  // read.
  EXPECT_TRUE(flattened.exit_code == 0 || flattened.exit_code == 3) << flattened.output;
  const std::string number = std::to_string(page + 1);
  // -layout keeps the spacing across the line, which the check for digits in comb cells relies on;
  // the final "-" sends the text to standard output.
  const auto text = run_command({"pdftotext", "-layout", "-f", number, "-l", number, flat.string(), "-"});
  EXPECT_EQ(text.exit_code, 0);
  return text.output;
}

struct ListedFont {
  std::string name;
  std::string type;
  bool embedded = false;
};

// pdffonts of the flattened copy, each font once.
std::vector<ListedFont> flattened_fonts(const fs::path& file, const std::string& name) {
  // Reads the copy that flattened_text leaves behind, so that function has to run first with the
  // same file and name.
  const fs::path flat = fs::path(file).replace_filename("flat-" + name);
  const auto fonts = run_command({"pdffonts", flat.string()});
  EXPECT_EQ(fonts.exit_code, 0);
  std::istringstream lines(fonts.output);
  std::vector<ListedFont> listed;
  // Name, type, encoding, the three yes/no columns and the two numbers of the object. The type may
  // hold a space: "Helvetica  Type 1  WinAnsi  no no no  12 0" gives "Type 1" as the second group.
  // The heading and the dashes under it have no yes/no columns and do not match.
  static const std::regex row(R"(^(\S+) +(.*\S) +(\S+) +(yes|no) +(yes|no) +(yes|no) +[0-9]+ +[0-9]+$)");
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    // Group 4 is the first of the yes/no columns, the one for embedding.
    const ListedFont font{m[1], m[2], m[4] == "yes"};
    // The first row under a name stands for that font.
    if (std::ranges::none_of(listed, [&](const ListedFont& f) { return f.name == font.name; })) listed.push_back(font);
  }
  return listed;
}

// The standard fonts the widgets were drawn in are listed as such: Type 1, not embedded.
void expect_standard_font(const std::vector<ListedFont>& fonts, const std::string& name) {
  const auto found = std::ranges::find(fonts, name, &ListedFont::name);
  // The fatal form keeps the lines below from reading through the end iterator. It leaves this
  // helper alone; the calling test goes on.
  ASSERT_NE(found, fonts.end()) << name;
  EXPECT_EQ(found->type, "Type 1");
  EXPECT_FALSE(found->embedded);
}

// Cuts the rectangle out of a page image, widened by margin points on each side, or narrowed if
// the margin is negative. It takes the page's lower left corner as the origin and the page as
// unturned.
Grey crop_widget(const Grey& image, const model::Rect& rect, double margin, double page_height) {
  // Clamped before the cast, since a margin can reach past the page's edge and a negative double
  // has no valid unsigned value.
  const auto clamp_x = [&](double v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0, double(image.width))); };
  const auto clamp_y = [&](double v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0, double(image.height))); };
  const std::uint32_t x0 = clamp_x((rect.x1 - margin) * kFormScale);
  const std::uint32_t x1 = clamp_x((rect.x2 + margin) * kFormScale);
  // Image rows run downwards, so the top row comes from the upper edge y2. On a page 792 points
  // high, y2 = 700 with a margin of 16 gives (792 - 700 - 16) * 4 / 3 = 101.3, thus row 101.
  const std::uint32_t y0 = clamp_y((page_height - rect.y2 - margin) * kFormScale);
  const std::uint32_t y1 = clamp_y((page_height - rect.y1 + margin) * kFormScale);
  // The sizes are unsigned differences, so the rectangle needs its corners in order and, for a
  // negative margin, has to be larger than what is taken off both sides.
  Grey out{x1 - x0, y1 - y0, {}};
  for (std::uint32_t y = y0; y < y1; ++y) {
    for (std::uint32_t x = x0; x < x1; ++x) out.values.push_back(image.at(x, y));
  }
  return out;
}

struct PageRenders {
  Grey poppler;
  Grey mupdf;
};

PageRenders trusted_renders(const fs::path& file, std::uint32_t page) {
  const std::string number = std::to_string(page + 1);
  // "<out>" stands for the folder the results are kept in. -singlefile leaves the page number out
  // of the file name, so the image is poppler.ppm whatever the page.
  const auto poppler =
      cached_files({"pdftoppm", "-r", "96", "-f", number, "-l", number, "-singlefile", file.string(), "<out>/poppler"});
  EXPECT_EQ(poppler.result.exit_code, 0);
  // -c rgb makes mutool write colour, so the same read_ppm serves both images.
  const auto mupdf =
      cached_files({"mutool", "draw", "-q", "-r", "96", "-c", "rgb", "-o", "<out>/mutool.ppm", file.string(), number});
  EXPECT_EQ(mupdf.result.exit_code, 0);
  return {osmirapdf::testing::read_ppm(poppler.folder / "poppler.ppm"),
          osmirapdf::testing::read_ppm(mupdf.folder / "mutool.ppm")};
}

std::size_t pixels_differing(const Grey& a, const Grey& b) {
  // Images of unequal size have no matching pixels, so all values of both count as differing.
  if (a.values.size() != b.values.size()) return a.values.size() + b.values.size();
  std::size_t differing = 0;
  // Small differences of shade, as smoothing makes them, are let pass: 100 against 164 counts as
  // equal, 100 against 170 as different.
  for (std::size_t i = 0; i < a.values.size(); ++i) differing += std::abs(a.values[i] - b.values[i]) > 64 ? 1 : 0;
  return differing;
}

// Around every widget the three readers agree; inside it pdftoppm and mutool both
// draw something the unfilled page did not have.
void expect_widgets_drawn(const fs::path& filled, const std::optional<fs::path>& unfilled,
                          const std::vector<PlacedWidget>& widgets) {
  auto backend = render::bind_pdfium_library(render::pdfium_folder(std::nullopt));
  // A missing PDFium fails the test rather than skipping it, as the comparison needs all three
  // readers.
  ASSERT_TRUE(backend) << "PDFium cannot be loaded from OSMIRA_PDF_PDFIUM_DIR; run scripts/setup";
  const std::string bytes = file_bytes(filled);
  auto opened = (*backend)->open(osmirapdf::testing::memory_source(bytes), {});
  ASSERT_TRUE(opened);
  std::map<std::uint32_t, std::vector<model::Rect>> by_page;
  // Grouped by page so that each page is rendered once per reader, however many widgets it holds.
  for (const PlacedWidget& w : widgets) by_page[w.page].push_back(w.rect);
  for (const auto& [page, rects] : by_page) {
    SCOPED_TRACE("page " + std::to_string(page + 1));
    const PageRenders drawn = trusted_renders(filled, page);
    const Grey pdfium = osmirapdf::testing::pdfium_page(**opened, page, kFormScale, true);
    // The page height in points, taken back from the image: 1056 pixels are 792 points. As the
    // image has whole rows, it is right to about a pixel.
    const double height = drawn.poppler.height / kFormScale;
    std::optional<PageRenders> before;
    if (unfilled) before = trusted_renders(*unfilled, page);
    for (const model::Rect& rect : rects) {
      SCOPED_TRACE(std::to_string(rect.x1) + " " + std::to_string(rect.y1));
      const std::vector<std::pair<const char*, Grey>> crops = {
          {"pdftoppm", crop_widget(drawn.poppler, rect, kFormMargin, height)},
          {"mutool", crop_widget(drawn.mupdf, rect, kFormMargin, height)},
          {"PDFium", crop_widget(pdfium, rect, kFormMargin, height)}};
      // Each pair is compared once: pdftoppm with mutool, pdftoppm with PDFium, mutool with
      // PDFium.
      for (std::size_t a = 0; a < crops.size(); ++a) {
        for (std::size_t b = a + 1; b < crops.size(); ++b) {
          SCOPED_TRACE(std::string(crops[a].first) + " against " + crops[b].first);
          const auto agreement = osmirapdf::testing::best_agreement(crops[a].second, crops[b].second);
          EXPECT_LE(agreement.rmse, 12);
          EXPECT_LE(agreement.far_share, 0.04);
        }
      }
      if (before) {
        // No margin here, so that only changes inside the widget count. More than 10 pixels have
        // to change clearly; PDFium is not asked again, as its crop has already been held against
        // these two.
        EXPECT_GT(pixels_differing(crop_widget(drawn.poppler, rect, 0, height), crop_widget(before->poppler, rect, 0, height)), 10u);
        EXPECT_GT(pixels_differing(crop_widget(drawn.mupdf, rect, 0, height), crop_widget(before->mupdf, rect, 0, height)), 10u);
      }
    }
  }
}

// Made in a folder of its own, then kept under a name of its content.
const fs::path& reportlab_form() {
  // Built on first use and shared by later calls in the process. The process number in the folder
  // name keeps tests running side by side apart.
  static const fs::path made = [] {
    const fs::path folder = fs::temp_directory_path() / ("osmira-widget-forms-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path out = folder / "reportlab-form.pdf";
    const auto result = run_command({osmirapdf::testing::python3(), OSMIRA_WIDGET_FORMS, out.string()});
    EXPECT_EQ(result.exit_code, 0) << result.output;
    // Read before the folder goes; the path returned is that of the kept copy.
    const std::string bytes = file_bytes(out);
    fs::remove_all(folder);
    return osmirapdf::testing::kept_file(bytes, "reportlab-form.pdf");
  }();
  return made;
}

// The names have to match the fields the script makes. The test expects one widget for each entry,
// so a new entry needs a field with a single widget.
std::vector<std::pair<std::string, model::FieldValue>> reportlab_values() {
  return {
      {"name", model::TextValue{"Osmira text"}},
      {"notes", model::TextValue{"First line\nSecond line"}},
      {"code", model::TextValue{"123456"}},
      {"pin", model::TextValue{"secret"}},
      {"country", model::TextValue{"de"}},
      {"colours", model::ChoiceValue{{"Red", "Blue"}}},
      {"amount", model::TextValue{"-1234.5"}},
      {"dashed", model::TextValue{"Dashed"}},
      {"solid", model::TextValue{"Solid"}},
      {"up", model::TextValue{"Turned"}},
      {"down", model::TextValue{"Turned"}},
      {"agree", model::ButtonValue{}},
  };
}

// The ink of a widget's inside (its border left out) in pdftoppm's image: its box.
struct Ink {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
Ink ink_inside(const Grey& page, const model::Rect& rect, double page_height) {
  // The negative margin takes 4 points off each side, so that the border is not measured as ink.
  const Grey inside = crop_widget(page, rect, -4, page_height);
  // The box starts inside out, with its lower bounds at the far edges, so the first dark pixel
  // sets all four. Upper bounds are one past the pixel: ink in columns 5 to 9 gives x0 = 5, x1 =
  // 10 and a width of 5.
  std::uint32_t x0 = inside.width, y0 = inside.height, x1 = 0, y1 = 0;
  for (std::uint32_t y = 0; y < inside.height; ++y) {
    for (std::uint32_t x = 0; x < inside.width; ++x) {
      if (inside.at(x, y) >= 128) continue;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
    }
  }
  // Without any dark pixel x1 is still 0, and the result is an empty box instead of a
  // wrapped-around difference.
  return x1 > x0 ? Ink{x1 - x0, y1 - y0} : Ink{};
}

// Light pixels along the middle of a widget's top border, its corners left out.
std::size_t gaps_in_top_edge(const Grey& page, const model::Rect& rect, double width, double page_height) {
  // The row through the middle of the border line: for a width of 2 it lies 1 point below the
  // widget's upper edge.
  const auto y = static_cast<std::uint32_t>((page_height - rect.y2 + width / 2) * kFormScale);
  std::size_t light = 0;
  for (auto x = static_cast<std::uint32_t>((rect.x1 + 6) * kFormScale); x < (rect.x2 - 6) * kFormScale; ++x) {
    light += page.at(x, y) > 200 ? 1 : 0;
  }
  return light;
}

TEST(FormAppearanceFilesTest, AnotherProducersFormShowsItsNewValues) {
  const fs::path& original = reportlab_form();
  ASSERT_TRUE(fs::exists(original));
  const std::string bytes = file_bytes(original);
  for (const std::string state : {"Yes", "Off"}) {
    SCOPED_TRACE(state);
    const FilledFile filled = fill_and_save(bytes, reportlab_values(), "reportlab-" + state + ".pdf", state);
    // Every field of the form has one widget, so equal counts also show that fill_and_save passed
    // over none of them.
    ASSERT_EQ(filled.widgets.size(), reportlab_values().size());
    expect_qpdf_accepts(filled.file);
    // Only the ticked file is compared with the original, as a check box showing "Off" need not
    // gain any marks.
    expect_widgets_drawn(filled.file, state == "Yes" ? std::optional(original) : std::nullopt, filled.widgets);

    const std::string text = flattened_text(filled.file, 0, "reportlab-" + state + ".pdf");
    // These are the texts shown, not the values set: "de" appears as its option's "Germany", and
    // the password "secret" as six bullets.
    for (const std::string shown : {"Osmira text", "First line", "Second line", "Germany", "($1,234.50)", "Dashed",
                                    "Solid", "\u2022\u2022\u2022\u2022\u2022\u2022"}) {
      EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
    }
    // The comb field sets each digit in a cell of its own, so pdftotext puts spaces between them.
    EXPECT_TRUE(std::regex_search(text, std::regex("1 +2 +3 +4 +5 +6"))) << text;
    // A list box draws its options whether selected or not: Green and Black were not chosen and
    // still have to appear, in order.
    EXPECT_TRUE(std::regex_search(text, std::regex("Red[\\s\\S]*Green[\\s\\S]*Blue[\\s\\S]*Black"))) << text;
    // Uses the copy flattened_text made above under this name.
    const auto fonts = flattened_fonts(filled.file, "reportlab-" + state + ".pdf");
    expect_standard_font(fonts, "Helvetica");
    // The tick is drawn in ZapfDingbats, and flattening brings in only the state shown.
    if (state == "Yes") expect_standard_font(fonts, "ZapfDingbats");
    for (const ListedFont& font : fonts) {
      EXPECT_EQ(font.type, "Type 1") << font.name;
      EXPECT_FALSE(font.embedded) << font.name;
    }

    // The engine's fonts are numbered from 1 in the form's resources, each a standard
    // font of the new streams; the earlier Courier entry is gone.
    const cos::Reader saved = osmirapdf::testing::open_bytes(file_bytes(filled.file));
    auto slot = read_form_dict(saved);
    ASSERT_TRUE(slot && slot->entries);
    auto resources = model::entry_dict(saved, *slot->entries, "DR");
    ASSERT_TRUE(resources && *resources);
    auto font_dict = model::entry_dict(saved, ***resources, "Font");
    ASSERT_TRUE(font_dict && *font_dict);
    std::size_t engine_fonts = 0;
    for (const syntax::DictEntry& entry : (**font_dict)->entries()) {
      if (!entry.key.bytes().starts_with("OsmrFont")) continue;
      // The counter goes up with each engine font, so the entries have to come in order and
      // without gaps: OsmrFont1, then OsmrFont2.
      EXPECT_EQ(entry.key.to_bytes(), "OsmrFont" + std::to_string(++engine_fonts));
      auto font = model::resolve_dict(saved, entry.value);
      ASSERT_TRUE(font && *font);
      EXPECT_EQ(syntax::dict_get_name(***font, "BaseFont").value_or(""), "Helvetica");
    }
    EXPECT_GE(engine_fonts, 1u);

    if (state != "Yes") continue;
    const PageRenders drawn = trusted_renders(filled.file, 0);
    const double height = drawn.poppler.height / kFormScale;
    // Quarter turns stand the text up.
    for (const std::string turned : {"up", "down"}) {
      SCOPED_TRACE(turned);
      const Ink ink = ink_inside(drawn.poppler, filled.rects.at(turned), height);
      EXPECT_GT(ink.height, ink.width);
      EXPECT_GT(ink.width, 0u);
    }
    // A dashed border leaves gaps in its edge, a solid one none.
    EXPECT_GT(gaps_in_top_edge(drawn.poppler, filled.rects.at("dashed"), 2, height), 5u);
    EXPECT_EQ(gaps_in_top_edge(drawn.poppler, filled.rects.at("solid"), 2, height), 0u);
    // The negative amount is red.
    const auto colour = osmirapdf::testing::render_page(osmirapdf::testing::Renderer::Pdftoppm, filled.file, 1);
    ASSERT_TRUE(colour);
    const model::Rect amount = filled.rects.at("amount");
    std::size_t red = 0;
    // The rectangle is used without scaling, so this image is read as one pixel per point, again
    // with rows counted from the top.
    for (int y = int(colour->height - amount.y2); y < int(colour->height - amount.y1); ++y) {
      for (int x = int(amount.x1); x < int(amount.x2); ++x) {
        const std::uint8_t* p = colour->at(x, y);
        // Black, grey and white have equal channels and cannot pass, so smoothed edges of black
        // text are not taken for red.
        red += p[0] > 150 && p[1] < 100 && p[2] < 100 ? 1 : 0;
      }
    }
    EXPECT_GT(red, 5u);
  }

  // A value the standard fonts cannot show is refused before anything is written.
  cos::ObjectStore store(osmirapdf::testing::open_bytes(bytes));
  auto form = model::read_acroform(store.reader());
  ASSERT_TRUE(form);
  const model::FieldRecord* name = model::find_field_by_name(form->fields, "name");
  ASSERT_NE(name, nullptr);
  // Taken before planning, so that an object added by the refused plan would show in the count.
  const auto before = store.state().slot_count();
  const auto refused = plan_field_appearances(store.reader(), *name, std::nullopt, model::TextValue{"Привет"},
                                              AppearancePurpose::ValueChange, std::nullopt, form_tools());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "annotation-glyph-missing");
  EXPECT_EQ(store.state().slot_count(), before);
}

const fs::path kLatexFormManuals = "/usr/share/doc/texlive-doc/latex/pdfmanagement-testphase";

// A form without default appearances or resources of its own.
TEST(FormAppearanceFilesTest, LatexTextFieldsShowTheirValuesInStandardFonts) {
  const fs::path original = kLatexFormManuals / "l3pdffield-textfield.pdf";
  // These files come with the system's TeX documentation, which not every machine has, so their
  // absence skips the test.
  if (!fs::exists(original)) GTEST_SKIP() << "the LaTeX form examples are missing";
  const std::string bytes = file_bytes(original);
  auto form = model::read_acroform(osmirapdf::testing::open_bytes(bytes));
  ASSERT_TRUE(form);
  std::vector<std::pair<std::string, model::FieldValue>> values;
  for (const model::FieldRecord& field : form->fields) {
    // The number is the count before the entry is added, so the fields get Osmira0, Osmira1 and so
    // on, and each value can be told from its neighbours.
    if (field.kind == model::FieldKind::Text) values.emplace_back(field.name, model::TextValue{"Osmira" + std::to_string(values.size())});
  }
  ASSERT_FALSE(values.empty());
  const std::string name = "latex-textfield.pdf";
  const FilledFile filled = fill_and_save(bytes, values, name);
  expect_qpdf_accepts(filled.file);
  expect_widgets_drawn(filled.file, std::nullopt, filled.widgets);
  std::map<std::uint32_t, std::string> texts;
  for (const PlacedWidget& w : filled.widgets) texts.try_emplace(w.page, flattened_text(filled.file, w.page, name));
  for (const auto& [field, value] : values) {
    const std::string& shown = std::get<model::TextValue>(value).text;
    // The values are not tied to a page here, so finding one on any page with a widget is enough.
    EXPECT_TRUE(std::ranges::any_of(texts, [&](const auto& page) { return page.second.find(shown) != std::string::npos; }))
        << shown;
  }
  expect_standard_font(flattened_fonts(filled.file, name), "Helvetica");
}


}  // namespace
}  // namespace osmirapdf::ops
