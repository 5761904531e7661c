#include "osmirapdf/os/system_recent.hpp"

#include <gtk/gtk.h>

#include <memory>

#include "main_thread.hpp"

namespace osmirapdf::os {
namespace {

struct ObjectUnref {
  void operator()(GtkRecentManager* manager) const { g_object_unref(manager); }
};
struct CharFree {
  void operator()(gchar* text) const { g_free(text); }
};
using Manager = std::unique_ptr<GtkRecentManager, ObjectUnref>;
using Uri = std::unique_ptr<gchar, CharFree>;

// The default recent manager, held until the caller is done with it.
std::expected<Manager, OsRecentError> recent_manager() {
  GtkRecentManager* manager = gtk_recent_manager_get_default();
  if (manager == nullptr) return std::unexpected(OsRecentError::failed("no recent-files manager"));
  return Manager(GTK_RECENT_MANAGER(g_object_ref_sink(manager)));
}

std::expected<Uri, OsRecentError> file_uri(const std::filesystem::path& path) {
  GError* error = nullptr;
  Uri uri(g_filename_to_uri(path.c_str(), nullptr, &error));
  if (!uri) {
    std::string text = error != nullptr ? error->message : "the path could not be made a URI";
    if (error != nullptr) g_error_free(error);
    return std::unexpected(OsRecentError::failed(std::move(text)));
  }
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
  GError* error = nullptr;
  // A file the list does not hold is reported as an error, which is none here.
  if (gtk_recent_manager_remove_item(manager->get(), uri->get(), &error) == FALSE && error != nullptr) {
    g_error_free(error);
  }
  return {};
}

}  // namespace osmirapdf::os
