// Serving the page's files: lookup by exact path, the three fallbacks, content types, and the
// table built into this executable.
#include "shell/assets.h"

#include <gtest/gtest.h>

#include <map>

namespace pelto::shell {
namespace {

TEST(Assets, ExactPathFirstThenHtmlThenIndexInTheFolderThenThePage) {
    const std::map<std::string, std::string, std::less<>> table = {
        {"/index.html", "page"},      {"/assets/index-Cg22TR44.js", "script"},
        {"/about.html", "about"},     {"/about", "bare about"},
        {"/docs/index.html", "docs"},
    };
    const AssetLookup lookup = [&](std::string_view path) -> std::optional<std::string> {
        auto it = table.find(path);
        if (it == table.end()) return std::nullopt;
        return it->second;
    };
    struct Case {
        std::string request;
        std::string path;
        std::string bytes;
        std::string type;
    };
    const Case cases[] = {
        {"/assets/index-Cg22TR44.js", "/assets/index-Cg22TR44.js", "script", "text/javascript"},
        {"/about", "/about", "bare about", "application/octet-stream"},  // exact wins over ".html"
        {"/docs", "/docs/index.html", "docs", "text/html"},
        {"/missing", "/index.html", "page", "text/html"},
        {"/", "/index.html", "page", "text/html"},
        {"", "/index.html", "page", "text/html"},
        {"index.html", "/index.html", "page", "text/html"},
        {"/assets/INDEX-Cg22TR44.js", "/index.html", "page", "text/html"},  // paths are exact bytes
        {"/favicon.ico", "/index.html", "page", "text/html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        auto asset = resolve_asset(lookup, c.request);
        ASSERT_TRUE(asset) << asset.error().message;
        EXPECT_EQ(asset->path, c.path);
        EXPECT_EQ(asset->bytes, c.bytes);
        EXPECT_EQ(asset->content_type, c.type);
    }
    const auto empty = resolve_asset([](std::string_view) { return std::nullopt; }, "/x");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message, "asset not found: /x");
}

TEST(Assets, ContentTypesComeFromTheExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html"},
        {"/assets/index-xvR0Fy5e.css", "text/css"},
        {"/assets/window-Bw2hvX-N.js", "text/javascript"},
        {"/a/b.MJS", "text/javascript"},
        {"/logo.svg", "image/svg+xml"},
        {"/icon.png", "image/png"},
        {"/favicon.ico", "image/x-icon"},
        {"/manifest.json", "application/json"},
        {"/fonts/inter.woff2", "font/woff2"},
        {"/PAGE.HTML", "text/html"},
        {"/notes.txt", "application/octet-stream"},
        {"/no-extension", "application/octet-stream"},
        {"/folder.js/file", "application/octet-stream"},
        {"/.js", "text/javascript"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

TEST(Assets, TheBuiltInTableServesAPageTitledPelto) {
    auto page = resolve_asset(embedded_asset, "/");
    ASSERT_TRUE(page) << page.error().message;
    EXPECT_EQ(page->path, "/index.html");
    EXPECT_EQ(page->content_type, "text/html");
    EXPECT_NE(page->bytes.find("<title>Pelto</title>"), std::string::npos) << page->bytes.substr(0, 400);
    EXPECT_FALSE(embedded_asset("index.html"));  // keys begin with "/"
    EXPECT_FALSE(embedded_asset("/../index.html"));
    // Every script the page names is in the table, under its hashed name.
    if (!embedded_assets_are_placeholder()) {
        size_t at = 0;
        while ((at = page->bytes.find("src=\"/", at)) != std::string::npos) {
            const size_t start = at + 5;
            const size_t end = page->bytes.find('"', start);
            const std::string path = page->bytes.substr(start, end - start);
            EXPECT_TRUE(embedded_asset(path)) << path;
            at = end;
        }
    }
}

}  // namespace
}  // namespace pelto::shell
