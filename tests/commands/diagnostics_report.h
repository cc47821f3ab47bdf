// The diagnostics report as a person reads it when everything is granted, shared by the tests on
// the fakes and those on a real X server.
#pragma once

#include <string>
#include <string_view>

namespace pelto::commands::testing {

// The whole report of an X11 session on `display` in which windows and the screen can be read.
inline std::string granted_report(std::string_view display) {
    return "=== PELTO PERMISSIONS DIAGNOSTICS ===\n\n"
           "Bundle ID: com.pelto.desktop\n"
           "Display: " +
           std::string(display) +
           " (x11)\n\n"
           "--- ACCESSIBILITY ---\n"
           "Status: GRANTED ✅\n"
           "\n--- SCREEN RECORDING ---\n"
           "Status: GRANTED ✅\n"
           "\n--- ACCESSIBILITY API CHECK (for comparison) ---\n"
           "AX API Result: TRUSTED ✅\n"
           "\n=== END DIAGNOSTICS ===\n";
}

}  // namespace pelto::commands::testing
