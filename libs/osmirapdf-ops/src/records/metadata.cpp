/*
 * Turns a value as read into a tested XMP value, refusing a real that isn't finite and a date that
 * doesn't parse. Lists go through `tested_items`, which calls back for each element, so one bad
 * element at any depth refuses the whole value.
 */
#include "osmirapdf/ops/records/metadata.hpp"

#include <cmath>

#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

using Tested = std::expected<model::XmpValue, std::string>;

Tested tested_items(XmpValueRead::Items items, bool bag) {
  std::vector<model::XmpValue> tested;
  tested.reserve(items.size());
  for (XmpValueRead& item : items) {
    OSMIRA_TRY(model::XmpValue value, tested_xmp_value(std::move(item)));
    tested.push_back(std::move(value));
  }
  if (bag) return model::XmpValue{model::XmpValue::Bag{std::move(tested)}};
  return model::XmpValue{model::XmpValue::Seq{std::move(tested)}};
}

}  // namespace

Tested tested_xmp_value(XmpValueRead read) {
  auto& value = read.value;
  // The case numbers follow the order of the alternatives in `XmpValueRead`, so moving or
  // inserting one there means renumbering here.
  switch (value.index()) {
    case 0: return model::XmpValue{model::XmpValue::Text{std::move(std::get<0>(value))}};
    case 1: return model::XmpValue{model::XmpValue::Uri{std::move(std::get<1>(value))}};
    case 2: return model::XmpValue{std::get<2>(value)};
    case 3:
      if (!std::isfinite(std::get<3>(value))) return std::unexpected("a real must be finite");
      return model::XmpValue{std::get<3>(value)};
    case 4: return model::XmpValue{std::get<4>(value)};
    case 5: {
      const auto date = syntax::parse_pdf_date(std::get<5>(value));
      if (!date) return std::unexpected("a date must be a PDF date string");
      return model::XmpValue{*date};
    }
    case 6: return model::XmpValue{model::XmpValue::LangAlt{std::move(std::get<6>(value))}};
    case 7: return tested_items(std::move(std::get<7>(value)), false);
    default: break;
  }
  // Index 8 arrives here through the default; with any other index `std::get` would throw.
  return tested_items(std::move(std::get<8>(value)), true);
}

}  // namespace osmirapdf::ops
