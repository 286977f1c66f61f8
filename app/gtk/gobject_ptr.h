#pragma once
// An owning reference to a GObject kept in a member (locals use g_autoptr): released with
// g_object_unref when the owner goes.

#include <glib-object.h>

#include <memory>

namespace vellicor::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

}  // namespace vellicor::gtk
