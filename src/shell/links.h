// Links that leave the window: a page link with target "_blank" (or a new-window request) opens in
// the person's own browser, mail or phone application through xdg-open. Only addresses of the
// form mailto:, tel:, http:// or https:// followed by a word character and more are opened; the
// address is one argument of xdg-open, never text for a shell.
#pragma once

#include "core/result.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pelto::shell {

// True for an address that may be opened outside the window.
bool is_openable_link(std::string_view address);

// Starts a program (looked up in PATH) with an argument vector and does not wait for it.
using ProgramLauncher = std::function<Status(const std::vector<std::string>& argv)>;

// The launcher used when none is given: the platform's launch mode (not waited for, reaped).
Status launch_program(const std::vector<std::string>& argv);

// Opens `address` with xdg-open when it is openable; otherwise starts nothing and fails with
// "Not allowed to open path <address>".
Status open_link(std::string_view address, const ProgramLauncher& launch = launch_program);

}  // namespace pelto::shell
