// The text of a GLib error. GLib hands each error to its caller to free, so reading its message
// and freeing it are one step.
#pragma once

#include <string>
#include <string_view>

typedef struct _GError GError;  // NOLINT(modernize-use-using): the same declaration as GLib's

namespace pelto::glib {

// The message of `error`, which is freed; `when_none` when a call failed without saying why.
std::string take_error(GError* error, std::string_view when_none);

}  // namespace pelto::glib
