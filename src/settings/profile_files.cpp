#include "settings/profile_files.h"

#include "settings/app_state.h"

// Profile listing is not built yet: the list stays empty.
void ListProfiles() { app.profileNames.clear(); }
