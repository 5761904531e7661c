#pragma once

// Owners for the shell's GLib objects, so that no path (an early return, a task
// that never runs) forgets a reference or gives one back twice.
//
// GObjectPtr<T> holds one strong reference to a GObject and drops it with
// g_object_unref. `adopt` takes over a reference the caller already has (what a
// constructor or a call marked "transfer full" hands back); `add_ref` takes a new one
// on an object someone else keeps. Neither accepts a floating reference: a widget
// handed to a container belongs to the container, not to one of these.
//
// GlibPtr<T, Free> is the same for the boxed and plain values that have a free
// function of their own (GBytes, strings from g_strdup, strv lists).

#include <glib-object.h>

#include <memory>

namespace osmirapdf::desktop {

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

}  // namespace osmirapdf::desktop
