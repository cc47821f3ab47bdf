#include "supabase/client.h"

#include "build_settings.h"
#include "core/env.h"

namespace pelto::supabase {

SupabaseClient::SupabaseClient(std::string url, std::string anon_key)
    : url_(std::move(url)), anon_key_(std::move(anon_key)) {}

SupabaseClient SupabaseClient::from_environment() {
    using env::Absent;
    return SupabaseClient(
        env::read("SUPABASE_URL", Absent::unset_or_not_utf8).value_or(build::default_supabase_url),
        env::read("SUPABASE_ANON_KEY", Absent::unset_or_not_utf8).value_or(build::default_supabase_anon_key));
}

}  // namespace pelto::supabase
