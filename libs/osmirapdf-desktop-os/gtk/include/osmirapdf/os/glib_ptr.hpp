#pragma once

// Owners for GLib's references, so that no path (an early return, a task that never
// runs) forgets one or gives one back twice. Every reference the desktop program
// holds is one of these; nothing else calls a GLib free function.
//
// GObjectPtr<T> holds one strong reference to a GObject and drops it with
// g_object_unref. `adopt` takes over a reference the caller already has (what a
// constructor or a call marked "transfer full" hands back); `add_ref` takes a new one
// on an object someone else keeps. Neither accepts a floating reference: a widget
// handed to a container belongs to the container, not to one of these.
//
// GlibPtr<T, Free> is the same for the boxed and plain values that have a free
// function of their own (GBytes, GVariant, GError, strings from g_strdup, strv lists).

#include <glib-object.h>

#include <cstring>
#include <memory>
#include <string>

#include "osmirapdf/syntax/secret_bytes.hpp"

namespace osmirapdf::os {

struct GObjectUnref {
  void operator()(gpointer object) const noexcept { g_object_unref(object); }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over the caller's reference: the object is released with the pointer.
template <typename T>
[[nodiscard]] GObjectPtr<T> adopt(T* object) noexcept {
  return GObjectPtr<T>(object);
}

// Adds a reference of its own to an object that stays someone else's too.
template <typename T>
[[nodiscard]] GObjectPtr<T> add_ref(T* object) noexcept {
  if (object != nullptr) g_object_ref(object);
  return GObjectPtr<T>(object);
}

template <auto Free>
struct GlibFree {
  template <typename T>
  void operator()(T* value) const noexcept {
    Free(value);
  }
};

template <typename T, auto Free>
using GlibPtr = std::unique_ptr<T, GlibFree<Free>>;

using GBytesPtr = GlibPtr<GBytes, g_bytes_unref>;
using GCharPtr = GlibPtr<gchar, g_free>;
using GStrvPtr = GlibPtr<gchar*, g_strfreev>;
using GVariantPtr = GlibPtr<GVariant, g_variant_unref>;
using GErrorPtr = GlibPtr<GError, g_error_free>;

// Where a call that fails with a GError puts it: `call(..., ErrorOut(error))`. The
// owner holds the error once the call's full expression has ended.
class ErrorOut {
 public:
  explicit ErrorOut(GErrorPtr& owner) noexcept : owner_(owner) {}
  ~ErrorOut() {
    if (raw_ != nullptr) owner_.reset(raw_);
  }
  ErrorOut(const ErrorOut&) = delete;
  ErrorOut& operator=(const ErrorOut&) = delete;
  operator GError**() noexcept { return &raw_; }

 private:
  GErrorPtr& owner_;
  GError* raw_ = nullptr;
};

// The error's message, or `otherwise` when the call left none.
inline std::string message_of(const GErrorPtr& error, const char* otherwise) {
  return error != nullptr && error->message != nullptr ? std::string(error->message) : std::string(otherwise);
}

// A GLib string that may hold a secret: overwritten with zeros before it is freed.
struct WipingGFree {
  void operator()(gchar* text) const noexcept {
    syntax::secure_wipe(text, std::strlen(text));
    g_free(text);
  }
};
using WipedGCharPtr = std::unique_ptr<gchar, WipingGFree>;

}  // namespace osmirapdf::os
