/*
 * Deleters and aliases that let unique_ptr free each kind of GLib value with its own call.
 * unique_ptr skips the deleter on null, so the null result of a failed call can be wrapped
 * directly.
 */
#pragma once

#include <gio/gio.h>
#include <memory>

namespace velmor::platform {

// Owners for the GLib values that the desktop layer receives.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
struct GVariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};

// Takes over one reference and adds none.
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
using GCharPtr = std::unique_ptr<gchar, GFree>;
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

} // namespace velmor::platform
