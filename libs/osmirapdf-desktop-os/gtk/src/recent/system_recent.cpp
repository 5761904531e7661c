/*
 * Puts files on the list of GTK's default recent manager and takes them off it. Both operations
 * follow one course: check the thread, take a reference on the manager, turn the path into a URI,
 * then call GTK. The first of these checks or preparations that fails ends the call with its own
 * error, before the list is touched.
 */
#include "osmirapdf/os/system_recent.hpp"

#include <gtk/gtk.h>

#include <memory>

#include "main_thread.hpp"
#include "osmirapdf/os/glib_ptr.hpp"

namespace osmirapdf::os {
namespace {

using Manager = GObjectPtr<GtkRecentManager>;
using Uri = GCharPtr;

// The default recent manager, held until the caller is done with it.
std::expected<Manager, OsRecentError> recent_manager() {
  GtkRecentManager* manager = gtk_recent_manager_get_default();
  if (manager == nullptr) return std::unexpected(OsRecentError::failed("no recent-files manager"));
  // GTK keeps the reference it returned, so one is added here; adopting it would give back GTK's
  // own.
  return add_ref(manager);
}

std::expected<Uri, OsRecentError> file_uri(const std::filesystem::path& path) {
  GErrorPtr error;
  Uri uri(g_filename_to_uri(path.c_str(), nullptr, ErrorOut(error)));
  if (!uri) return std::unexpected(OsRecentError::failed(message_of(error, "the path could not be made a URI")));
  return uri;
}

}  // namespace

std::string_view OsRecentError::code() const {
  return kind_ == Kind::not_main_thread ? "not-main-thread" : "failed";
}

std::string OsRecentError::message() const {
  return kind_ == Kind::not_main_thread ? std::string(kNotMainThreadText) : text_;
}

std::expected<void, OsRecentError> add_to_os_recent(const std::filesystem::path& path) {
  // Ownership of the context is what counts, so a call before any thread has acquired it is
  // refused too.
  if (!on_main_thread()) return std::unexpected(OsRecentError::not_main_thread());
  auto manager = recent_manager();
  if (!manager) return std::unexpected(manager.error());
  auto uri = file_uri(path);
  if (!uri) return std::unexpected(uri.error());
  if (gtk_recent_manager_add_item(manager->get(), uri->get()) == FALSE) {
    return std::unexpected(OsRecentError::failed("the file wasn't added to the recent list"));
  }
  return {};
}

std::expected<void, OsRecentError> remove_from_os_recent(const std::filesystem::path& path) {
  if (!on_main_thread()) return std::unexpected(OsRecentError::not_main_thread());
  auto manager = recent_manager();
  if (!manager) return std::unexpected(manager.error());
  auto uri = file_uri(path);
  if (!uri) return std::unexpected(uri.error());
  // A file the list does not hold is reported as an error, which is none here.
  GErrorPtr ignored;
  gtk_recent_manager_remove_item(manager->get(), uri->get(), ErrorOut(ignored));
  return {};
}

}  // namespace osmirapdf::os
