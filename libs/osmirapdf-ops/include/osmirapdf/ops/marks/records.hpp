#pragma once

// The records of stamping a list of pages with a watermark, a background, a header
// and footer, or Bates numbers, and of replacing and removing such a mark. Beside the
// mark's identifier, its pages and its date, each adding record holds the fields of
// its kind's spec under the same names and defaults. They check forms only: repeats
// in the list, the ranges of the numbers and whether the identifier is free (or
// names the mark) are the marking's to say.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/build/specs.hpp"
#include "osmirapdf/content/edit/edits.hpp"
#include "osmirapdf/json/forms.hpp"
#include "osmirapdf/ops/records/forms.hpp"
#include "osmirapdf/ops/records/pages.hpp"
#include "osmirapdf/ops/records/record.hpp"
#include "osmirapdf/syntax/date.hpp"

namespace osmirapdf::ops {

// The two differ only in where the mark is drawn: over the page or under it.
struct AddWatermark {
  ContentId id;
  std::vector<ElementId> pages;
  build::MarkContent mark;
  double opacity = 1;
  double angle = 0;  // degrees
  bool hideable = false;
  syntax::PdfDate modified;
  friend bool operator==(const AddWatermark&, const AddWatermark&) = default;
};
struct AddBackground {
  ContentId id;
  std::vector<ElementId> pages;
  build::MarkContent mark;
  double opacity = 1;
  double angle = 0;  // degrees
  bool hideable = false;
  syntax::PdfDate modified;
  friend bool operator==(const AddBackground&, const AddBackground&) = default;
};

namespace detail {
template <class R>
constexpr auto watermark_args_record(std::string_view name) {
  return args_record<R>(name, json::required<ContentIdForm>("id", &R::id),
                        json::required<PageListForm>("pages", &R::pages), json::required("mark", &R::mark),
                        json::defaulted<build::OpacityForm>("opacity", &R::opacity), json::defaulted("angle", &R::angle),
                        json::defaulted("hideable", &R::hideable),
                        json::required<PdfDateForm>("modified", &R::modified));
}
}  // namespace detail

constexpr auto json_record(json::Tag<AddWatermark>) { return detail::watermark_args_record<AddWatermark>("AddWatermark"); }
constexpr auto json_record(json::Tag<AddBackground>) {
  return detail::watermark_args_record<AddBackground>("AddBackground");
}

struct SetHeaderFooter {
  ContentId id;
  std::vector<ElementId> pages;
  build::MarkSlotTexts slots;
  std::vector<build::FontRef> fonts;
  double size = 12;
  std::optional<content::Colour> color;
  build::MarkMargins margins;
  std::string date;  // stands for {date}
  std::string file;  // stands for {file}
  syntax::PdfDate modified;
  friend bool operator==(const SetHeaderFooter&, const SetHeaderFooter&) = default;
};
constexpr auto json_record(json::Tag<SetHeaderFooter>) {
  return args_record<SetHeaderFooter>(
      "SetHeaderFooter", json::required<ContentIdForm>("id", &SetHeaderFooter::id),
      json::required<PageListForm>("pages", &SetHeaderFooter::pages),
      json::required<build::SlotTextsForm>("slots", &SetHeaderFooter::slots),
      json::defaulted<build::FontsForm>("fonts", &SetHeaderFooter::fonts), json::defaulted("size", &SetHeaderFooter::size),
      json::defaulted<json::NullOr<build::ColourComponentsForm>>("color", &SetHeaderFooter::color),
      json::defaulted("margins", &SetHeaderFooter::margins), json::defaulted("date", &SetHeaderFooter::date),
      json::defaulted("file", &SetHeaderFooter::file),
      json::required<PdfDateForm>("modified", &SetHeaderFooter::modified));
}

struct ApplyBates {
  ContentId id;
  std::vector<ElementId> pages;
  std::string prefix;
  std::uint64_t start = 0;  // the first page's number, the next page's one more
  std::uint8_t digits = 6;
  std::string suffix;
  build::MarkSlot slot = build::MarkSlot::TopLeft;
  std::vector<build::FontRef> fonts;
  double size = 12;
  std::optional<content::Colour> color;
  build::MarkMargins margins;
  syntax::PdfDate modified;
  friend bool operator==(const ApplyBates&, const ApplyBates&) = default;
};
constexpr auto json_record(json::Tag<ApplyBates>) {
  return args_record<ApplyBates>(
      "ApplyBates", json::required<ContentIdForm>("id", &ApplyBates::id),
      json::required<PageListForm>("pages", &ApplyBates::pages), json::defaulted("prefix", &ApplyBates::prefix),
      json::required("start", &ApplyBates::start), json::defaulted("digits", &ApplyBates::digits),
      json::defaulted("suffix", &ApplyBates::suffix), json::required("slot", &ApplyBates::slot),
      json::defaulted<build::FontsForm>("fonts", &ApplyBates::fonts), json::defaulted("size", &ApplyBates::size),
      json::defaulted<json::NullOr<build::ColourComponentsForm>>("color", &ApplyBates::color),
      json::defaulted("margins", &ApplyBates::margins), json::required<PdfDateForm>("modified", &ApplyBates::modified));
}

// A mark replaced by a new version of its own kind, the spec saying which kind.
struct UpdatePageMark {
  ContentId id;
  std::vector<ElementId> pages;
  build::PageMarkSpec mark;
  syntax::PdfDate modified;
  friend bool operator==(const UpdatePageMark&, const UpdatePageMark&) = default;
};
constexpr auto json_record(json::Tag<UpdatePageMark>) {
  return args_record<UpdatePageMark>("UpdatePageMark", json::required<ContentIdForm>("id", &UpdatePageMark::id),
                                     json::required<PageListForm>("pages", &UpdatePageMark::pages),
                                     json::required("mark", &UpdatePageMark::mark),
                                     json::required<PdfDateForm>("modified", &UpdatePageMark::modified));
}

struct DeletePageMark {
  ContentId id;
  std::vector<ElementId> pages;
  friend bool operator==(const DeletePageMark&, const DeletePageMark&) = default;
};
constexpr auto json_record(json::Tag<DeletePageMark>) {
  return args_record<DeletePageMark>("DeletePageMark", json::required<ContentIdForm>("id", &DeletePageMark::id),
                                     json::required<PageListForm>("pages", &DeletePageMark::pages));
}

}  // namespace osmirapdf::ops
