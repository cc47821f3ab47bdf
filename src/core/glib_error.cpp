#include "core/glib_error.h"

#include <glib.h>

namespace pelto::glib {

std::string take_error(GError* error, std::string_view when_none) {
    if (error == nullptr) return std::string(when_none);
    std::string message = error->message;
    g_error_free(error);
    return message;
}

}  // namespace pelto::glib
