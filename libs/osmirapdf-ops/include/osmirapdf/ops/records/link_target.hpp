#pragma once

// What a link, an outline item or a destination name leads to: a page of this
// document with a view of it, a named destination, or a URI. The outline and
// named-destination records carry these values, and so do the link records.

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/ops/records/forms.hpp"
#include "osmirapdf/ops/records/record.hpp"

namespace osmirapdf::ops {

// The views of a destination, those of PDF's destination arrays. A number is any
// JSON number; an optional one is null or absent for "unchanged" (null in the
// array). Nothing checks a range here.
namespace view {

struct Xyz {
  std::optional<double> left;
  std::optional<double> top;
  std::optional<double> zoom;
  friend bool operator==(const Xyz&, const Xyz&) = default;
};
// Fit and FitB are records without fields, not bare names: a key beside the tag
// is refused, where a unit variant would ignore it.
struct Fit {
  friend bool operator==(const Fit&, const Fit&) = default;
};
struct FitH {
  std::optional<double> top;
  friend bool operator==(const FitH&, const FitH&) = default;
};
struct FitV {
  std::optional<double> left;
  friend bool operator==(const FitV&, const FitV&) = default;
};
struct FitR {
  double left = 0;
  double bottom = 0;
  double right = 0;
  double top = 0;
  friend bool operator==(const FitR&, const FitR&) = default;
};
struct FitB {
  friend bool operator==(const FitB&, const FitB&) = default;
};
struct FitBH {
  std::optional<double> top;
  friend bool operator==(const FitBH&, const FitBH&) = default;
};
struct FitBV {
  std::optional<double> left;
  friend bool operator==(const FitBV&, const FitBV&) = default;
};

constexpr auto json_record(json::Tag<Xyz>) {
  return variant_record<Xyz>("ViewWire::Xyz", json::defaulted("left", &Xyz::left), json::defaulted("top", &Xyz::top),
                             json::defaulted("zoom", &Xyz::zoom));
}
constexpr auto json_record(json::Tag<Fit>) { return variant_record<Fit>("ViewWire::Fit"); }
constexpr auto json_record(json::Tag<FitH>) {
  return variant_record<FitH>("ViewWire::FitH", json::defaulted("top", &FitH::top));
}
constexpr auto json_record(json::Tag<FitV>) {
  return variant_record<FitV>("ViewWire::FitV", json::defaulted("left", &FitV::left));
}
constexpr auto json_record(json::Tag<FitR>) {
  return variant_record<FitR>("ViewWire::FitR", json::required("left", &FitR::left),
                              json::required("bottom", &FitR::bottom), json::required("right", &FitR::right),
                              json::required("top", &FitR::top));
}
constexpr auto json_record(json::Tag<FitB>) { return variant_record<FitB>("ViewWire::FitB"); }
constexpr auto json_record(json::Tag<FitBH>) {
  return variant_record<FitBH>("ViewWire::FitBH", json::defaulted("top", &FitBH::top));
}
constexpr auto json_record(json::Tag<FitBV>) {
  return variant_record<FitBV>("ViewWire::FitBV", json::defaulted("left", &FitBV::left));
}

}  // namespace view

// Tagged by "kind": {"kind": "fitH", "top": 700} or ["fitH", 700]. An operation in
// object form may also give the kind by its index here, one in array form may not.
using ViewWire = std::variant<view::Xyz, view::Fit, view::FitH, view::FitV, view::FitR, view::FitB, view::FitBH,
                              view::FitBV>;

namespace view {
constexpr auto json_enum(json::Tag<ViewWire>) {
  return json::internally_tagged<ViewWire>("ViewWire", "kind",
                                           {"xyz", "fit", "fitH", "fitV", "fitR", "fitB", "fitBH", "fitBV"});
}
}  // namespace view

struct ExplicitDestination {
  ElementId page;
  ViewWire view;
  friend bool operator==(const ExplicitDestination&, const ExplicitDestination&) = default;
};
constexpr auto json_record(json::Tag<ExplicitDestination>) {
  return args_record<ExplicitDestination>("ExplicitDestination",
                                          json::required<PageIdForm>("page", &ExplicitDestination::page),
                                          json::required("view", &ExplicitDestination::view));
}

// An object of exactly one key naming the variant, whose value the variant carries:
// {"destination": {…}}, {"named": "chapter-2"} or {"uri": "https://…"}. Every
// variant carries a value, so a bare name is refused. The named and URI variants
// hold the same type; they are told apart by their place.
using LinkTarget =
    std::variant<json::Newtype<ExplicitDestination>, json::Newtype<std::string>, json::Newtype<std::string>>;
inline constexpr std::size_t kDestinationTarget = 0;
inline constexpr std::size_t kNamedTarget = 1;
inline constexpr std::size_t kUriTarget = 2;

constexpr auto json_enum(json::Tag<LinkTarget>) {
  return json::externally_tagged<LinkTarget>("LinkTarget", {"destination", "named", "uri"});
}

}  // namespace osmirapdf::ops
