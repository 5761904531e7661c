#pragma once

// The argument records of setPageLabels: the ranges in the order given, each from
// its first page on. Whether the pages exist and the ranges ascend from the first
// page is the executor's to say.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "osmirapdf/json/forms.hpp"
#include "osmirapdf/model/page_labels.hpp"
#include "osmirapdf/ops/records/forms.hpp"
#include "osmirapdf/ops/records/record.hpp"

namespace osmirapdf::ops {

using model::PageLabelStyle;

// Exactly one of "decimal", "upperRoman", "lowerRoman", "upperLetters" and
// "lowerLetters"; neither an index nor a one-key object.
[[nodiscard]] std::expected<PageLabelStyle, std::string> page_label_style_by_name(std::string name);
using PageLabelStyleForm = json::Mapped<std::string, PageLabelStyle, &page_label_style_by_name>;

// No style: the labels are the prefix alone.
struct PageLabelRange {
  ElementId page;
  std::optional<PageLabelStyle> style;
  std::string prefix;
  std::uint32_t first = 1;
  friend bool operator==(const PageLabelRange&, const PageLabelRange&) = default;
};
constexpr auto json_record(json::Tag<PageLabelRange>) {
  return args_record<PageLabelRange>(
      "PageLabelRange", json::required<PageIdForm>("page", &PageLabelRange::page),
      json::defaulted<json::NullOr<PageLabelStyleForm>>("style", &PageLabelRange::style),
      json::defaulted("prefix", &PageLabelRange::prefix), json::defaulted("first", &PageLabelRange::first));
}

// No range: the document without page labels.
struct SetPageLabels {
  std::vector<PageLabelRange> ranges;
  friend bool operator==(const SetPageLabels&, const SetPageLabels&) = default;
};
constexpr auto json_record(json::Tag<SetPageLabels>) {
  return args_record<SetPageLabels>("SetPageLabels", json::required("ranges", &SetPageLabels::ranges));
}

}  // namespace osmirapdf::ops
