#include "supabase/client.h"

#include "build_settings.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace pelto::supabase {
namespace {

TEST(SupabaseClient, FromEnvironmentTakesValuesUnchangedAndFallsBackOnlyWhenUnsetOrNotUtf8) {
    struct Case {
        const char* name;
        std::optional<std::string> url;
        std::optional<std::string> key;
        std::string want_url;
        std::string want_key;
    };
    const std::string default_url = build::default_supabase_url;
    const std::string default_key = build::default_supabase_anon_key;
    const Case cases[] = {
        {"unset", std::nullopt, std::nullopt, default_url, default_key},
        {"set", "https://abc.example.co", "k.e.y", "https://abc.example.co", "k.e.y"},
        {"empty stays empty", "", "", "", ""},
        {"not trimmed", " https://abc.example.co/ ", " key ", " https://abc.example.co/ ", " key "},
        {"not UTF-8", "https://\xff.example", "\xc3", default_url, default_key},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::EnvGuard env({{"SUPABASE_URL", c.url}, {"SUPABASE_ANON_KEY", c.key}});
        const auto client = SupabaseClient::from_environment();
        EXPECT_EQ(client.url(), c.want_url);
        EXPECT_EQ(client.anon_key(), c.want_key);
        EXPECT_EQ(client.access_token(), std::nullopt);
    }
}

}  // namespace
}  // namespace pelto::supabase
