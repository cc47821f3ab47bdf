#include "screenshot/privacy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pelto::screenshot {
namespace {

TEST(SensitiveContent, RefusesSecretsInOrder) {
    struct Case {
        std::string title;
        std::string app;
        std::optional<std::string> line;
    };
    const Case cases[] = {
        {"config/.env - Editor", "Code", "⚠️ Skipping screenshot: .env file detected"},
        {"Settings - API Key", "Firefox", "⚠️ Skipping screenshot: API key detected"},
        {"export API_KEY=...", "Terminal", "⚠️ Skipping screenshot: API key detected"},
        {"Login items", "Keychain Access", "⚠️ Skipping screenshot: Password manager"},
        {"Vault", "Bitwarden", "⚠️ Skipping screenshot: Password manager"},
        // The title rules come before the application rule.
        {"notes.ENV", "1Password", "⚠️ Skipping screenshot: .env file detected"},
        {"README.md - Editor", "Code", std::nullopt},
        {"environment", "KeePassXC", std::nullopt},  // only the gate knows this one
    };
    for (const auto& c : cases) {
        const auto line = sensitive_content_line(c.title, c.app);
        EXPECT_EQ(line ? std::optional<std::string>(*line) : std::nullopt, c.line) << c.title << " / " << c.app;
    }
}

TEST(PrivacyGate, ReasonsRuleByRule) {
    struct Case {
        std::string app;
        std::string title;
        std::optional<std::string> reason;
    };
    const Case cases[] = {
        // password managers, by application
        {"KeePassXC", "Passwords.kdbx", "password manager"},
        {"1Password 8", "All items", "password manager"},
        {"LastPass", "", "password manager"},
        // banking/financial
        {"Firefox", "Transfer funds - My Bank", "banking/financial"},
        {"Firefox", "Trading account overview", "banking/financial"},
        {"Firefox", "Trading view", std::nullopt},
        {"Firefox", "PayPal: Summary", "banking/financial"},
        {"Firefox", "Enter your CVV", "banking/financial"},
        {"Firefox", "Transaction history", "banking/financial"},
        {"Electrum Wallet", "Main", "banking/financial"},
        {"Firefox", "Stripe Dashboard", "banking/financial"},
        // medical/health
        {"Apple Health", "Summary", "medical/health"},
        {"Firefox", "Patient portal", "medical/health"},
        {"Firefox", "Epic - MyChart", "medical/health"},
        {"Firefox", "Epic games", std::nullopt},
        // private messaging: exact application names only
        {"Signal", "Chats", "private messaging"},
        {"Telegram", "Saved", "private messaging"},
        {"WhatsApp", "Chats", "private messaging"},
        {"Signal Beta", "Chats", std::nullopt},
        // authentication screens
        {"Firefox", "Sign in - Password", "authentication screen"},
        {"Firefox", "Log in to authenticate", "authentication screen"},
        {"Firefox", "Reset password", "authentication screen"},
        {"Firefox", "Sign in to your account", std::nullopt},
        // order: a password manager's banking title is a password-manager window
        {"Bitwarden", "Bank login", "password manager"},
        {"Code", "main.cpp - project", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto reason = private_content_reason(c.app, c.title);
        EXPECT_EQ(reason ? std::optional<std::string>(*reason) : std::nullopt, c.reason) << c.app << " / " << c.title;
    }
}

TEST(PrivacyGate, FrontWindowVerdictsInOrder) {
    constexpr int32_t own = 777;
    auto window = [](std::string app, std::string title, std::optional<int32_t> pid = 100) {
        platform::WindowInfo w;
        w.app_name = std::move(app);
        w.title = std::move(title);
        w.process_id = pid;
        return w;
    };
    struct Case {
        platform::WindowInfo window;
        GateDecision expected;
    };
    const Case cases[] = {
        {window("firefox", "Docs", own), {GateVerdict::OwnWindow, {}}},
        {window("pelto", "Dashboard"), {GateVerdict::OwnWindow, {}}},
        {window("Firefox", "Pelto - week view"), {GateVerdict::OwnWindow, {}}},
        {window("loginwindow", "", std::nullopt), {GateVerdict::LockScreen, {}}},
        {window("ScreenSaverEngine", ""), {GateVerdict::LockScreen, {}}},
        {window("screensaverengine", ""), {}},  // the names compare exactly
        {window("xscreensaver", "Lock Screen"), {GateVerdict::LockScreen, {}}},
        // own window before the lock screen, lock screen before privacy
        {window("pelto", "Lock screen"), {GateVerdict::OwnWindow, {}}},
        {window("Signal", "Lock screen"), {GateVerdict::LockScreen, {}}},
        {window("Signal", "Chats"), {GateVerdict::PrivateContent, "private messaging"}},
        {window("Code", "main.cpp"), {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(check_front_window(c.window, own), c.expected) << c.window.app_name << " / " << c.window.title;
    }
}

}  // namespace
}  // namespace pelto::screenshot
