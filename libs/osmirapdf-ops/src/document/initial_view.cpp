/*
 * Changes how a document first opens: the place and zoom, page mode, page layout and viewer
 * preferences that the catalog leads to. execute first runs the checks and lookups that can refuse
 * the op, then edits a copy of the catalog and hands it to store_catalog. Viewer preferences held
 * in an object of their own are written separately by set_preferences, before the catalog. When a
 * setting needs a newer PDF version than the document has, the catalog's /Version is raised along
 * with it.
 */
#include "osmirapdf/ops/document/initial_view.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/actions.hpp"
#include "osmirapdf/model/catalog.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/pages/page_ref.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

using model::PdfVersion;
using syntax::Dictionary;
using syntax::Object;

// The mode and layout numbers are positions in kPageModes and kPageLayouts, and kDisplayDocTitle
// is one in kPreferences, so reordering those tables means changing these constants too.
constexpr std::uint8_t kOptionalContentMode = 4;
constexpr std::uint8_t kAttachmentsMode = 5;
constexpr std::uint8_t kFirstTwoPageLayout = 4;
constexpr std::size_t kDisplayDocTitle = 5;

Object name(std::string_view text) { return Object(syntax::new_name(text)); }

// Any open action but a GoTo without a chain after it does more than go to a place.
std::expected<void, OpError> check_open_action(const cos::Reader& reader, const Dictionary& catalog) {
  const Object* entry = syntax::dict_get(catalog, "OpenAction");
  if (entry == nullptr) return {};
  OSMIRA_TRY(const auto resolved, cos::resolve_owned(reader, *entry));
  if (!resolved || !*resolved) return {};
  const Dictionary* action = (*resolved)->as_dictionary();
  // Anything but a dictionary, such as an explicit destination array, holds no action that could
  // be lost and passes.
  if (action == nullptr) return {};
  OSMIRA_TRY(const auto kind, model::read_action_kind(reader, *action));
  // An action whose kind is absent or not a standard one leaves this null and is refused below.
  const auto* standard = kind ? std::get_if<model::StandardAction>(&*kind) : nullptr;
  if (standard != nullptr && *standard == model::StandardAction::GoTo &&
      syntax::dict_get(*action, "Next") == nullptr)
    return {};
  return std::unexpected(OpError(OpError::Kind::OpenActionNotDestination,
                                 "the open action does more than show a place, so it is kept"));
}

// The lowest version that every setting being set is part of; none when 1.0 serves.
std::optional<PdfVersion> needed_version(const InitialViewArgs& args) {
  std::optional<PdfVersion> needed;
  // Keeps the highest minor asked for, whatever the order of the calls. Attachments mode with
  // layout 4 asks for 5 and then 6, which gives 1.6; the display-title flag alone gives 1.4.
  const auto need = [&needed](std::uint32_t minor) {
    if (!needed || needed->minor < minor) needed = PdfVersion{1, minor};
  };
  // Only turning the flag on counts, because False merely removes the key.
  if (args.preferences[kDisplayDocTitle] == PreferenceFlag::True) need(4);
  if (args.page_mode.is_set() && args.page_mode.value() == kOptionalContentMode) need(5);
  if (args.page_layout.is_set() && args.page_layout.value() >= kFirstTwoPageLayout) need(5);
  if (args.page_mode.is_set() && args.page_mode.value() == kAttachmentsMode) need(6);
  return needed;
}

// The version the catalog's /Version must name, when the document's is too low. A
// version that does not read, or of major number 0, is raised; 2.0 and later never.
std::expected<std::optional<PdfVersion>, OpError> raised_version(const cos::Reader& reader,
                                                                 const InitialViewArgs& args) {
  const auto needed = needed_version(args);
  if (!needed) return std::nullopt;
  OSMIRA_TRY(const auto text, model::catalog_version(reader));
  const auto current = text ? model::parse_version(*text) : std::nullopt;
  if (current && current->major >= 2) return std::nullopt;
  // A document at 1.4 that needs 1.5 falls through and is raised to 1.5, while one at 1.7 keeps
  // its version.
  if (current && current->major == 1 && current->minor >= needed->minor) return std::nullopt;
  return needed;
}

bool sets_a_preference(const InitialViewArgs& args) {
  return std::ranges::any_of(args.preferences, [](PreferenceFlag flag) { return flag != PreferenceFlag::Leave; });
}

void apply_preferences(Dictionary& preferences, const InitialViewArgs& args) {
  for (std::size_t i = 0; i < kPreferenceCount; ++i) {
    const syntax::BytesView key = kPreferences[i].pdf;
    switch (args.preferences[i]) {
      case PreferenceFlag::True: syntax::dict_set_object(preferences, key, Object(true)); break;
      // An absent boolean preference reads as false, so removing the key is enough.
      case PreferenceFlag::False: syntax::dict_remove(preferences, key); break;
      case PreferenceFlag::Leave: break;
    }
  }
}

