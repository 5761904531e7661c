#pragma once

// The argument records of the operations that add pages or change their order. They
// check form only: whether the pages named are pages of the document, and the limits
// on how many blank pages and of what size, are the executors' to say.

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/json/forms.hpp"
#include "osmirapdf/ops/records/document.hpp"
#include "osmirapdf/ops/records/forms.hpp"
#include "osmirapdf/ops/records/id_ref.hpp"
#include "osmirapdf/ops/records/record.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

// A list of page IDs in the order given; an empty list and a page listed twice read.
struct PageListForm {
  template <class S>
  [[nodiscard]] static json::ReadResult<void> read(S& source, std::vector<ElementId>& out) {
    std::vector<PageRef> pages;
    OSMIRA_TRY_VOID(json::Form<std::vector<PageRef>>::read(source, pages));
    out.clear();
    out.reserve(pages.size());
    for (PageRef& page : pages) out.push_back(std::move(page.id));
    return {};
  }
};

// Where pages go: "start", "end", {"before": page} or {"after": page}. The two
// anchored variants hold the same type; they are told apart by their place.
struct PageStart : json::UnitVariant {};
struct PageEnd : json::UnitVariant {};
using PageAnchor = json::Newtype<PageRef>;
using PagePosition = std::variant<PageStart, PageEnd, PageAnchor, PageAnchor>;
inline constexpr std::size_t kPageBefore = 2;
inline constexpr std::size_t kPageAfter = 3;

constexpr auto json_enum(json::Tag<PagePosition>) {
  return json::externally_tagged<PagePosition>("PagePosition", {"start", "end", "before", "after"});
}

// Width and height in points, before rotation.
struct PageSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const PageSize&, const PageSize&) = default;
};
constexpr auto json_record(json::Tag<PageSize>) {
  return args_record<PageSize>("Wire", json::required("width", &PageSize::width),
                               json::required("height", &PageSize::height));
}

// The first new page goes at `at`, each further one right after the one before it.
struct InsertBlankPages {
  PagePosition at;
  std::uint32_t count = 0;
  PageSize size;
  Angle rotate;
  friend bool operator==(const InsertBlankPages&, const InsertBlankPages&) = default;
};
constexpr auto json_record(json::Tag<InsertBlankPages>) {
  return args_record<InsertBlankPages>(
      "InsertBlankPages", json::required("at", &InsertBlankPages::at), json::required("count", &InsertBlankPages::count),
      json::required("size", &InsertBlankPages::size), json::required<AngleForm>("rotate", &InsertBlankPages::rotate));
}

// The pages move as one block, in the order listed, to `to` told against the pages
// that stay.
struct MovePages {
  std::vector<ElementId> pages;
  PagePosition to;
  friend bool operator==(const MovePages&, const MovePages&) = default;
};
constexpr auto json_record(json::Tag<MovePages>) {
  return args_record<MovePages>("MovePages", json::required<PageListForm>("pages", &MovePages::pages),
                                json::required("to", &MovePages::to));
}

// The pages' order is reversed among the places they hold; the order listed does
// not matter.
struct ReversePages {
  std::vector<ElementId> pages;
  friend bool operator==(const ReversePages&, const ReversePages&) = default;
};
constexpr auto json_record(json::Tag<ReversePages>) {
  return args_record<ReversePages>("ReversePages", json::required<PageListForm>("pages", &ReversePages::pages));
}

}  // namespace osmirapdf::ops
