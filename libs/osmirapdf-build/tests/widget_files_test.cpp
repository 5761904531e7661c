// Widget appearances written into real forms: each widget of the LaTeX form manuals
// is drawn from what its dictionary holds and the drawing put in its normal
// appearance, the file saved, and then qpdf checks it, pdftoppm, mutool and PDFium
// draw the widgets alike, and pdftotext finds each value inside its widget.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "appearance_support.hpp"
#include "osmirapdf/testing/pdfium_page.hpp"
#include "osmirapdf/build/appearance/widget.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/render/pdfium.hpp"
#include "osmirapdf/render/renderer.hpp"
#include "osmirapdf/save/full_rewrite.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/testing/grey_image.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/readers.hpp"
#include "osmirapdf/testing/sources.hpp"

namespace osmirapdf::build {
namespace {

namespace fs = std::filesystem;
namespace colour = content::colour;
using osmirapdf::testing::cached_command;
using osmirapdf::testing::cached_files;
using osmirapdf::testing::Grey;
using osmirapdf::testing::run_command;
using syntax::Dictionary;
using syntax::Name;
using syntax::Object;
using syntax::ObjectId;

// The path is absolute, and a manual that is not found there makes its test skip instead of fail.
const fs::path kLatexForms = "/usr/share/doc/texlive-doc/latex/pdfmanagement-testphase";
// Pixels per point, since a point is 1/72 inch. The pdftoppm and mutool commands below spell the
// same resolution out as 144, so all must change together or the crops stop lining up.
constexpr double kScale = 2;  // 144 dpi

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The number of components chooses the colour space: 1 grey, 3 RGB, 4 CMYK. An entry that is not a
// number counts as 0. A missing object, an empty array or any other count gives no colour, so the
// request is left without that background or border.
std::optional<content::Colour> colour_of(const Object* object) {
  const syntax::Array* array = object ? object->as_array() : nullptr;
  if (array == nullptr) return std::nullopt;
  std::vector<double> c;
  for (const Object& item : *array) c.push_back(item.number().value_or(0));
  if (c.size() == 1) return colour::Gray{c[0]};
  if (c.size() == 3) return colour::Rgb{c[0], c[1], c[2]};
  if (c.size() == 4) return colour::Cmyk{c[0], c[1], c[2], c[3]};
  return std::nullopt;
}

// The font family, size and colour a default appearance string sets.
void apply_default_appearance(std::string_view da, WidgetAppearanceRequest& request) {
  // Operands come before their operator, so tokens pile up until an operator uses them. With
  // "/Helv 12 Tf 0 g", Tf finds "/Helv" and "12" waiting, the list is emptied, and g then finds
  // only "0".
  std::istringstream in{std::string(da)};
  std::vector<std::string> operands;
  for (std::string token; in >> token;) {
    if (token == "Tf" && operands.size() >= 2) {
      const std::string& font = operands[operands.size() - 2];
      // Only the start of the resource name is compared. Any name that begins with neither /Ti nor
      // /Co, such as /Helv, is drawn in Helvetica.
      request.font_family = font.starts_with("/Ti") ? StandardFont::Times
                            : font.starts_with("/Co") ? StandardFont::Courier
                                                      : StandardFont::Helvetica;
      const double size = std::stod(operands.back());
      // Size 0 in a default appearance asks for automatic sizing, so the request then keeps the
      // font size it came with.
      if (size > 0) request.font_size = size;
    } else if (token == "rg" && operands.size() >= 3) {
      const std::size_t n = operands.size();
      // Operands are counted from the end of the list, so extra ones in front of the three are
      // ignored.
      request.text_colour = colour::Rgb{std::stod(operands[n - 3]), std::stod(operands[n - 2]), std::stod(operands[n - 1])};
    } else if (token == "g" && !operands.empty()) {
      request.text_colour = colour::Gray{std::stod(operands.back())};
    }
    // A token that starts with a letter is an operator and ends its operand list, even one not
    // handled above. Names start with a slash and numbers with a digit, sign or point, so both are
    // kept as operands.
    if (!token.empty() && (std::isalpha(static_cast<unsigned char>(token[0])) != 0)) {
      operands.clear();
    } else {
      operands.push_back(token);
    }
  }
}

// Where a value was written, for pdftotext to find it.
struct Written {
  // Counted from 0; the command line tools are given page + 1.
  std::uint32_t page = 0;
  model::Rect rect;
  std::string text;
  TextAlign align = TextAlign::Left;
};

// A widget as drawn: where, and whether a value or a mark shows in it.
struct DrawnWidget {
  model::Rect rect;
  // False for a radio button that is off. Its renders are still compared with each other, but none
  // has to contain dark pixels.
  bool inked = true;
};
using PageWidgets = std::map<std::uint32_t, std::vector<DrawnWidget>>;  // by page index

// What the checks need after saving. Every widget that was redrawn is in widgets, while words
// holds only text fields and push buttons, as check boxes and radio buttons have no text to look
// for.
struct FilledForm {
  fs::path file;
  PageWidgets widgets;
  std::vector<Written> words;
};

// Gives a copy, so a change reaches the store only when the caller puts the dictionary back. An
// object that cannot be read or is not a dictionary gives an empty one.
Dictionary dictionary_of(cos::ObjectStore& store, ObjectId id) {
  auto object = store.get_object(id);
  if (!object || !*object || !(**object)->as_dictionary()) return {};
  return *(**object)->as_dictionary();
}

// A failure is recorded with EXPECT and a default id returned, because GoogleTest allows ASSERT
// only in functions that return void.
ObjectId drawn(cos::ObjectStore& store, const WidgetAppearanceRequest& request) {
  auto finished = widget_appearance(store, request);
  EXPECT_TRUE(finished);
  return finished ? finished->id : ObjectId{};
}

// Every widget of the manual drawn from its own dictionary, and the file saved.
FilledForm fill_form(const std::string& name) {
  const std::string bytes = read_bytes(kLatexForms / name);
  // The same bytes are opened twice: this reader serves the form and page tree models, and the
  // store below takes the edits. Object ids found through one therefore name the same objects in
  // the other.
  const cos::Reader reader = osmirapdf::testing::open_bytes(bytes);
  auto form = model::read_acroform(reader);
  EXPECT_TRUE(form);
  // Maps a page's object number to its position in the document, because a widget names its page
  // by object id while the renders are chosen by position.
  std::map<std::uint32_t, std::uint32_t> page_index;
  {
    auto tree = model::read_page_tree(reader);
    EXPECT_TRUE(tree);
    if (tree) {
      for (std::size_t i = 0; i < tree->ids.size(); ++i) page_index.emplace(tree->ids[i].holder_object()->number, i);
    }
  }
  cos::ObjectStore store(osmirapdf::testing::open_bytes(bytes));
  FilledForm filled;
  int serial = 0;
  // If the form could not be read the loop runs over an empty list. No widgets are then recorded,
  // and the test stops at its check for that.
  for (const model::FieldRecord& field : form ? form->fields : std::vector<model::FieldRecord>{}) {
    for (const model::WidgetRecord& widget : field.widgets) {
      // Without a rectangle or a page there is nowhere to draw the widget or look for it, so it
      // keeps what it had.
      if (!widget.rect || !widget.page) continue;
      const ObjectId id = *widget.id.holder_object();
      Dictionary dict = dictionary_of(store, id);
      const std::uint32_t page = page_index[widget.page->holder_object()->number];
      WidgetAppearanceRequest r;
      r.rect = {widget.rect->x1, widget.rect->y1, widget.rect->x2, widget.rect->y2};
      // Quadding is 0, 1 or 2 for left, centred and right. The cap keeps a larger number from a
      // file, such as 7, in range before the cast.
      r.align = static_cast<TextAlign>(std::min<std::uint8_t>(field.quadding, 2));
      Dictionary mk;
      if (const Object* found = syntax::dict_get(dict, "MK"); found && found->as_dictionary()) mk = *found->as_dictionary();
      r.background = colour_of(syntax::dict_get(mk, "BG"));
      r.border_colour = colour_of(syntax::dict_get(mk, "BC"));
      r.border_width = 1;
      // A default appearance on the widget itself wins over the field's; the two are not merged.
      const Object* own_da = syntax::dict_get(dict, "DA");
      if (own_da && own_da->as_string()) {
        apply_default_appearance(own_da->as_string()->bytes(), r);
      } else if (field.da) {
        apply_default_appearance(*field.da, r);
      }
      Dictionary ap;
      switch (field.kind) {
        case model::FieldKind::Text:
        case model::FieldKind::PushButton: {
          // The serial number makes each value different, so text drawn in the wrong widget does
          // not pass for the right one. There is no space in it, so it can be found as one word.
          std::string text = "Osmira" + std::to_string(++serial);
          if (field.kind == model::FieldKind::PushButton) {
            r.align = TextAlign::Center;
            const Object* caption = syntax::dict_get(mk, "CA");
            // A push button shows its own caption, decoded from the PDF string. One without a
            // caption keeps the generated text.
            if (caption && caption->as_string()) text = syntax::decode_text_string(caption->as_string()->bytes());
          }
          r.text = text;
          filled.words.push_back({page, *widget.rect, text, r.align});
          syntax::dict_set_object(ap, "N", Object(drawn(store, r)));
          break;
        }
        case model::FieldKind::CheckBox:
        case model::FieldKind::RadioButton: {
          // One name has to serve as the key of the on appearance and, for a check box, as the AS
          // entry that selects it. If they differed, the mark would not be shown.
          const std::string on = widget.on_state.value_or("Yes");
          r.content = WidgetContent::Check;
          r.check_char = field.kind == model::FieldKind::CheckBox ? 52 : 108;
          Dictionary states;
          // One request draws both states, and multiline is all that differs between them: set for
          // the on appearance, cleared for Off. The order of these lines therefore matters.
          r.multiline = true;
          syntax::dict_set_object(states, on, Object(drawn(store, r)));
          r.multiline = false;
          syntax::dict_set_object(states, "Off", Object(drawn(store, r)));
          syntax::dict_set_dict(ap, "N", std::move(states));
          // A check box is shown on so that its mark is drawn; radio buttons keep theirs.
          if (field.kind == model::FieldKind::CheckBox) syntax::dict_set_name(dict, "AS", on);
          break;
        }
        default:
          // This continues the widget loop, not the switch. Other kinds of field keep the
          // appearance they have and are not recorded for the checks.
          continue;
      }
      syntax::dict_set_dict(dict, "AP", std::move(ap));
      EXPECT_TRUE(store.put_object(id, Object(std::move(dict))));
      // A radio button counts as inked only if its current state is its on state. Text, push
      // buttons and check boxes are all drawn with something showing.
      const bool on = field.kind == model::FieldKind::RadioButton ? widget.state == widget.on_state : true;
      filled.widgets[page].push_back({*widget.rect, on});
    }
  }
  // The readers draw what is written, not appearances of their own.
  if (const Object* root = syntax::dict_get(store.trailer(), "Root"); root && root->as_reference()) {
    Dictionary catalog = dictionary_of(store, *root->as_reference());
    if (const Object* acroform = syntax::dict_get(catalog, "AcroForm"); acroform && acroform->as_reference()) {
      Dictionary form_dict = dictionary_of(store, *acroform->as_reference());
      syntax::dict_remove(form_dict, "NeedAppearances");
      EXPECT_TRUE(store.put_object(*acroform->as_reference(), Object(std::move(form_dict))));
    }
  }
  syntax::Bytes saved;
  auto written = save::full_rewrite(
      save::FullRewriteRequest{.document = store, .signature_edits = {}, .edited_trailer = {}, .encryption = {}, .options = {}},
      saved);
  EXPECT_TRUE(written);
  filled.file = osmirapdf::testing::kept_file(saved, "filled-" + name);
  return filled;
}

// The widget with a margin about it, so that a bold mark filling a small box does not
// outweigh everything around it.
constexpr double kMargin = 12;

// Cuts the same area out of any reader's image. PDF heights grow upwards and image rows downwards,
// so the rectangle's top, y2, gives the first row. On a page 792 high, the rectangle 100, 700,
// 120, 720 gives columns 176 to 264 and rows 120 to 208.
Grey crop(const Grey& image, const model::Rect& rect, double page_height) {
  // Clamping to the image makes the crop smaller for a widget near the page's edge. Without it the
  // margin could give a negative number, which must not be cast to unsigned, or a pixel outside
  // the image.
  const auto clamp_x = [&](double v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0, double(image.width))); };
  const auto clamp_y = [&](double v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0, double(image.height))); };
  const std::uint32_t x0 = clamp_x((rect.x1 - kMargin) * kScale);
  const std::uint32_t x1 = clamp_x((rect.x2 + kMargin) * kScale);
  const std::uint32_t y0 = clamp_y((page_height - rect.y2 - kMargin) * kScale);
  const std::uint32_t y1 = clamp_y((page_height - rect.y1 + kMargin) * kScale);
  Grey out{x1 - x0, y1 - y0, {}};
  for (std::uint32_t y = y0; y < y1; ++y) {
    for (std::uint32_t x = x0; x < x1; ++x) out.values.push_back(image.at(x, y));
  }
  return out;
}