// A ViewerPreferences object of its own is changed in place, even when it ends up
// empty; one written in the catalog goes with the catalog, and only while it has
// entries.
std::expected<void, OpError> set_preferences(cos::ObjectStore& store, Dictionary& catalog,
                                             const InitialViewArgs& args) {
  if (!sets_a_preference(args)) return {};
  const Object* entry = syntax::dict_get(catalog, "ViewerPreferences");
  if (const syntax::ObjectId* own = entry != nullptr ? entry->as_reference() : nullptr) {
    const syntax::ObjectId where = *own;
    OSMIRA_TRY(const auto current, store.get_object(where));
    // A missing object, or one that isn't a dictionary, starts from empty preferences and is
    // replaced. The catalog keeps its reference and needs no change.
    Dictionary preferences;
    if (current && *current)
      if (const Dictionary* dict = (*current)->as_dictionary()) preferences = *dict;
    apply_preferences(preferences, args);
    OSMIRA_TRY_VOID(store.put_object(where, Object(std::move(preferences))));
    return {};
  }
  Dictionary preferences;
  if (entry != nullptr)
    if (const Dictionary* dict = entry->as_dictionary()) preferences = *dict;
  apply_preferences(preferences, args);
  if (preferences.empty())
    syntax::dict_remove(catalog, "ViewerPreferences");
  else
    syntax::dict_set_dict(catalog, "ViewerPreferences", std::move(preferences));
  return {};
}

// Where the trailer's /Root leads: the catalog's own object, or the trailer itself.
std::expected<void, OpError> store_catalog(cos::ObjectStore& store, Dictionary catalog) {
  const Dictionary& trailer = store.trailer();
  const Object* root = syntax::dict_get(trailer, "Root");
  if (root != nullptr && root->as_dictionary() != nullptr) {
    // An equal catalog leaves the trailer alone, so an op that changes nothing causes no trailer
    // write.
    if (*root->as_dictionary() == catalog) return {};
    Dictionary next = trailer;
    syntax::dict_set_dict(next, "Root", std::move(catalog));
    store.set_trailer(std::move(next));
    return {};
  }
  const syntax::ObjectId* id = root != nullptr ? root->as_reference() : nullptr;
  if (id == nullptr) return std::unexpected(OpError(cos::ReadError::missing_root()));
  // Writing the value the object already has writes nothing.
  OSMIRA_TRY_VOID(store.put_object(*id, Object(std::move(catalog))));
  return {};
}

// Carries keep and clear through and turns a set index into its PDF name. An index of 6 or more
// makes at() throw std::out_of_range.
syntax::Patch<std::string_view> pdf_name(const syntax::Patch<std::uint8_t>& index,
                                         const std::array<ViewName, 6>& table) {
  if (index.is_keep()) return syntax::Patch<std::string_view>::keep();
  if (index.is_clear()) return syntax::Patch<std::string_view>::clear();
  return syntax::Patch<std::string_view>::set(table.at(index.value()).pdf);
}

}  // namespace

// Builds the explicit destination array for a page. FitWidth gives [page /FitH null], Default
// gives [page /XYZ null null null], and a percentage of 150 gives [page /XYZ null null 1.5]; a
// null leaves that coordinate or zoom at the viewer's current value.
syntax::Array initial_view_destination(OpenZoom zoom, std::uint32_t page_number,
                                       std::uint16_t page_generation) {
  syntax::Array destination{Object(syntax::ObjectId{page_number, page_generation})};
  switch (zoom.kind) {
    case OpenZoom::Kind::FitPage:
      destination.push_back(name("Fit"));
      break;
    case OpenZoom::Kind::FitWidth:
      destination.push_back(name("FitH"));
      destination.emplace_back();
      break;
    case OpenZoom::Kind::Default:
    case OpenZoom::Kind::Percentage:
      destination.push_back(name("XYZ"));
      destination.emplace_back();
      destination.emplace_back();
      if (zoom.kind == OpenZoom::Kind::Default)
        destination.emplace_back();
      else
        destination.emplace_back(static_cast<double>(zoom.percentage) / 100.0);
      break;
  }
  return destination;
}

void set_optional_name(syntax::Dictionary& dict, std::string_view key,
                       const syntax::Patch<std::string_view>& value) {
  // A keep patch matches neither test and leaves the entry as it is.
  if (value.is_clear()) syntax::dict_remove(dict, key);
  if (value.is_set()) syntax::dict_set_name(dict, key, value.value());
}

PlainResult execute(EditContext& context, const InitialViewArgs& args) {
  cos::ObjectStore& store = context.document.store();
  const cos::Reader& reader = store.reader();
  OSMIRA_TRY(const auto current, cos::catalog(reader));
  // Clearing the open action loses it just as setting a new one does, so both are checked; keep
  // skips the check, even for an action that does more.
  if (!args.open.is_keep()) OSMIRA_TRY_VOID(check_open_action(reader, *current));
  std::optional<syntax::Array> destination;
  if (args.open.is_set()) {
    const OpenView& open = args.open.value();
    OSMIRA_TRY(const syntax::ObjectId page, page_ref_by_id(reader, open.page));
    destination = initial_view_destination(open.zoom, page.number, page.generation);
  }
  OSMIRA_TRY(const auto version, raised_version(reader, args));

  Dictionary catalog = *current;
  if (args.open.is_clear()) syntax::dict_remove(catalog, "OpenAction");
  if (destination) syntax::dict_set_object(catalog, "OpenAction", Object(std::move(*destination)));
  set_optional_name(catalog, "PageMode", pdf_name(args.page_mode, kPageModes));
  set_optional_name(catalog, "PageLayout", pdf_name(args.page_layout, kPageLayouts));
  // This may already write the preferences object, so a later failure in store_catalog relies on
  // the rollback in apply_op to undo it.
  OSMIRA_TRY_VOID(set_preferences(store, catalog, args));
  if (version) syntax::dict_set_name(catalog, "Version", fmt::format("{}.{}", version->major, version->minor));
  return store_catalog(store, std::move(catalog));
}

}  // namespace osmirapdf::ops
