#pragma once

// The arguments of setInitialView, read by a reader of their own from the JSON value
// of "args", so that the log's object form and its array form accept the same texts
// and refuse with the same messages.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "osmirapdf/json/forms.hpp"
#include "osmirapdf/json/value.hpp"
#include "osmirapdf/records/element_id.hpp"
#include "osmirapdf/syntax/patch.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

// How the page a document opens at is shown.
struct OpenZoom {
  enum class Kind : std::uint16_t { Default, FitPage, FitWidth, Percentage };
  Kind kind = Kind::Default;
  std::uint16_t percentage = 0;  // 1 to 6400, for Percentage only
  friend bool operator==(const OpenZoom&, const OpenZoom&) = default;
};

struct OpenView {
  records::ElementId page;
  OpenZoom zoom;
  friend bool operator==(const OpenView&, const OpenView&) = default;
};

// A viewer preference's flag: false removes the key, true writes it, leave keeps it.
enum class PreferenceFlag : std::uint8_t { False = 0, True = 1, Leave = 2 };

inline constexpr std::size_t kPreferenceCount = 6;

struct InitialViewArgs {
  syntax::Patch<OpenView> open;
  syntax::Patch<std::uint8_t> page_mode;    // index into kPageModes
  syntax::Patch<std::uint8_t> page_layout;  // index into kPageLayouts
  // In the order of kPreferences.
  std::array<PreferenceFlag, kPreferenceCount> preferences{
      PreferenceFlag::Leave, PreferenceFlag::Leave, PreferenceFlag::Leave,
      PreferenceFlag::Leave, PreferenceFlag::Leave, PreferenceFlag::Leave};
  friend bool operator==(const InitialViewArgs&, const InitialViewArgs&) = default;
};

// A wire name and the PDF name it stands for.
struct ViewName {
  std::string_view wire;
  std::string_view pdf;
};

inline constexpr std::array<ViewName, 6> kPageModes{{
    {"none", "UseNone"},
    {"outlines", "UseOutlines"},
    {"thumbnails", "UseThumbs"},
    {"fullScreen", "FullScreen"},
    {"optionalContent", "UseOC"},
    {"attachments", "UseAttachments"},
}};

inline constexpr std::array<ViewName, 6> kPageLayouts{{
    {"singlePage", "SinglePage"},
    {"oneColumn", "OneColumn"},
    {"twoColumnLeft", "TwoColumnLeft"},
    {"twoColumnRight", "TwoColumnRight"},
    {"twoPageLeft", "TwoPageLeft"},
    {"twoPageRight", "TwoPageRight"},
}};

// The wire key and the /ViewerPreferences key of each flag (note HideWindowUI).
inline constexpr std::array<ViewName, kPreferenceCount> kPreferences{{
    {"hideToolbar", "HideToolbar"},
    {"hideMenubar", "HideMenubar"},
    {"hideWindowUi", "HideWindowUI"},
    {"fitWindow", "FitWindow"},
    {"centerWindow", "CenterWindow"},
    {"displayDocTitle", "DisplayDocTitle"},
}};

// Works through the arguments in a fixed order and answers the first refusal's text.
[[nodiscard]] std::expected<InitialViewArgs, std::string> read_initial_view_args(const json::Value& args);

}  // namespace osmirapdf::ops

namespace osmirapdf::json {

template <>
struct Form<ops::InitialViewArgs> {
  template <class S>
  [[nodiscard]] static ReadResult<void> read(S& source, ops::InitialViewArgs& out) {
    OSMIRA_TRY(const Value args, source.capture());
    auto read = ops::read_initial_view_args(args);
    if (!read) return std::unexpected(ReadError{std::move(read).error()});
    out = std::move(*read);
    return {};
  }
};

}  // namespace osmirapdf::json
