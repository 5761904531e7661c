/*
 * Builds the actions of push buttons, which reset a form or submit it, and writes a button's
 * caption and action into its widgets. write_button_caption_and_action hands each widget to
 * write_caption and write_action, which copy the stored dictionary, patch the copy and put it back
 * only if it differs. button_action_dict builds the action's dictionary. check_submit_url is a
 * separate test that the writers don't run, so a caller has to make it before them.
 */
#include "osmirapdf/ops/forms/button_action.hpp"

#include <utility>
#include <variant>

#include "osmirapdf/ops/forms/field_definition.hpp"
#include "osmirapdf/ops/pages/link_targets.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace {

using syntax::Object;

// These are the format bits of a submit action's /Flags. They leave the lowest bit free, which
// button_action_dict adds for a list of excluded fields: XFDF with an exclude list gives 32 | 1 =
// 33.
std::int64_t submit_base_flags(SubmitFormat format) {
  switch (format) {
    case SubmitFormat::Xfdf: return 32;
    case SubmitFormat::Html: return 4;
    case SubmitFormat::Pdf: return 256;
    case SubmitFormat::Fdf: break;
  }
  return 0;
}

bool is_web_scheme(std::string_view uri) {
  const std::string_view scheme = uri.substr(0, uri.find(':'));
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  std::string folded;
  for (const char c : scheme) folded += lower(c);
  return folded == "http" || folded == "https";
}

// A kept caption falls through both tests and leaves the dictionary as it was, which the callers
// then notice by comparing.
void patch_caption(syntax::Dictionary& mk, const syntax::Patch<std::string>& caption) {
  if (caption.is_clear()) syntax::dict_remove(mk, "CA");
  if (caption.is_set()) syntax::dict_set_string(mk, "CA", syntax::pdf_text_string(caption.value()));
}

std::expected<void, OpError> write_caption(cos::ObjectStore& store, syntax::ObjectId widget,
                                           const syntax::Patch<std::string>& caption) {
  OSMIRA_TRY(const auto stored, store.get_object(widget));
  // A widget that isn't stored, or isn't a dictionary, is passed over without an error.
  if (!stored || !*stored || (*stored)->as_dictionary() == nullptr) return {};
  syntax::Dictionary dict = *(*stored)->as_dictionary();
  const Object* mk = syntax::dict_get(dict, "MK");
  // A shared /MK object is changed where it lives; the widget keeps pointing at it.
  if (mk != nullptr && mk->as_reference() != nullptr) {
    const syntax::ObjectId mk_id = *mk->as_reference();
    OSMIRA_TRY(const auto held, store.get_object(mk_id));
    if (!held || !*held || (*held)->as_dictionary() == nullptr) return {};
    syntax::Dictionary entries = *(*held)->as_dictionary();
    patch_caption(entries, caption);
    // When several widgets share this object, the first one's call stores the caption and the
    // later calls find nothing left to change.
    if (entries == *(*held)->as_dictionary()) return {};
    OSMIRA_TRY_VOID(store.put_object(mk_id, Object(std::move(entries))));
    return {};
  }
  syntax::Dictionary entries = mk != nullptr && mk->as_dictionary() != nullptr ? *mk->as_dictionary() : syntax::Dictionary{};
  const bool had_mk = mk != nullptr && mk->as_dictionary() != nullptr;
  patch_caption(entries, caption);
  // Clearing a caption must not add an empty /MK to a widget that had none. An /MK that was there
  // stays, even when the caption was its last entry.
  if (!had_mk && entries.empty()) return {};
  syntax::dict_set_dict(dict, "MK", std::move(entries));
  if (dict == *(*stored)->as_dictionary()) return {};
  OSMIRA_TRY_VOID(store.put_object(widget, Object(std::move(dict))));
  return {};
}

std::expected<void, OpError> write_action(cos::ObjectStore& store, syntax::ObjectId widget,
                                          const syntax::Patch<ButtonAction>& action) {
  // The widget is read afresh because write_caption may just have stored a new version of it;
  // patching an older copy would lose the caption.
  OSMIRA_TRY(const auto stored, store.get_object(widget));
  if (!stored || !*stored || (*stored)->as_dictionary() == nullptr) return {};
  syntax::Dictionary dict = *(*stored)->as_dictionary();
  if (action.is_clear()) syntax::dict_remove(dict, "A");
  if (action.is_set()) syntax::dict_set_dict(dict, "A", button_action_dict(action.value()));
  if (dict == *(*stored)->as_dictionary()) return {};
  OSMIRA_TRY_VOID(store.put_object(widget, Object(std::move(dict))));
  return {};
}

}  // namespace

syntax::Dictionary button_action_dict(const ButtonAction& action) {
  syntax::Dictionary dict;
  if (const auto* reset = std::get_if<button_action::ResetForm>(&action)) {
    syntax::dict_set_name(dict, "S", "ResetForm");
    // A reset without /Fields covers the whole form, so an empty list writes neither key and
    // include has no effect. With a list, flag 1 turns it from the fields to reset into the fields
    // to spare.
    if (!reset->fields.empty()) {
      syntax::dict_set_object(dict, "Fields", Object(text_string_array(reset->fields)));
      if (!reset->include) syntax::dict_set_int(dict, "Flags", 1);
    }
    return dict;
  }
  // std::get throws if the action holds another alternative, so a new kind of action needs its own
  // branch before this line.
  const auto& submit = std::get<button_action::SubmitForm>(action);
  syntax::dict_set_name(dict, "S", "SubmitForm");
  syntax::Dictionary file;
  syntax::dict_set_name(file, "Type", "Filespec");
  syntax::dict_set_name(file, "FS", "URL");
  // The address is stored as its own bytes, unlike a caption, which is encoded as a PDF text
  // string.
  syntax::dict_set_string(file, "F", syntax::PdfString{syntax::Bytes(submit.url), false});
  syntax::dict_set_dict(dict, "F", std::move(file));
  std::int64_t flags = submit_base_flags(submit.format);
  if (!submit.fields.empty()) {
    syntax::dict_set_object(dict, "Fields", Object(text_string_array(submit.fields)));
    if (!submit.include) flags |= 1;
  }
  // FDF is the format a reader assumes; the flags are only written when they say more.
  if (flags != 0) syntax::dict_set_int(dict, "Flags", flags);
  return dict;
}

std::expected<void, OpError> check_submit_url(const ButtonAction& action) {
  const auto* submit = std::get_if<button_action::SubmitForm>(&action);
  if (submit == nullptr) return {};
  if (!check_link_uri(submit->url) || !is_web_scheme(submit->url)) {
    return std::unexpected(
        OpError(OpError::Kind::InvalidOp, "a submit button's address must be an absolute http or https URL"));
  }
  return {};
}

std::expected<void, OpError> write_button_caption_and_action(cos::ObjectStore& store, const UpdateFieldDef& change,
                                                             std::span<const syntax::ObjectId> widgets) {
  if (change.caption.is_keep() && change.action.is_keep()) return {};
  for (const syntax::ObjectId widget : widgets) {
    if (!change.caption.is_keep()) OSMIRA_TRY_VOID(write_caption(store, widget, change.caption));
    if (!change.action.is_keep()) OSMIRA_TRY_VOID(write_action(store, widget, change.action));
  }
  return {};
}

}  // namespace osmirapdf::ops
