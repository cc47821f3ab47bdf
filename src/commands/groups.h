// The binding function of each command group (one file each in src/commands/).
#pragma once

namespace pelto::commands {

class Bindings;

void bind_activity_commands(Bindings& b);          // platform info, activity lists, small commands
void bind_screenshot_query_commands(Bindings& b);  // stored screenshots, images, counters
void bind_ai_context_query_commands(Bindings& b);  // stored analysis results
void bind_maintenance_commands(Bindings& b);       // deletes, clean-up, store statistics
void bind_settings_commands(Bindings& b);          // configuration, idle threshold, categories
void bind_cloud_settings_commands(Bindings& b);    // the person's settings kept by the portal
void bind_deletion_commands(Bindings& b);          // activities, here and in the cloud
void bind_session_commands(Bindings& b);           // the stored account, clearing it, the manual sync
void bind_account_commands(Bindings& b);           // sign-in, restore, sign-out, token refresh
void bind_ai_commands(Bindings& b);                // the analysis loop's switch, one analysis at once
void bind_tracking_commands(Bindings& b);          // tracking on and off, its health
void bind_screenshot_commands(Bindings& b);        // screenshots on and off, the capture interval
void bind_permission_commands(Bindings& b);        // the two grants, the prompt, the settings pages
void bind_diagnostics_commands(Bindings& b);       // the report of both grants
void bind_autostart_commands(Bindings& b);         // launch at login

}  // namespace pelto::commands
