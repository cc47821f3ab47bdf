// Application names on Linux come from window classes, which do not always read the way the
// category rules and meeting detection expect application names to read; this small table makes
// them agree.
#pragma once

#include <string>
#include <string_view>

namespace pelto::platform {

// The application name for a window class: the table's name when the class is listed (compared
// without regard to ASCII case), else the class itself.
std::string app_name_for_class(std::string_view window_class);

}  // namespace pelto::platform