// The three readers draw every widget's neighbourhood alike, and none leaves it blank
// where a value or a mark is drawn.
void expect_renders_agree(const fs::path& file, const PageWidgets& widgets) {
  // A failed ASSERT leaves only this function; the calling test still goes on to its next check.
  auto backend = render::bind_pdfium_library(render::pdfium_folder(std::nullopt));
  ASSERT_TRUE(backend) << "PDFium cannot be loaded from OSMIRA_PDF_PDFIUM_DIR; run scripts/setup";
  const std::string bytes = read_bytes(file);
  auto opened = (*backend)->open(osmirapdf::testing::memory_source(bytes), {});
  ASSERT_TRUE(opened);
  for (const auto& [page, rects] : widgets) {
    SCOPED_TRACE("page " + std::to_string(page + 1));
    const std::string number = std::to_string(page + 1);
    // The output is read back from the result's folder, where <out> pointed. With -singlefile
    // pdftoppm adds no page number, so the name is plainly poppler.ppm.
    const auto poppler =
        cached_files({"pdftoppm", "-r", "144", "-f", number, "-l", number, "-singlefile", file.string(), "<out>/poppler"});
    ASSERT_EQ(poppler.result.exit_code, 0);
    const auto mupdf =
        cached_files({"mutool", "draw", "-q", "-r", "144", "-c", "rgb", "-o", "<out>/mutool.ppm", file.string(), number});
    ASSERT_EQ(mupdf.result.exit_code, 0);
    const std::vector<std::pair<const char*, Grey>> renders = {
        {"pdftoppm", osmirapdf::testing::read_ppm(poppler.folder / "poppler.ppm")},
        {"mutool", osmirapdf::testing::read_ppm(mupdf.folder / "mutool.ppm")},
        {"PDFium", osmirapdf::testing::pdfium_page(**opened, page, kScale, true)},
    };
    // The height in points comes from the first render, 1584 rows giving 792, and is used for the
    // crops of all three readers.
    const double page_height = renders[0].second.height / kScale;
    for (const auto& [rect, inked] : rects) {
      SCOPED_TRACE(std::to_string(rect.x1) + " " + std::to_string(rect.y1));
      std::vector<Grey> crops;
      // The crops keep the order of renders, so one index gives both a crop and the name of its
      // reader in messages.
      for (const auto& render : renders) crops.push_back(crop(render.second, rect, page_height));
      for (std::size_t a = 0; a < crops.size(); ++a) {
        // Agreement alone would pass if all three readers drew nothing. More than 10 dark pixels
        // are therefore required in each crop of an inked widget.
        const auto dark = std::count_if(crops[a].values.begin(), crops[a].values.end(), [](double v) { return v < 128; });
        if (inked) {
          EXPECT_GT(dark, 10) << renders[a].first;
        }
        // Starting at a + 1 compares each pair once, three comparisons for three readers, and
        // never an image with itself.
        for (std::size_t b = a + 1; b < crops.size(); ++b) {
          SCOPED_TRACE(std::string(renders[a].first) + " against " + renders[b].first);
          const auto agreement = osmirapdf::testing::best_agreement(crops[a], crops[b]);
          EXPECT_LE(agreement.rmse, 12);
          EXPECT_LE(agreement.far_share, 0.04);
        }
      }
    }
  }
}

