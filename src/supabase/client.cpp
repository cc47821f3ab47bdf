#include "supabase/client.h"

#include "build_settings.h"
#include "core/text.h"

#include <cstdlib>

namespace pelto::supabase {

namespace {

std::string env_or(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    if (value == nullptr || !text::is_valid_utf8(value)) return fallback;
    return value;
}

}  // namespace

SupabaseClient::SupabaseClient(std::string url, std::string anon_key)
    : url_(std::move(url)), anon_key_(std::move(anon_key)) {}

SupabaseClient SupabaseClient::from_environment() {
    return SupabaseClient(env_or("SUPABASE_URL", build::default_supabase_url),
                          env_or("SUPABASE_ANON_KEY", build::default_supabase_anon_key));
}

}  // namespace pelto::supabase
