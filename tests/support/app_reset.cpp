/*
 * Puts the global application state back to a default-constructed AppState.
 */
#include "support/app_reset.h"

#include "settings/app_state.h"

void ResetAppState() { app = AppState(); }
