#pragma once

// Small documents whose pages are told apart by their widths, for the tests that
// bring pages of one document into another.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "osmirapdf/document.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops::testing {

// Pages numbered from 3, each told apart by its width; the other objects as given.
inline Document pages_of_widths(const std::vector<int>& widths, const std::string& catalog_extra = "",
                               const std::map<std::uint32_t, std::string>& objects = {},
                               const std::string& header = "%PDF-1.7\n",
                               const std::map<std::uint32_t, std::string>& page_extra = {}) {
  ::osmirapdf::testing::PdfFixture pdf(header);
  std::string kids;
  for (std::size_t i = 0; i < widths.size(); ++i) kids += std::to_string(3 + i) + " 0 R ";
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>")
      .object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(widths.size()) + " >>");
  for (std::size_t i = 0; i < widths.size(); ++i) {
    const auto number = static_cast<std::uint32_t>(3 + i);
    const auto extra = page_extra.find(number);
    pdf.object(number, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(widths[i]) + " 100] " +
                           (extra == page_extra.end() ? "" : extra->second) + " >>");
  }
  return open_with_objects(std::move(pdf), static_cast<std::uint32_t>(3 + widths.size()), objects);
}

// The page widths in page order.
inline std::vector<int> widths_of(const Document& document) {
  std::vector<int> widths;
  auto tree = model::read_page_tree(document.reader());
  EXPECT_TRUE(tree);
  if (!tree) return widths;
  for (const ElementId& id : tree->ids) {
    auto value = document.store().get_object(*id.holder_object());
    const syntax::Object* box = value && *value ? syntax::dict_get(*(**value)->as_dictionary(), "MediaBox") : nullptr;
    widths.push_back(box != nullptr ? static_cast<int>(*box->as_array()->at(2).as_integer()) : -1);
  }
  return widths;
}

}  // namespace osmirapdf::ops::testing
