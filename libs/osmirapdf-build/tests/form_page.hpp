#pragma once

// Forms built by the tests, each drawn on a page by a content stream of its own
// (q, the placing matrix, cm, Do, Q), saved as a whole file that qpdf must accept,
// and drawn by the trusted renderers for the test to look at.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/save/full_rewrite.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/testing/grey_image.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"

namespace osmirapdf::build::testing {

struct PlacedForm {
  syntax::ObjectId form;
  std::array<double, 6> matrix;
};

// The page, its size in points, holding the forms in order; the saved file's path,
// empty when it could not be saved or qpdf refuses it.
inline std::string page_of_forms(cos::ObjectStore& store, double width, double height,
                                 const std::vector<PlacedForm>& forms, const std::string& name) {
  using syntax::Dictionary;
  using syntax::Name;
  using syntax::Object;
  std::string content;
  Dictionary xobjects;
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const std::string key = "Fm" + std::to_string(i);
    xobjects.push_back({Name(key), Object(forms[i].form)});
    content += "q";
    for (const double value : forms[i].matrix) {
      content += ' ';
      syntax::append_shortest_decimal(content, value);
    }
    content += " cm /" + key + " Do Q\n";
  }
  auto contents = store.add_object(Object(syntax::Stream(Dictionary{}, content)));
  EXPECT_TRUE(contents);
  if (!contents) return {};
  Dictionary page{{Name("Type"), Object(Name("Page"))},
                  {Name("Parent"), Object(syntax::ObjectId{2, 0})},
                  {Name("MediaBox"), Object(syntax::Array{0, 0, Object(width), Object(height)})},
                  {Name("Resources"), Object(Dictionary{{Name("XObject"), Object(std::move(xobjects))}})},
                  {Name("Contents"), Object(*contents)}};
  auto page_id = store.add_object(Object(std::move(page)));
  EXPECT_TRUE(page_id);
  if (!page_id) return {};
  EXPECT_TRUE(store.put_object({2, 0}, Object(Dictionary{{Name("Type"), Object(Name("Pages"))},
                                                         {Name("Kids"), Object(syntax::Array{Object(*page_id)})},
                                                         {Name("Count"), Object(std::int64_t{1})}})));
  syntax::Bytes saved;
  const bool written = static_cast<bool>(save::full_rewrite(
      save::FullRewriteRequest{.document = store, .signature_edits = {}, .edited_trailer = {}, .encryption = {},
                               .options = {}},
      saved));
  EXPECT_TRUE(written);
  if (!written) return {};
  const std::string file = osmirapdf::testing::kept_file(saved, name).string();
  const auto checked = osmirapdf::testing::run_command({"qpdf", "--check", file});
  EXPECT_EQ(checked.exit_code, 0) << checked.output;
  return checked.exit_code == 0 ? file : std::string();
}

// Page `page` (from 1) as pdftoppm and mutool draw it at `dpi`, grey.
struct Drawn {
  osmirapdf::testing::Grey poppler;
  osmirapdf::testing::Grey mupdf;
};
inline Drawn drawn_page(const std::string& file, int page, int dpi) {
  const std::string number = std::to_string(page);
  const std::string resolution = std::to_string(dpi);
  const auto poppler = osmirapdf::testing::cached_files(
      {"pdftoppm", "-r", resolution, "-f", number, "-l", number, "-singlefile", file, "<out>/poppler"});
  const auto mupdf = osmirapdf::testing::cached_files(
      {"mutool", "draw", "-q", "-r", resolution, "-c", "rgb", "-o", "<out>/mutool.ppm", file, number});
  EXPECT_EQ(poppler.result.exit_code, 0);
  EXPECT_EQ(mupdf.result.exit_code, 0);
  return {osmirapdf::testing::read_ppm(poppler.folder / "poppler.ppm"),
          osmirapdf::testing::read_ppm(mupdf.folder / "mutool.ppm")};
}

}  // namespace osmirapdf::build::testing