// Here y0 is the upper edge and y1 the lower, the reverse of a PDF rectangle. Take both from the
// page height before comparing them with a widget.
struct FoundWord {
  double x0, y0, x1, y1;  // from the page's top
};

// A multimap, because the same word may stand on a page many times. It is ordered by text and not
// by place, so a caller that needs reading order has to sort by x0.
std::multimap<std::string, FoundWord> words_on_page(const fs::path& file, std::uint32_t page) {
  const std::string number = std::to_string(page + 1);
  const auto text = cached_command({"pdftotext", "-bbox-layout", "-f", number, "-l", number, file.string(), "-"});
  EXPECT_EQ(text.exit_code, 0);
  std::multimap<std::string, FoundWord> words;
  // The groups follow the order in which pdftotext writes the attributes: 1 to 4 are the box and 5
  // is the text. Being static, the expression is compiled only once.
  static const std::regex word(
      R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(text.output.begin(), text.output.end(), word); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    words.emplace(m[5].str(), FoundWord{std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
  }
  return words;
}

// Reads the second number of the size line pdfinfo prints for the page, so "612 x 792" gives 792.
// If no such line is found the result is 0.
double page_height_of(const fs::path& file, std::uint32_t page) {
  const std::string number = std::to_string(page + 1);
  const auto info = cached_command({"pdfinfo", "-f", number, "-l", number, file.string()});
  std::smatch m;
  static const std::regex size(R"(Page +[0-9]+ size: +[0-9.]+ x ([0-9.]+))");
  return std::regex_search(info.output, m, size) ? std::stod(m[1]) : 0;
}

// Each value lies inside its widget, whole, on the side its alignment asks.
void expect_words_placed(const FilledForm& filled) {
  for (const Written& w : filled.words) {
    SCOPED_TRACE(w.text);
    const double height = page_height_of(filled.file, w.page);
    // A word belongs to the widget if its centre lies inside. One that sticks out over the edge is
    // thus still collected, and fails the edge checks below instead of going unnoticed.
    std::vector<std::pair<std::string, FoundWord>> inside;
    for (const auto& [text, f] : words_on_page(filled.file, w.page)) {
      const double cx = (f.x0 + f.x1) / 2;
      const double cy = height - (f.y0 + f.y1) / 2;
      if (cx > w.rect.x1 && cx < w.rect.x2 && cy > w.rect.y1 && cy < w.rect.y2) inside.emplace_back(text, f);
    }
    ASSERT_FALSE(inside.empty());
    // The words arrive in alphabetical order. Sorting by left edge restores the reading order of a
    // single line, so a caption of several words can be joined with spaces and compared whole.
    std::ranges::sort(inside, {}, [](const auto& word) { return word.second.x0; });
    std::string line;
    FoundWord box = inside.front().second;
    for (const auto& [text, f] : inside) {
      line += (line.empty() ? "" : " ") + text;
      // The box grows to cover all the words, so the edges and the alignment are judged for the
      // whole line.
      box = {std::min(box.x0, f.x0), std::min(box.y0, f.y0), std::max(box.x1, f.x1), std::max(box.y1, f.y1)};
    }
    EXPECT_EQ(line, w.text);
    // Half a point of slack is allowed at the sides and one point above and below. The heights are
    // turned over first, which makes box.y1 the lower edge.
    EXPECT_GE(box.x0, w.rect.x1 - 0.5);
    EXPECT_LE(box.x1, w.rect.x2 + 0.5);
    EXPECT_GE(height - box.y1, w.rect.y1 - 1);
    EXPECT_LE(height - box.y0, w.rect.y2 + 1);
    // The gaps between the text and the widget's sides. In a widget from 100 to 200, text from 130
    // to 170 leaves 30 on both sides and passes as centred, but would fail as left aligned, where
    // the gap must be under 4.
    const double left = box.x0 - w.rect.x1;
    const double right = w.rect.x2 - box.x1;
    switch (w.align) {
      case TextAlign::Left:
        EXPECT_LT(left, 4) << left;
        break;
      case TextAlign::Center:
        EXPECT_NEAR(left, right, 1.5);
        break;
      case TextAlign::Right:
        EXPECT_LT(right, 4) << right;
        break;
    }
  }
}

class LatexFormsTest : public ::testing::TestWithParam<const char*> {};

TEST_P(LatexFormsTest, WidgetsDrawAlikeAndHoldTheirValues) {
  if (!fs::exists(kLatexForms / GetParam())) GTEST_SKIP() << "the LaTeX form examples are missing";
  const FilledForm filled = fill_form(GetParam());
  // With no widgets the loops of the later checks would have nothing to do and the test would pass
  // without comparing anything.
  ASSERT_FALSE(filled.widgets.empty());
  // qpdf also exits with a code other than 0 for mere warnings, so a file it can read but
  // complains about fails too.
  const auto checked = run_command({"qpdf", "--check", filled.file.string()});
  EXPECT_EQ(checked.exit_code, 0) << checked.output;
  expect_renders_agree(filled.file, filled.widgets);
  expect_words_placed(filled);
}

INSTANTIATE_TEST_SUITE_P(Manuals, LatexFormsTest,
                         ::testing::Values("l3pdffield-textfield.pdf", "l3pdffield-checkbox.pdf",
                                           "l3pdffield-radiobutton.pdf", "l3pdffield-pushbutton.pdf"),
                         [](const auto& info) {
                           std::string name = info.param;
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so the hyphen and the extension must go. The prefix
                           // "l3pdffield-" is 11 characters long, and "l3pdffield-textfield.pdf"
                           // becomes "textfield". A file with another prefix would need a
                           // different cut.
                           name = name.substr(11, name.find('.') - 11);
                           return name;
                         });

// A page of widgets made here: a comb of five cells, a field turned a quarter, and a
// multiline text too long for its box at any size above 4.
TEST(WidgetFilesTest, CombTurnedAndOverflowingFieldsUseOnlyStandardFonts) {
  cos::ObjectStore store = testing::appearance_store();
  std::vector<WidgetAppearanceRequest> requests(3);
  requests[0].rect = {20, 300, 170, 330};
  requests[0].comb = true;
  requests[0].max_len = 5;
  requests[0].text = "12345";
  requests[0].border_colour = colour::Gray{0};
  requests[0].border_width = 1;
  // Higher than it is wide, 150 by 30, so that text turned by 90 degrees runs along the long side.
  requests[1].rect = {200, 180, 230, 330};
  requests[1].rotation = 90;
  requests[1].text = "Turned";
  requests[1].background = colour::Rgb{0.9, 0.9, 1};
  requests[2].rect = {20, 20, 170, 80};
  requests[2].multiline = true;
  requests[2].font_family = StandardFont::Times;
  // Sixty times 18 characters makes 1080, for a box of 150 by 60 points.
  for (int i = 0; i < 60; ++i) requests[2].text += "overflowing words ";
  requests[2].border_colour = colour::Rgb{0.8, 0, 0};
  requests[2].border_width = 2;
  // Each dictionary below is both the field and its only widget, so this one list serves as the
  // page's Annots and the form's Fields.
  syntax::Array annots;
  PageWidgets widgets;
  for (const WidgetAppearanceRequest& r : requests) {
    Dictionary ap;
    syntax::dict_set_object(ap, "N", Object(drawn(store, r)));
    // The number of widgets added so far gives the names field0, field1 and field2. In Ff, bit 25
    // marks a comb and bit 13 a multiline field, matching how the appearance was drawn.
    Dictionary widget{{Name("Type"), Object(Name("Annot"))},
                      {Name("Subtype"), Object(Name("Widget"))},
                      {Name("Rect"), Object(box_array(r.rect))},
                      {Name("F"), Object(std::int64_t{4})},
                      {Name("FT"), Object(Name("Tx"))},
                      {Name("T"), Object(syntax::pdf_text_string("field" + std::to_string(annots.size())))},
                      {Name("Ff"), Object(std::int64_t{r.comb ? (1 << 24) : r.multiline ? (1 << 12) : 0})},
                      {Name("DA"), Object(syntax::pdf_text_string("/Helv 0 Tf 0 g"))},
                      {Name("V"), Object(syntax::pdf_text_string(r.text))},
                      {Name("AP"), Object(std::move(ap))}};
    // A comb field needs MaxLen, as it gives the number of cells the width is divided into.
    if (r.comb) widget.push_back({Name("MaxLen"), Object(std::int64_t{r.max_len})});
    auto id = store.add_object(Object(std::move(widget)));
    ASSERT_TRUE(id);
    annots.push_back(Object(*id));
    widgets[0].push_back({{r.rect.x0, r.rect.y0, r.rect.x1, r.rect.y1}, true});
  }
  // The page's own content is empty, so whatever the readers draw comes from the widgets.
  auto content = store.add_object(Object(syntax::Stream(Dictionary{}, "")));
  ASSERT_TRUE(content);
  // Parent already names object 2, which is written only afterwards: the page tree node needs the
  // page's id for Kids, and that is known once the page has been added.
  Dictionary page{{Name("Type"), Object(Name("Page"))},
                  {Name("Parent"), Object(ObjectId{2, 0})},
                  {Name("MediaBox"), Object(syntax::Array{0, 0, 260, 360})},
                  {Name("Resources"), Object(Dictionary{})},
                  {Name("Contents"), Object(*content)},
                  {Name("Annots"), Object(annots)}};
  auto page_id = store.add_object(Object(std::move(page)));
  ASSERT_TRUE(page_id);
  ASSERT_TRUE(store.put_object({2, 0}, Object(Dictionary{{Name("Type"), Object(Name("Pages"))},
                                                         {Name("Kids"), Object(syntax::Array{Object(*page_id)})},
                                                         {Name("Count"), Object(std::int64_t{1})}})));
  // NeedAppearances is not set here, so the readers are not asked to replace the appearances under
  // test.
  Dictionary form{{Name("Fields"), Object(annots)}};
  ASSERT_TRUE(store.put_object({1, 0}, Object(Dictionary{{Name("Type"), Object(Name("Catalog"))},
                                                         {Name("Pages"), Object(ObjectId{2, 0})},
                                                         {Name("AcroForm"), Object(std::move(form))}})));
  syntax::Bytes saved;
  ASSERT_TRUE(save::full_rewrite(
      save::FullRewriteRequest{.document = store, .signature_edits = {}, .edited_trailer = {}, .encryption = {}, .options = {}},
      saved));
  const fs::path file = osmirapdf::testing::kept_file(saved, "widgets.pdf");
  const auto checked = run_command({"qpdf", "--check", file.string()});
  EXPECT_EQ(checked.exit_code, 0) << checked.output;
  expect_renders_agree(file, widgets);

  // The whole list has to match, so any further font left out of the file fails the test.
  // Times-Roman belongs to the multiline field and Helvetica to the other two, which set no
  // family.
  EXPECT_EQ(testing::unembedded_fonts(file.string()), (std::vector<std::string>{"Helvetica", "Times-Roman"}));

  // The comb's five digits, one a cell.
  const auto words = words_on_page(file, 0);
  // Only words of a single digit count. Digits set too close together would be reported as one
  // longer word, be passed over here, and make the count below fall short of five.
  std::vector<double> centres;
  for (const auto& [text, where] : words) {
    if (text.size() == 1 && std::isdigit(static_cast<unsigned char>(text[0])) != 0) centres.push_back((where.x0 + where.x1) / 2);
  }
  std::ranges::sort(centres);
  ASSERT_EQ(centres.size(), 5U);
  for (std::size_t i = 0; i < 5; ++i) {
    // The comb starts at x = 20 and is 150 wide, so its five cells are 30 each and the first
    // centre lies 15 in. The centres expected are 35, 65, 95, 125 and 155.
    EXPECT_NEAR(centres[i], 20 + 15 + 30.0 * i, 1.5);
  }
}

}  // namespace
}  // namespace osmirapdf::build
