#pragma once

// The records of adding an annotation and marking a redaction: the page, what the
// annotation is (build/annot_specs.hpp) and what every annotation has. They check
// forms only: whether the page exists or the geometry can be drawn is the
// executor's to say.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "osmirapdf/build/annot_specs.hpp"
#include "osmirapdf/json/forms.hpp"
#include "osmirapdf/ops/records/forms.hpp"
#include "osmirapdf/ops/records/record.hpp"
#include "osmirapdf/syntax/date.hpp"

namespace osmirapdf::ops {

using build::AnnotSpec;
using build::RedactArea;
using build::RedactLook;

// A popup window over the annotation, closed unless asked open.
struct PopupSpec {
  build::WireRect rect;
  bool open = false;
  friend bool operator==(const PopupSpec&, const PopupSpec&) = default;
};
constexpr auto json_record(json::Tag<PopupSpec>) {
  return args_record<PopupSpec>("PopupSpec", json::required<build::NormalRectForm>("rect", &PopupSpec::rect),
                                json::defaulted("open", &PopupSpec::open));
}

// What every annotation has. Only the opacity has a default, and refuses null; an
// absent value of the others leaves the choice to the executor.
struct AnnotCommon {
  std::optional<std::string> contents;
  std::optional<std::string> author;
  std::optional<std::string> subject;
  std::optional<syntax::PdfDate> created;
  std::optional<syntax::PdfDate> modified;
  std::optional<content::Colour> color;
  double opacity = 1;
  std::optional<std::uint32_t> flags;
  std::optional<ElementId> group_with;
  std::optional<PopupSpec> popup;
  friend bool operator==(const AnnotCommon&, const AnnotCommon&) = default;
};
constexpr auto json_record(json::Tag<AnnotCommon>) {
  return args_record<AnnotCommon>(
      "AnnotCommon", json::defaulted("contents", &AnnotCommon::contents),
      json::defaulted("author", &AnnotCommon::author), json::defaulted("subject", &AnnotCommon::subject),
      json::defaulted<OptionalDateForm>("created", &AnnotCommon::created),
      json::defaulted<OptionalDateForm>("modified", &AnnotCommon::modified),
      json::defaulted<build::OptionalColourForm>("color", &AnnotCommon::color),
      json::defaulted<build::OpacityForm>("opacity", &AnnotCommon::opacity),
      json::defaulted("flags", &AnnotCommon::flags),
      json::defaulted<json::NullOr<AnnotIdForm>>("groupWith", &AnnotCommon::group_with),
      json::defaulted("popup", &AnnotCommon::popup));
}

// A redaction mark of any kind reads here too; making one is markRedaction's.
struct AddAnnot {
  ElementId page;
  AnnotSpec spec;
  AnnotCommon common;
  std::optional<std::string> nm;
  std::vector<std::uint32_t> marked;
  friend bool operator==(const AddAnnot&, const AddAnnot&) = default;
};
constexpr auto json_record(json::Tag<AddAnnot>) {
  return args_record<AddAnnot>("AddAnnot", json::required<PageIdForm>("page", &AddAnnot::page),
                               json::required("spec", &AddAnnot::spec), json::defaulted("common", &AddAnnot::common),
                               json::defaulted("nm", &AddAnnot::nm), json::defaulted("marked", &AddAnnot::marked));
}

struct MarkRedaction {
  ElementId page;
  RedactArea area;
  RedactLook look;
  std::optional<std::string> author;
  std::optional<std::string> nm;
  friend bool operator==(const MarkRedaction&, const MarkRedaction&) = default;
};
constexpr auto json_record(json::Tag<MarkRedaction>) {
  return args_record<MarkRedaction>(
      "MarkRedaction", json::required<PageIdForm>("page", &MarkRedaction::page),
      json::required("area", &MarkRedaction::area), json::defaulted("look", &MarkRedaction::look),
      json::defaulted("author", &MarkRedaction::author), json::defaulted("nm", &MarkRedaction::nm));
}

}  // namespace osmirapdf::ops
